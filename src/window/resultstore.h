// SPDX-License-Identifier: MIT
#pragma once

// Where the window's automatic results live besides the table: every run is recorded into
// the store (the default SQLite file), replies included, through a writer thread, so the
// lookups never wait for it, and the page reads the last run back at start; the replies of
// this session also wait in a spool file on disk (the store may fail, or not have committed
// them yet), so the table's model holds only what it shows.

#include "registries.h"
#include "store.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <thread>

namespace store {
class Writer;
}

class ResultStore {
  public:
    // location: as store::Store::open takes it; empty: the default SQLite file.
    explicit ResultStore(QString location = {});
    ~ResultStore();
    ResultStore(const ResultStore&) = delete;
    ResultStore& operator=(const ResultStore&) = delete;

    // A new run row, or more results for the run shown (a retry of some of its rows). The
    // failure as the status line tells it, or empty; after one the run goes on unrecorded.
    QString beginRun();
    QString continueRun();
    // Queued for the writer thread.
    void add(const registries::Result& result);
    // The writer's failure, the first time it is asked after one happened; empty otherwise.
    QString takeFailure();
    // The writer commits the rest and records the run's end on a thread of its own.
    void endRun();

    // The run the table shows; 0 when none.
    qint64 runId() const { return run; }
    // The last window run's results, which become the run shown; empty when the store
    // holds none or cannot be read.
    QList<store::Record> lastRun();
    // The matching line and reply of a candidate in the run shown, from the store.
    std::optional<std::pair<QString, QByteArray>> reply(const QString& candidate);
    // The verdict of a name's latest decided result before the run shown; empty when none.
    QString verdictBefore(const QString& ace);

  private:
    store::Store* reader(); // opened on first use, on the thread of the window
    void startWriter();
    void joinFinisher();

    QString location;
    std::unique_ptr<store::Store> db;
    QString openError;
    std::unique_ptr<store::Writer> writer;
    std::thread finisher; // ends the writer of the run before
    qint64 run = 0;
};

// The replies of this session, on disk: a row of the table keeps only where its reply is.
class ReplySpool {
  public:
    struct Kept {
        qint64 offset = -1; // -1: nothing kept
        qint32 lineSize = 0;
        qint32 replySize = 0;
    };
    Kept keep(const QString& matchedLine, const QByteArray& reply);
    // The matching line and the reply; nothing when none was kept or the spool failed.
    std::optional<std::pair<QString, QByteArray>> read(const Kept& kept);

  private:
    std::unique_ptr<QFile> file;
    bool failed = false;
};
