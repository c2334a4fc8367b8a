// SPDX-License-Identifier: MIT
#include "bootstrap.h"

#include "jsonfile.h"

#include <QJsonArray>
#include <QUrl>

namespace registries {

QString withTrailingSlash(QString url) {
    while (url.endsWith(u'/'))
        url.chop(1);
    return url + u'/';
}

std::optional<Bootstrap> parseBootstrap(const QByteArray& bytes, const QString& fileName,
                                        QString* error) {
    const std::optional<QJsonObject> root = parseJsonObject(bytes, fileName, error);
    if (!root) return std::nullopt;
    const auto fail = [&](const QString& place, const QString& what) {
        *error = QStringLiteral("%1: %2: %3").arg(fileName, place, what);
        return std::nullopt;
    };
    Bootstrap bootstrap;
    bootstrap.origin = fileName;
    bootstrap.publication = root->value(u"publication").toString();
    bootstrap.published = QDateTime::fromString(bootstrap.publication, Qt::ISODate);
    if (!bootstrap.published.isValid())
        return fail(QStringLiteral("\"publication\""), QStringLiteral("not an ISO 8601 date"));
    const QJsonValue services = root->value(u"services");
    if (!services.isArray())
        return fail(QStringLiteral("\"services\""), QStringLiteral("not an array"));
    const QJsonArray list = services.toArray();
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QString place = QStringLiteral("\"services\"[%1]").arg(i);
        const QJsonArray service = list.at(i).toArray();
        if (service.size() != 2 || !service.at(0).isArray() || !service.at(1).isArray())
            return fail(place, QStringLiteral("not a pair of arrays"));
        QStringList https, http;
        for (const QJsonValue& value : service.at(1).toArray()) {
            const QUrl url(value.toString(), QUrl::StrictMode);
            if (!url.isValid() || url.host().isEmpty() ||
                (url.scheme() != u"https" && url.scheme() != u"http"))
                return fail(place, QStringLiteral("not an http(s) URL: %1").arg(value.toString()));
            // "domain/<name>" is appended to the base: after a query or a fragment it would
            // not be the path asked.
            if (url.hasQuery() || url.hasFragment()) {
                QStringList tlds;
                for (const QJsonValue& label : service.at(0).toArray())
                    tlds << label.toString();
                return fail(place, QStringLiteral("base URL for %1 with a %2: %3")
                                       .arg(tlds.join(QStringLiteral(", ")),
                                            url.hasQuery() ? QStringLiteral("query (?)")
                                                           : QStringLiteral("fragment (#)"),
                                            value.toString()));
            }
            (url.scheme() == u"https" ? https : http) << withTrailingSlash(url.toString());
        }
        for (const QJsonValue& value : service.at(0).toArray()) {
            const QString suffix = value.toString().toLower();
            if (suffix.isEmpty() || suffix.startsWith(u'.') || suffix.endsWith(u'.'))
                return fail(place, QStringLiteral("not a domain label: \"%1\"").arg(suffix));
            bootstrap.bases.insert(suffix, https + http);
        }
    }
    if (bootstrap.bases.isEmpty())
        return fail(QStringLiteral("\"services\""), QStringLiteral("empty"));
    return bootstrap;
}

} // namespace registries
