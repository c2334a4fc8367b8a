// SPDX-License-Identifier: MIT
#pragma once

// One run of the automatic lookup as every front end runs it: the candidates in, lines
// answered above the lookup (hints, repeats, the store's recent results) kept in their
// place among the lookup's own, every result of the lookup recorded into the store on a
// writer thread, and each result handed on with the name's verdict before the run when the
// front end asks for it. The front ends only show what comes out.

#include "checker.h"
#include "resultorder.h"

#include <QDateTime>
#include <QHash>
#include <QObject>

#include <memory>
#include <optional>
#include <thread>

class InterruptWatcher;

namespace registries {
class Budget;
}

namespace store {
class Store;
class Writer;
} // namespace store

class RecordedRun : public QObject {
    Q_OBJECT
  public:
    struct Setup {
        registries::Options options;
        // Opened by the front end and outliving the run; none: nothing is recorded or read.
        store::Store* store = nullptr;
        bool record = false;      // the lookup's results go into the store
        bool withReplies = false; // and the reply with each
        QString command;          // the run row's command line, or "window"
        QString shard;            // "K/N", or empty
        qint64 continueRun = 0;   // a run to add results to instead of a new row
        // Valid: a candidate with a decided result checked since then is answered from the
        // store, not asked.
        QDateTime skipCheckedSince;
        bool screen = false;          // hints and recent repeats answered without asking
        bool stopOnInterrupt = false; // Ctrl+C and SIGTERM cancel the run
        // Each server's slots and spacing from a budget other runs share (null: the run's
        // own); it must outlive the run.
        std::shared_ptr<registries::Budget> budget;
    };

    explicit RecordedRun(Setup setup, QObject* parent = nullptr);
    ~RecordedRun() override;

    // The run row, before anything is asked; false, with the store's error, when the store
    // cannot take it. Without record there is nothing to do.
    bool begin(QString* error);
    qint64 runId() const { return run; }

    // earlierOf: the candidates whose verdict before this run their results carry, read
    // from the store in one go (empty: none).
    void start(registries::RegistryData data, std::unique_ptr<registries::CandidateSource> source,
               const QStringList& earlierOf = {});
    // Stops new lookups and aborts the running ones; the results decided so far are still
    // handed on (and recorded), each candidate cut short in its place as interrupted (not
    // recorded), then lookupsDone(true).
    void cancel();
    // From start() until finished() has been sent.
    bool isRunning() const { return running; }
    // The first of SIGINT and SIGTERM taken (with stopOnInterrupt), or 0.
    int signalTaken() const;
    // After finished(): whether every result of the lookup reached the store.
    bool recordedWhole() const { return whole; }

  signals:
    void resultReady(const RunResult& result); // in input order (or as decided)
    // done counts the lines answered above the lookup too.
    void progressChanged(const registries::Progress& progress);
    // The store failed: told once; the run goes on without it.
    void storeFailed(const QString& failure);
    // Every result has been handed on; the store may still be writing.
    void lookupsDone(bool cancelled);
    // The store has all it will get.
    void finished(bool cancelled);

  private:
    void take(const registries::Result& result);
    void handOn(RunResult line);
    void endLookups(bool cancelled);
    void endRecording(bool cancelled, bool allWritten, const QString& failure);
    void tellStore(const QString& failure);

    Setup setup;
    qint64 run = 0;
    std::unique_ptr<store::Writer> writer;
    std::thread finisher; // commits the writer's rest off the event loop
    registries::Checker* checker = nullptr;
    std::optional<ResultOrder> order; // when lines are answered above the lookup
    std::unique_ptr<InterruptWatcher> interrupt;
    QHash<QString, QString> earlier; // ace -> decided verdict before this run
    bool running = false;
    bool whole = true;
    bool storeTold = false;
};

Q_DECLARE_METATYPE(RunResult)
