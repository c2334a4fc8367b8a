// SPDX-License-Identifier: MIT
#include "candidatesource.h"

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

} // namespace registries
