// SPDX-License-Identifier: MIT
#include "realservers.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <csignal>
#include <memory>
#include <sys/prctl.h>
#include <vector>

namespace {

// Runs nginx and tinyproxy as child processes out of one temporary directory that holds their
// configurations, logs and pages. start() lets startOnce() pick ports, write the files and hand
// each server to launch(), which succeeds once the port accepts a connection; the port numbers are
// published after both have done so. The directory lives from startOnce() to stop(), and page
// writes and log reads depend on it. HTTPS and extra nginx lines have to be set before start(),
// where the configuration is generated, and they carry over to later starts.
const char* const kNginx = "/usr/sbin/nginx";
const char* const kTinyproxy = "/usr/bin/tinyproxy";
const char* const kOpenssl = "/usr/bin/openssl";
constexpr int kStartAttempts = 4;
constexpr int kReadyMs = 10000;

QString findProgram(const char* path) {
    // The fixed path comes first because /usr/sbin is often not on an ordinary user's search path.
    // An empty result means not found, which missingBinaries() relies on.
    if (QFileInfo(QString::fromLatin1(path)).isExecutable()) return QString::fromLatin1(path);
    // Installed somewhere else on the search path.
    return QStandardPaths::findExecutable(QFileInfo(QString::fromLatin1(path)).fileName());
}

// Distinct free loopback ports. They are held at the same time so they differ; a server
// that loses one to another process in between is started again on new ports.
bool freePorts(std::initializer_list<quint16*> ports) {
    // The listeners stay open until the return, so the system cannot hand out one port twice; they
    // close then, so the servers can bind the ports.
    std::vector<std::unique_ptr<QTcpServer>> held;
    for (quint16* port : ports) {
        held.push_back(std::make_unique<QTcpServer>());
        if (!held.back()->listen(QHostAddress::LocalHost, 0)) return false;
        *port = held.back()->serverPort();
    }
    return true;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size() && file.flush();
}

// The query may name a file of records/, so it is held to the characters of a domain name.
const char* const kQueryGuard = "if ($args !~ \"^[A-Za-z0-9.-]+$\") { return 400; }";

// The pid, log and temporary paths are all set below dir, as nginx's built-in ones may not be
// writable for an ordinary user. An https of 0 leaves out the TLS listener and the certificate
// lines.
QByteArray nginxConfig(const QString& dir, quint16 port, quint16 https, const QByteArray& extra) {
    const QString d = dir;
    QString c;
    c += "daemon off;\n";
    // One process that stays in the foreground: no workers switching users, and
    // stopping it is one signal.
    c += "master_process off;\n";
    c += "worker_processes 1;\n";
    c += "pid " + d + "/nginx.pid;\n";
    c += "error_log " + d + "/nginx-error.log warn;\n";
    c += "events { worker_connections 64; }\n";
    c += "http {\n";
    c += "  access_log off;\n";
    c += "  client_body_temp_path " + d + "/tmp/body;\n";
    c += "  proxy_temp_path " + d + "/tmp/proxy;\n";
    c += "  fastcgi_temp_path " + d + "/tmp/fastcgi;\n";
    c += "  uwsgi_temp_path " + d + "/tmp/uwsgi;\n";
    c += "  scgi_temp_path " + d + "/tmp/scgi;\n";
    c += "  default_type text/plain;\n";
    c += "  server {\n";
    c += QString("    listen 127.0.0.1:%1;\n").arg(port);
    if (https) {
        c += QString("    listen 127.0.0.1:%1 ssl http2;\n").arg(https);
        c += "    ssl_certificate " + d + "/server.pem;\n";
        c += "    ssl_certificate_key " + d + "/server.key;\n";
    }
    c += "    server_name _;\n";
    c += "    root " + d + "/docroot;\n";
    c += "    error_page 404 /404.txt;\n";
    c += "    location = /404.txt { internal; }\n";
    c += "    location = /whois { return 200 \"No match for $args\\n\"; }\n";
    c += "    location = /via { return 200 \"Via: $http_via\\n\"; }\n";
    // $args is the raw query: /lookup?a.test serves records/a.test, while a query such as a/b
    // fails the guard's pattern and gets 400.
    c += QString("    location = /lookup { %1 try_files /records/$args =404; }\n").arg(kQueryGuard);
    // Server-side includes drop the length, so HTTP/1.1 answers go out chunked; an
    // echo and an include between static text make several chunks.
    c += QString("    location = /chunked { ssi on; ssi_types *; %1 "
                 "try_files /records/$args =404; }\n")
             .arg(kQueryGuard);
    // postpone_output 0 makes nginx pass on each piece at once instead of gathering small ones, so
    // even this short answer goes out in several chunks.
    c += QString("    location = /chunked-whois { ssi on; ssi_types *; postpone_output 0; %1 "
                 "try_files /chunked-whois.ssi =404; }\n")
             .arg(kQueryGuard);
    c += "    location = /chunked-whois.ssi { internal; }\n";
    // Appended rather than passed through arg(), so a percent sign followed by a digit in a test's
    // own lines stays as written.
    c += QString::fromUtf8(extra);
    c += "  }\n";
    c += "}\n";
    return c.toUtf8();
}

QByteArray tinyproxyConfig(const QString& dir, quint16 port) {
    QString c;
    c += QString("Port %1\n").arg(port);
    c += "Listen 127.0.0.1\n";
    c += "Timeout 30\n";
    c += "MaxClients 16\n";
    // Only loopback clients, and no upstream or filter, so loopback targets pass.
    c += "Allow 127.0.0.1\n";
    c += "PidFile \"" + dir + "/tinyproxy.pid\"\n";
    c += "LogFile \"" + dir + "/tinyproxy.log\"\n";
    c += "LogLevel Info\n";
    return c.toUtf8();
}

} // namespace

