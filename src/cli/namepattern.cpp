// SPDX-License-Identifier: MIT
#include "namepattern.h"

#include <algorithm>
#include <limits>
#include <map>
#include <vector>

namespace {

// Parses a name pattern into items, counts the names it makes and produces them one at a time.
// Parser turns the text into a list of items, each a sorted character set with a least and a
// greatest repeat count. NamePattern::parse runs it and counts at once, so count() only reads a
// stored number. PatternSource walks all repeat counts and, within each, all characters, like an
// odometer. Counting and producing must agree: both leave out the empty name, and both take a name
// that several repeat counts can make just once.
constexpr int kMaxRepeat = 63; // a DNS label is no longer
constexpr quint64 kMax = std::numeric_limits<quint64>::max();

const QString kLetters = QStringLiteral("abcdefghijklmnopqrstuvwxyz");
const QString kDigits = QStringLiteral("0123456789");

// Letters and digits of any script pass, not only ASCII. The dot is allowed as an item, so a
// pattern can spell out its TLD, but set() refuses it.
bool isLiteral(QChar c) {
    return c.isLetterOrNumber() || c == u'-' || c == u'.';
}

// Each character has to be in a set once: [aab] would otherwise make every name with "a" twice and
// count 3 instead of 2. Sorting also fixes the order in which names come out.
QString sortedUnique(QString chars) {
    std::sort(chars.begin(), chars.end());
    chars.erase(std::unique(chars.begin(), chars.end()), chars.end());
    return chars;
}

class Parser {
  public:
    Parser(const QString& pattern, PatternError* out) : text(pattern), error(out) {}

