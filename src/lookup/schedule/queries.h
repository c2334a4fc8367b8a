// SPDX-License-Identifier: MIT
#pragma once

// One lookup on the wire: an RDAP request or a WHOIS exchange, each with a time-out and a
// size cap. start() sends it (done() may come from inside start(), so connect first); a
// query reports done() once; abort() ends it silently.

#include "verdicts.h"

#include <QBasicTimer>
#include <QHostAddress>
#include <QList>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QSslConfiguration>

#include <optional>

class QNetworkAccessManager;
class QHostInfo;

namespace registries {

class Query : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;
    virtual void start() = 0;
    virtual void abort() = 0;
    virtual Judgement judge(const TldEntry& entry, const QString& aceDomain) const = 0;
    virtual QByteArray body() const = 0;
    virtual int httpStatus() const { return 0; }

  signals:
    void done();

  protected:
    // One time-out for the whole lookup; timedOut() is called when it passes.
    void startTimeout(int timeoutMs) { timer.start(timeoutMs, this); }
    void stopTimeout() { timer.stop(); }
    virtual void timedOut() = 0;

  private:
    void timerEvent(QTimerEvent* event) override;
    QBasicTimer timer;
};

class RdapQuery : public Query {
    Q_OBJECT
  public:
    static constexpr qint64 maxBody = 1024 * 1024;
    static constexpr int maxRedirects = 5;

    RdapQuery(QNetworkAccessManager* network, const QUrl& url, const QSslConfiguration& tls,
              int timeoutMs, QObject* parent = nullptr);
    ~RdapQuery() override;
    void start() override;
    void abort() override;
    Judgement judge(const TldEntry& entry, const QString& aceDomain) const override;
    QByteArray body() const override { return reply.body; }
    int httpStatus() const override { return reply.httpStatus; }

  private:
    void timedOut() override;
    void send(const QNetworkRequest& hop);
    bool followRedirect();
    void read();
    void failed(QNetworkReply::NetworkError error);
    void finish();
    void checkWhole();
    QNetworkAccessManager* manager;
    QNetworkRequest request;
    int timeoutMs;
    QPointer<QNetworkReply> network;
    RdapReply reply;
    QList<std::pair<QNetworkReply::NetworkError, QString>> errors; // of this hop, as they came
    int redirects = 0;
};

// A WHOIS exchange on a socket of its own: the kernel's errors come through as they are, so a
// reset is told from the orderly close that ends every answer. Once done (or aborted) it may
// be made another exchange with reuse(): a run keeps the few it needs at once instead of
// making an object, two notifiers and their connections for every lookup.
class WhoisQuery : public Query {
    Q_OBJECT
  public:
    static constexpr qint64 maxReply = maxWhoisReply;

    WhoisQuery(const QString& host, quint16 port, const QString& query, int timeoutMs,
               QObject* parent = nullptr);
    ~WhoisQuery() override;
    // A new exchange, as if made anew; start() sends it. Also from inside done().
    void reuse(const QString& host, quint16 port, const QString& query, int timeoutMs);
    void start() override;
    void abort() override;
    Judgement judge(const TldEntry& entry, const QString& aceDomain) const override;
    QByteArray body() const override { return reply.body; }
    const WhoisReply& whoisReply() const { return reply; }

  private:
    void timedOut() override;
    void resolved(const QHostInfo& info);
    void connectNext(); // to the next address; finishes when none is left
    void writable();    // the connection is made, or the rest of the query line can go
    void readable();
    bool sendLine(); // false: the connection was never made (the first send says why)
    void closeSocket();
    void finish();
    QString host;
    quint16 port;
    QByteArray line; // the query line and its CRLF
    qsizetype sent = 0;
    int timeoutMs;
    QList<QHostAddress> addresses;
    qsizetype nextAddress = 0;
    int lookupId = -1;
    int fd = -1;
    bool connected = false; // the first bytes of the line went out
    bool refused = false;   // the first send said the connection failed (lastError: why)
    // Each set to the socket of the moment, enabled while it is wanted.
    QSocketNotifier readNotifier{QSocketNotifier::Read, this};
    QSocketNotifier writeNotifier{QSocketNotifier::Write, this};
    QString lastError; // why the last address could not be reached
    WhoisReply reply;
    bool ended = false;
};

} // namespace registries
