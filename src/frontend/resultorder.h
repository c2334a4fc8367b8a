// SPDX-License-Identifier: MIT
#pragma once

// Every input line's result in its place, whether the lookup decided it or it was answered
// above the lookup: a hint (an IP address, no TLD), a result the store already has, or a
// repeat of a recent line. Bounded: a name is a repeat when it came within the last
// recentNames distinct names asked; beyond that, or while too many answered lines wait for
// their place, it is asked again.

#include "candidatesource.h"
#include "registries.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace store {
class Store;
}

// One line's result as a run hands it on.
struct RunResult {
    registries::Result result;
    QDateTime stored; // answered from the store: when that result was checked
    // The name's latest decided verdict before this run, when the run was asked to know it.
    QString earlier;
    // Decided now, and not as it was decided before.
    bool changed() const;
};

class ResultOrder {
  public:
    explicit ResultOrder(int recentNames = 1024, int maxWaiting = 65536);

    // The source's side, for each line in its order. A hint answers the line here: true.
    bool answerHint(const QString& candidate);
    // The line's result came from elsewhere (the store); it waits for its place.
    void answer(registries::Result result, const QDateTime& stored);
    // True when the line is to be asked; false when it repeats a recent one.
    bool admit(const QString& candidate);
    // The line is asked, without looking for a repeat.
    void passOn() { ++asked; }

    // The run's side, for each result of the lookup in its order: the results of every line
    // up to and including it.
    QList<RunResult> take(const registries::Result& asked);
    // The same, each line handed to out as it is made: no list, and the result itself is
    // copied only into its line.
    void take(const registries::Result& asked, const std::function<void(RunResult&&)>& out);
    // After the lookup's last result: the lines still waiting. complete false (the run was
    // cut short) leaves out those whose place is after a result that never came.
    QList<RunResult> rest(bool complete);
    // The lines answered here so far, not asked.
    quint64 answeredHere() const { return answered; }

  private:
    struct Waiting {
        qint64 after;    // the index of the last candidate asked before this line; -1: none
        qint64 repeatOf; // the index of the result it repeats; -1: answered as it is
        RunResult line;
    };
    RunResult resolve(const Waiting& w) const;
    void emitWaiting(qint64 upTo, const std::function<void(RunResult&&)>& out);

    const int recentLimit;
    const int waitingLimit;
    QHash<QString, qint64> recent; // key -> index of the candidate asked
    std::deque<QString> recentOrder;
    std::deque<Waiting> waiting;
    std::vector<std::pair<qint64, registries::Result>> ring; // the last results, by index
    qint64 asked = 0;                                        // candidates passed on so far
    qint64 taken = -1;                                       // the index of the last result taken
    quint64 answered = 0;                                    // lines answered here
};

// Passes on the candidates a ResultOrder lets through: with store, those without a decided
// result checked since a time are asked, the others answered from the store; with screen,
// hints and repeats are answered too.
class AnsweringSource : public registries::StackedSource {
  public:
    AnsweringSource(std::unique_ptr<registries::CandidateSource> inner, ResultOrder& order,
                    bool screen, store::Store* store = nullptr, QDateTime since = {});
    bool next(QString& candidate) override;
    std::optional<quint64> total() const override { return inner->total(); }

  private:
    ResultOrder& order;
    const bool screen;
    store::Store* db;
    const QDateTime since;
};
