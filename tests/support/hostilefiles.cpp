// SPDX-License-Identifier: MIT
#include "hostilefiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemError() {
    // A later library call may overwrite errno, so call this right after the failure.
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

QList<HostileFile> hostileFiles(const QByteArray& oneBadEntry) {
    // Past QJsonDocument's nesting limit (1024), well short of any stack's.
    const QByteArray deep = QByteArray(2000, '[') + QByteArray(2000, ']');
    // The length 11 is needed because the garbage holds zero bytes, where a plain char pointer
    // would end. The deep entry is well-formed JSON, 2001 levels with its outer object, so depth
    // alone makes it fail.
    return {
        {QStringLiteral("garbage"), HostileFile::Bytes,
         QByteArray("\x89PNG\r\n\x1a\n\0\0\xff", 11)},
        {QStringLiteral("empty"), HostileFile::Bytes, QByteArray()},
        {QStringLiteral("[]"), HostileFile::Bytes, QByteArray("[]")},
        {QStringLiteral("one bad entry"), HostileFile::Bytes, oneBadEntry},
        {QStringLiteral("deep nesting"), HostileFile::Bytes, "{\"a\": " + deep + "}"},
        {QStringLiteral("FIFO"), HostileFile::Fifo, {}},
        {QStringLiteral("directory"), HostileFile::Directory, {}},
        {QStringLiteral("over 16 MiB, sparse"), HostileFile::Sparse, QByteArray("{")},
    };
}

bool makeHostileFile(const QString& path, const HostileFile& file, QString* error) {
    // error must not be null; it is written only on failure.
    const auto fail = [&](const QString& why) {
        *error = QStringLiteral("%1: %2").arg(path, why);
        return false;
    };
    if (!QDir().mkpath(QFileInfo(path).path())) return fail(QStringLiteral("no folder"));
    switch (file.kind) {
    case HostileFile::Fifo:
        // mkfifo fails when path already exists, unlike the plain files below, which are
        // overwritten.
        if (::mkfifo(QFile::encodeName(path).constData(), 0600) != 0) return fail(systemError());
        return true;
    case HostileFile::Directory:
        if (!QDir().mkpath(path)) return fail(QStringLiteral("cannot make the directory"));
        return true;
    case HostileFile::Bytes:
    case HostileFile::Sparse:
        break;
    }
    QFile out(path);
    // Comparing sizes catches a short write as well as the -1 of a failed one.
    if (!out.open(QIODevice::WriteOnly) || out.write(file.bytes) != file.bytes.size())
        return fail(out.errorString());
    // 17 MiB is 17825792 bytes, against 16777216 for 16 MiB. Growing the file writes no data:
    // after the first bytes it reads as zeros.
    if (file.kind == HostileFile::Sparse && !out.resize(17 * 1024 * 1024))
        return fail(out.errorString());
    return true;
}

bool makeLink(const QString& target, const QString& link, QString* error, int owner) {
    const QByteArray name = QFile::encodeName(link);
    // The checks stop at the first failure. The target need not exist, and lchown changes the link
    // itself; owner serves as both user and group id, and -1 leaves them alone.
    if (!QDir().mkpath(QFileInfo(link).path()) ||
        ::symlink(QFile::encodeName(target).constData(), name.constData()) != 0 ||
        (owner != -1 && ::lchown(name.constData(), uid_t(owner), gid_t(owner)) != 0)) {
        *error = QStringLiteral("%1 -> %2: %3").arg(link, target, systemError());
        return false;
    }
    return true;
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    // exists() follows links, so a dangling link is "(missing)" too.
    if (!file.exists()) return QByteArrayLiteral("(missing)");
    if (!file.open(QIODevice::ReadOnly)) return QByteArrayLiteral("(not readable)");
    return file.readAll();
}
