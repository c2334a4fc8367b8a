// SPDX-License-Identifier: MIT
#pragma once

// The RDAP bootstrap file for domains (IANA's dns.json format).

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace registries {

struct Bootstrap {
    QString publication;               // as the file gives it
    QDateTime published;               // the same, parsed
    QHash<QString, QStringList> bases; // suffix (lower-case A-labels) -> base URLs, https first
    QString origin;                    // "bundled", or the file's path
};

// Checks and reads a bootstrap file; on failure sets *error naming fileName and the place.
std::optional<Bootstrap> parseBootstrap(const QByteArray& bytes, const QString& fileName,
                                        QString* error);

// url with exactly one '/' at its end, so that path segments can be appended.
QString withTrailingSlash(QString url);

} // namespace registries
