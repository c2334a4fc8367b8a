// SPDX-License-Identifier: MIT
#pragma once

// Where the window's automatic results live besides the table: every run is recorded into
// the store (the default SQLite file), replies included (RecordedRun writes them), and the
// page reads the last run back at start; the replies of this session also wait in a spool
// file on disk (the store may fail, or not have committed them yet), so the table's model
// holds only what it shows.

#include "registries.h"
#include "store.h"

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

class ResultStore {
  public:
    // location: as store::Store::open takes it; empty: the default SQLite file.
    explicit ResultStore(QString location = {});
    ~ResultStore();
    ResultStore(const ResultStore&) = delete;
    ResultStore& operator=(const ResultStore&) = delete;

    // The command the window's runs are recorded under.
    static QString command();

    // The store, opened on first use on the thread of the window; none, with openError(),
    // when it cannot be opened.
    store::Store* reader();
    QString openError() const { return error; }

    // The run the table shows; 0 when none.
    qint64 runId() const { return run; }
    void setRunId(qint64 id) { run = id; }
    // The last window run's results, which become the run shown; empty when the store
    // holds none or cannot be read.
    QList<store::Record> lastRun();
    // The matching line and reply of a candidate in the run shown, from the store.
    std::optional<std::pair<QString, QByteArray>> reply(const QString& candidate);
    // Each name's decided verdict before the run shown, read in one go.
    QHash<QString, QString> verdictsBefore(const QStringList& aces);

  private:
    QString location;
    std::unique_ptr<store::Store> db;
    QString error;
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
