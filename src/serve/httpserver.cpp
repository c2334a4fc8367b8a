// SPDX-License-Identifier: MIT
#include "httpserver.h"

#include "mcpsession.h"
#include "resultformat.h"
#include "service.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QUuid>

#include <limits>

// The parser: one state a step, a limit for each part a client controls.

void HttpRequestParser::fail(int code, const QString& text) {
    // Failed is final: feed() ignores later bytes, and the buffered input is released.
    state = State::Failed;
    status = code;
    error = text;
    buffer.clear();
}

// May be called with pieces of any size. It collects the head up to the blank line, parses it
// once, then waits for the declared number of body bytes. After Done or Failed, further input is
// ignored.
void HttpRequestParser::feed(QByteArrayView bytes) {
    if (state == State::Done || state == State::Failed) return;
    buffer.append(bytes);
    if (state == State::Head) {
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        // The limit is also checked while the end is still missing; otherwise a head that never
        // ends would grow the buffer without bound.
        if (end < 0) {
            if (buffer.size() > kMaxHeadBytes)
                fail(431, QStringLiteral("request head over %1 bytes").arg(kMaxHeadBytes));
            return;
        }
        // Needed besides the check above, because an oversized head can arrive together with its
        // end in one call.
        if (end > kMaxHeadBytes)
            return fail(431, QStringLiteral("request head over %1 bytes").arg(kMaxHeadBytes));
        parseHead(QByteArrayView(buffer).first(end));
        if (state == State::Failed) return;
        // Drops the head and the four bytes of the blank line, so the buffer now starts with the
        // body.
        buffer.remove(0, end + 4);
        state = State::Body;
    }
    // Not an else branch: the bytes that ended the head may already hold the whole body, and a
    // request with a body length of 0 gets no further bytes to wake the parser. Bytes beyond the
    // length are dropped.
    if (state == State::Body && buffer.size() >= length) {
        body = buffer.left(length);
        buffer.clear();
        state = State::Done;
    }
}

// Gets the head without its closing blank line. Fills method, target, headers and length, or calls
// fail(), so the caller must look at the state afterwards.
void HttpRequestParser::parseHead(QByteArrayView head) {
    const QList<QByteArray> lines = head.toByteArray().split('\n');
    // "GET /v1/health HTTP/1.1" gives exactly three parts. A doubled space adds an empty fourth
    // part and is refused.
    const QList<QByteArray> request = lines.first().trimmed().split(' ');
    if (request.size() != 3 || request[0].isEmpty() || !request[1].startsWith('/'))
        return fail(400, QStringLiteral("malformed request line"));
    if (request[2] != "HTTP/1.1" && request[2] != "HTTP/1.0")
        return fail(505, QStringLiteral("HTTP/1.1 only"));
    method = request[0];
    target = request[1];
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // The last header line has no CR, since the CR LF after it belongs to the end mark that
        // was cut off.
        const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
        const qsizetype colon = line.indexOf(':');
        // The colon test must come first: it rejects an empty line, on which front() may not be
        // called. A leading blank would be a continuation of the previous header, which is not
        // supported.
        if (colon <= 0 || line.front() == ' ' || line.front() == '\t')
            return fail(400, QStringLiteral("malformed header line"));
        // Names are stored in lower case, which is why lookups elsewhere use forms such as
        // "content-length".
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        // Repeated headers are joined with a comma. Two Content-Length lines of 5 become "5, 5"
        // and are refused below, even though they agree.
        auto found = headers.find(name);
        if (found == headers.end())
            headers.insert(name, value);
        else
            *found += ", " + value;
    }
    // The parser has no chunk decoding, so it could not tell where such a body ends.
    if (headers.contains("transfer-encoding"))
        return fail(501, QStringLiteral("request bodies must come with a Content-Length"));
    if (const auto given = headers.find("content-length"); given != headers.end()) {
        bool ok = false;
        const qlonglong n = given->toLongLong(&ok);
        if (!ok || n < 0 || given->contains(','))
            return fail(400, QStringLiteral("malformed Content-Length"));
        // Decided from the head alone, before the body is collected, and before n is narrowed to
        // qsizetype.
        if (n > bodyCap)
            return fail(413, QStringLiteral("request body over %1 bytes").arg(bodyCap));
        length = qsizetype(n);
    } else if (method == "POST" || method == "PUT") {
        return fail(411, QStringLiteral("a POST needs a Content-Length"));
    }
}

