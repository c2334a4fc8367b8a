// SPDX-License-Identifier: MIT
#pragma once

// Opening data files that must be regular files: a FIFO would hang the reader until a
// writer came, a device could feed it without end.

#include <QFile>
#include <QString>

namespace registries {

// Opens path for reading into file only when it is a regular file, checked on the name and
// again on the open descriptor (so a swap in between is caught) without blocking on a
// FIFO; resource paths (":/...") are opened as they are. On failure sets *error to
// "<path> is not a regular file" or "<path>: <why>".
bool openRegularFile(QFile& file, const QString& path, QString* error);

} // namespace registries
