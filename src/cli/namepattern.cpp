// SPDX-License-Identifier: MIT
#include "namepattern.h"

#include <algorithm>
#include <limits>
#include <map>
#include <vector>

namespace {

constexpr int kMaxRepeat = 63; // a DNS label is no longer
constexpr int kLongestName = kLongestPatternName;
constexpr quint64 kMax = std::numeric_limits<quint64>::max();
// Steps of the count of a pattern whose names have more than one way (under a second's
// worth): beyond it the pattern is refused rather than counted for minutes.
constexpr qint64 kCountSteps = 100'000'000;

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

    std::optional<QList<NamePattern::Item>> run() {
        QList<NamePattern::Item> items;
        if (text.isEmpty()) return fail(QStringLiteral("the pattern is empty"), 0);
        qsizetype itemAt = 0;
        int longest = 0; // the longest name of the items so far
        while (at < text.size()) {
            const QChar c = text[at];
            if (c == u'{') {
                if (items.isEmpty() || lastWasRepeat)
                    return fail(QStringLiteral("\"{\" needs one item before it to repeat"), at);
                longest -= items.last().max;
                if (!repeat(items.last())) return std::nullopt;
                lastWasRepeat = true;
                longest += items.last().max;
                if (longest > kLongestName) return tooLong(itemAt);
                continue;
            }
            lastWasRepeat = false;
            itemAt = at;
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
            if (++longest > kLongestName) return tooLong(itemAt);
        }
        return items;
    }