// For "/v1/check?format=array" this is "/v1/check" and query() is "format=array". Neither decodes
// percent escapes.
QByteArray HttpRequestParser::path() const {
    const qsizetype q = target.indexOf('?');
    return q < 0 ? target : target.left(q);
}

QByteArray HttpRequestParser::query() const {
    const qsizetype q = target.indexOf('?');
    return q < 0 ? QByteArray() : target.mid(q + 1);
}

namespace {

// A status without a case goes out as "Error", so a new status code needs its phrase added here.
const char* reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 202:
        return "Accepted";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 406:
        return "Not Acceptable";
    case 411:
        return "Length Required";
    case 413:
        return "Content Too Large";
    case 422:
        return "Unprocessable Content";
    case 431:
        return "Request Header Fields Too Large";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    case 505:
        return "HTTP Version Not Supported";
    default:
        return "Error";
    }
}

QByteArray errorBody(const QString& text) {
    QByteArray out;
    appendJsonLine(out, QJsonObject{{"error", text}});
    return out;
}

// A value that is neither an array nor an object comes out as an empty object, because toObject()
// falls back to one.
QByteArray compact(const QJsonValue& value) {
    QByteArray out;
    if (value.isArray())
        appendJsonLine(out, value.toArray());
    else
        appendJsonLine(out, value.toObject());
    return out;
}

// Takes an IPv6 address with or without brackets: "[::1]" is cut to "::1". Names other than
// "localhost" are not resolved; they give a null address, which is not loopback.
bool loopbackHost(const QString& host) {
    if (host == u"localhost") return true;
    const QHostAddress address(host.startsWith(u'[') ? host.mid(1, host.size() - 2) : host);
    return address.isLoopback();
}

} // namespace

// One connection: its request as parsed, then the response, whole or streamed.
class HttpServer::Exchange : public QObject {
  public:
    // Takes the socket over as its child, so deleting the exchange deletes the socket with it.
    Exchange(QTcpSocket* s, QObject* parent)
        : QObject(parent), socket(s), request(kMaxRequestBytes) {
        socket->setParent(this);
    }

    // A chunked head is finished and sent at once. Any other head is only kept in headSent without
    // its closing blank line, because whole() still has to add Content-Length.
    void head(int status, const QByteArray& type, const QList<QByteArray>& extra = {},
              bool chunked = false) {
        QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) +
                         "\r\nConnection: close\r\nCache-Control: no-store\r\n";
        if (!type.isEmpty()) out += "Content-Type: " + type + "\r\n";
        for (const QByteArray& line : extra)
            out += line + "\r\n";
        if (chunked) out += "Transfer-Encoding: chunked\r\n\r\n";
        headSent = out;
        streaming = chunked;
        if (chunked) socket->write(out);
    }
    void whole(int status, const QByteArray& type, const QByteArray& body,
               const QList<QByteArray>& extra = {}) {
        head(status, type, extra);
        socket->write(headSent + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" +
                      body);
        close();
    }
    // Writes the size in hexadecimal, then the data: 26 bytes are announced as "1a". Empty data is
    // skipped because a chunk of size 0 would end the response.
    void chunk(const QByteArray& data) {
        if (data.isEmpty() || !streaming) return;
        socket->write(QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n");
    }
    // Clearing streaming makes a second call do nothing and stops later chunk() calls from writing
    // after the end mark.
    void endChunks() {
        if (!streaming) return;
        socket->write("0\r\n\r\n");
        streaming = false;
        close();
    }
    // Sets answered, which the MCP handlers test before they write or drop a request.
    void close() {
        answered = true;
        socket->disconnectFromHost(); // after what is written has gone
    }

    QTcpSocket* socket;
    HttpRequestParser request;
    QByteArray headSent;
    bool streaming = false;
    bool answered = false;
    bool handled = false;
};

HttpServer::HttpServer(Service& s, HttpSetup httpSetup, QObject* parent)
    : QObject(parent), service(s), setup(std::move(httpSetup)), server(new QTcpServer(this)) {
    connect(server, &QTcpServer::newConnection, this, &HttpServer::accept);
}

