// SPDX-License-Identifier: MIT
#pragma once

// Reading the JSON data files with errors that name the file and the place.

#include <QHash>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace registries {

// Parses bytes as a JSON object; on failure sets *error to "<fileName>:<line>:<column>: <what>".
std::optional<QJsonObject> parseJsonObject(const QByteArray& bytes, const QString& fileName,
                                           QString* error);

// Where the value of each member of a JSON object lies in its text (offset, length), found
// without building the object: one member is then parsed alone. Nothing when the text is
// not an object with members in good order; the values themselves are not checked.
struct JsonSpan {
    qsizetype offset = 0;
    qsizetype length = 0;
};
std::optional<QHash<QString, JsonSpan>> jsonMemberSpans(QByteArrayView json);
// The member's value at span, parsed; an empty object when it is not one.
QJsonObject jsonObjectAt(const QByteArray& json, JsonSpan span);

// Reads a whole file (capped) and parses it as above.
std::optional<QJsonObject> readJsonObject(const QString& path, QString* error);

} // namespace registries
