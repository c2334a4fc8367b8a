// SPDX-License-Identifier: MIT
// Any text as a --pattern: a fault names a column inside the text (or just after it); a
// pattern makes exactly as many names as it counts, each once, shortest first and in order,
// with no empty name, each one its items as written can make. Large patterns are checked
// on their first names only; a small one's names are exactly what every way of counting
// its repeats makes.
#include "namepattern.h"

#include <QSet>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using Items = QList<NamePattern::Item>;

// Whether the items can make name: the positions each item can end at, one item at a time.
bool makes(const Items& items, const QString& name) {
    std::vector<char> at(std::size_t(name.size() + 1), 0);
    at[0] = 1;
    for (const NamePattern::Item& item : items) {
        std::vector<char> after(at.size(), 0);
        for (qsizetype p = 0; p <= name.size(); ++p) {
            if (!at[std::size_t(p)]) continue;
            for (qsizetype l = 0; l <= item.max && p + l <= name.size(); ++l) {
                if (l > 0 && !item.chars.contains(name[p + l - 1])) break;
                if (l >= item.min) after[std::size_t(p + l)] = 1;
            }
        }
        at = std::move(after);
    }
    return at.back();
}

// Every way of counting repeats, and every choice of characters for it.
void everyWay(const Items& items, qsizetype i, const QString& made, QSet<QString>& into) {
    if (i == items.size()) {
        if (!made.isEmpty()) into.insert(made);
        return;
    }
    const NamePattern::Item& item = items[i];
    QList<QString> now{made};
    for (int l = 0; l <= item.max; ++l) {
        if (l >= item.min)
            for (const QString& m : now)
                everyWay(items, i + 1, m, into);
        QList<QString> longer;
        for (const QString& m : now)
            for (QChar c : item.chars)
                longer << m + c;
        now = std::move(longer);
    }
}

// All the character choices of every way of counting repeats, saturated.
quint64 ways(const Items& items) {
    quint64 all = 1;
    for (const NamePattern::Item& item : items) {
        quint64 sum = 0, power = 1;
        for (int l = 0; l <= item.max; ++l) {
            if (l >= item.min) sum = qMin<quint64>(sum + power, 1 << 20);
            power = qMin<quint64>(power * quint64(item.chars.size()), 1 << 20);
        }
        all = qMin<quint64>(all * sum, 1 << 20);
    }
    return all;
}

bool inOrder(const QString& a, const QString& b) {
    return a.size() < b.size() || (a.size() == b.size() && a < b);
}

} // namespace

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
    constexpr quint64 kChecked = 4096;
    constexpr quint64 kMatched = 64; // names checked against the items as written
    QList<QString> names;
    for (QString name; quint64(names.size()) < kChecked && source.next(name);) {
        if (name.isEmpty() || (!names.isEmpty() && !inOrder(names.last(), name))) std::abort();
        if (quint64(names.size()) < kMatched && !makes(pattern->items(), name)) std::abort();
        names << name;
    }
    const quint64 made = quint64(names.size());
    if (!saturated && count <= kChecked && made != count) std::abort();
    if (made < kChecked && made != count) std::abort();
    if (made < kChecked && ways(pattern->items()) <= 16384) {
        QSet<QString> all;
        everyWay(pattern->items(), 0, QString(), all);
        if (QSet<QString>(names.begin(), names.end()) != all) std::abort();
    }
    return 0;
}
