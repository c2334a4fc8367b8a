// SPDX-License-Identifier: MIT
#include "queries.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace registries {

namespace {

// The registry's own server: the same scheme, host and port as the URL first asked.
bool sameServer(const QUrl& a, const QUrl& b) {
    const auto defaultPort = [](const QUrl& url) { return url.scheme() == u"https" ? 443 : 80; };
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(defaultPort(a)) == b.port(defaultPort(b));
}

// Errors of the transfer itself, not the HTTP status Qt reports as an error too: the
// connection closed or reset before the body's end, a body that does not decode. Only
// 200 and 404 lead to a verdict, and Qt gives them no error of their own but
// ContentNotFoundError.
bool isTransferError(QNetworkReply::NetworkError error, int status) {
    if (error == QNetworkReply::NoError) return false;
    if (error < QNetworkReply::ProxyConnectionRefusedError) return true;
    if (status == 200) return true;
    return status == 404 && error != QNetworkReply::ContentNotFoundError;
}

} // namespace

void Query::startTimer(int timeoutMs) {
    timer.setSingleShot(true);
    timer.start(timeoutMs);
}

RdapQuery::RdapQuery(QNetworkAccessManager* networkManager, const QUrl& url,
                     const QSslConfiguration& tls, int timeout, QObject* parent)
    : Query(parent), manager(networkManager), request(url), timeoutMs(timeout) {
    request.setRawHeader("Accept", "application/rdap+json");
    // Redirects are followed here, one by one: only those to the registry's own server.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, true);
    if (url.scheme() == u"https") request.setSslConfiguration(tls);
}

void RdapQuery::start() {
    connect(&timer, &QTimer::timeout, this, [this] {
        reply.timedOut = true;
        network->abort(); // finishes the reply at once
    });
    startTimer(timeoutMs); // for the whole lookup, redirects included
    send(request);
}

void RdapQuery::send(const QNetworkRequest& hop) {
    network = manager->get(hop);
    connect(network, &QNetworkReply::readyRead, this, &RdapQuery::read);
    connect(network, &QNetworkReply::finished, this, &RdapQuery::finish);
}

// A redirect to the registry's own server is asked again, up to maxRedirects times; true
// when it was. One to anywhere else is never asked: its answer would say nothing.
bool RdapQuery::followRedirect() {
    const int status = reply.httpStatus;
    if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308)
        return false;
    const QByteArray location = network->rawHeader("Location");
    if (location.isEmpty() || !reply.networkError.isEmpty() || reply.timedOut) return false;
    const QUrl next = network->url().resolved(QUrl::fromEncoded(location));
    if (!sameServer(next, request.url())) {
        reply.redirectedTo = next.toString();
        return false;
    }
    if (redirects >= maxRedirects) return false;
    ++redirects;
    network->disconnect(this);
    network->deleteLater();
    reply.body.clear();
    QNetworkRequest hop = request;
    hop.setUrl(next);
    send(hop);
    return true;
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
    if (reply.networkError.isEmpty() && network->isOpen()) read();
    reply.httpStatus = network->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (followRedirect()) return;
    timer.stop();
    reply.contentType = network->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    reply.retryAfter = network->rawHeader("Retry-After");
    const QNetworkReply::NetworkError error = network->error();
    if (reply.networkError.isEmpty() && !reply.timedOut && reply.redirectedTo.isEmpty() &&
        error != QNetworkReply::NoError) {
        if (reply.httpStatus == 0) {
            reply.networkError = network->errorString();
        } else if (isTransferError(error, reply.httpStatus)) {
            reply.networkError =
                QStringLiteral("%1: %2").arg(network->url().host(), network->errorString());
            reply.brokeOff = true;
        }
    }
    // An empty body is only as good as the framing that says it is empty: Qt takes a bad
    // chunk size for the last chunk, and a gzip stream cut short may decode to nothing.
    const bool http2 = network->attribute(QNetworkRequest::Http2WasUsedAttribute).toBool();
    reply.emptyUnsure = reply.body.isEmpty() && network->rawHeader("Content-Length") != "0" &&
                        !(http2 && !network->hasRawHeader("Content-Encoding"));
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
    connect(socket, &QTcpSocket::connected, this, [this, line = query.toUtf8() + "\r\n"] {
        watchConnection();
        socket->write(line);
    });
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

WhoisQuery::~WhoisQuery() {
    unwatchConnection();
}

void WhoisQuery::abort() {
    ended = true;
    timer.stop();
    socket->disconnect(this);
    socket->abort();
    unwatchConnection();
}

// Qt reports a reset (ECONNRESET) as the orderly close that ends every WHOIS answer, and
// closes the socket before saying so. A second descriptor of the connection keeps it open
// long enough to ask the kernel how it ended.
void WhoisQuery::watchConnection() {
#ifdef Q_OS_LINUX
    unwatchConnection();
    watch = ::fcntl(int(socket->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
#endif
}

void WhoisQuery::unwatchConnection() {
#ifdef Q_OS_LINUX
    if (watch >= 0) ::close(watch);
#endif
    watch = -1;
}

bool WhoisQuery::wasReset() const {
#ifdef Q_OS_LINUX
    // After the server's FIN the connection waits for our close (CLOSE_WAIT); after a
    // reset it is closed outright.
    tcp_info info{};
    socklen_t size = sizeof info;
    return watch >= 0 && ::getsockopt(watch, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 &&
           info.tcpi_state == TCP_CLOSE;
#else
    return false;
#endif
}

void WhoisQuery::read() {
    // What has come, up to the cap: asking for the whole cap would allocate it on every
    // read, and a block the socket holds as it is comes over without a copy.
    reply.body += socket->read(qMin(socket->bytesAvailable(), maxReply - reply.body.size()));
    if (reply.body.size() >= maxReply)
        finish(); // judged on what came: the texts that matter come first
}

void WhoisQuery::finish() {
    if (ended) return;
    if (socket->bytesAvailable() > 0 && reply.body.size() < maxReply) read();
    if (ended) return;
    if (reply.networkError.isEmpty() && !reply.timedOut && reply.body.size() < maxReply &&
        wasReset())
        reply.networkError = QStringLiteral("%1 reset the connection").arg(host);
    abort();
    emit done();
}

Judgement WhoisQuery::judge(const TldEntry& entry, const QString& aceDomain) const {
    return judgeWhois(entry, aceDomain, reply);
}

} // namespace registries
