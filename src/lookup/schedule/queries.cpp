// SPDX-License-Identifier: MIT
#include "queries.h"

#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QNetworkInterface>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimerEvent>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace registries {

namespace {

// The registry's own server: the same scheme, host and port as the URL first asked.
bool sameServer(const QUrl& a, const QUrl& b) {
    const auto defaultPort = [](const QUrl& url) { return url.scheme() == u"https" ? 443 : 80; };
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(defaultPort(a)) == b.port(defaultPort(b));
}

// Errors of the transfer itself, not the HTTP status Qt reports as an error too: the
// connection closed or reset before the body's end. Only 200 and 404 lead to a verdict, and
// Qt gives them no error of their own but ContentNotFoundError.
bool isTransferError(QNetworkReply::NetworkError error, int status) {
    if (error == QNetworkReply::NoError) return false;
    if (error < QNetworkReply::ProxyConnectionRefusedError) return true;
    if (status == 200) return true;
    return status == 404 && error != QNetworkReply::ContentNotFoundError;
}

QString errnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// A host written as an address, parsed once: a run asks its few servers over and over, and
// reading the text costs more than the rest of starting a lookup. Null for a host name.
QHostAddress literalAddress(const QString& host) {
    struct Known {
        QString host;
        QHostAddress address;
    };
    thread_local std::array<Known, 16> known;
    thread_local std::size_t next = 0;
    for (const Known& k : known)
        if (!k.host.isNull() && k.host == host) return k.address;
    Known& k = known[next++ % known.size()];
    k.host = host;
    k.address = QHostAddress(host);
    return k.address;
}

} // namespace

void Query::timerEvent(QTimerEvent* event) {
    if (event->timerId() != timer.timerId()) return QObject::timerEvent(event);
    stopTimeout();
    timedOut();
}

RdapQuery::RdapQuery(QNetworkAccessManager* networkManager, const QUrl& url,
                     const QSslConfiguration& tls, int timeout, QObject* parent)
    : Query(parent), manager(networkManager), request(url), timeoutMs(timeout) {
    request.setRawHeader("Accept", "application/rdap+json");
    // The body as sent, so that its size can be held against its Content-Length: Qt decodes
    // only what it asked to be encoded itself.
    request.setRawHeader("Accept-Encoding", "identity");
    // Redirects are followed here, one by one: only those to the registry's own server.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, true);
    if (url.scheme() == u"https") request.setSslConfiguration(tls);
}

void RdapQuery::start() {
    startTimeout(timeoutMs); // for the whole lookup, redirects included
    send(request);
}

void RdapQuery::timedOut() {
    reply.timedOut = true;
    network->abort(); // finishes the reply at once
}

void RdapQuery::send(const QNetworkRequest& hop) {
    errors.clear();
    network = manager->get(hop);
    connect(network, &QNetworkReply::readyRead, this, &RdapQuery::read);
    connect(network, &QNetworkReply::finished, this, &RdapQuery::finish);
    connect(network, &QNetworkReply::errorOccurred, this, &RdapQuery::failed);
}

// Every error is kept, not only the one error() holds at the end.
void RdapQuery::failed(QNetworkReply::NetworkError error) {
    errors.append({error, network->errorString()});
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
    stopTimeout();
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
    stopTimeout();
    reply.contentType = network->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    reply.retryAfter = network->rawHeader("Retry-After");
    // Qt's HTTP/1.1 client takes the connection's close for the end of any body, chunked or
    // not, when it sees the close before it reads on (and then reports no error), and it reads
    // a bad chunk size as the last chunk: there only a Content-Length tells a whole body.
    // HTTP/2 ends each stream itself.
    reply.endUnsure =
        !network->attribute(QNetworkRequest::Http2WasUsedAttribute).toBool() &&
        (network->hasRawHeader("Transfer-Encoding") || !network->hasRawHeader("Content-Length"));
    if (reply.networkError.isEmpty() && !reply.timedOut && reply.redirectedTo.isEmpty()) {
        if (reply.httpStatus == 0) {
            if (network->error() != QNetworkReply::NoError)
                reply.networkError = network->errorString();
        } else {
            checkWhole();
        }
    }
    network->disconnect(this);
    network->deleteLater();
    emit done();
}

