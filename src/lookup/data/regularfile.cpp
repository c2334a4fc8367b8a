// SPDX-License-Identifier: MIT
#include "regularfile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace registries {

bool openRegularFile(QFile& file, const QString& path, QString* error) {
    if (path.startsWith(u":/")) {
        file.setFileName(path);
        if (file.open(QIODevice::ReadOnly)) return true;
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    const QByteArray name = QFile::encodeName(path);
    const auto refuse = [&] {
        *error = QStringLiteral("%1 is not a regular file").arg(path);
        return false;
    };
    struct stat info {};
    if (::stat(name.constData(), &info) == 0 && !S_ISREG(info.st_mode)) return refuse();
    // Non-blocking, so that a FIFO put in place after the check does not hold the open.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return refuse();
    }
    if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    file.setFileName(path);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

std::optional<QByteArray> readRegularFile(const QString& path, QString* error) {
    QFile file;
    if (!openRegularFile(file, path, error)) return std::nullopt;
    if (file.size() <= maxDataFileSize) {
        // Its size and one byte more, then up to one byte past the cap if it grew: a file
        // that grew after its size was taken is caught too, and a small file costs no
        // buffer of the cap's size.
        QByteArray bytes = file.read(file.size() + 1);
        if (bytes.size() > file.size() && file.error() == QFileDevice::NoError)
            bytes += file.read(maxDataFileSize + 1 - bytes.size());
        if (file.error() != QFileDevice::NoError) {
            *error = QStringLiteral("%1: %2").arg(path, file.errorString());
            return std::nullopt;
        }
        if (bytes.size() <= maxDataFileSize) return bytes;
    }
    *error = QStringLiteral("%1: larger than %2 bytes").arg(path).arg(maxDataFileSize);
    return std::nullopt;
}

} // namespace registries
