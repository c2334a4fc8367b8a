// SPDX-License-Identifier: MIT
#pragma once

// An HTTPS server on a free loopback port that takes requests and answers each with the
// next status of a script: the receiving end of a webhook. Its certificate (for 127.0.0.1)
// is signed by a CA that openssl makes for this receiver alone (caCertificateFile()). It
// answers on the test's thread, so the test keeps its event loop running while a child
// process posts.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSslServer>
#include <QTemporaryDir>

#include <memory>

class HttpsReceiver : public QObject {
    Q_OBJECT
  public:
    struct Request {
        QByteArray method;
        QByteArray target;                    // the path and query as sent
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };

    explicit HttpsReceiver(QObject* parent = nullptr);

    // Makes the certificates and listens; false with error() on failure.
    bool start();
    QString error() const { return FError; }
    quint16 port() const { return FServer.serverPort(); }
    QString caCertificateFile() const;

    // The statuses of the next requests in turn; 200 once they are used up.
    void answerWith(QList<int> statuses) { FStatuses = std::move(statuses); }
    QList<Request> requests() const { return FRequests; }

  private:
    void serve(QSslSocket* socket);

    QTemporaryDir FDir;
    QSslServer FServer;
    QString FError;
    QList<int> FStatuses;
    QList<Request> FRequests;
};