// Whether the answer came whole, decided from what came before what Qt reports: the one
// error Qt keeps for a 404 may be the status's own even when the transfer broke.
void RdapQuery::checkWhole() {
    const QByteArray length = network->rawHeader("Content-Length").trimmed();
    if (!reply.endUnsure && !length.isEmpty()) {
        const bool digits =
            length.size() <= 18 &&
            std::all_of(length.begin(), length.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (!digits) {
            reply.networkError = QStringLiteral("a Content-Length that is no length: %1")
                                     .arg(QString::fromLatin1(length.left(40)));
            return;
        }
        if (length.toLongLong() != reply.body.size()) {
            reply.networkError = QStringLiteral("%1 of its %2 bytes came")
                                     .arg(reply.body.size())
                                     .arg(QString::fromLatin1(length));
            reply.brokeOff = true;
            return;
        }
    }
    // A 404 whose end nothing vouches for is judged as that, however the transfer ended: Qt
    // reports the break or not as the timing falls.
    if (reply.endUnsure && reply.httpStatus == 404) return;
    for (const auto& [error, text] : std::as_const(errors)) {
        if (!isTransferError(error, reply.httpStatus)) continue;
        reply.networkError = QStringLiteral("%1: %2").arg(network->url().host(), text);
        reply.brokeOff = true;
        return;
    }
    const QByteArray encoding = network->rawHeader("Content-Encoding").trimmed().toLower();
    if (!encoding.isEmpty() && encoding != "identity")
        reply.networkError = QStringLiteral("an answer encoded as %1, which was not asked for")
                                 .arg(QString::fromLatin1(encoding.left(40)));
}

Judgement RdapQuery::judge(const TldEntry& entry, const QString& aceDomain) const {
    return judgeRdap(entry, aceDomain, reply);
}

WhoisQuery::WhoisQuery(const QString& serverHost, quint16 serverPort, const QString& query,
                       int timeout, QObject* parent)
    : Query(parent) {
    connect(&readNotifier, &QSocketNotifier::activated, this, &WhoisQuery::readable);
    connect(&writeNotifier, &QSocketNotifier::activated, this, &WhoisQuery::writable);
    reuse(serverHost, serverPort, query, timeout);
}

void WhoisQuery::reuse(const QString& serverHost, quint16 serverPort, const QString& query,
                       int timeout) {
    abort();
    host = serverHost;
    port = serverPort;
    line.clear(); // keeps its room
    line.append(query.toUtf8()).append("\r\n");
    sent = 0;
    timeoutMs = timeout;
    addresses.clear();
    nextAddress = 0;
    connected = false;
    lastError.clear();
    reply = WhoisReply();
    ended = false;
}

void WhoisQuery::timedOut() {
    reply.timedOut = true;
    finish();
}

WhoisQuery::~WhoisQuery() {
    abort();
}

void WhoisQuery::start() {
    startTimeout(timeoutMs);
    if (const QHostAddress address = literalAddress(host); !address.isNull()) {
        addresses.append(address);
        connectNext();
    } else {
        lookupId = QHostInfo::lookupHost(host, this, &WhoisQuery::resolved);
    }
}

void WhoisQuery::abort() {
    ended = true;
    stopTimeout();
    if (lookupId >= 0) QHostInfo::abortHostLookup(lookupId);
    lookupId = -1;
    closeSocket();
}

void WhoisQuery::resolved(const QHostInfo& info) {
    lookupId = -1;
    if (ended) return;
    addresses = info.addresses();
    if (info.error() != QHostInfo::NoError || addresses.isEmpty()) {
        reply.networkError = info.error() == QHostInfo::NoError ? QStringLiteral("Host not found")
                                                                : info.errorString();
        reply.hostNotFound = info.error() == QHostInfo::HostNotFound || addresses.isEmpty();
        finish();
        return;
    }
    connectNext();
}

void WhoisQuery::connectNext() {
    while (nextAddress < addresses.size()) {
        const QHostAddress& address = addresses[nextAddress++];
        sockaddr_storage storage{};
        socklen_t size = 0;
        if (address.protocol() == QAbstractSocket::IPv4Protocol) {
            auto* in = reinterpret_cast<sockaddr_in*>(&storage);
            in->sin_family = AF_INET;
            in->sin_port = htons(port);
            in->sin_addr.s_addr = htonl(address.toIPv4Address());
            size = sizeof *in;
        } else if (address.protocol() == QAbstractSocket::IPv6Protocol) {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
            in6->sin6_family = AF_INET6;
            in6->sin6_port = htons(port);
            const Q_IPV6ADDR bytes = address.toIPv6Address();
            std::memcpy(&in6->sin6_addr, bytes.c, sizeof bytes.c);
            // A link-local address names its interface, by number or by name.
            const QString scope = address.scopeId();
            bool numeric = false;
            const uint index = scope.toUInt(&numeric);
            in6->sin6_scope_id = scope.isEmpty() ? 0
                                 : numeric       ? index
                                           : uint(QNetworkInterface::interfaceIndexFromName(scope));
            size = sizeof *in6;
        } else {
            continue;
        }
        fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            lastError = errnoText(errno);
            continue;
        }
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&storage), size) == 0 ||
            errno == EINPROGRESS) {
            readNotifier.setSocket(fd);
            writeNotifier.setSocket(fd);
            // The line goes at once: a connection that is being made takes it once made
            // (the notifier calls again), and one that failed says why, so no poll and no
            // asking for the error come between (on loopback the connection is made by now).
            // A failure is taken up from the event loop, as one that comes later is: done()
            // never comes from inside start() for it.
            if (!sendLine()) {
                refused = true;
                writeNotifier.setEnabled(true); // a closed socket is writable at once
            }
            return;
        } else {
            lastError = errnoText(errno);
        }
        closeSocket();
    }
    reply.networkError =
        lastError.isEmpty() ? QStringLiteral("no address of %1").arg(host) : lastError;
    finish();
}

