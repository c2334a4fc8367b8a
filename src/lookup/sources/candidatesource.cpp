// SPDX-License-Identifier: MIT
#include "candidatesource.h"

#include <QSocketNotifier>

#include <cerrno>
#include <unistd.h>

namespace registries {

ListSource::ListSource(QStringList candidates) : list(std::move(candidates)) {}

bool ListSource::next(QString& candidate) {
    if (position >= list.size()) return false;
    candidate = list.at(position++);
    return true;
}

std::optional<quint64> ListSource::total() const {
    return quint64(list.size());
}

DeviceSource::DeviceSource(QIODevice* input) : device(input) {}

bool DeviceSource::next(QString& candidate) {
    // readLine() blocks on a pipe until a line or the end comes; empty means the end.
    for (QByteArray bytes; !(bytes = device->readLine()).isEmpty();) {
        const QString line = QString::fromUtf8(bytes).trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        candidate = line;
        return true;
    }
    return false;
}

namespace {

constexpr qsizetype readBlock = 64 * 1024;
// A "line" this long without a line end is taken as it is (it is no domain name), so
// input without line ends cannot fill the memory.
constexpr qsizetype maxLine = 1024 * 1024;

// A candidate from one line's bytes, or empty for a blank line or a comment.
QString candidateOf(const QByteArray& bytes) {
    const QString line = QString::fromUtf8(bytes).trimmed();
    return line.startsWith(u'#') ? QString() : line;
}

} // namespace

StreamSource::StreamSource(int descriptor)
    : fd(descriptor), notifier(std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read)) {
    notifier->setEnabled(false); // until a candidate is asked for
    QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(),
                     [this] { readSome(); });
}

StreamSource::~StreamSource() = default;

bool StreamSource::next(QString& candidate) {
    while (!ended) {
        const qsizetype end = buffer.indexOf('\n', position);
        const qsizetype rest = buffer.size() - position;
        if (end < 0 && !eof && rest < maxLine) {
            // No whole line yet: ask for more bytes and wait for them.
            buffer.remove(0, position);
            position = 0;
            notifier->setEnabled(true);
            return false;
        }
        const qsizetype stop = end >= 0 ? end : buffer.size();
        const QString line = candidateOf(buffer.mid(position, stop - position));
        position = end >= 0 ? end + 1 : buffer.size();
        if (eof && position >= buffer.size()) ended = true;
        if (!line.isEmpty()) {
            candidate = line;
            return true;
        }
    }
    return false;
}

void StreamSource::readSome() {
    // The descriptor is readable, so one read() returns at once.
    const qsizetype had = buffer.size();
    buffer.resize(had + readBlock);
    const ssize_t n = ::read(fd, buffer.data() + had, std::size_t(readBlock));
    buffer.resize(had + qMax<qsizetype>(0, n));
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) eof = true; // the end, or an error that ends the input as well
    notifier->setEnabled(false);
    if (wake) wake();
}

} // namespace registries
