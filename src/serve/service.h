// SPDX-License-Identifier: MIT
#pragma once

// What every client of the server asks for, however it came (an MCP tool call over stdio or
// HTTP, the JSON API): checks of candidates, a TLD's profile, a name's history, the store's
// changes. Every check of the process starts in Service::startCheck and takes its setup from
// Service::runSetup, so all runs share what one process keeps once: the registry data, the
// options, the store, and there the per-server politeness once a budget shared by the
// process's Checkers is handed to each run.

#include "recordedrun.h"
#include "registries.h"
#include "registrydata.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace registries {
class Budget;
}

namespace store {
class Store;
}

// The largest request body the HTTP transport reads, and the longest line the stdio one
// takes: a check of the candidate cap's names fits many times over.
inline constexpr qsizetype kMaxRequestBytes = 1 << 20;
// Candidates one call may make unless the server is told otherwise.
inline constexpr quint64 kDefaultMaxCandidates = 1000;

// A check as a client words it; the same fields for the tool and the JSON API.
struct CheckRequest {
    QStringList names;
    QString pattern;
    QStringList tlds; // TLDs or named sets
    QStringList prefixes;
    QStringList suffixes;
    std::optional<QSet<registries::Verdict>> only;
    registries::Order order = registries::Order::Input;
    bool array = false; // the JSON API: one JSON array instead of lines
};

// The request's fields read from a JSON object; nothing and *error for a field of the wrong
// type, an unknown verdict or an unknown field (a misspelt key would otherwise be ignored).
std::optional<CheckRequest> checkRequestOf(const QJsonObject& object, QString* error);

// The candidates of a request, made by the command line's own expansion (patterns, TLD
// sets, prefixes, suffixes); count when known beforehand.
struct Expansion {
    std::unique_ptr<registries::CandidateSource> source;
    std::optional<quint64> count;
};
using Expander = std::function<std::optional<Expansion>(const CheckRequest&, QString* error)>;

struct ServiceSetup {
    registries::RegistryData data;
    registries::DataSources sources;
    registries::Options options;
    store::Store* store = nullptr; // outlives the service; none: no history, nothing recorded
    quint64 maxCandidates = kDefaultMaxCandidates;
    Expander expand;
};

class CheckJob;

class Service : public QObject {
    Q_OBJECT
  public:
    explicit Service(ServiceSetup setup, QObject* parent = nullptr);
    ~Service() override;

    // A started check, or nothing with *error saying what is wrong with the request: a bad
    // name, a pattern over the cap, an unknown TLD set. Its lookups begin from the event
    // loop, so that the caller connects to its signals first: a candidate the rules decide
    // is handed on at once. It is cancelled when owner is destroyed, and deletes itself
    // after finished().
    CheckJob* startCheck(const CheckRequest& request, QObject* owner, QString* error);
    int runningChecks() const { return running; }

  signals:
    // The last running check has finished.
    void idle();

  public:
    // How a TLD (or a name's TLD) is asked and decided; nothing and *error for none known.
    std::optional<QJsonObject> registryInfo(const QString& tldOrName, QString* error) const;
    // Every stored result of the names, oldest first, each with "stored".
    std::optional<QJsonArray> history(const QStringList& names, QString* error);
    // The store's changes since sinceDays ago (negative: since the run before the last),
    // and with expiringDays >= 0 the names expiring within that.
    std::optional<QJsonArray> changes(int sinceDays, int expiringDays, QString* error);

    bool hasStore() const { return setup.store != nullptr; }
    quint64 maxCandidates() const { return setup.maxCandidates; }

  private:
    // The one place each run's setup is made. A budget shared by every Checker of the
    // process belongs here (one for the service, handed to each run), so that ten clients
    // never ask a server more than one would; until then each run keeps its own.
    RecordedRun::Setup runSetup(const CheckRequest& request) const;

    ServiceSetup setup;
    // Every server's politeness once for all the runs of the process.
    std::shared_ptr<registries::Budget> budget;
    int running = 0;
};

// One check in flight: results as decided or in input order, then finished. cancel() stops
// its lookups; finished() comes still.
class CheckJob : public QObject {
    Q_OBJECT
  public:
    CheckJob(RecordedRun::Setup runSetup, const CheckRequest& request, QObject* parent);
    ~CheckJob() override;
    void start(registries::RegistryData data, std::unique_ptr<registries::CandidateSource> source);
    void cancel();
    bool isRunning() const { return run && run->isRunning(); }
    std::optional<quint64> total;
    // Counts of every result, shown or not (only).
    quint64 done = 0;
    QMap<registries::Verdict, quint64> verdicts;

  signals:
    void result(const registries::Result& result); // only those the request's only keeps
    // After each result, shown or not: how many are done, and the one just decided.
    void progress(quint64 done, std::optional<quint64> total, const QString& text);
    void finished(bool cancelled);

  private:
    std::optional<QSet<registries::Verdict>> only;
    RecordedRun* run = nullptr;
    bool cancelled = false; // before it started
};

// The JSON object of a tool's summary of a finished check.
QJsonObject checkSummary(const CheckJob& job, bool cancelled);
