// SPDX-License-Identifier: MIT
#pragma once

// A real authoritative DNS server (NSD) for tests, on a free loopback port (UDP and TCP),
// serving the zone files the test gives. Configuration, zone files, pid file and logs live in
// a temporary directory; it runs in the foreground without root rights and stops with the
// object (or with the test process).
//
//     NsdServer nsd;
//     nsd.addZone("test", "$ORIGIN test.\n@ SOA ...\nname NS ns1.example.net.\n");
//     QVERIFY2(nsd.start(), qPrintable(nsd.error()));
//     table["test"] = QJsonObject{{"dns", QJsonArray{nsd.address()}}};

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class NsdServer {
  public:
    NsdServer() = default;
    ~NsdServer();
    NsdServer(const NsdServer&) = delete;
    NsdServer& operator=(const NsdServer&) = delete;

    // Why NSD cannot run here (not installed), or empty; a test skips with it.
    static QString missingBinary();

    // A zone to serve; zoneText is the zone file (without a file, the zone is configured
    // but has no data, and NSD answers SERVFAIL for it). Call before start().
    void addZone(const QString& origin, const QByteArray& zoneText);
    void addUnloadedZone(const QString& origin);
    // The head of a zone: SOA and NS records for origin, "ns.<origin>" as its own server.
    static QByteArray zoneHead(const QString& origin);

    // Starts NSD on 127.0.0.1, and on ::1 at the same port where this machine has IPv6
    // loopback; false, with error() telling why, when it did not come up.
    bool start();
    void stop();

    quint16 port() const { return serverPort; }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(serverPort); }
    // "[::1]:<port>", or empty when NSD does not listen on IPv6.
    QString address6() const {
        return ipv6 ? QStringLiteral("[::1]:%1").arg(serverPort) : QString();
    }
    QString error() const { return failure; }
    // The end of NSD's log.
    QString log() const;

  private:
    bool startOnce(bool& portTaken);

    struct Zone {
        QString origin;
        QByteArray text;
        bool loaded = true;
    };
    QList<Zone> zones;
    std::unique_ptr<QTemporaryDir> dir;
    QProcess process;
    quint16 serverPort = 0;
    bool ipv6 = false;
    QString failure;
};
