// SPDX-License-Identifier: MIT
#pragma once

// A PostgreSQL server of the test's own: a cluster made with initdb in a temporary folder,
// listening on a free loopback port, its unix socket in that folder too. The server
// refuses to run as root, so as root it runs as the user nobody.
//
//     PostgresServer pg;
//     if (const QString why = pg.start(); !why.isEmpty()) QSKIP(qPrintable(why));
//     store.open(pg.url());

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class PostgresServer {
  public:
    PostgresServer();
    ~PostgresServer(); // stops the server
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // Why the server cannot run here (its programs are missing), or empty.
    static QString unavailable();

    // Makes the cluster and starts the server; empty on success, else why not.
    QString start();
    // Ends the server at once, as a crash or a lost machine would.
    void kill();

    quint16 port() const { return serverPort; }
    // postgresql://namewick@127.0.0.1:<port>/postgres
    QString url() const;

  private:
    // program with arguments, as the unprivileged user when this is root.
    void startAs(QProcess& process, const QString& program, const QStringList& arguments) const;

    QTemporaryDir dir;
    QProcess server;
    quint16 serverPort = 0;
};
