// SPDX-License-Identifier: MIT
#pragma once

// Opening data files that must be regular files: a FIFO would hang the reader until a
// writer came, a device could feed it without end.

#include <QFile>
#include <QString>

#include <optional>

namespace registries {

// Opens path for reading into file only when it is a regular file, checked on the name and
// again on the open descriptor (so a swap in between is caught) without blocking on a
// FIFO; resource paths (":/...") are opened as they are. On failure sets *error to
// "<path> is not a regular file" or "<path>: <why>".
bool openRegularFile(QFile& file, const QString& path, QString* error);

// The most a data file may hold: no table or bootstrap comes near it, and a file beyond
// it (a sparse one claims any size for free) is no data of ours.
constexpr qint64 maxDataFileSize = 16 * 1024 * 1024;

// The whole of a regular file opened as above, refused (nothing, and *error "<path>: larger
// than ... bytes") when it holds more than maxDataFileSize, however it grows meanwhile.
std::optional<QByteArray> readRegularFile(const QString& path, QString* error);

} // namespace registries