HttpServer::~HttpServer() = default;

bool HttpServer::listen(QString* error) {
    if (server->listen(setup.address, setup.port)) return true;
    *error = server->errorString();
    return false;
}

// With a setup port of 0 the system picks a free one, and this returns the port actually in use.
quint16 HttpServer::port() const {
    return server->serverPort();
}

void HttpServer::accept() {
    // One newConnection signal may stand for several waiting sockets, so the queue is emptied.
    while (QTcpSocket* socket = server->nextPendingConnection()) {
        auto* exchange = new Exchange(socket, this);
        // Deferred, because the signal comes from the socket, which is a child of the exchange and
        // must not be deleted while it is still emitting.
        connect(socket, &QTcpSocket::disconnected, exchange, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, exchange, [this, exchange] {
            // Read even after the request was handled, so that surplus input is discarded and does
            // not pile up in the socket.
            const QByteArray got = exchange->socket->readAll();
            if (exchange->handled) return; // one request per connection
            exchange->request.feed(got);
            if (exchange->request.failed()) {
                exchange->handled = true;
                exchange->whole(exchange->request.errorStatus(), "application/json",
                                errorBody(exchange->request.errorText()));
            } else if (exchange->request.done()) {
                exchange->handled = true;
                respond(exchange);
            }
        });
    }
}

bool HttpServer::originAllowed(const QByteArray& origin) const {
    if (origin.isEmpty()) return true; // not a browser's request
    const QString text = QString::fromLatin1(origin);
    if (setup.allowedOrigins.contains(text)) return true;
    const QUrl url(text);
    return (url.scheme() == u"http" || url.scheme() == u"https") && loopbackHost(url.host());
}

// An empty configured token turns the check off.
bool HttpServer::authorised(const QByteArray& authorization) const {
    if (setup.token.isEmpty()) return true;
    if (!authorization.startsWith("Bearer ")) return false;
    // Compared as digests, so the time taken tells nothing about the token.
    return QCryptographicHash::hash(authorization.mid(7).trimmed(), QCryptographicHash::Sha256) ==
           QCryptographicHash::hash(setup.token, QCryptographicHash::Sha256);
}

// Routes one parsed request. Origin and token are checked ahead of every path, including the
// health resource. Each branch either answers through whole() or hands the exchange to
// serveCheck() or serveMcp().
void HttpServer::respond(Exchange* x) {
    const HttpRequestParser& r = x->request;
    const QByteArray json = "application/json";
    // A page in a browser must not reach a server on this machine through its user's
    // browser (DNS rebinding): an Origin that is not ours is refused before anything else.
    if (!originAllowed(r.header("origin")))
        return x->whole(403, json, errorBody(QStringLiteral("origin not allowed")));
    if (!authorised(r.header("authorization")))
        return x->whole(401, json, errorBody(QStringLiteral("a bearer token is required")),
                        {"WWW-Authenticate: Bearer"});
    const QByteArray path = r.path();
    if (path == "/mcp") return serveMcp(x);
    if (path == "/v1/check") {
        if (r.method != "POST")
            return x->whole(405, json, errorBody(QStringLiteral("POST only")), {"Allow: POST"});
        return serveCheck(x);
    }
    // /v1/check was dealt with above, so what remains under /v1/ is read-only. Paths outside /v1/
    // go on to the 404, whatever the method.
    if (r.method != "GET" && path.startsWith("/v1/"))
        return x->whole(405, json, errorBody(QStringLiteral("GET only")), {"Allow: GET"});
    // Decodes after cutting the prefix: "/v1/history/example%2Ecom" gives "example.com".
    const auto tail = [&](const QByteArray& prefix) {
        return QUrl::fromPercentEncoding(path.mid(prefix.size()));
    };
    QString error;
    if (path == "/v1/health") {
        return x->whole(200, json,
                        compact(QJsonObject{{"status", "ok"},
                                            {"checksRunning", service.runningChecks()},
                                            {"maxCandidates", qint64(service.maxCandidates())},
                                            {"store", service.hasStore()},
                                            {"protocolVersions",
                                             QJsonArray::fromStringList(mcpProtocolVersions())}}));
    }
    if (path.startsWith("/v1/registry/")) {
        const auto info = service.registryInfo(tail("/v1/registry/"), &error);
        return info ? x->whole(200, json, compact(*info)) : x->whole(404, json, errorBody(error));
    }
    if (path.startsWith("/v1/history/")) {
        if (!service.hasStore())
            return x->whole(503, json,
                            errorBody(QStringLiteral("no store: start the server with "
                                                     "--store")));
        const auto results = service.history({tail("/v1/history/")}, &error);
        return results ? x->whole(200, json, compact(*results))
                       : x->whole(400, json, errorBody(error));
    }
    x->whole(404, json, errorBody(QStringLiteral("no such resource")));
}