RealServers::RealServers() = default;

RealServers::~RealServers() {
    stop();
}

QString RealServers::missingBinaries() {
    QStringList missing;
    if (findProgram(kNginx).isEmpty())
        missing << QStringLiteral("nginx (%1)").arg(QString::fromLatin1(kNginx));
    if (findProgram(kTinyproxy).isEmpty())
        missing << QStringLiteral("tinyproxy (%1)").arg(QString::fromLatin1(kTinyproxy));
    if (missing.isEmpty()) return {};
    return QStringLiteral("not installed: %1; scripts/deps.sh installs them")
        .arg(missing.join(QStringLiteral(", ")));
}

RealServers::Ports RealServers::start() {
    stop();
    FError.clear();
    const QString missing = missingBinaries();
    if (!missing.isEmpty()) {
        FError = missing;
        return FPorts;
    }
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        bool portTaken = false;
        if (startOnce(portTaken)) return FPorts;
        // nginx may already be running when tinyproxy fails, so a failed attempt is cleared away
        // whole. The logs go with the directory, which is why launch() copies their ends into
        // FError first.
        stop();
        if (!portTaken) break;
    }
    return FPorts;
}

// The order matters: the configurations need the ports, and nginx reads the certificate files when
// it starts, so they are made before it. A false return may leave nginx running and the directory
// in place; start() then cleans up with stop().
bool RealServers::startOnce(bool& portTaken) {
    FDir = std::make_unique<QTemporaryDir>();
    if (!FDir->isValid()) {
        FError = QStringLiteral("cannot make a temporary directory");
        return false;
    }
    const QString dir = FDir->path();
    quint16 web = 0;
    quint16 proxy = 0;
    quint16 https = 0;
    if (!(FHttps ? freePorts({&web, &proxy, &https}) : freePorts({&web, &proxy}))) {
        FError = QStringLiteral("no free loopback port");
        return false;
    }
    // nginx creates the last folder of a temporary path itself but not its parent, so tmp has to
    // exist.
    for (const char* sub : {"tmp", "docroot/records"})
        QDir(dir).mkpath(QString::fromLatin1(sub));
    if (FHttps && !makeCertificates(dir)) return false;
    // writePage() works from here on because FDir is set. For the query a.test the .ssi page
    // expands to the lines "No match for a.test", "in several chunks" and "end"; part.txt brings
    // its own line break, so "end" follows the include directly.
    const bool written =
        writeFile(dir + "/nginx.conf", nginxConfig(dir, web, https, FExtraConfig)) &&
        writeFile(dir + "/tinyproxy.conf", tinyproxyConfig(dir, proxy)) &&
        writePage(QStringLiteral("404.txt"), "404 Not Found\n") &&
        writePage(QStringLiteral("part.txt"), "in several chunks\n") &&
        writePage(QStringLiteral("chunked-whois.ssi"),
                  "No match for <!--# echo var=\"args\" -->\n"
                  "<!--# include virtual=\"/part.txt\" -->end\n");
    if (!written) {
        FError = QStringLiteral("cannot write the configurations in %1").arg(dir);
        return false;
    }
    // -e names the log for errors that occur before the configuration is read, which would
    // otherwise go to nginx's built-in path; logTail() can then report them.
    if (!launch(FNginx, findProgram(kNginx),
                {QStringLiteral("-p"), dir, QStringLiteral("-c"), dir + "/nginx.conf",
                 QStringLiteral("-e"), dir + "/nginx-error.log"},
                QStringLiteral("nginx-error.log"), web, portTaken))
        return false;
    // -d keeps tinyproxy in the foreground. As a daemon it would leave the process that QProcess
    // holds, and stopProcess() could not end it.
    if (!launch(FTinyproxy, findProgram(kTinyproxy),
                {QStringLiteral("-d"), QStringLiteral("-c"), dir + "/tinyproxy.conf"},
                QStringLiteral("tinyproxy.log"), proxy, portTaken))
        return false;
    FPorts = {web, proxy, https};
    return true;
}

