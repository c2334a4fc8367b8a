// SPDX-License-Identifier: MIT
#pragma once

// A WHOIS server on the test's event loop, on a free loopback port: it answers each query
// line with answer(query), closes, and notes every query it was asked.

#include <QHostAddress>
#include <QObject>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

class WhoisResponder : public QObject {
  public:
    std::function<QByteArray(const QString& query)> answer;
    QStringList queries;

    explicit WhoisResponder(std::function<QByteArray(const QString&)> answerWith = {})
        : answer(std::move(answerWith)) {
        server.listen(QHostAddress::LocalHost);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                    if (!socket->canReadLine()) return;
                    const QString query = QString::fromLatin1(socket->readLine()).trimmed();
                    queries << query;
                    socket->write(answer ? answer(query) : QByteArray());
                    socket->disconnectFromHost();
                });
            }
        });
    }
    // "127.0.0.1:port", as a registry table's whois field takes it.
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(server.serverPort()); }

  private:
    QTcpServer server;
};
