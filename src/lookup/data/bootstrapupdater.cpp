// SPDX-License-Identifier: MIT
#include "bootstrapupdater.h"

#include "bootstrap.h"
#include "cachefile.h"
#include "registrydata.h"
#include "regularfile.h"

#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace registries {

namespace {

// A publication this far ahead of the clock is no honest one: a file made to win every
// later comparison.
constexpr qint64 maxAheadSeconds = 24 * 60 * 60;

// The copy that is in use now, the cached one when it loads and is newer; a copy dated
// ahead of the clock does not count, so an earlier poisoned fetch cannot pin it forever.
// *cacheBroken: a cached copy is there but does not load.
std::optional<Bootstrap> bootstrapInUse(bool* cacheBroken) {
    const QDateTime latest = QDateTime::currentDateTimeUtc().addSecs(maxAheadSeconds);
    std::optional<Bootstrap> newest;
    const QString cached = RegistryData::cachedBootstrapPath();
    QString ignored;
    *cacheBroken = false;
    for (const QString& path : {QStringLiteral(":/registries/dns.json"), cached}) {
        if (path == cached && !cacheFolderUsable(QFileInfo(path).path(), &ignored)) continue;
        if (!QFile::exists(path)) continue;
        const std::optional<QByteArray> bytes = readRegularFile(path, &ignored);
        std::optional<Bootstrap> b =
            bytes ? parseBootstrap(*bytes, path, &ignored) : std::optional<Bootstrap>();
        if (!b && path == cached) *cacheBroken = true;
        if (b && b->published <= latest && (!newest || b->published > newest->published))
            newest = std::move(b);
    }
    return newest;
}

QString basesText(const QStringList& bases) {
    return bases.isEmpty() ? QStringLiteral("(none)") : bases.join(u' ');
}

// One line per TLD whose servers differ, in name order: "com: <old> -> <new>".
QStringList changesBetween(const Bootstrap& before, const Bootstrap& after) {
    QStringList tlds = before.bases.keys() + after.bases.keys();
    std::sort(tlds.begin(), tlds.end());
    tlds.erase(std::unique(tlds.begin(), tlds.end()), tlds.end());
    QStringList lines;
    for (const QString& tld : tlds) {
        const QStringList was = before.bases.value(tld);
        const QStringList now = after.bases.value(tld);
        if (was != now)
            lines << QStringLiteral("%1: %2 -> %3").arg(tld, basesText(was), basesText(now));
    }
    return lines;
}

// Redirects stay on HTTPS: NoLessSafe refuses a step down to HTTP.
QNetworkRequest bootstrapRequest(const QUrl& url, const QString& caCertFile) {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    if (!caCertFile.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(QSslCertificate::fromPath(caCertFile, QSsl::Pem));
        request.setSslConfiguration(tls);
    }
    return request;
}

// What became of a whole answer, and the message that tells it.
struct Outcome {
    bool ok;
    QString message;
};

// Checks a fetched bootstrap against the clock and the copy in use, and caches it when it
// is newer.
Outcome takeBootstrap(const QByteArray& bytes, const QString& source) {
    const auto fail = [&](const QString& what) {
        return Outcome{false, QStringLiteral("%1: %2").arg(source, what)};
    };
    QString error;
    const std::optional<Bootstrap> fetched = parseBootstrap(bytes, source, &error);
    if (!fetched) return {false, error};
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (fetched->published > now.addSecs(maxAheadSeconds))
        return fail(
            QStringLiteral("publication %1 is in the future; not taken").arg(fetched->publication));
    bool cacheBroken = false;
    const std::optional<Bootstrap> inUse = bootstrapInUse(&cacheBroken);
    if (inUse && fetched->published < inUse->published)
        return fail(QStringLiteral("publication %1 is older than the one in use (%2); "
                                   "not taken")
                        .arg(fetched->publication, inUse->publication));
    // A broken cache is written anew even by the copy in use, or it would warn every run.
    if (inUse && fetched->published == inUse->published && !cacheBroken)
        return {true, QStringLiteral("the RDAP bootstrap in use is current (publication %1)")
                          .arg(fetched->publication)};
    const QString path = RegistryData::cachedBootstrapPath();
    if (!writeCacheFile(path, bytes, &error)) return {false, error};
    QStringList lines{QStringLiteral("updated the RDAP bootstrap to publication %1 in %2")
                          .arg(fetched->publication, path)};
    if (inUse) lines += changesBetween(*inUse, *fetched);
    return {true, lines.join(u'\n')};
}

} // namespace

BootstrapUpdater::BootstrapUpdater(QObject* parent)
    : QObject(parent), network(new QNetworkAccessManager(this)) {}

void BootstrapUpdater::setLimits(int overallMs, qint64 bytes) {
    deadlineMs = overallMs;
    maxBytes = bytes;
}

void BootstrapUpdater::start(const QUrl& given, const QString& caCertFile) {
    const QUrl url = given.isEmpty() ? QUrl(QString::fromLatin1(defaultUrl)) : given;
    const QString source = url.toDisplayString();
    if (url.scheme() != u"https") {
        // Queued, so that a caller connected after start() still hears of it.
        QMetaObject::invokeMethod(
            this,
            [this, source] {
                emit finished(false, QStringLiteral("%1: not an HTTPS URL; the bootstrap is "
                                                    "fetched over HTTPS only")
                                         .arg(source));
            },
            Qt::QueuedConnection);
        return;
    }
    QNetworkReply* reply = network->get(bootstrapRequest(url, caCertFile));
    auto why = std::make_shared<QString>(); // why this fetch was aborted, when it was
    watchLimits(reply, why);
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, source, why] { fetchEnded(reply, source, *why); });
}

void BootstrapUpdater::watchLimits(QNetworkReply* reply, const std::shared_ptr<QString>& why) {
    // Qt's transfer time-out restarts with every byte; a body that drips must still end.
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, reply, [this, reply, why] {
        *why = QStringLiteral("no whole answer within %1 s").arg(deadlineMs / 1000.0);
        reply->abort();
    });
    deadline->start(deadlineMs);
    connect(reply, &QNetworkReply::downloadProgress, reply,
            [this, reply, why](qint64 received, qint64 total) {
                if (received > maxBytes || total > maxBytes) {
                    *why = QStringLiteral("larger than %1 bytes").arg(maxBytes);
                    reply->abort();
                }
            });
}

void BootstrapUpdater::fetchEnded(QNetworkReply* reply, const QString& source, const QString& why) {
    reply->deleteLater();
    const auto fail = [&](const QString& what) {
        emit finished(false, QStringLiteral("%1: %2").arg(source, what));
    };
    if (!why.isEmpty()) return fail(why);
    if (reply->error() != QNetworkReply::NoError) return fail(reply->errorString());
    if (reply->url().scheme() != u"https")
        return fail(QStringLiteral("redirected to %1, which is not HTTPS")
                        .arg(reply->url().toDisplayString()));
    const Outcome outcome = takeBootstrap(reply->readAll(), source);
    emit finished(outcome.ok, outcome.message);
}

} // namespace registries
