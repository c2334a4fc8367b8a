// SPDX-License-Identifier: MIT
#pragma once

// WHOIS servers that behave badly on purpose, on 127.0.0.1 and on the test's own event
// loop (the code under test runs there too), counting the connections they get.
//
//     HostileWhoisServer tarpit(HostileWhoisServer::Tarpit);
//     ... ask 127.0.0.1:tarpit.port() ...
//     QVERIFY(tarpit.connections() <= 6);

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTcpServer>

class HostileWhoisServer : public QObject {
  public:
    enum Behaviour {
        // Answers one connection in answerEvery with text no registry uses, and holds the
        // others open without a word.
        Tarpit,
        // Reads the query, then resets the connection (RST) without an answer.
        Reset,
    };
    explicit HostileWhoisServer(Behaviour behaviour, int answerEvery = 3);
    quint16 port() const { return server.serverPort(); }
    int connections() const { return int(starts.size()); }
    QList<qint64> starts; // when each connection came, in ms since the server was made

  private:
    void serve(QTcpSocket* socket);
    Behaviour behaviour;
    int answerEvery;
    QTcpServer server;
    QElapsedTimer clock;
};
