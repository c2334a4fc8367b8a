// SPDX-License-Identifier: MIT
#pragma once

// The broken files a hostile user or a damaged disk leaves where a program keeps its data,
// made on demand in a test's own folder, and symbolic links to a decoy.

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>

struct HostileFile {
    enum Kind { Bytes, Fifo, Directory, Sparse };
    QString name; // names the test row
    Kind kind = Bytes;
    QByteArray bytes; // Bytes: the content; Sparse: the start, then a hole past 16 MiB
};
Q_DECLARE_METATYPE(HostileFile)

// Every form: garbage, an empty file, "[]", deep nesting, a FIFO, a directory, a sparse file
// of 17 MiB, and oneBadEntry (a file whose every part but one is sound).
QList<HostileFile> hostileFiles(const QByteArray& oneBadEntry);

// Makes file at path (and its folder); false and *error when it cannot.
bool makeHostileFile(const QString& path, const HostileFile& file, QString* error);

// A symbolic link at link to target, its folder made first; owned by owner when it is not
// -1 (root only). False and *error when it cannot be made.
bool makeLink(const QString& target, const QString& link, QString* error, int owner = -1);

// The whole content of a file, or "(missing)" / "(not readable)": for comparing a decoy
// before and after.
QByteArray fileBytes(const QString& path);
