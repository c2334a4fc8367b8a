// SPDX-License-Identifier: MIT
#include "cachefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace registries {

namespace {

QString systemError(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

// The folder opened once, so that the new file and its rename name the same folder: a
// folder swapped for a link after the check is not followed.
int openFolder(const QString& folder, QString* error) {
    const QByteArray name = QFile::encodeName(folder);
    int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // A link fails that open with ELOOP or ENOTDIR: it is followed only when it is the
    // user's own, checked again as it is now.
    struct stat info {};
    const bool isLink = fd < 0 && (errno == ELOOP || errno == ENOTDIR) &&
                        ::lstat(name.constData(), &info) == 0 && S_ISLNK(info.st_mode);
    if (isLink) {
        if (!cacheFolderUsable(folder, error)) return -1;
        fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (fd < 0) *error = QStringLiteral("%1: %2").arg(folder, systemError(errno));
    return fd;
}

// Writes all of bytes to fd and syncs it; the errno of the failure, or 0.
int writeAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : ENOSPC;
        done += n;
    }
    return ::fsync(fd) == 0 ? 0 : errno;
}

} // namespace

bool cacheFolderUsable(const QString& folder, QString* error) {
    struct stat info {};
    if (::lstat(QFile::encodeName(folder).constData(), &info) != 0 || !S_ISLNK(info.st_mode))
        return true; // missing, or no link: made or refused when it is opened
    // Root's link is no other user's doing: root could write anywhere anyway.
    if (info.st_uid == ::geteuid() || info.st_uid == 0) return true;
    *error = QStringLiteral("%1 is a symbolic link owned by another user (uid %2); it is not "
                            "used as the cache folder")
                 .arg(folder)
                 .arg(info.st_uid);
    return false;
}

bool writeCacheFile(const QString& path, const QByteArray& bytes, QString* error) {
    const QFileInfo info(path);
    const QString folder = info.path();
    const QByteArray name = QFile::encodeName(info.fileName());
    if (!cacheFolderUsable(folder, error)) return false;
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("%1: cannot make the folder %2").arg(path, folder);
        return false;
    }
    const int dir = openFolder(folder, error);
    if (dir < 0) return false;
    // A name no one else can have made first (O_EXCL), and no link (O_NOFOLLOW).
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
        temporary =
            '.' + name + '.' + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        fd = ::openat(dir, temporary.constData(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    int failure = fd < 0 ? errno : writeAll(fd, bytes);
    if (fd >= 0 && ::close(fd) != 0 && failure == 0) failure = errno;
    // rename(2) replaces the name at path, a link as well as a file, and never follows it.
    if (failure == 0 && ::renameat(dir, temporary.constData(), dir, name.constData()) != 0)
        failure = errno;
    if (failure != 0 && fd >= 0) ::unlinkat(dir, temporary.constData(), 0);
    ::close(dir);
    if (failure == 0) return true;
    *error = QStringLiteral("%1: %2").arg(path, systemError(failure));
    return false;
}

} // namespace registries