    // One pass from left to right; each branch moves at past what it has read. A repeat changes
    // the item before it, and lastWasRepeat keeps a{2}{3} from overwriting the first repeat.
    std::optional<QList<NamePattern::Item>> run() {
        QList<NamePattern::Item> items;
        if (text.isEmpty()) return fail(QStringLiteral("the pattern is empty"), 0);
        while (at < text.size()) {
            const QChar c = text[at];
            if (c == u'{') {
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
    // Columns are reported from 1, while at counts from 0. Returning nullopt lets run() fail in
    // one statement; refuse() does the same for the helpers that return bool.
    std::nullopt_t fail(const QString& message, qsizetype where) {
        error->message = message;
        error->column = where + 1;
        return std::nullopt;
    }
    bool refuse(const QString& message, qsizetype where) {
        fail(message, where);
        return false;
    }

    // Appends to chars instead of replacing them, because set() calls this for escapes inside
    // brackets, as in [\d-].
    bool escape(QString& chars) {
        const qsizetype start = at;
        if (at + 1 >= text.size()) return refuse(QStringLiteral("\"\\\" at the end"), start);
        const QChar e = text[at + 1];
        // Steps over both characters before the letter is checked, so errors use the saved start
        // and point at the backslash.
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
        const qsizetype start = at++;
        // Escapes are handled before ranges, so they never begin one: [\d-z] is the digits, "-"
        // and "z".
        while (at < text.size() && text[at] != u']') {
            const QChar c = text[at];
            if (c == u'\\') {
                if (!escape(chars)) return false;
                continue;
            }
            if (!isLiteral(c) || c == u'.')
                return refuse(QStringLiteral("\"%1\" cannot be in a set").arg(c), at);
            // A "-" makes a range only with a character on both sides before the bracket. In [a-]
            // the third character is "]", so "a" and then "-" are taken as themselves.
            if (at + 2 < text.size() && text[at + 1] == u'-' && text[at + 2] != u']') {
                const char16_t first = c.toLower().unicode();
                const char16_t last = text[at + 2].toLower().unicode();
                const auto within = [&](char16_t from, char16_t to) {
                    return first >= from && last <= to && first <= last;
                };
                // Both ends must lie in the same run and in rising order: a-f and 0-9 pass, z-a
                // and 0-z do not. This also keeps the loop below short.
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
        // Each round of the loop moves at on, so standing right behind "[" means that nothing was
        // read.
        if (at == start + 1) return refuse(QStringLiteral("an empty set \"[]\""), start);
        ++at; // ']'
        return true;
    }

    bool repeat(NamePattern::Item& item) {
        const qsizetype start = at++;
        const qsizetype close = text.indexOf(u'}', at);
        if (close < 0) return refuse(QStringLiteral("\"{\" is never closed"), start);
        const QStringList bounds = text.mid(at, close - at).split(u',');
        // okMax starts as true because {n} has no second bound to convert. {} and {2,} fail in
        // toInt, and {1,2,3} leaves okMin false.
        bool okMin = false, okMax = true;
        const int min = bounds.size() <= 2 ? bounds[0].toInt(&okMin) : -1;
        const int max = bounds.size() == 2 ? bounds[1].toInt(&okMax) : min;
        // {0} is refused because the item could never appear, while {0,3} makes it optional.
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

    // A reference, so the pattern text must outlive the parser; parse() uses it only within one
    // statement.
    const QString& text;
    PatternError* error;
    qsizetype at = 0;
    bool lastWasRepeat = false;
};

} // namespace

quint64 saturatingProduct(quint64 a, quint64 b, bool* saturated) {
    // The division tests for overflow before it can happen: with a = 2 the largest b is 2^63 - 1.
    // saturated is only ever set, never cleared, so one flag can collect the outcome of several
    // calls.
    if (a != 0 && b > kMax / a) {
        if (saturated) *saturated = true;
        return kMax;
    }
    return a * b;
}

std::optional<NamePattern> NamePattern::parse(const QString& text, PatternError* error) {
    PatternError ignored;
    // The parser writes its error without a null check, so a caller that wants none gets a local
    // one.
    auto items = Parser(text, error ? error : &ignored).run();
    if (!items) return std::nullopt;
    NamePattern pattern;
    pattern.parts = std::move(*items);
    pattern.countNames();
    return pattern;
}

namespace {

// Two items of varying length can make one name in more than one way (t{0,2}t{0,2}).
bool mayRepeat(const QList<NamePattern::Item>& items) {
    return std::count_if(items.begin(), items.end(),
                         [](const NamePattern::Item& i) { return i.min != i.max; }) > 1;
}

// The names such a pattern makes, each counted once: the words of its automaton, one
// character at a time, over the sets of states it can be in. A state is an item and the
// characters taken for it so far; the end of the pattern is the last state.
quint64 countDistinct(const QList<NamePattern::Item>& items, bool& over) {
    // Item i owns the states base[i] to base[i] + max, one per character count. For t{0,2}t{0,2}
    // the bases are 0 and 3 and the end is state 6; names of one to four letters come out, so the
    // total is 4, though there are 9 pairs of repeat counts.
    const qsizetype k = items.size();
    QList<qsizetype> base;
    qsizetype states = 0, longest = 0;
    QString alphabet; // every character of the items
    for (const NamePattern::Item& item : items) {
        base << states;
        states += item.max + 1;
        longest += item.max;
        alphabet += item.chars;
    }
    // Characters in the same items lead to the same states: one of each kind is tried, and
    // counts for all of its kind.
    std::map<QByteArray, std::pair<QChar, quint64>> kinds;
    // The key has one digit per item, telling whether the character is in it. For [ab]? the
    // letters a and b share "11" with a count of 2, and the other 34 characters share "01", so two
    // tries per step stand for 36.
    for (const QChar x : sortedUnique(alphabet)) {
        QByteArray in(k, '0');
        for (qsizetype i = 0; i < k; ++i)
            if (items[i].chars.contains(x)) in[i] = '1';
        auto& kind = kinds.try_emplace(in, x, 0).first->second;
        ++kind.second;
    }
    const qsizetype end = states;
    using Set = std::vector<bool>;
    // One pass forward is enough: ending item i marks the first state of item i + 1, which is
    // looked at next, so a row of optional items is skipped in one go.
    const auto close = [&](Set& set) { // an item done at its least count may end
        for (qsizetype i = 0; i < k; ++i)
            for (int c = items[i].min; c <= items[i].max; ++c)
                if (set[std::size_t(base[i] + c)])
                    set[std::size_t(i + 1 < k ? base[i + 1] : end)] = true;
    };
    // The start set can already hold the end state, but totals are only added after a character is
    // taken. That is what leaves out the empty name.
    Set start(std::size_t(end + 1), false);
    start[0] = true;
    close(start);
    std::map<Set, quint64> now{{start, 1}};
    quint64 total = 0;
    // Each step adds one character, and no name is longer than all items at their greatest count.
    for (qsizetype step = 0; step < longest && !now.empty(); ++step) {
        std::map<Set, quint64> next;
        for (const auto& [set, ways] : now)
            for (const auto& [in, kind] : kinds) {
                const QChar x = kind.first;
                Set moved(set.size(), false);
                bool any = false;
                for (qsizetype i = 0; i < k; ++i)
                    if (items[i].chars.contains(x))
                        for (int c = 0; c < items[i].max; ++c)
                            if (set[std::size_t(base[i] + c)])
                                any = moved[std::size_t(base[i] + c + 1)] = true;
                // No item can take this character from here, so names going this way are dropped.
                if (!any) continue;
                close(moved);
                const quint64 all = saturatingProduct(ways, kind.second, &over);
                // A name leads to exactly one set of states however many splits it has, so adding
                // up ways per set counts it once.
                quint64& into = next[moved];
                into = into > kMax - all ? (over = true, kMax) : into + all;
            }
        now = std::move(next);
        // Names that may end at this length are added now; their sets stay in the map because
        // longer names can grow from them.
        for (const auto& [set, ways] : now)
            if (set[std::size_t(end)])
                total = total > kMax - ways ? (over = true, kMax) : total + ways;
    }
    return total;
}

// The repeat counts of the first way, in the order names are made, that the pattern makes
// name in.
QList<int> firstSplit(const QList<NamePattern::Item>& items, const QString& name) {
    const qsizetype k = items.size(), n = name.size();
    // fits[i][p]: the items from i on can make the name from p on.
    std::vector<std::vector<char>> fits(std::size_t(k + 1), std::vector<char>(std::size_t(n + 1)));
    fits[std::size_t(k)][std::size_t(n)] = 1;
    // Tries the lengths l for item i at position p from the shortest up, and calls found for those
    // after which the remaining items still fit. It stops when found returns true or when a
    // character is not in the item, as longer lengths would need that character too.
    const auto take = [&](qsizetype i, qsizetype p, auto found) {
        for (int l = 0; l <= items[i].max && p + l <= n; ++l) {
            if (l > 0 && !items[i].chars.contains(name[p + l - 1])) return;
            if (l >= items[i].min && fits[std::size_t(i + 1)][std::size_t(p + l)] && found(l))
                return;
        }
    };
    // Runs from the last item back, since each row of fits is worked out from the row after it.
    for (qsizetype i = k - 1; i >= 0; --i)
        for (qsizetype p = 0; p <= n; ++p)
            take(i, p, [&](int) {
                fits[std::size_t(i)][std::size_t(p)] = 1;
                return true;
            });
    // Taking the shortest fitting length from the left gives the split that advanceLengths reaches
    // first. For t{0,2}t{0,2} and "t" that is 0 and 1, not 1 and 0.
    QList<int> split;
    qsizetype p = 0;
    for (qsizetype i = 0; i < k; ++i)
        take(i, p, [&](int l) {
            split << l;
            p += l;
            return true;
        });
    return split;
}

} // namespace

quint64 NamePattern::count(bool* saturated) const {
    if (saturated) *saturated = over;
    return names;
}

void NamePattern::countNames() {
    if (mayRepeat(parts)) {
        names = countDistinct(parts, over);
        return;
    }
    // With at most one item of varying length, the length of a name settles its split, so plain
    // multiplication counts each name once. get\l{3} gives 1 x 1 x 1 x 17,576, and a{0,2} gives 1
    // + 1 + 1 = 3, less the empty name, so 2.
    quint64 total = 1;
    for (const Item& item : parts) {
        // Names of this item: size^min + ... + size^max.
        quint64 sum = 0, power = 1;
        for (int k = 0; k <= item.max; ++k) {
            if (k >= item.min) {
                sum = sum > kMax - power ? (over = true, kMax) : sum + power;
            }
            power = saturatingProduct(power, quint64(item.chars.size()), &over);
        }
        total = saturatingProduct(total, sum, &over);
    }
    // A pattern whose every item may be left out makes an empty name; it is skipped.
    if (!over && std::all_of(parts.begin(), parts.end(), [](const Item& i) { return i.min == 0; }))
        --total;
    names = total;
}

PatternSource::PatternSource(NamePattern namePattern) : pattern(std::move(namePattern)) {}

std::optional<quint64> PatternSource::total() const {
    bool saturated = false;
    const quint64 n = pattern.count(&saturated);
    // A capped number is no total, so callers that need a figure anyway have to ask the pattern
    // itself.
    if (saturated) return std::nullopt;
    return n;
}

// Lays the name out flat, one entry per character: repeat counts 1, 1, 1, 3 give six positions at
// 0, with itemOf 0, 1, 2, 3, 3, 3. Items repeated 0 times get no entry. Must run after each change
// of lengths, or the two lists no longer match it.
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
    // Items that are at their greatest count go back to their least, and the next one to the left
    // moves up. For a{1,2}b{0,1} the counts run 1,0 then 1,1 then 2,0 then 2,1.
    for (qsizetype i = lengths.size() - 1; i >= 0; --i) {
        if (lengths[i] < items[i].max) {
            ++lengths[i];
            startLengths();
            return true;
        }
        lengths[i] = items[i].min;
    }
    return false;
}

bool PatternSource::next(QString& candidate) {
    const auto& items = pattern.items();
    // The check costs a table per name, so it is made only for patterns that can form a name in
    // several ways.
    const bool checkSplit = mayRepeat(items);
    while (advance()) {
        candidate.clear();
        for (qsizetype p = 0; p < position.size(); ++p)
            candidate += items[itemOf[p]].chars[position[p]];
        // Only a pattern of nothing but {0,n} items makes it, once, first.
        if (candidate.isEmpty()) continue;
        // A name made before by other repeat counts is not made again.
        if (checkSplit && firstSplit(items, candidate) != lengths) continue;
        return true;
    }
    return false;
}

// Moves to the next raw combination, which may be empty or a repeat; next() filters those. Once
// done is set it stays set, so further calls keep returning false.
bool PatternSource::advance() {
    if (done) return false;
    const auto& items = pattern.items();
    if (!started) {
        // The first call only sets up the state: every item at its least count and first
        // character, which is already a combination of its own.
        started = true;
        for (const auto& item : items)
            lengths << item.min;
        startLengths();
    } else {
        // The odometer over the character positions; at its end, the next repeat counts.
        qsizetype p = position.size() - 1;
        for (; p >= 0; --p) {
            // The last character changes fastest: [ab][cd] gives ac, ad, bc, bd. A position that
            // runs over returns to 0 and carries to the left.
            if (++position[p] < items[itemOf[p]].chars.size()) break;
            position[p] = 0;
        }
        // p is below 0 after a full turn, and also when there are no positions because every item
        // is at 0 repeats. Both lead to the next repeat counts.
        if (p < 0 && !advanceLengths()) {
            done = true;
            return false;
        }
    }
    return true;
}
