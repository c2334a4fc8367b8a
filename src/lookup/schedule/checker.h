// SPDX-License-Identifier: MIT
#pragma once

// The pipeline: normalise, route, schedule, ask, judge, and hand the results on in input
// order. Runs on the event loop of the thread that owns it; a source that has no candidate
// yet (a pipe) wakes it when it has.

#include "candidatesource.h"
#include "clock.h"
#include "registrydata.h"

#include <QObject>

#include <memory>

namespace registries {

class Budget;

class Checker : public QObject {
    Q_OBJECT
  public:
    Checker(RegistryData data, Options options, QObject* parent = nullptr);
    // On a clock of the caller's, which must outlive the Checker: what every wait of the
    // schedule (backoffs, spacing, deadlines) reads and wakes on. A query's own time-out
    // stays on the real time.
    Checker(RegistryData data, Options options, Clock& clock, QObject* parent = nullptr);
    ~Checker() override;

    // Why the options cannot work (an unreadable CA file, a malformed proxy), or empty.
    static QString optionsError(const Options& options);

    // Each server's slots and spacing from a budget other runs hold too (null: this
    // Checker's own, as without). For the runs started after it.
    void setBudget(std::shared_ptr<Budget> budget);

    // Starts checking the candidates; one run per Checker at a time.
    void start(std::unique_ptr<CandidateSource> source);
    // Stops new lookups and aborts the running ones at once. Then, from the event loop,
    // resultReady() for every result decided but not yet handed on and, in its place, for
    // every candidate read but not decided (unknown, interrupted set); finished(true) last.
    void cancel();
    bool isRunning() const;

  signals:
    void resultReady(const registries::Result& result); // in input order
    void progressChanged(const registries::Progress& progress);
    void finished(bool cancelled);

  private:
    class Run;
    void endRun(bool cancelled);
    Run* run = nullptr; // a child; released with deleteLater() so a slot may cancel safely
    RegistryData data;
    Options options;
    std::shared_ptr<Budget> budget;
    Clock& clock;
};

} // namespace registries
