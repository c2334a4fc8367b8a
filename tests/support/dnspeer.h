// SPDX-License-Identifier: MIT
#pragma once

// A scripted DNS server on 127.0.0.1 for the answers a real one gives only under load: it
// drops every query (rate limiting that drops), answers each with an empty truncated answer
// (rate limiting that "slips"), answers each NXDOMAIN itself (a zone that holds no name, for
// counting queries without a real server), or relays queries to a real server; it notes
// when each came.
// Over TCP, on the same port, it relays to a real server when given one; else TCP is refused.
// It runs on the test's own event loop.

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QUdpSocket>

class DnsPeer : public QObject {
  public:
    enum Mode { Drop, Truncate, NoSuchName, Relay };

    // upstreamPort: the real server on 127.0.0.1 that Relay and TCP go to; 0: none.
    explicit DnsPeer(Mode mode, quint16 upstreamPort = 0);

    bool isListening() const { return udp.state() == QAbstractSocket::BoundState; }
    quint16 port() const { return udp.localPort(); }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(port()); }

    // When each UDP query came, in ms since the peer started.
    QList<qint64> arrivals() const { return times; }
    int queries() const { return int(times.size()); }
    int tcpConnections() const { return tcpCount; }
    // Relay: the next count queries are dropped instead (a passing loss).
    void dropNext(int count) { toDrop = count; }

  private:
    void readQueries();
    void readAnswers();
    void relayTcp(QTcpSocket* client);

    Mode mode;
    quint16 upstream;
    QUdpSocket udp;
    QUdpSocket toUpstream;
    QTcpServer tcp;
    struct Relayed {
        QHostAddress address;
        quint16 port = 0;
        quint16 id = 0; // the client's own
    };
    // By the id the query was relayed with: two clients may use the same id at once.
    QHash<quint16, Relayed> clients;
    quint16 nextId = 0;
    QElapsedTimer clock;
    QList<qint64> times;
    int tcpCount = 0;
    int toDrop = 0;
};
