// SPDX-License-Identifier: MIT
#pragma once

// The HTTP transport: MCP's streamable HTTP at /mcp and the JSON API under /v1, on a
// QTcpServer with a small HTTP/1.1 request parser of our own, so that every response can
// stream as it is decided and a client that goes away is seen at once (its lookups stop).
// One request per connection; responses that stream are chunked.

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class McpSession;
class QTcpServer;
class QTcpSocket;
class Service;

// The head of a request is at most this long.
inline constexpr qsizetype kMaxHeadBytes = 16 * 1024;

// One request as it arrives; feed() takes bytes until done() or failed().
class HttpRequestParser {
  public:
    explicit HttpRequestParser(qsizetype maxBody) : bodyCap(maxBody) {}
    // Takes the bytes; the rest after a whole request is ignored.
    void feed(QByteArrayView bytes);
    bool done() const { return state == State::Done; }
    bool failed() const { return state == State::Failed; }
    int errorStatus() const { return status; } // 400, 411, 413, 431, 501, 505
    QString errorText() const { return error; }

    QByteArray method;
    QByteArray target; // path and query as sent
    QByteArray path() const;
    QByteArray query() const;
    QByteArray body;
    // Names lower-cased; a repeated header's values joined with ", ".
    QByteArray header(const QByteArray& lowerName) const { return headers.value(lowerName); }

  private:
    enum class State { Head, Body, Done, Failed };
    void fail(int code, const QString& text);
    void parseHead(QByteArrayView head);
    State state = State::Head;
    QByteArray buffer;
    qsizetype bodyCap;
    qsizetype length = 0;
    QHash<QByteArray, QByteArray> headers;
    int status = 0;
    QString error;
};

struct HttpSetup {
    QHostAddress address = QHostAddress::LocalHost;
    quint16 port = 0;
    QByteArray token;           // empty: no Authorization asked (loopback only)
    QStringList allowedOrigins; // besides http(s)://localhost, 127.0.0.1, [::1] on any port
    int maxSessions = 64;
};

class HttpServer : public QObject {
    Q_OBJECT
  public:
    HttpServer(Service& service, HttpSetup setup, QObject* parent = nullptr);
    ~HttpServer() override;
    // False and *error when the address cannot be taken.
    bool listen(QString* error);
    quint16 port() const;

  private:
    class Exchange;
    void accept();
    void respond(Exchange* exchange);
    void serveMcp(Exchange* exchange);
    void serveCheck(Exchange* exchange);
    bool originAllowed(const QByteArray& origin) const;
    bool authorised(const QByteArray& authorization) const;

    Service& service;
    HttpSetup setup;
    QTcpServer* server;
    // A room for a new session: false when every one of the cap has a call running. A client
    // that never ends its session does not keep others out: the longest unused one goes.
    bool roomForSession();

    QHash<QString, McpSession*> sessions; // by Mcp-Session-Id
    QHash<McpSession*, quint64> lastUsed; // a count of requests, for the longest unused
    quint64 requests = 0;
};
