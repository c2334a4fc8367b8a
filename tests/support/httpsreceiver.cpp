// SPDX-License-Identifier: MIT
#include "httpsreceiver.h"

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>

namespace {

// Builds a throwaway certificate authority and a server certificate with the openssl command, then
// serves HTTPS with them and records what clients send. start() must succeed first: it writes keys
// and certificates into the temporary folder, loads them into the TLS configuration and only then
// listens. From there the event loop drives serve(), which gathers one request per connection,
// stores it and answers with the next scripted status. Failures in start() leave their reason in
// FError.
constexpr int kOpensslMs = 10000;
constexpr qsizetype kMostBytes = 1 << 20;

// Runs one openssl command in dir and blocks until it ends or kOpensslMs has passed. Merged
// channels put openssl's own complaint into *error; a program that could not be started shows up
// through errorString() instead.
bool openssl(const QString& dir, const QStringList& arguments, QString* error) {
    QProcess process;
    process.setWorkingDirectory(dir);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    if (process.waitForFinished(kOpensslMs) && process.exitStatus() == QProcess::NormalExit &&
        process.exitCode() == 0)
        return true;
    *error = QStringLiteral("openssl %1: %2 %3")
                 .arg(arguments.join(u' '), process.errorString(),
                      QString::fromLocal8Bit(process.readAll()));
    return false;
}

} // namespace

HttpsReceiver::HttpsReceiver(QObject* parent) : QObject(parent) {}

QString HttpsReceiver::caCertificateFile() const {
    return FDir.filePath(QStringLiteral("ca.pem"));
}

bool HttpsReceiver::start() {
    const QString dir = FDir.path();
    // Elliptic-curve keys: made in milliseconds.
    const QStringList key = {
        QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
        QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    // Clients compare the address they dialled with subjectAltName, so the IP has to be listed
    // there; the common name alone would not satisfy them.
    QFile ext(FDir.filePath(QStringLiteral("server.ext")));
    if (!ext.open(QIODevice::WriteOnly) ||
        ext.write("subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n") < 0) {
        FError = QStringLiteral("cannot write %1").arg(ext.fileName());
        return false;
    }
    ext.close();
    // The order matters: the first step makes the CA key and certificate, the second the server
    // key and its signing request, and the third signs that request with the CA, adding the
    // extensions from server.ext.
    const QList<QStringList> steps = {
        QStringList{"req", "-x509"} + key +
            QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj",
                        "/CN=Namewick webhook test CA", "-addext",
                        "basicConstraints=critical,CA:TRUE", "-addext",
                        "keyUsage=critical,keyCertSign,cRLSign"},
        QStringList{"req"} + key +
            QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"},
        {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
         "-CAcreateserial", "-days", "2", "-extfile", "server.ext", "-out", "server.pem"},
    };
    for (const QStringList& arguments : steps)
        if (!openssl(dir, arguments, &FError)) return false;

    QFile keyFile(FDir.filePath(QStringLiteral("server.key")));
    if (!keyFile.open(QIODevice::ReadOnly)) {
        FError = QStringLiteral("cannot read the server key");
        return false;
    }
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificateChain(
        QSslCertificate::fromPath(FDir.filePath(QStringLiteral("server.pem"))));
    tls.setPrivateKey(QSslKey(&keyFile, QSsl::Ec));
    // Clients are not asked for a certificate of their own.
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    FServer.setSslConfiguration(tls);
    connect(&FServer, &QSslServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket* next = FServer.nextPendingConnection())
            serve(qobject_cast<QSslSocket*>(next));
    });
    if (!FServer.listen(QHostAddress::LocalHost, 0)) {
        FError = FServer.errorString();
        return false;
    }
    return true;
}

// The buffer is shared with the readyRead handler because a request may arrive in several pieces;
// it lives as long as that connection does. A null socket, from a failed cast, is ignored.
void HttpsReceiver::serve(QSslSocket* socket) {
    if (!socket) return;
    socket->setParent(this);
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QSslSocket::readyRead, this, [this, socket, buffer] {
        *buffer += socket->readAll();
        // The limit of 1 MiB covers head and body together, and going over it drops the connection
        // without an answer or a recorded request.
        if (buffer->size() > kMostBytes) {
            socket->abort();
            return;
        }
        const qsizetype end = buffer->indexOf("\r\n\r\n");
        if (end < 0) return;
        Request request;
        // Splitting at the line feed leaves a carriage return on each line, which trimmed()
        // removes. "POST /hook HTTP/1.1" gives the method POST and the target /hook; value()
        // yields an empty text where a part is absent.
        const QList<QByteArray> lines = buffer->left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                       lines[i].mid(colon + 1).trimmed());
        }
        const qsizetype length = request.headers.value("content-length", "0").toLongLong();
        // The 4 is the blank line's "\r\n\r\n". With the head ending at 100 and a Content-Length
        // of 20, parsing waits for 124 bytes; until then each new piece has the whole buffer
        // parsed again from its start.
        if (buffer->size() < end + 4 + length) return; // the rest of the body is on its way
        request.body = buffer->mid(end + 4, length);
        buffer->clear();
        // The request is recorded before the answer goes out, so a client that has its status can
        // count on finding the request in requests().
        FRequests << request;
        const int status = FStatuses.isEmpty() ? 200 : FStatuses.takeFirst();
        socket->write("HTTP/1.1 " + QByteArray::number(status) +
                      (status < 300 ? " OK" : " Server Error") +
                      "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
    });
}
