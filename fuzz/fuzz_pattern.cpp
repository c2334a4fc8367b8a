// SPDX-License-Identifier: MIT
// Any text as a --pattern: a fault names a column inside the text (or just after it); a
// pattern makes exactly as many names as it counts, each once, in the order of its repeat
// counts, with no empty name. Large patterns are checked on their first names only.
#include "namepattern.h"

#include <QSet>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data),
                                           qsizetype(qMin<std::size_t>(size, 64)));
    PatternError error;
    const auto pattern = NamePattern::parse(text, &error);
    if (!pattern) {
        if (error.message.isEmpty() || error.column < 1 || error.column > text.size() + 1)
            std::abort();
        return 0;
    }
    bool saturated = false;
    const quint64 count = pattern->count(&saturated);
    PatternSource source(*pattern);
    if (source.total().has_value() == saturated) std::abort();
    constexpr quint64 kChecked = 1024;
    QSet<QString> seen;
    quint64 made = 0;
    for (QString name; made < kChecked && source.next(name); ++made)
        if (name.isEmpty() || seen.contains(name))
            std::abort();
        else
            seen.insert(name);
    if (!saturated && count <= kChecked && made != count) std::abort();
    if (made < kChecked && made != count) std::abort();
    return 0;
}
