// SPDX-License-Identifier: MIT
#pragma once

// GO and the quick checks with the automatic lookup: the same candidates as the window's
// own run, asked concurrently on the event loop, and every result filed, reported and
// handed to the post-lookup command as a run of the window does. Unknown candidates go to
// no list; each is told on the status line with its reason and gets a report entry
// ("****:STAT: UNKNOWN"), the report's summary closes with them, the command gets the
// code 4 for them, and the status summary counts them, as the run's failed lookups (so
// --batch ends with status 3). The run knows no page: it tells what happens through its
// signals. Every run is recorded into the store (ResultStore); a store that fails is told
// once on the status line, and the run goes on.

#include "lookup.h"
#include "recordedrun.h"
#include "registries.h"
#include "resultstore.h"

#include <QObject>

#include <string>
#include <vector>

class AutomaticRun : public QObject {
    Q_OBJECT
  public:
    static constexpr int kUnknownCode = kUnknownClassCode;

    AutomaticRun(TCheckHost& host, TCheckState& state);
    ~AutomaticRun() override;

    // The run of GO: every candidate of every name, results filed, summary at the end.
    void startBatch(const registries::Options& options);
    // A quick check of one entry: shown and reported, nothing filed, no command.
    void startQuick(const std::string& name, bool expand, const registries::Options& options);
    // The unknown candidates of the run shown, asked again: filed and reported as the run
    // they belong to files them, recorded into that run; the lists are not cleared.
    void startRetry(std::vector<std::string> candidates, const registries::Options& options);
    // Stops at once; the results decided by then are still filed, the candidates it cut
    // short are shown as interrupted and filed nowhere, and the summary says the run was
    // cancelled and how many it left unchecked.
    void cancel();
    // Until finished() has been sent.
    bool isRunning() const;

  signals:
    // The lookups begin: total candidates, in input order.
    void started(quint64 total);
    // A retry begins: its results come with their index in the candidates it was given.
    void retryStarted(quint64 total);
    // A result as it is filed, with the name's verdict before the run, and the progress.
    void resultTaken(const RunResult& result);
    void progressed(const registries::Progress& progress);
    void finished();

  public:
    ResultStore& resultStore() { return results; }

  private:
    // Every candidate of the names with the prefix and suffix texts as they are now.
    std::vector<std::string> expand(const std::vector<std::string>& names) const;
    void start(std::vector<std::string> candidates, bool record,
               const registries::Options& options);
    void take(const RunResult& line);
    void showProgress(const registries::Progress& progress);
    void end();
    void tellStore(const QString& failure);
    void summarise();

    TCheckHost& host;
    TCheckState& state;
    RecordedRun* run = nullptr;          // a child; the one before is released with deleteLater()
    std::vector<std::string> candidates; // as bytes, by input position
    bool record = false;
    // From the start until the run's lookupsDone() has arrived, which comes queued: a run
    // of no candidates has ended in the checker before it is told.
    bool running = false;
    // The status line tells an unknown candidate; progress waits for the next decided one.
    bool unknownShown = false;
    bool retry = false;
    bool retried = false;    // the run asks the unknown candidates of the run shown again
    std::size_t settled = 0; // candidates filed, decided or unknown: not cut short by Cancel
    ResultStore results;
    QString storeNote; // on the progress line after the store failed
};
