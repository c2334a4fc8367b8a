// SPDX-License-Identifier: MIT
#include "dnspeer.h"

#include <QNetworkDatagram>
#include <QTcpSocket>

namespace {

// The query cut down to header and question, made an answer with TC set and no records.
// An empty answer to the query, with its flags or-ed in and rcode; nothing when malformed.
QByteArray emptyAnswer(const QByteArray& query, quint8 flags, quint8 rcode) {
    // The DNS header takes 12 bytes; a shorter query has no flags and counts to rewrite.
    if (query.size() < 12) return {};
    qsizetype at = 12;
    // Each label is a length byte and that many bytes, and a zero byte ends the name. For the name
    // a.com, at goes 12, 14, 18; the step below then puts it at 23, just past the question.
    while (at < query.size() && query[at] != 0)
        at += 1 + quint8(query[at]);
    at += 1 + 4; // the root label, type and class
    // Past the end means the name, type or class was cut short; equal means the query ends with
    // its question.
    if (at > query.size()) return {};
    QByteArray answer = query.left(at);
    // Or-ing keeps the query's opcode and RD bit: 0x01 with Truncate's flags becomes 0x87. The
    // next byte is replaced whole, so it holds just rcode.
    answer[2] = char(quint8(answer[2]) | flags);
    answer[3] = char(rcode);
    for (int i = 6; i < 12; ++i)
        answer[i] = 0; // no answer, authority or additional records
    return answer;
}

} // namespace

DnsPeer::DnsPeer(Mode peerMode, quint16 upstreamPort) : mode(peerMode), upstream(upstreamPort) {
    clock.start();
    // The UDP and TCP ports must be the same: a client retries over TCP where it asked.
    for (int attempt = 0; attempt < 20; ++attempt) {
        // Port 0 lets the system choose. When TCP cannot have the same number, UDP is closed for
        // another try, so after 20 failures isListening() is false.
        if (!udp.bind(QHostAddress::LocalHost, 0)) break;
        if (tcp.listen(QHostAddress::LocalHost, udp.localPort())) break;
        udp.close();
    }
    if (!upstream) tcp.close(); // connections refused
    toUpstream.bind(QHostAddress::LocalHost, 0);
    connect(&udp, &QUdpSocket::readyRead, this, &DnsPeer::readQueries);
    connect(&toUpstream, &QUdpSocket::readyRead, this, &DnsPeer::readAnswers);
    connect(&tcp, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* client = tcp.nextPendingConnection())
            relayTcp(client);
    });
}

void DnsPeer::readQueries() {
    while (udp.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = udp.receiveDatagram();
        const QByteArray query = datagram.data();
        // Noted before the length check and the mode, so queries() also counts short and dropped
        // ones.
        times << clock.elapsed();
        if (query.size() < 12) continue;
        switch (mode) {
        case Drop:
            break;
        case Truncate:
            udp.writeDatagram(emptyAnswer(query, 0x80 | 0x04 | 0x02, 0), // QR, AA, TC
                              datagram.senderAddress(), quint16(datagram.senderPort()));
            break;
        case NoSuchName:
            udp.writeDatagram(emptyAnswer(query, 0x80 | 0x04, 3), // QR, AA; NXDOMAIN
                              datagram.senderAddress(), quint16(datagram.senderPort()));
            break;
        case Relay: {
            if (toDrop > 0) {
                --toDrop;
                break;
            }
            const quint16 id = quint16((quint8(query[0]) << 8) | quint8(query[1]));
            // Ids start at 1 and wrap from 65535 to 0; an unanswered query's entry stays until its
            // id comes round and is replaced.
            const quint16 relayed = ++nextId;
            clients.insert(relayed, {datagram.senderAddress(), quint16(datagram.senderPort()), id});
            QByteArray renamed = query;
            renamed[0] = char(relayed >> 8);
            renamed[1] = char(relayed & 0xff);
            toUpstream.writeDatagram(renamed, QHostAddress::LocalHost, upstream);
            break;
        }
        }
    }
}

void DnsPeer::readAnswers() {
    while (toUpstream.hasPendingDatagrams()) {
        const QByteArray answer = toUpstream.receiveDatagram().data();
        if (answer.size() < 12) continue;
        const quint16 id = quint16((quint8(answer[0]) << 8) | quint8(answer[1]));
        // take() removes the entry, so a second answer with the same id gets a default Relayed,
        // whose null address drops it below.
        const Relayed client = clients.take(id);
        if (client.address.isNull()) continue;
        QByteArray renamed = answer;
        renamed[0] = char(client.id >> 8);
        renamed[1] = char(client.id & 0xff);
        udp.writeDatagram(renamed, client.address, client.port);
    }
}

void DnsPeer::relayTcp(QTcpSocket* client) {
    ++tcpCount;
    // As a child of client, server is deleted with it.
    auto* server = new QTcpSocket(client);
    connect(client, &QTcpSocket::readyRead, server, [client, server] {
        // Bytes that come before the upstream connection is up stay in client's buffer; the
        // connected handler below sends them.
        if (server->state() == QAbstractSocket::ConnectedState) server->write(client->readAll());
    });
    connect(server, &QTcpSocket::readyRead, client,
            [client, server] { client->write(server->readAll()); });
    connect(server, &QTcpSocket::connected, server,
            [client, server] { server->write(client->readAll()); });
    connect(server, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
    connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    server->connectToHost(QHostAddress::LocalHost, upstream);
}
