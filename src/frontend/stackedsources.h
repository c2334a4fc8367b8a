// SPDX-License-Identifier: MIT
#pragma once

// Candidate sources of the front ends, stacked on the lookup's: every name with every
// prefix and suffix field, one shard of a list, a total counted beforehand, a length
// filter and a watch for names that already have a TLD. (The lines answered above the
// lookup have their source beside ResultOrder, a pattern's names theirs beside the
// pattern.)

#include "candidatesource.h"

#include <QString>

#include <functional>
#include <memory>

// Every name of the inner source as prefix + name + suffix, for each field of the two comma
// lists in turn (names x prefixes x suffixes, prefixes outermost after the name). A list
// given as empty is one empty field.
class ExpandedSource : public registries::StackedSource {
  public:
    ExpandedSource(std::unique_ptr<registries::CandidateSource> names, const QString& prefixes,
                   const QString& suffixes);
    // The same with the fields split already (a set of 200,000 TLDs is not joined to be
    // split again); an empty list is one empty field.
    ExpandedSource(std::unique_ptr<registries::CandidateSource> names, QStringList prefixes,
                   QStringList suffixes);
    bool next(QString& candidate) override;
    std::optional<quint64> total() const override;

  private:
    QStringList prefixes;
    QStringList suffixes;
    QString name;
    qsizetype prefix = 0;
    qsizetype suffix = 0;
    bool haveName = false;
};

// The shard (0-based) a candidate belongs to among count shards: a hash of its UTF-8 bytes
// that is the same on every machine and in every run, so shards 1..N of one list on N
// machines cover every candidate exactly once.
quint64 shardOf(const QString& candidate, quint64 count);

// Only the candidates of shard index (0-based) of count.
class ShardSource : public registries::StackedSource {
  public:
    ShardSource(std::unique_ptr<registries::CandidateSource> inner, quint64 index, quint64 count);
    bool next(QString& candidate) override;

  private:
    quint64 index;
    quint64 count;
};

// Another source with its total counted beforehand (a first pass over a file), so the
// progress can show how much is left.
class CountedSource : public registries::StackedSource {
  public:
    CountedSource(std::unique_ptr<registries::CandidateSource> inner, quint64 total);
    bool next(QString& candidate) override { return inner->next(candidate); }
    std::optional<quint64> total() const override { return count; }

  private:
    quint64 count;
};

// Only candidates whose name part (the first label) has min..max characters.
class LengthSource : public registries::StackedSource {
  public:
    LengthSource(std::unique_ptr<registries::CandidateSource> inner, int min, int max);
    bool next(QString& candidate) override;

  private:
    int min;
    int max;
};

// Passes the names on and calls warn once, for the first that already has a TLD.
class TldWatchSource : public registries::StackedSource {
  public:
    TldWatchSource(std::unique_ptr<registries::CandidateSource> inner,
                   std::function<void(const QString&)> warn);
    bool next(QString& candidate) override;
    std::optional<quint64> total() const override { return inner->total(); }

  private:
    std::function<void(const QString&)> warn;
};