// Starts a job and streams each result as it arrives, as JSON lines or as the elements of one
// array. The job is handed the exchange and reports to it through signals.
void HttpServer::serveCheck(Exchange* x) {
    const QByteArray json = "application/json";
    const QJsonDocument document = QJsonDocument::fromJson(x->request.body);
    if (!document.isObject())
        return x->whole(400, json, errorBody(QStringLiteral("the body must be one JSON object")));
    QString error;
    std::optional<CheckRequest> request = checkRequestOf(document.object(), &error);
    // The query can switch the array form on but not off; without it the setting from the body
    // stands.
    if (request && x->request.query().split('&').contains("format=array")) request->array = true;
    CheckJob* job = request ? service.startCheck(*request, x, &error) : nullptr;
    // Covers both a bad request and a job that would not start; either leaves its message in
    // error. It must precede head(), since the 200 cannot be taken back once sent.
    if (!job) return x->whole(422, json, errorBody(error));
    const bool array = request->array;
    x->head(200, array ? json : QByteArray("application/x-ndjson"), {}, true);
    if (array) x->chunk("[");
    auto first = std::make_shared<bool>(true);
    QByteArray line; // reused for every result
    connect(job, &CheckJob::result, x,
            [x, array, first, line](const registries::Result& r) mutable {
                // Keeps the pieces valid JSON when put together: "[", then the first result, then
                // ",", with each next result, then "]". The lambda is mutable because it reuses
                // its own copy of line.
                line.clear();
                if (array && !*first) line += ',';
                *first = false;
                appendResult(line, ResultFormat::Json, r);
                if (array) line.chop(1); // the line end
                x->chunk(line);
            });
    connect(job, &CheckJob::finished, x, [x, array] {
        if (array) x->chunk("]\n");
        x->endChunks();
    });
    // The client went away: the lookups it asked for stop with it.
    connect(x->socket, &QTcpSocket::disconnected, job, &CheckJob::cancel);
}

// Makes room for one more session by ending the idle one used longest ago. With idle sessions last
// used at 4 and 7, the one at 4 goes; if that one has a call running, the one at 7 goes instead.
bool HttpServer::roomForSession() {
    if (sessions.size() < setup.maxSessions) return true;
    QString oldest;
    quint64 least = std::numeric_limits<quint64>::max();
    for (auto it = sessions.cbegin(); it != sessions.cend(); ++it)
        if ((*it)->callsRunning() == 0 && lastUsed.value(*it) < least) {
            least = lastUsed.value(*it);
            oldest = it.key();
        }
    // No idle session was found, so nothing is ended and the caller answers 503.
    if (oldest.isEmpty()) return false;
    McpSession* session = sessions.take(oldest);
    // lastUsed is keyed by pointer, so the entry must go with the session; a later session could
    // be given the same address.
    lastUsed.remove(session);
    session->deleteLater();
    return true;
}

