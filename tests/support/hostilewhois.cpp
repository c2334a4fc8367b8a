// SPDX-License-Identifier: MIT
#include "hostilewhois.h"

#include <QTcpSocket>

#include <sys/socket.h>

// Listens on loopback as soon as it is built and hands each new connection to serve(), which notes
// the arrival time and waits for one full line before it acts. Depending on the behaviour, that
// line is met with a reset, a short refusal or silence. Everything runs from signals, so nothing
// is accepted until the owner's event loop turns.
HostileWhoisServer::HostileWhoisServer(Behaviour how, int every)
    : behaviour(how), answerEvery(qMax(1, every)) {
    clock.start();
    if (!server.listen(QHostAddress::LocalHost)) qFatal("cannot listen on loopback");
    connect(&server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server.nextPendingConnection())
            serve(socket);
    });
}

void HostileWhoisServer::serve(QTcpSocket* socket) {
    const int index = connections();
    starts << clock.elapsed();
    socket->setParent(this);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // index counts from 0: with answerEvery 3, connections 0 and 1 are held and 2 is answered,
    // then 5, 8 and so on. The constructor keeps the divisor at 1 or more.
    const bool answers = behaviour == Tarpit && index % answerEvery == answerEvery - 1;
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket, answers] {
        if (!socket->canReadLine()) return;
        socket->readAll();
        if (behaviour == Reset) {
            // No linger: closing sends a reset instead of an orderly end.
            const linger now{1, 0};
            ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
            socket->abort();
            socket->deleteLater();
        } else if (answers) {
            socket->write("Thank you for your interest in our services.\r\n");
            socket->disconnectFromHost();
        }
        // else: the tarpit says nothing and keeps the connection open.
    });
}
