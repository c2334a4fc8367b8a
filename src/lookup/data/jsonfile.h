// SPDX-License-Identifier: MIT
#pragma once

// Reading the JSON data files with errors that name the file and the place.

#include <QJsonObject>
#include <QString>

#include <optional>

namespace registries {

// Parses bytes as a JSON object; on failure sets *error to "<fileName>:<line>:<column>: <what>".
std::optional<QJsonObject> parseJsonObject(const QByteArray& bytes, const QString& fileName,
                                           QString* error);

// Reads a whole file (capped) and parses it as above.
std::optional<QJsonObject> readJsonObject(const QString& path, QString* error);

} // namespace registries
