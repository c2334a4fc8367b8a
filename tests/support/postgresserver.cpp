// SPDX-License-Identifier: MIT
#include "postgresserver.h"

#include <QDir>
#include <QFileInfo>
#include <QTcpServer>

#include <csignal>
#include <unistd.h>

namespace {

// Creates a fresh database cluster and runs a PostgreSQL server on it as a child process. start()
// checks the programs, hands the folder to nobody when run as root, runs initdb to its end, then
// launches postgres and reads its output until it reports ready. Both programs go through
// startAs(), which drops root rights. The destructor shuts the server down in an orderly way,
// while kill() imitates a crash and leaves the cluster's files in place.
const QString binaries = QStringLiteral("/usr/lib/postgresql/15/bin");
constexpr int initdbMs = 60000;
constexpr int readyMs = 30000;
constexpr uid_t nobody = 65534;
constexpr gid_t nogroup = 65534;

QString program(const QString& name) {
    return binaries + u'/' + name;
}

// The probe closes on return, which frees the port for postgres but also for anyone else; start()
// tries again when that happens. 0 means no port could be had.
quint16 freePort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
    return probe.serverPort();
}

} // namespace

PostgresServer::PostgresServer() = default;

// If the fast shutdown takes more than 10 seconds, the member kill() takes over with harsher
// signals. The server has to be gone before the temporary folder is removed.
PostgresServer::~PostgresServer() {
    if (server.state() != QProcess::NotRunning) {
        ::kill(pid_t(server.processId()), SIGINT); // a fast shutdown: clients are cut off
        if (!server.waitForFinished(10000)) kill();
    }
}

QString PostgresServer::unavailable() {
    for (const QString& name : {QStringLiteral("initdb"), QStringLiteral("postgres")})
        if (!QFileInfo(program(name)).isExecutable())
            return QStringLiteral("PostgreSQL is not installed (%1 is missing; scripts/deps.sh "
                                  "installs it)")
                .arg(program(name));
    if (::geteuid() == 0 && !QFileInfo(QStringLiteral("/usr/bin/setpriv")).isExecutable())
        return QStringLiteral("running as root without setpriv to run PostgreSQL as nobody");
    return {};
}

// setpriv replaces itself with the program it runs, so the process id held by QProcess is that of
// postgres itself and the signals sent by kill() and the destructor reach it directly.
void PostgresServer::startAs(QProcess& process, const QString& name,
                             const QStringList& arguments) const {
    process.setWorkingDirectory(dir.path());
    if (::geteuid() == 0)
        process.start(QStringLiteral("/usr/bin/setpriv"),
                      QStringList{QStringLiteral("--reuid=%1").arg(nobody),
                                  QStringLiteral("--regid=%1").arg(nogroup),
                                  QStringLiteral("--clear-groups"), program(name)} +
                          arguments);
    else
        process.start(program(name), arguments);
}

QString PostgresServer::start() {
    if (const QString why = unavailable(); !why.isEmpty()) return why;
    if (!dir.isValid()) return QStringLiteral("no temporary folder");
    // A temporary folder is open to its owner alone, so without this change nobody could not
    // create the cluster in it.
    if (::geteuid() == 0 &&
        ::chown(QFile::encodeName(dir.path()).constData(), nobody, nogroup) != 0)
        return QStringLiteral("cannot hand %1 to nobody").arg(dir.path());
    const QString data = dir.filePath(QStringLiteral("data"));
    QProcess initdb;
    initdb.setProcessChannelMode(QProcess::MergedChannels);
    // initdb refuses a data directory that already has content, so one object makes one cluster.
    // Trust authentication lets url() go without a password.
    startAs(initdb, QStringLiteral("initdb"),
            {QStringLiteral("-D"), data, QStringLiteral("-U"), QStringLiteral("namewick"),
             QStringLiteral("--auth=trust"), QStringLiteral("-E"), QStringLiteral("UTF8"),
             QStringLiteral("--no-sync")});
    if (!initdb.waitForFinished(initdbMs) || initdb.exitStatus() != QProcess::NormalExit ||
        initdb.exitCode() != 0)
        return QStringLiteral("initdb failed: %1").arg(QString::fromLocal8Bit(initdb.readAll()));

    // A port taken between the probe and the server's bind is tried again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        serverPort = freePort();
        server.setProcessChannelMode(QProcess::MergedChannels);
        // Turning fsync off saves time, and data written before kill() still survives, because the
        // system keeps it when only the server's processes die.
        startAs(server, QStringLiteral("postgres"),
                {QStringLiteral("-D"), data, QStringLiteral("-p"), QString::number(serverPort),
                 QStringLiteral("-k"), dir.path(), QStringLiteral("-c"),
                 QStringLiteral("listen_addresses=127.0.0.1"), QStringLiteral("-c"),
                 QStringLiteral("fsync=off")});
        QByteArray log;
        // The 30 seconds apply to each wait for output, not to the whole start. Output is gathered
        // in log because the awaited phrase may arrive split over two reads.
        while (server.waitForReadyRead(readyMs)) {
            log += server.readAll();
            if (log.contains("ready to accept connections")) return {};
        }
        server.waitForFinished(5000);
        log += server.readAll();
        // Only a taken port is worth another round; any other ending is reported with the full
        // output of this attempt.
        if (!log.contains("Address already in use"))
            return QStringLiteral("postgres did not start: %1").arg(QString::fromLocal8Bit(log));
    }
    return QStringLiteral("postgres found no free port");
}

void PostgresServer::kill() {
    if (server.state() == QProcess::NotRunning) return;
    // An immediate shutdown: the server and every backend end now, without a checkpoint.
    ::kill(pid_t(server.processId()), SIGQUIT);
    // SIGKILL is the last resort, when the server has not ended 10 seconds after SIGQUIT.
    if (!server.waitForFinished(10000)) {
        server.kill();
        server.waitForFinished(10000);
    }
}

QString PostgresServer::url() const {
    return QStringLiteral("postgresql://namewick@127.0.0.1:%1/postgres").arg(serverPort);
}