void WhoisQuery::writable() {
    if (!refused && sendLine()) return;
    closeSocket();
    connectNext(); // the next address, as a host with several has a fallback
}

bool WhoisQuery::sendLine() {
    while (sent < line.size()) {
        const ssize_t n =
            ::send(fd, line.constData() + sent, size_t(line.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            writeNotifier.setEnabled(true); // calls again when the socket takes more
            return true;
        }
        if (n < 0) {
            // Before the first byte, a failed connection tells its error here. A connection
            // made and then closed or reset: the server may have answered and closed before
            // reading the whole line, and what it said is read before the failure counts.
            if (!connected && errno != EPIPE && errno != ECONNRESET) {
                lastError = errnoText(errno);
                return false;
            }
            break;
        }
        sent += n;
        if (!connected) {
            connected = true;
            readNotifier.setEnabled(true); // from now on the server may answer, or close
        }
    }
    connected = true;
    readNotifier.setEnabled(true);
    writeNotifier.setEnabled(false);
    return true;
}

void WhoisQuery::readable() {
    // One buffer for every query of the thread: the reply takes only what came.
    static thread_local char buffer[64 * 1024];
    for (;;) {
        // One byte beyond the cap tells a reply that ends at it from one that goes on.
        const qint64 room = qMin<qint64>(sizeof buffer, maxReply + 1 - reply.body.size());
        const ssize_t n = ::recv(fd, buffer, size_t(room), 0);
        if (n > 0) {
            reply.body.append(buffer, n);
            if (reply.body.size() > maxReply) {
                reply.body.truncate(maxReply);
                reply.tooLong = true;
                break;
            }
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n < 0)
            reply.networkError = errno == ECONNRESET
                                     ? QStringLiteral("%1 reset the connection").arg(host)
                                     : errnoText(errno);
        break; // 0: the server's close, which is how a WHOIS answer ends
    }
    finish();
}

void WhoisQuery::closeSocket() {
    refused = false;
    readNotifier.setEnabled(false);
    writeNotifier.setEnabled(false);
    if (fd >= 0) ::close(fd);
    fd = -1;
}

void WhoisQuery::finish() {
    if (ended) return;
    abort();
    emit done();
}

Judgement WhoisQuery::judge(const TldEntry& entry, const QString& aceDomain) const {
    return judgeWhois(entry, aceDomain, reply);
}

} // namespace registries
