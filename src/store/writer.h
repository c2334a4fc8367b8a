// SPDX-License-Identifier: MIT
#pragma once

// Writes results into a store from a thread of its own, so that a slow store never holds
// the lookups up: add() only queues; the thread commits what is queued at most once a
// second, or at once when a batch is full. After a failure the rest is dropped, and the
// failure is told once.

#include "store.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace store {

class Writer {
  public:
    static constexpr qsizetype batchRows = 300;
    static constexpr int commitIntervalMs = 1000;
    // Rows queued beyond this mean the store cannot keep up: the run goes on without it.
    static constexpr qsizetype maxQueued = 200000;

    // location: as Store::open takes it; runId: the run the rows belong to.
    Writer(const QString& location, qint64 runId);
    ~Writer(); // finish()
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    void add(Record record);
    // The failure, the first time it is asked after one happened; empty otherwise.
    QString takeFailure();
    // Commits what is queued, records the run's end and stops the thread. False when any
    // row was not written.
    bool finish();

  private:
    void loop();
    void fail(const QString& message); // with the lock held

    const QString location;
    const qint64 runId;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Record> queue;
    bool stopping = false;
    bool failed = false;
    bool failureTold = false;
    QString failure;
    std::thread thread;
};

} // namespace store
