// SPDX-License-Identifier: MIT
#include "jsonfile.h"

#include "regularfile.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace registries {

std::optional<QJsonObject> parseJsonObject(const QByteArray& bytes, const QString& fileName,
                                           QString* error) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        const qsizetype offset =
            parseError.error == QJsonParseError::NoError ? 0 : parseError.offset;
        const QByteArray before = bytes.left(offset);
        const qsizetype line = before.count('\n') + 1;
        const qsizetype column = offset - (before.lastIndexOf('\n') + 1) + 1;
        const QString what = parseError.error == QJsonParseError::NoError
                                 ? QStringLiteral("not a JSON object")
                                 : parseError.errorString();
        *error = QStringLiteral("%1:%2:%3: %4").arg(fileName).arg(line).arg(column).arg(what);
        return std::nullopt;
    }
    return document.object();
}

std::optional<QJsonObject> readJsonObject(const QString& path, QString* error) {
    const std::optional<QByteArray> bytes = readRegularFile(path, error);
    if (!bytes) return std::nullopt;
    return parseJsonObject(*bytes, path, error);
}

} // namespace registries