  private:
    std::nullopt_t fail(const QString& message, qsizetype where) {
        error->message = message;
        error->column = where + 1;
        return std::nullopt;
    }
    std::nullopt_t tooLong(qsizetype where) {
        return fail(QStringLiteral("the names would be longer than %1 characters, the most a "
                                   "domain name has")
                        .arg(kLongestName),
                    where);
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

namespace {

// Neighbours of one set are one item: t{a,b}t{c,d} makes exactly what t{a+c,b+d} makes.
// An item stays within 63 repeats, one bit of a word for each count.
QList<NamePattern::Item> mergeNeighbours(const QList<NamePattern::Item>& items) {
    QList<NamePattern::Item> out;
    for (const NamePattern::Item& item : items) {
        if (!out.isEmpty() && out.last().chars == item.chars &&
            out.last().max + item.max <= kMaxRepeat) {
            out.last().min += item.min;
            out.last().max += item.max;
        } else {
            out << item;
        }
    }
    return out;
}

// Two items of varying length can make one name in more than one way (t{0,2}[st]{0,2}).
bool mayRepeat(const QList<NamePattern::Item>& items) {
    return std::count_if(items.begin(), items.end(),
                         [](const NamePattern::Item& i) { return i.min != i.max; }) > 1;
}

} // namespace

// The pattern as an automaton over its characters. Where the pattern may be after some
// characters is, for each item, the set of counts it may still take (a bit of its word for
// each): all that matters of the characters read is what may follow them. An item that may
// take no more hands on to the next at once (the last one's bit 0 is the name's end), so
// two beginnings that allow the same endings are one set. Walking the sets makes each name
// once, however many ways of counting repeats make it.
class PatternWalk {
  public:
    explicit PatternWalk(const QList<NamePattern::Item>& items) : k(items.size()) {
        for (const NamePattern::Item& item : items) {
            alphabet += item.chars;
            size.push_back(int(item.chars.size()));
            whole.push_back(upTo(item.max) & ~(upTo(item.min) >> 1));
            most.push_back(item.max);
        }
        alphabet = sortedUnique(alphabet);
        holds.assign(std::size_t(alphabet.size() * k), 0);
        for (qsizetype c = 0; c < alphabet.size(); ++c)
            for (qsizetype i = 0; i < k; ++i)
                holds[std::size_t(c * k + i)] = items[i].chars.contains(alphabet[c]);
        restLeast.assign(std::size_t(k), 0);
        restMost.assign(std::size_t(k), 0);
        after.assign(std::size_t(k), 1);
        for (qsizetype i = k - 2; i >= 0; --i) {
            const auto u = std::size_t(i);
            const NamePattern::Item& later = items[i + 1];
            restLeast[u] = restLeast[u + 1] + later.min;
            restMost[u] = restMost[u + 1] + later.max;
            bool over = false;
            after[u] = after[u + 1];
            for (int n = 0; n < later.max; ++n)
                after[u] = saturatingProduct(after[u], quint64(later.chars.size()), &over);
        }
        shortest = std::max<qint64>(1, restLeast[0] + items[0].min);
        longest = restMost[0] + items[0].max;
    }

    qsizetype words() const { return k; }
    const QString& letters() const { return alphabet; }
    // Whether character c of the letters can be taken by item i.
    bool takes(qsizetype c, qsizetype i) const { return holds[std::size_t(c * k + i)]; }

    void start(quint64* set) const {
        std::fill(set, set + k, 0);
        set[0] = whole[0];
        close(set);
    }

    // The set after letter c; false when it is empty.
    bool step(const quint64* from, qsizetype c, quint64* to) const {
        quint64 any = 0;
        const char* in = holds.data() + c * k;
        for (qsizetype i = 0; i < k; ++i)
            any |= to[i] = in[i] ? from[i] >> 1 : 0;
        close(to);
        return any != 0;
    }

    // Whether the name can end here.
    bool ends(const quint64* set) const { return set[k - 1] & 1; }

    // Fewest names that can end a beginning in set: those of one way of counting, the most
    // of one item's counts left and the most of each after it.
    quint64 endings(const quint64* set) const {
        quint64 best = 0;
        for (qsizetype i = 0; i < k; ++i)
            if (set[i]) {
                bool over = false; // saturated is as many as can be told anyway
                quint64 n = after[std::size_t(i)];
                for (int u = 63 - qCountLeadingZeroBits(set[i]); u > 0; --u)
                    n = saturatingProduct(n, quint64(size[std::size_t(i)]), &over);
                best = std::max(best, n);
            }
        return best;
    }

    // Whether a name can end after exactly rest more characters: the items after one take
    // any number of characters between the sums of their bounds.
    bool reaches(const quint64* set, qint64 rest) const {
        for (qsizetype i = 0; i < k; ++i) {
            const auto u = std::size_t(i);
            const qint64 from = std::max<qint64>(0, rest - restMost[u]);
            const qint64 to = std::min<qint64>(most[u], rest - restLeast[u]);
            if (set[i] && from <= to && (set[i] & upTo(to) & ~(upTo(from) >> 1))) return true;
        }
        return false;
    }

    // The next name in order after the one made last, or false after the last.
    bool next(QString& candidate) {
        if (done) return false;
        qsizetype depth = 0;
        if (length == 0) {
            if (!beginFrom(shortest)) return false;
        } else {
            depth = length - 1; // the last character made turns next
        }
        for (;;) {
            if (depth < 0) {
                if (!beginFrom(length + 1)) return false;
                depth = 0;
            }
            const quint64* from = sets.data() + depth * k;
            quint64* to = sets.data() + (depth + 1) * k;
            qsizetype c = tried[std::size_t(depth)] + 1;
            while (c < alphabet.size() && !(step(from, c, to) && reaches(to, length - depth - 1)))
                ++c;
            if (c == alphabet.size()) {
                --depth;
                continue;
            }
            tried[std::size_t(depth)] = c;
            name[depth] = alphabet[c];
            if (depth + 1 == length) {
                // Copied into the caller's room, which keeps its capacity from name to name.
                candidate.resize(name.size());
                std::copy(name.cbegin(), name.cend(), candidate.begin());
                return true;
            }
            tried[std::size_t(++depth)] = -1;
        }
    }

    qint64 shortest = 1;
    qint64 longest = 0;
    PatternLengths wanted = PatternLengths().set();

  private:
    // Bits 0..n.
    static quint64 upTo(qint64 n) { return n >= 63 ? ~quint64(0) : (quint64(1) << (n + 1)) - 1; }

    void close(quint64* set) const {
        for (qsizetype i = 0; i + 1 < k; ++i)
            if (set[i] & 1) {
                set[i] &= ~quint64(1);
                set[i + 1] |= whole[std::size_t(i + 1)];
            }
    }

    // The names of the first wanted length from n on; false when none is left.
    bool beginFrom(qint64 n) {
        while (n <= longest && !wanted[std::size_t(n)])
            ++n;
        if (n > longest) {
            done = true;
            return false;
        }
        begin(n);
        return true;
    }

    void begin(qint64 n) {
        length = n;
        sets.assign(std::size_t((n + 1) * k), 0);
        tried.assign(std::size_t(n), -1);
        name = QString(n, u' ');
        start(sets.data());
    }

    const qsizetype k;
    QString alphabet;           // every character of the items, in order
    std::vector<char> holds;    // [c * k + i]: whether item i takes letter c
    std::vector<quint64> whole; // the counts an item may take, min..max
    std::vector<int> most;
    std::vector<int> size;                   // of each item's set
    std::vector<qint64> restLeast, restMost; // the bounds' sums of the items after each
    std::vector<quint64> after; // the names the items after each make at their most, saturated
    // The walk: its names' length, the set before each of their characters, the letter
    // each has taken.
    qint64 length = 0;
    std::vector<quint64> sets;
    std::vector<qsizetype> tried;
    QString name;
    bool done = false;
};

namespace {

// The names of such a pattern, each counted once: how many ways a name can begin to reach
// each set of states, one character at a time. Letters that the same items take lead to
// the same sets: one of each kind is tried, and counts for all of its kind. Beginnings of
// one length each end names of their own, at least as many as one way of counting the
// rest makes: once those are too many to count, so are the names. False when it would
// take more than kCountSteps.
bool countDistinct(const QList<NamePattern::Item>& items, quint64& total, bool& over) {
    const PatternWalk automaton(items);
    const qsizetype w = automaton.words();
    std::map<QByteArray, std::pair<qsizetype, quint64>> kinds;
    for (qsizetype c = 0; c < automaton.letters().size(); ++c) {
        QByteArray in(items.size(), '0');
        for (qsizetype i = 0; i < items.size(); ++i)
            if (automaton.takes(c, i)) in[i] = '1';
        ++kinds.try_emplace(in, c, 0).first->second.second;
    }
    const auto add = [&over](quint64& to, quint64 ways) {
        to = to > kMax - ways ? (over = true, kMax) : to + ways;
    };
    using Set = std::vector<quint64>;
    Set start(std::size_t(w), 0);
    automaton.start(start.data());
    std::map<Set, quint64> now{{start, 1}};
    Set moved(std::size_t(w), 0);
    qint64 steps = 0;
    total = 0; // the names shorter than the beginnings now
    for (qint64 n = 0; !now.empty(); ++n) {
        quint64 least = total;
        for (const auto& [set, ways] : now)
            add(least, saturatingProduct(ways, automaton.endings(set.data()), &over));
        if (over) break;
        if (n > 0)
            for (const auto& [set, ways] : now)
                if (automaton.ends(set.data())) add(total, ways);
        if (n == automaton.longest) break;
        std::map<Set, quint64> next;
        for (const auto& [set, ways] : now)
            for (const auto& [in, kind] : kinds) {
                steps += w + 8; // the words, and the map's own work
                if (steps > kCountSteps) return false;
                if (automaton.step(set.data(), kind.first, moved.data()))
                    add(next[moved], saturatingProduct(ways, kind.second, &over));
            }
        now = std::move(next);
    }
    if (over) total = kMax;
    return true;
}

} // namespace

std::optional<NamePattern> NamePattern::parse(const QString& text, PatternError* error) {
    PatternError ignored;
    if (!error) error = &ignored;
    auto items = Parser(text, error).run();
    if (!items) return std::nullopt;
    NamePattern pattern;
    pattern.written = std::move(*items);
    pattern.parts = mergeNeighbours(pattern.written);
    if (!pattern.countNames()) {
        error->message = QStringLiteral("its optional parts overlap in too many ways to count "
                                        "its names: give fewer of them the same characters");
        error->column = 1;
        return std::nullopt;
    }
    return pattern;
}

quint64 NamePattern::count(bool* saturated) const {
    if (saturated) *saturated = over;
    return names;
}

bool NamePattern::countNames() {
    if (mayRepeat(parts)) return countDistinct(parts, names, over);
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
    return true;
}

PatternSource::PatternSource(NamePattern namePattern) : pattern(std::move(namePattern)) {
    wanted.set();
    if (mayRepeat(pattern.merged())) walk = std::make_unique<PatternWalk>(pattern.merged());
}

PatternSource::~PatternSource() = default;

void PatternSource::keepLengths(const PatternLengths& only) {
    wanted = only;
    if (walk) walk->wanted = only;
}

std::optional<quint64> PatternSource::total() const {
    if (!wanted.all()) return std::nullopt;
    bool saturated = false;
    const quint64 n = pattern.count(&saturated);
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
// With one item of varying length that is the next length.
bool PatternSource::advanceLengths() {
    const auto& items = pattern.merged();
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
    if (walk) return walk->next(candidate);
    const auto& items = pattern.merged();
    while (advance()) {
        candidate.clear();
        for (qsizetype p = 0; p < position.size(); ++p)
            candidate += items[itemOf[p]].chars[position[p]];
        // Only a pattern of one {0,n} item makes it, once, first.
        if (candidate.isEmpty()) continue;
        return true;
    }
    return false;
}

bool PatternSource::advance() {
    if (done) return false;
    const auto& items = pattern.merged();
    if (!started) {
        started = true;
        for (const auto& item : items)
            lengths << item.min;
        startLengths();
        if (!seekWanted()) {
            done = true;
            return false;
        }
    } else {
        // The odometer over the character positions; at its end, the next repeat counts.
        qsizetype p = position.size() - 1;
        for (; p >= 0; --p) {
            if (++position[p] < items[itemOf[p]].chars.size()) break;
            position[p] = 0;
        }
        if (p < 0 && !(advanceLengths() && seekWanted())) {
            done = true;
            return false;
        }
    }
    return true;
}

// From the repeat counts now on, the first whose names have a wanted length; false when
// none is left. (At most one item varies: there are at most 64 of them.)
bool PatternSource::seekWanted() {
    while (!wanted[std::size_t(position.size())])
        if (!advanceLengths()) return false;
    return true;
}
