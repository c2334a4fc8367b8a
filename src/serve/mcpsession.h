// SPDX-License-Identifier: MIT
#pragma once

// One MCP session, whatever carries it: JSON-RPC 2.0 messages in, messages out, the
// lifecycle (initialize with the protocol version agreed, ping), the tools and their calls,
// progress for a call that asked for it, and the cancelling of a call, by the client's
// notification or because its transport lost the client.

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QStringList>

class CheckJob;
class Service;

// The revisions this server speaks, newest first; a client asking for another is offered
// the first.
QStringList mcpProtocolVersions();

class McpSession : public QObject {
    Q_OBJECT
  public:
    explicit McpSession(Service& service, QObject* parent = nullptr);
    ~McpSession() override;

    struct Received {
        enum Kind { Request, Other, Invalid } kind = Other;
        QJsonValue id;    // a request's
        QByteArray reply; // Invalid: the error response, at once
    };
    // One message as the transport read it. A request's response (and its progress before
    // it) comes later through outgoing, never from within this call.
    Received receive(const QByteArray& message);

    // The transport lost the client of this request (or of all): its lookups stop and no
    // response is sent.
    void dropRequest(const QJsonValue& id);
    void dropAll();

    bool initialized() const { return !version.isEmpty(); }
    QString protocolVersion() const { return version; }
    int callsRunning() const { return int(calls.size()); }

  signals:
    // A message for the client; related: the request it is about (undefined: none); final:
    // it is that request's response.
    void outgoing(const QByteArray& message, const QJsonValue& related, bool final);

  private:
    struct Call {
        QPointer<CheckJob> job;
        QJsonArray results;
    };
    void handle(const QJsonObject& message);
    void respond(const QJsonValue& id, const QJsonObject& result);
    void fail(const QJsonValue& id, int code, const QString& message);
    void notify(const QString& method, const QJsonObject& params, const QJsonValue& related);
    void post(const QJsonObject& message, const QJsonValue& related, bool final);
    void callTool(const QJsonValue& id, const QJsonObject& params);
    void toolResult(const QJsonValue& id, const QJsonObject& structured);
    void toolError(const QJsonValue& id, const QString& text);
    void checkDomains(const QJsonValue& id, const QJsonObject& arguments, const QJsonValue& token);
    static QString key(const QJsonValue& id);

    Service& service;
    QString version;
    QHash<QString, Call> calls; // running check_domains calls by request id
};
