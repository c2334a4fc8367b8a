// SPDX-License-Identifier: MIT
#pragma once

// The front end's own handling of candidates before and after the lookup: a candidate a
// hint answers (an IP address, no TLD) and a repeat of a recent one are not asked, yet
// each input line gets its result in its place. Bounded: a name is a repeat when it came
// within the last recentNames distinct names asked; beyond that, or while too many
// answered lines wait for their place, it is asked again.

#include "candidatesource.h"
#include "registries.h"

#include <QHash>
#include <QList>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

class Screening {
  public:
    explicit Screening(int recentNames = 1024, int maxWaiting = 65536);

    // The source's side: true when the candidate is to be asked; false when it is answered
    // here and waits for its place among the results.
    bool admit(const QString& candidate);

    // The run's side, for each result of the lookup in its order: the results of every line
    // up to and including it.
    QList<registries::Result> take(const registries::Result& asked);
    // After the lookup's last result: the lines still waiting. complete false (the run was
    // cut short) leaves out those whose place is after a result that never came.
    QList<registries::Result> rest(bool complete);
    // The lines answered here so far, not asked.
    quint64 answeredHere() const { return answered; }

  private:
    struct Waiting {
        qint64 after;    // the index of the last candidate asked before this line; -1: none
        qint64 repeatOf; // the index of the result it repeats; -1: answered by hint
        registries::Result result;
    };
    registries::Result resolve(const Waiting& w) const;
    void emitWaiting(qint64 upTo, QList<registries::Result>& out);

    const int recentLimit;
    const int waitingLimit;
    QHash<QString, qint64> recent; // key -> index of the candidate asked
    std::deque<QString> recentOrder;
    std::deque<Waiting> waiting;
    std::vector<std::pair<qint64, registries::Result>> ring; // the last results, by index
    qint64 asked = 0;                                        // candidates passed on so far
    qint64 taken = -1;                                       // the index of the last result taken
    quint64 answered = 0;                                    // lines admit() answered itself
};

// Passes on the candidates Screening lets through.
class ScreenedSource : public registries::StackedSource {
  public:
    ScreenedSource(std::unique_ptr<registries::CandidateSource> inner, Screening& screening);
    bool next(QString& candidate) override;
    std::optional<quint64> total() const override { return inner->total(); }

  private:
    Screening& screening;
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
