// SPDX-License-Identifier: MIT
#include "queries.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>

namespace registries {

void Query::startTimer(int timeoutMs) {
    timer.setSingleShot(true);
    timer.start(timeoutMs);
}

RdapQuery::RdapQuery(QNetworkAccessManager* networkManager, const QUrl& url,
                     const QSslConfiguration& tls, int timeout, QObject* parent)
    : Query(parent), manager(networkManager), request(url), timeoutMs(timeout) {
    request.setRawHeader("Accept", "application/rdap+json");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(maxRedirects);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, true);
    if (url.scheme() == u"https") request.setSslConfiguration(tls);
}

void RdapQuery::start() {
    network = manager->get(request);
    connect(network, &QNetworkReply::readyRead, this, &RdapQuery::read);
    connect(network, &QNetworkReply::finished, this, &RdapQuery::finish);
    connect(&timer, &QTimer::timeout, this, [this] {
        reply.timedOut = true;
        network->abort(); // finishes the reply at once
    });
    startTimer(timeoutMs);
}

RdapQuery::~RdapQuery() {
    abort();
}

void RdapQuery::abort() {
    timer.stop();
    if (network) {
        network->disconnect(this);
        network->abort();
        network->deleteLater();
    }
}

void RdapQuery::read() {
    const QByteArray more = network->readAll();
    if (reply.body.size() + more.size() > maxBody) {
        reply.networkError = QStringLiteral("answer larger than %1 bytes").arg(maxBody);
        network->abort();
        return;
    }
    reply.body += more;
}

void RdapQuery::finish() {
    timer.stop();
    if (reply.networkError.isEmpty() && network->isOpen()) read();
    reply.httpStatus = network->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply.contentType = network->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    reply.retryAfter = network->rawHeader("Retry-After");
    if (reply.networkError.isEmpty() && reply.httpStatus == 0 &&
        network->error() != QNetworkReply::NoError)
        reply.networkError = network->errorString();
    network->disconnect(this);
    network->deleteLater();
    emit done();
}

Judgement RdapQuery::judge(const TldEntry& entry, const QString& aceDomain) const {
    return judgeRdap(entry, aceDomain, reply);
}

WhoisQuery::WhoisQuery(const QString& serverHost, quint16 serverPort, const QString& query,
                       int timeout, QObject* parent)
    : Query(parent), socket(new QTcpSocket(this)), host(serverHost), port(serverPort),
      timeoutMs(timeout) {
    connect(socket, &QTcpSocket::connected, this,
            [this, line = query.toUtf8() + "\r\n"] { socket->write(line); });
    connect(socket, &QTcpSocket::readyRead, this, &WhoisQuery::read);
    connect(socket, &QTcpSocket::disconnected, this, &WhoisQuery::finish);
    connect(socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // The server closing is how a WHOIS answer ends; disconnected() follows.
        if (error == QAbstractSocket::RemoteHostClosedError) return;
        reply.networkError = socket->errorString();
        reply.hostNotFound = error == QAbstractSocket::HostNotFoundError;
        finish();
    });
    connect(&timer, &QTimer::timeout, this, [this] {
        reply.timedOut = true;
        finish();
    });
}

void WhoisQuery::start() {
    startTimer(timeoutMs);
    socket->connectToHost(host, port);
}

void WhoisQuery::abort() {
    ended = true;
    timer.stop();
    socket->disconnect(this);
    socket->abort();
}

void WhoisQuery::read() {
    const QByteArray more = socket->read(maxReply - reply.body.size());
    reply.body += more;
    if (reply.body.size() >= maxReply)
        finish(); // judged on what came: the texts that matter come first
}

void WhoisQuery::finish() {
    if (ended) return;
    if (socket->bytesAvailable() > 0 && reply.body.size() < maxReply) read();
    if (ended) return;
    abort();
    emit done();
}

Judgement WhoisQuery::judge(const TldEntry& entry, const QString& aceDomain) const {
    return judgeWhois(entry, aceDomain, reply);
}

} // namespace registries