// Finds or makes the session, passes it the body, and connects its messages to this exchange. The
// answer is a single JSON body or an event stream, depending on the Accept header.
void HttpServer::serveMcp(Exchange* x) {
    const HttpRequestParser& r = x->request;
    const QByteArray json = "application/json";
    const QString id = QString::fromLatin1(r.header("mcp-session-id"));
    if (r.method == "GET")
        return x->whole(405, json,
                        errorBody(QStringLiteral("this server sends no messages of "
                                                 "its own: POST requests")),
                        {"Allow: POST, DELETE"});
    if (r.method == "DELETE") {
        McpSession* session = sessions.take(id);
        if (!session) return x->whole(404, json, errorBody(QStringLiteral("no such session")));
        lastUsed.remove(session);
        session->deleteLater();
        return x->whole(200, json, compact(QJsonObject{}));
    }
    if (r.method != "POST")
        return x->whole(405, json, errorBody(QStringLiteral("POST, DELETE")),
                        {"Allow: POST, DELETE"});
    // A missing header is accepted, and "2025-03-26" is accepted whether or not
    // mcpProtocolVersions() lists it.
    if (const QByteArray version = r.header("mcp-protocol-version");
        !version.isEmpty() && !mcpProtocolVersions().contains(QString::fromLatin1(version)) &&
        version != "2025-03-26")
        return x->whole(400, json,
                        errorBody(QStringLiteral("unsupported MCP-Protocol-Version %1")
                                      .arg(QString::fromLatin1(version))));
    McpSession* session = nullptr;
    bool fresh = false;
    if (id.isEmpty()) {
        // Only an initialize may come without a session; it makes one.
        const QJsonObject message = QJsonDocument::fromJson(r.body).object();
        if (message.value("method") != QJsonValue("initialize"))
            return x->whole(400, json,
                            errorBody(QStringLiteral("no Mcp-Session-Id: initialize "
                                                     "first")));
        if (!roomForSession())
            return x->whole(503, json, errorBody(QStringLiteral("too many sessions")));
        // Not entered in sessions yet: that happens once receive() has recognised a request, so a
        // rejected first message leaves no session behind.
        session = new McpSession(service, this);
        fresh = true;
    } else {
        session = sessions.value(id);
        if (!session) return x->whole(404, json, errorBody(QStringLiteral("no such session")));
    }
    // The counter serves as a clock: a higher number means later use. It is stamped before the
    // body is read, so even an invalid message renews the session.
    lastUsed.insert(session, ++requests);
    const McpSession::Received got = session->receive(r.body);
    // Nothing further will be sent for such a message, so the exchange is finished here: 400 with
    // the session's own reply if invalid, otherwise an empty 202.
    if (got.kind != McpSession::Received::Request) {
        if (fresh) {
            lastUsed.remove(session);
            session->deleteLater();
        }
        if (got.kind == McpSession::Received::Invalid) return x->whole(400, json, got.reply + '\n');
        return x->whole(202, {}, {});
    }
    QList<QByteArray> extra;
    if (fresh) {
        // The client learns this id from the header in extra, whether the answer is streamed or
        // whole, and must send it with each later request.
        const QString made = QUuid::createUuid().toString(QUuid::WithoutBraces);
        sessions.insert(made, session);
        extra << "Mcp-Session-Id: " + made.toLatin1();
    }
    // A client that takes a stream hears progress as it comes; one that takes only JSON
    // gets the response alone.
    const bool stream = r.header("accept").contains("text/event-stream");
    if (stream) x->head(200, "text/event-stream", extra, true);
    const QJsonValue request = got.id;
    // Several exchanges can listen to one session at the same time, so each picks out messages by
    // its request id. Messages emitted during receive() come before this connection and are not
    // seen here.
    connect(session, &McpSession::outgoing, x,
            [x, request, stream, extra, json](const QByteArray& message, const QJsonValue& related,
                                              bool final) {
                if (related != request || x->answered) return;
                if (!stream) {
                    if (final) x->whole(200, json, message + '\n', extra);
                    return;
                }
                // One server-sent event; the empty line ends it. The message has to be a single
                // line, because a line break would need another "data:" prefix.
                x->chunk("event: message\ndata: " + message + "\n\n");
                if (final) x->endChunks();
            });
    // A session ended (DELETE, or given way to a new one) while its request streams: the
    // stream ends with it rather than hang open.
    connect(session, &QObject::destroyed, x, [x] {
        if (x->answered) return;
        if (x->streaming)
            x->endChunks();
        else
            x->close();
    });
    // The disconnect also follows a normal answer, so answered is tested to drop only requests
    // whose client left early.
    const QPointer<McpSession> alive(session);
    connect(x->socket, &QTcpSocket::disconnected, session, [alive, x, request] {
        if (alive && !x->answered) alive->dropRequest(request);
    });
}
