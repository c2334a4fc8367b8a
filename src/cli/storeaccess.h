// SPDX-License-Identifier: MIT
#pragma once

// What the subcommands share about the store: its option, durations such as "24h", the
// store opened with its error on stderr, and results to rows and back.

#include "candidatesource.h"
#include "registries.h"
#include "resultrecord.h"
#include "store.h"

#include <QCommandLineOption>
#include <QDateTime>

#include <deque>
#include <memory>
#include <optional>

// --store URL: where the store is (default: the SQLite file).
QCommandLineOption storeOption();

// "--store" given without a value becomes "--store=" (the default store); a value that
// follows it is taken when it can only be a store (it has a '/' in it, which no domain
// has), so "--store example.com" checks example.com in the default store.
QStringList withStoreValue(QStringList arguments);

// The program's command line as a run row keeps it: a store URL's password left out.
QString commandLineForStore();

// "90s", "30m", "24h", "7d", "2w" as seconds; nothing for anything else.
std::optional<qint64> durationSeconds(const QString& text);

// The store, or nothing with the error on stderr.
std::unique_ptr<store::Store> openStore(const QString& location);

// The stored results a SkipStoredSource put in place of lookups, in input order. It
// outlives the source, which the lookup deletes when its run ends.
class StoredResults {
  public:
    struct Stored {
        QString candidate;
        store::Record record;
    };
    // The stored results that came before the next candidate handed on, in order.
    std::vector<Stored> takeBeforeNext();
    // Those after the last candidate handed on; call at the end.
    std::vector<Stored> takeRest();

  private:
    friend class SkipStoredSource;
    std::vector<Stored> pending;
    std::deque<std::vector<Stored>> before;
};

// Candidates that have a decided result in the store checked since a time are not handed
// on; their stored results wait in results for the result they came before.
class SkipStoredSource : public registries::StackedSource {
  public:
    SkipStoredSource(std::unique_ptr<registries::CandidateSource> inner, store::Store& store,
                     const QDateTime& since, StoredResults& results);
    bool next(QString& candidate) override;

  private:
    store::Store& db;
    QDateTime since;
    StoredResults& stored;
};