// Runs openssl three times: for a self-signed CA, for the server's key and signing request, and
// for the CA's signature on that request. The last step reads files the first two left in dir, so
// a failure ends the sequence. -nodes leaves the keys unencrypted, so nginx needs no passphrase.
bool RealServers::makeCertificates(const QString& dir) {
    // Elliptic-curve keys: made in milliseconds, unlike RSA ones.
    const QStringList key = {
        QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
        QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    const QList<QStringList> steps = {
        QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + key +
            QStringList{
                QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"),
                QStringLiteral("ca.pem"), QStringLiteral("-days"), QStringLiteral("2"),
                QStringLiteral("-subj"), QStringLiteral("/CN=Namewick test CA"),
                QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")},
        QStringList{QStringLiteral("req")} + key +
            QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"),
                        QStringLiteral("-out"), QStringLiteral("server.csr"),
                        QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")},
        {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
         QStringLiteral("server.csr"), QStringLiteral("-CA"), QStringLiteral("ca.pem"),
         QStringLiteral("-CAkey"), QStringLiteral("ca.key"), QStringLiteral("-CAcreateserial"),
         QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"),
         QStringLiteral("server.ext"), QStringLiteral("-out"), QStringLiteral("server.pem")},
    };
    // Clients match an IP address against the subjectAltName entries, and openssl x509 does not
    // copy extensions from the request by default, so they come from this file.
    if (!writeFile(dir + "/server.ext", "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                                        "extendedKeyUsage=serverAuth\n")) {
        FError = QStringLiteral("cannot write %1/server.ext").arg(dir);
        return false;
    }
    for (const QStringList& arguments : steps) {
        QProcess openssl;
        openssl.setWorkingDirectory(dir);
        openssl.setProcessChannelMode(QProcess::MergedChannels);
        openssl.start(findProgram(kOpenssl), arguments);
        if (!openssl.waitForFinished(kReadyMs) || openssl.exitStatus() != QProcess::NormalExit ||
            openssl.exitCode() != 0) {
            FError = QStringLiteral("openssl %1 failed: %2")
                         .arg(arguments.first(), QString::fromLocal8Bit(openssl.readAll()));
            return false;
        }
    }
    return true;
}

QString RealServers::caCertificateFile() const {
    return FDir && FHttps ? FDir->path() + QStringLiteral("/ca.pem") : QString();
}

std::string RealServers::httpsUrl(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(FPorts.https) + path;
}

// Starts one server and blocks until its port accepts a connection, setting FError on failure.
// portTaken is set only from the logs of a process seen to have ended; a timeout leaves it as it
// was. The death signal set below is tied to the thread that calls this, so that thread must
// outlive the servers.
bool RealServers::launch(QProcess& process, const QString& program, const QStringList& arguments,
                         const QString& logName, quint16 port, bool& portTaken) {
    const QString dir = FDir->path();
    const QString name = QFileInfo(program).fileName();
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(dir);
    process.setStandardInputFile(QProcess::nullDevice());
    // A test that crashes or is killed takes its servers with it.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process.setStandardOutputFile(dir + "/" + name + ".out");
    process.setStandardErrorFile(dir + "/" + name + ".out", QIODevice::Append);
    process.start();
    if (!process.waitForStarted(kReadyMs)) {
        FError = QStringLiteral("%1 did not start: %2").arg(name, process.errorString());
        return false;
    }
    // Ready once it accepts a connection; a process that ends first has failed.
    const QDeadlineTimer deadline(kReadyMs);
    while (!deadline.hasExpired()) {
        if (process.state() != QProcess::Running) {
            const QString log = logTail(logName) + logTail(name + ".out");
            portTaken = log.contains(QStringLiteral("in use"));
            FError = QStringLiteral("%1 ended at start: %2").arg(name, log);
            return false;
        }
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        if (probe.waitForConnected(250)) {
            probe.disconnectFromHost();
            return true;
        }
        QThread::msleep(20);
    }
    FError = QStringLiteral("%1 did not listen on port %2 within %3 ms: %4")
                 .arg(name)
                 .arg(port)
                 .arg(kReadyMs)
                 .arg(logTail(logName));
    return false;
}

void RealServers::stopProcess(QProcess& process) {
    // Also covers a process that was never started, so stop() can be called in any state, as the
    // destructor and start() do.
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

void RealServers::stop() {
    // Both servers write into the directory, so they are stopped before it is removed.
    stopProcess(FTinyproxy);
    stopProcess(FNginx);
    FPorts = {};
    FDir.reset();
}

QString RealServers::logTail(const QString& logName) const {
    if (!FDir) return {};
    QFile file(FDir->path() + "/" + logName);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray all = file.readAll();
    return QString::fromLocal8Bit(all.right(2000));
}

QString RealServers::documentRoot() const {
    return FDir ? FDir->path() + QStringLiteral("/docroot") : QString();
}

bool RealServers::writePage(const QString& relativePath, const QByteArray& bytes) const {
    // Before start() there is no document root to write to, and a new start() makes a fresh one,
    // so tests write their pages after it. Two dots anywhere are refused, even in a name like
    // a..b.
    if (!FDir || relativePath.contains(QStringLiteral(".."))) return false;
    return writeFile(documentRoot() + "/" + relativePath, bytes);
}

std::string RealServers::webUrl(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(FPorts.web) + path;
}

std::string RealServers::proxyAddress() const {
    return "127.0.0.1:" + std::to_string(FPorts.proxy);
}
