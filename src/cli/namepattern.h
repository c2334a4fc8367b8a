// SPDX-License-Identifier: MIT
#pragma once

// --pattern: names generated from a small syntax, one at a time, never all held.
//
//   text      itself (letters, digits, '-', '.')
//   [a-z0-9-] one character of the set; ranges and \l \d inside too
//   \l        a letter a-z          \d  a digit 0-9          ?  a letter or a digit
//   {n}       the item before it n times; {m,n} m to n times
//
// Names come shortest first, those of one length in the code point order of their
// characters ('-' and digits before letters). A name that two ways of counting repeats make
// (t{0,2}t{0,2}) comes once. No name is longer than a domain name can be.

#include "candidatesource.h"

#include <QList>
#include <QString>

#include <bitset>
#include <memory>
#include <optional>

// The longest name a pattern makes: a domain name is no longer.
inline constexpr int kLongestPatternName = 253;
using PatternLengths = std::bitset<kLongestPatternName + 1>; // bit n: names of n characters

struct PatternError {
    QString message;
    qsizetype column = 0; // 1-based, where the fault is
};

class NamePattern {
  public:
    // The pattern, or nothing with *error set.
    static std::optional<NamePattern> parse(const QString& text, PatternError* error);

    // How many names it makes, each once; saturates at the largest quint64 (saturated then
    // says so).
    quint64 count(bool* saturated = nullptr) const;

    struct Item {
        QString chars; // the choices, sorted, no repeats
        int min = 1;
        int max = 1;
    };
    // The items as written.
    const QList<Item>& items() const { return written; }
    // The same names from fewer items: neighbours of one set are one item (t{0,2}t{0,3} is
    // t{0,5}), as long as it repeats at most 63 times.
    const QList<Item>& merged() const { return parts; }

  private:
    bool countNames();
    QList<Item> written;
    QList<Item> parts;
    quint64 names = 0;
    bool over = false;
};

class PatternWalk;

// The names of a pattern in order; total() is the count, unless it saturates.
class PatternSource : public registries::CandidateSource {
  public:
    explicit PatternSource(NamePattern pattern);
    ~PatternSource() override;
    bool next(QString& candidate) override;
    std::optional<quint64> total() const override;
    // Only names of these lengths, for a filter after it that would drop the others: they
    // are never made, so the filter waits for none of them. total() is unknown then.
    void keepLengths(const PatternLengths& only);

  private:
    bool advance();
    bool advanceLengths();
    bool seekWanted();
    void startLengths();
    NamePattern pattern;
    PatternLengths wanted;
    // At most one item of varying length: each name has one way, an odometer makes them.
    QList<int> lengths;  // the repeat count of each item
    QList<int> position; // the choice at each character position
    QList<int> itemOf;   // the item of each character position
    bool started = false;
    bool done = false;
    // More: the words of the pattern's automaton, each once (namepattern.cpp).
    std::unique_ptr<PatternWalk> walk;
};

// a * b, saturated at the largest quint64.
quint64 saturatingProduct(quint64 a, quint64 b, bool* saturated = nullptr);
