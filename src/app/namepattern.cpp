// SPDX-License-Identifier: MIT
#include "namepattern.h"

#include <algorithm>
#include <limits>

namespace {

constexpr int kMaxRepeat = 63; // a DNS label is no longer
// The ceiling of the saturating sums and products below: a result that would pass it becomes this
// value, and a flag is raised.
constexpr quint64 kMax = std::numeric_limits<quint64>::max();

const QString kLetters = QStringLiteral("abcdefghijklmnopqrstuvwxyz");
const QString kDigits = QStringLiteral("0123456789");

// A dot passes here as the separator of labels; set() turns it down inside brackets. Upper case
// passes too, and the callers lower it.
bool isLiteral(QChar c) {
    return c.isLetterOrNumber() || c == u'-' || c == u'.';
}

// Sorting is needed first because std::unique drops just neighbouring duplicates. The size of the
// result is what count() multiplies by, so "[aab]" must become "ab": 2 choices, not 3, and next()
// then makes no name twice from one set.
QString sortedUnique(QString chars) {
    std::sort(chars.begin(), chars.end());
    chars.erase(std::unique(chars.begin(), chars.end()), chars.end());
    return chars;
}

// A one-pass parser for a single run(). It keeps a reference to the text and writes through the
// error pointer unchecked, so the text must outlive it and the pointer must not be null. Each
// helper starts with the index on its opening character and, on success, leaves it just past what
// it read; a false result means the error has already been filled in.
class Parser {
  public:
    Parser(const QString& pattern, PatternError* out) : text(pattern), error(out) {}

    std::optional<QList<NamePattern::Item>> run() {
        QList<NamePattern::Item> items;
        if (text.isEmpty()) return fail(QStringLiteral("the pattern is empty"), 0);
        while (at < text.size()) {
            const QChar c = text[at];
            if (c == u'{') {
                // The flag stops "a{2}{3}": the second repeat would silently overwrite the bounds
                // set by the first.
                if (items.isEmpty() || lastWasRepeat)
                    return fail(QStringLiteral("\"{\" needs one item before it to repeat"), at);
                if (!repeat(items.last())) return std::nullopt;
                lastWasRepeat = true;
                continue;
            }
            lastWasRepeat = false;
            if (c == u'}') return fail(QStringLiteral("\"}\" without \"{\""), at);
            if (c == u']') return fail(QStringLiteral("\"]\" without \"[\""), at);
            NamePattern::Item item;
            if (c == u'[') {
                if (!set(item.chars)) return std::nullopt;
            } else if (c == u'?') {
                item.chars = kLetters + kDigits;
                ++at;
            } else if (c == u'\\') {
                if (!escape(item.chars)) return std::nullopt;
            } else if (isLiteral(c)) {
                item.chars = c.toLower();
                ++at;
            } else {
                return fail(QStringLiteral("\"%1\" cannot be in a domain name").arg(c), at);
            }
            item.chars = sortedUnique(item.chars);
            items << item;
        }
        return items;
    }

  private:
    std::nullopt_t fail(const QString& message, qsizetype where) {
        error->message = message;
        // Columns count from 1 for the reader, while the index counts from 0.
        error->column = where + 1;
        return std::nullopt;
    }
    bool refuse(const QString& message, qsizetype where) {
        fail(message, where);
        return false;
    }

    // Appends rather than assigns, so it serves both a lone "\d" and one inside a set such as
    // "[a-f\d]", where earlier characters must survive.
    bool escape(QString& chars) {
        const qsizetype start = at;
        if (at + 1 >= text.size()) return refuse(QStringLiteral("\"\\\" at the end"), start);
        const QChar e = text[at + 1];
        at += 2;
        if (e == u'l')
            chars += kLetters;
        else if (e == u'd')
            chars += kDigits;
        else
            return refuse(
                QStringLiteral("unknown escape \"\\%1\" (\\l letters, \\d digits)").arg(e), start);
        return true;
    }

    bool set(QString& chars) {
        // The start stays on the bracket, so an unclosed or empty set is reported at its beginning
        // and not at the end of the text.
        const qsizetype start = at++;
        while (at < text.size() && text[at] != u']') {
            const QChar c = text[at];
            if (c == u'\\') {
                if (!escape(chars)) return false;
                continue;
            }
            if (!isLiteral(c) || c == u'.')
                return refuse(QStringLiteral("\"%1\" cannot be in a set").arg(c), at);
            // A hyphen makes a range just when something other than "]" follows it. "[a-c]" gives
            // a, b and c, while in "[a-]" the hyphen stands for itself and is taken by the plain
            // case below.
            if (at + 2 < text.size() && text[at + 1] == u'-' && text[at + 2] != u']') {
                const char16_t first = c.toLower().unicode();
                const char16_t last = text[at + 2].toLower().unicode();
                const auto within = [&](char16_t from, char16_t to) {
                    return first >= from && last <= to && first <= last;
                };
                // Both ends must lie in the same run and in rising order, so "[c-a]" and "[a-9]"
                // are refused.
                if (!within(u'a', u'z') && !within(u'0', u'9'))
                    return refuse(QStringLiteral("\"%1-%2\" is no range of a-z or 0-9")
                                      .arg(c)
                                      .arg(text[at + 2]),
                                  at);
                for (char16_t u = first; u <= last; ++u)
                    chars += QChar(u);
                at += 3;
                continue;
            }
            chars += c.toLower();
            ++at;
        }
        if (at >= text.size()) return refuse(QStringLiteral("\"[\" is never closed"), start);
        if (at == start + 1) return refuse(QStringLiteral("an empty set \"[]\""), start);
        ++at; // ']'
        return true;
    }

