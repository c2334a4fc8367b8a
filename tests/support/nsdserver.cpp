// SPDX-License-Identifier: MIT
#include "nsdserver.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUdpSocket>

#include <csignal>
#include <sys/prctl.h>

namespace {

// Runs an installed NSD as a child process with a configuration written afresh for each attempt.
// Zones are collected first; start() then calls startOnce(), which picks a port, writes the files
// into a new temporary directory, launches the server and polls until it accepts TCP. Only a port
// lost to another process leads to another attempt. stop() ends the process and deletes the
// directory, yet keeps the zones, so the object can be started again.
const char* const nsdPath = "/usr/sbin/nsd";
constexpr int startAttempts = 4;
constexpr int readyMs = 10000;

QString findNsd() {
    if (QFileInfo(QString::fromLatin1(nsdPath)).isExecutable()) return QString::fromLatin1(nsdPath);
    return QStandardPaths::findExecutable(QStringLiteral("nsd"));
}

// A loopback port free for both UDP and TCP at this moment, on ::1 as well when *ipv6.
// *ipv6 is cleared when this machine has no IPv6 loopback.
quint16 freeDnsPort(bool* ipv6) {
    // Binding to port 0 on ::1 serves only to learn whether the address exists; the socket is
    // closed again before the search begins.
    QUdpSocket probe;
    *ipv6 = probe.bind(QHostAddress::LocalHostIPv6, 0);
    probe.close();
    // TCP lets the system choose a number, and the other sockets then try the same one. If any of
    // them is refused, all are closed at the end of the round and a new number is drawn; 0 after
    // 20 rounds means none was found.
    for (int attempt = 0; attempt < 20; ++attempt) {
        QTcpServer tcp;
        if (!tcp.listen(QHostAddress::LocalHost, 0)) return 0;
        const quint16 port = tcp.serverPort();
        QUdpSocket udp, udp6;
        QTcpServer tcp6;
        // All the sockets close on return, so the port is only likely to be free when NSD binds
        // it. start() has its retries for that gap.
        if (udp.bind(QHostAddress::LocalHost, port) &&
            (!*ipv6 || (udp6.bind(QHostAddress::LocalHostIPv6, port) &&
                        tcp6.listen(QHostAddress::LocalHostIPv6, port))))
            return port;
    }
    return 0;
}

// The flush is part of the check: write() may only fill QFile's buffer, and a full disk would show
// up later.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size() && file.flush();
}

} // namespace

NsdServer::~NsdServer() {
    stop();
}

QString NsdServer::missingBinary() {
    if (!findNsd().isEmpty()) return {};
    return QStringLiteral("NSD is not installed (%1); scripts/deps.sh installs it")
        .arg(QString::fromLatin1(nsdPath));
}

// Only stores the zone. The files are written by startOnce(), so a zone added while the server
// runs is not served until the next start().
void NsdServer::addZone(const QString& origin, const QByteArray& zoneText) {
    zones << Zone{origin, zoneText, true};
}

void NsdServer::addUnloadedZone(const QString& origin) {
    zones << Zone{origin, {}, false};
}

// origin comes without its final dot, which the template adds: "test" gives "$ORIGIN test." and
// "ns.test.". The text ends with a line break, so further records can be appended directly.
QByteArray NsdServer::zoneHead(const QString& origin) {
    return QStringLiteral("$ORIGIN %1.\n$TTL 3600\n"
                          "@ IN SOA ns.%1. hostmaster.%1. 1 7200 3600 1209600 3600\n"
                          "@ IN NS ns.%1.\n"
                          "ns IN A 127.0.0.1\n")
        .arg(origin)
        .toUtf8();
}

// Any earlier run is stopped first. On failure the reason stays in failure, while the port goes
// back to 0 and the directory is removed.
bool NsdServer::start() {
    stop();
    failure.clear();
    if (const QString missing = missingBinary(); !missing.isEmpty()) {
        failure = missing;
        return false;
    }
    for (int attempt = 0; attempt < startAttempts; ++attempt) {
        bool portTaken = false;
        if (startOnce(portTaken)) return true;
        stop();
        // Other failures, such as a bad zone file, would only repeat, so they end the loop at
        // once.
        if (!portTaken) break;
    }
    return false;
}

