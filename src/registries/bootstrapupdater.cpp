// SPDX-License-Identifier: MIT
#include "bootstrapupdater.h"

#include "bootstrap.h"
#include "registrydata.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>
#include <QSslCertificate>
#include <QSslConfiguration>

namespace registries {

namespace {

// Sends one GET, bounded in size and idle time, and reports the outcome through the finished
// signal. The reply is parsed in memory before anything is written, and its publication is
// compared with the newest of the built-in and cached copies. The work happens in callbacks of the
// reply, so start() returns before the outcome is known.
constexpr qint64 maxBootstrapSize = 8 * 1024 * 1024;
constexpr int timeoutMs = 60000;

// The publication of the copy that is in use now: the cached one when it is newer.
QDateTime publishedInUse() {
    // A copy that cannot be opened or parsed is passed over. If neither can be used the date stays
    // null, which sorts before a valid one, so a valid fetched publication counts as newer.
    QDateTime newest;
    for (const QString& path :
         {QStringLiteral(":/registries/dns.json"), RegistryData::cachedBootstrapPath()}) {
        QFile file(path);
        QString ignored;
        if (!file.open(QIODevice::ReadOnly)) continue;
        if (const std::optional<Bootstrap> b = parseBootstrap(file.readAll(), path, &ignored))
            newest = qMax(newest, b->published);
    }
    return newest;
}

} // namespace

BootstrapUpdater::BootstrapUpdater(QObject* parent)
    : QObject(parent), network(new QNetworkAccessManager(this)) {}

void BootstrapUpdater::start(const QUrl& given, const QString& caCertFile) {
    const QUrl url = given.isEmpty() ? QUrl(QString::fromLatin1(defaultUrl)) : given;
    QNetworkRequest request(url);
    // Redirects are followed, but not from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    // Counts time without any bytes transferred, not the length of the whole download.
    request.setTransferTimeout(timeoutMs);
    if (!caCertFile.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(QSslCertificate::fromPath(caCertFile, QSsl::Pem));
        request.setSslConfiguration(tls);
    }
    QNetworkReply* reply = network->get(request);
    // Checks the bytes received so far, so the cap holds even when the server declares no length.
    // The abort sets an error and leads to the finished handler below, which reports it as a
    // failure.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > maxBootstrapSize) reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, url] {
        // Deletion waits for the event loop, so reply can still be read below.
        reply->deleteLater();
        const QString source = url.toDisplayString();
        const auto fail = [&](const QString& why) { emit finished(false, why); };
        if (reply->error() != QNetworkReply::NoError)
            return fail(QStringLiteral("%1: %2").arg(source, reply->errorString()));
        QString error;
        const QByteArray bytes = reply->readAll();
        const std::optional<Bootstrap> fetched = parseBootstrap(bytes, source, &error);
        if (!fetched) return fail(error);
        // An equal publication counts as current too: the cache is left alone and the outcome is
        // still a success.
        if (fetched->published <= publishedInUse())
            return emit finished(
                true, QStringLiteral("the RDAP bootstrap in use is current (publication %1)")
                          .arg(fetched->publication));
        const QString path = RegistryData::cachedBootstrapPath();
        QSaveFile file(path);
        // The directory must exist before open(), since QSaveFile puts its temporary file there.
        // The steps stop at the first failure, and until commit() succeeds the old cached copy
        // stays in place.
        if (!QDir().mkpath(QFileInfo(path).path()) || !file.open(QIODevice::WriteOnly) ||
            file.write(bytes) != bytes.size() || !file.commit())
            return fail(QStringLiteral("%1: %2").arg(path, file.errorString()));
        emit finished(true, QStringLiteral("updated the RDAP bootstrap to publication %1 in %2")
                                .arg(fetched->publication, path));
    });
}

} // namespace registries
