// SPDX-License-Identifier: MIT
#pragma once

// One lookup on the wire: an RDAP request or a WHOIS exchange, each with a time-out and a
// size cap. start() sends it (done() may come from inside start(), so connect first); a
// query reports done() once; abort() ends it silently.

#include "verdicts.h"

#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QTimer>

class QNetworkAccessManager;
class QNetworkReply;
class QTcpSocket;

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
    void startTimer(int timeoutMs);
    QTimer timer;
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
    void send(const QNetworkRequest& hop);
    bool followRedirect();
    void read();
    void finish();
    QNetworkAccessManager* manager;
    QNetworkRequest request;
    int timeoutMs;
    QPointer<QNetworkReply> network;
    RdapReply reply;
    int redirects = 0;
};

class WhoisQuery : public Query {
    Q_OBJECT
  public:
    static constexpr qint64 maxReply = 256 * 1024;

    WhoisQuery(const QString& host, quint16 port, const QString& query, int timeoutMs,
               QObject* parent = nullptr);
    ~WhoisQuery() override;
    void start() override;
    void abort() override;
    Judgement judge(const TldEntry& entry, const QString& aceDomain) const override;
    QByteArray body() const override { return reply.body; }
    const WhoisReply& whoisReply() const { return reply; }

  private:
    void read();
    void finish();
    void watchConnection();
    void unwatchConnection();
    bool wasReset() const;
    QTcpSocket* socket;
    int watch = -1; // a second descriptor of the connection, to tell a reset from a close
    QString host;
    quint16 port;
    int timeoutMs;
    WhoisReply reply;
    bool ended = false;
};

} // namespace registries