bool NsdServer::startOnce(bool& portTaken) {
    dir = std::make_unique<QTemporaryDir>();
    if (!dir->isValid()) {
        failure = QStringLiteral("cannot make a temporary directory");
        return false;
    }
    const QString d = dir->path();
    // This also sets ipv6, which decides below whether ::1 goes into the configuration, and later
    // what address6() returns.
    const quint16 port = freeDnsPort(&ipv6);
    if (!port) {
        failure = QStringLiteral("no free loopback port");
        return false;
    }
    QString conf;
    conf += "server:\n";
    conf += QStringLiteral("  ip-address: 127.0.0.1@%1\n").arg(port);
    conf += QStringLiteral("  port: %1\n").arg(port);
    if (ipv6)
        conf += QStringLiteral("  ip-address: ::1@%1\n").arg(port);
    else
        conf += "  do-ip6: no\n";
    conf += "  username: \"\"\n";
    conf += "  chroot: \"\"\n";
    conf += "  zonesdir: \"" + d + "\"\n";
    conf += "  database: \"\"\n";
    conf += "  pidfile: \"" + d + "/nsd.pid\"\n";
    conf += "  xfrdfile: \"" + d + "/xfrd.state\"\n";
    conf += "  zonelistfile: \"" + d + "/zone.list\"\n";
    conf += "  xfrdir: \"" + d + "\"\n";
    conf += "  logfile: \"" + d + "/nsd.log\"\n";
    conf += "  server-count: 1\n";
    conf += "  verbosity: 1\n";
    conf += "  hide-version: yes\n";
    // Tests send bursts from one address: no response rate limiting here (the tests that
    // need it use a scripted peer).
    conf += "  rrl-ratelimit: 0\n";
    conf += "remote-control:\n  control-enable: no\n";
    for (const Zone& zone : zones) {
        conf += "zone:\n  name: \"" + zone.origin + "\"\n";
        conf += "  zonefile: \"" + zone.origin + ".zone\"\n";
        // An unloaded zone still gets its section above, naming a file that is never written; that
        // is what leaves it without data.
        if (zone.loaded && !writeFile(d + '/' + zone.origin + ".zone", zone.text)) {
            failure = QStringLiteral("cannot write the zone file of %1 in %2").arg(zone.origin, d);
            return false;
        }
    }
    if (!writeFile(d + "/nsd.conf", conf.toUtf8())) {
        failure = QStringLiteral("cannot write %1/nsd.conf").arg(d);
        return false;
    }

    process.setProgram(findNsd());
    process.setArguments({QStringLiteral("-d"), QStringLiteral("-c"), d + "/nsd.conf"});
    process.setWorkingDirectory(d);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(d + "/nsd.out");
    // Both streams share nsd.out, and appending keeps standard error from wiping what standard
    // output wrote.
    process.setStandardErrorFile(d + "/nsd.out", QIODevice::Append);
    // A test that crashes or is killed takes its server with it.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process.start();
    if (!process.waitForStarted(readyMs)) {
        failure = QStringLiteral("nsd did not start: %1").arg(process.errorString());
        return false;
    }
    // Ready once it accepts a TCP connection; a process that ends first has failed.
    const QDeadlineTimer deadline(readyMs);
    while (!deadline.hasExpired()) {
        if (process.state() != QProcess::Running) {
            const QString text = log();
            // The log text is copied into failure here because start() calls stop() next, which
            // deletes the log files.
            portTaken = text.contains(QStringLiteral("in use"));
            failure = QStringLiteral("nsd ended at start: %1").arg(text);
            return false;
        }
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        if (probe.waitForConnected(250)) {
            probe.disconnectFromHost();
            // Set only once a connection has succeeded, so port() stays 0 until the server is
            // usable.
            serverPort = port;
            return true;
        }
        QThread::msleep(20);
    }
    failure = QStringLiteral("nsd did not listen on port %1 within %2 ms: %3")
                  .arg(port)
                  .arg(readyMs)
                  .arg(log());
    return false;
}

// Asks politely first and kills after 5 seconds. The directory goes last, since NSD keeps its
// files there while it runs.
void NsdServer::stop() {
    if (process.state() != QProcess::NotRunning) {
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    serverPort = 0;
    dir.reset();
}

// Joins the last 2000 bytes of NSD's log and of its captured output, skipping a file that cannot
// be opened. Empty after stop(), as the directory is gone.
QString NsdServer::log() const {
    if (!dir) return {};
    QString text;
    for (const char* name : {"nsd.log", "nsd.out"}) {
        QFile file(dir->path() + '/' + QLatin1String(name));
        if (file.open(QIODevice::ReadOnly))
            text += QString::fromLocal8Bit(file.readAll().right(2000));
    }
    return text;
}