    bool repeat(NamePattern::Item& item) {
        const qsizetype start = at++;
        const qsizetype close = text.indexOf(u'}', at);
        if (close < 0) return refuse(QStringLiteral("\"{\" is never closed"), start);
        const QStringList bounds = text.mid(at, close - at).split(u',');
        bool okMin = false, okMax = true;
        // The flag for the minimum starts false, so three or more bounds are refused without
        // reading any. "{3}" takes its maximum from the minimum, giving 3 and 3; "{,3}" fails
        // because an empty text is no number; "{0}" fails because the maximum must be at least 1.
        const int min = bounds.size() <= 2 ? bounds[0].toInt(&okMin) : -1;
        const int max = bounds.size() == 2 ? bounds[1].toInt(&okMax) : min;
        if (!okMin || !okMax || min < 0 || max < min || max < 1 || max > kMaxRepeat)
            return refuse(QStringLiteral("a repeat is {n} or {m,n} with 0 <= m <= n, "
                                         "1 <= n <= %1")
                              .arg(kMaxRepeat),
                          start);
        item.min = min;
        item.max = max;
        at = close + 1;
        return true;
    }

    const QString& text;
    PatternError* error;
    qsizetype at = 0;
    bool lastWasRepeat = false;
};

} // namespace

// Dividing first finds the overflow before it happens; the test for zero keeps that division
// valid. The flag is raised but never cleared, so one flag can gather the outcome of a chain of
// products, and the caller must set it to false beforehand.
quint64 saturatingProduct(quint64 a, quint64 b, bool* saturated) {
    if (a != 0 && b > kMax / a) {
        if (saturated) *saturated = true;
        return kMax;
    }
    return a * b;
}

std::optional<NamePattern> NamePattern::parse(const QString& text, PatternError* error) {
    // Gives the parser somewhere to write when the caller passed no error.
    PatternError ignored;
    auto items = Parser(text, error ? error : &ignored).run();
    if (!items) return std::nullopt;
    NamePattern pattern;
    pattern.parts = std::move(*items);
    return pattern;
}

// Multiplies the number of choices of the items. "[ab]{1,3}" alone gives 2 + 4 + 8 = 14; followed
// by "\d" it gives 140.
quint64 NamePattern::count(bool* saturated) const {
    bool over = false;
    quint64 total = 1;
    for (const Item& item : parts) {
        // Names of this item: size^min + ... + size^max.
        quint64 sum = 0, power = 1;
        for (int k = 0; k <= item.max; ++k) {
            if (k >= item.min) {
                // Compared before adding, because an unsigned sum would wrap round unnoticed.
                sum = sum > kMax - power ? (over = true, kMax) : sum + power;
            }
            power = saturatingProduct(power, quint64(item.chars.size()), &over);
        }
        total = saturatingProduct(total, sum, &over);
    }
    // A pattern whose every item may be left out makes an empty name; it is skipped.
    if (!over && std::all_of(parts.begin(), parts.end(), [](const Item& i) { return i.min == 0; }))
        --total;
    if (saturated) *saturated = over;
    return total;
}

PatternSource::PatternSource(NamePattern namePattern) : pattern(std::move(namePattern)) {}

std::optional<quint64> PatternSource::total() const {
    bool saturated = false;
    const quint64 n = pattern.count(&saturated);
    if (saturated) return std::nullopt;
    return n;
}

// Rebuilds the odometer for the current repeat counts, with each wheel at its first character.
// Counts of 1 and 2 give three positions whose items are 0, 1 and 1. It must run after each change
// of the counts, since next() indexes both lists together.
void PatternSource::startLengths() {
    position.clear();
    itemOf.clear();
    for (qsizetype i = 0; i < lengths.size(); ++i)
        for (int k = 0; k < lengths[i]; ++k) {
            position << 0;
            itemOf << int(i);
        }
}

// The next combination of repeat counts, the last item's fastest; false after the last.
bool PatternSource::advanceLengths() {
    const auto& items = pattern.items();
    for (qsizetype i = lengths.size() - 1; i >= 0; --i) {
        if (lengths[i] < items[i].max) {
            ++lengths[i];
            startLengths();
            return true;
        }
        // This item is at its maximum: it goes back to its minimum and the item to its left moves
        // on. "a{1,2}b{1,2}" thus runs through the counts 1,1 then 1,2 then 2,1 then 2,2.
        lengths[i] = items[i].min;
    }
    return false;
}

// Makes one name per call without storing the others. The first call uses the minimum counts and
// the first characters as they are; later calls step on before building. "[ab]{2}" gives aa, ab,
// ba, bb and then false, which stays false from then on.
bool PatternSource::next(QString& candidate) {
    if (done) return false;
    const auto& items = pattern.items();
    if (!started) {
        started = true;
        for (const auto& item : items)
            lengths << item.min;
        startLengths();
    } else {
        // The odometer over the character positions; at its end, the next repeat counts.
        qsizetype p = position.size() - 1;
        for (; p >= 0; --p) {
            // A wheel that still has a character left ends the carry; one that has run out returns
            // to 0 and the next to the left turns.
            if (++position[p] < items[itemOf[p]].chars.size()) break;
            position[p] = 0;
        }
        if (p < 0 && !advanceLengths()) {
            done = true;
            return false;
        }
    }
    candidate.clear();
    for (qsizetype p = 0; p < position.size(); ++p)
        candidate += items[itemOf[p]].chars[position[p]];
    // Only a pattern of nothing but {0,n} items makes it, once, first.
    if (candidate.isEmpty()) return next(candidate);
    return true;
}
