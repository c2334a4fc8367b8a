// SPDX-License-Identifier: MIT
#pragma once

// Registry servers' slots and spacing kept in a PostgreSQL store, for every process that
// uses the store so: one budget per server for all of them. A start is a lease, a row that
// names its process and expires leaseMs after the process last renewed it, so a process
// killed outright gives its slots back within that time. Grants are asked for, granted and
// given back from a thread of the budget's own with a connection of its own: one statement
// per turn ends the leases that ended and grants what each server has free, for every server
// that waits; a slot another process gives back wakes the waiting ones (LISTEN/NOTIFY), and
// a poll finds the slots of a process that died. Nothing here blocks the caller.
//
// A process that has waited longer for a server gets the next slot there before one that
// just gave a slot back, so shards share a busy server evenly.
//
// Its tables (budget_servers, budget_leases, budget_waiters, budget_referrals) and its
// function
// (namewick_budget_step) are made on first use, beside the store's numbered schema: the budget is
// what the processes running now hold, not a record to keep.

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace store {

class SharedBudget {
  public:
    static constexpr int leaseMs = 5000;     // a lease not renewed within this is free again
    static constexpr int heartbeatMs = 1000; // how often a process renews its leases
    static constexpr int pollMs = 250;       // waiting servers are asked again at least this often

    enum class End { Answered, Limited, Failed, Unused };

    // Connects (its own connection, on its own thread) and makes the tables when missing.
    // location: a postgresql:// URL as Store::open takes it; nothing on failure, with *error
    // a message that names the store.
    static std::unique_ptr<SharedBudget> open(const QString& location, QString* error);
    ~SharedBudget(); // gives back every lease this process holds
    SharedBudget(const SharedBudget&) = delete;
    SharedBudget& operator=(const SharedBudget&) = delete;

    // The store as messages name it (no password).
    QString name() const;

    // One asker: its grants (lease ids) and the failure after which no grant comes, called
    // on the budget's thread (the failure, to an asker added after it, inside addAsker).
    struct Asker {
        std::function<void(const QList<qint64>& leases)> granted;
        std::function<void(const QString& failure)> failed;
    };
    quint64 addAsker(Asker asker);
    void removeAsker(quint64 asker); // its wants end; grants on their way are given back
    // What the asker would start now at the server key, at most: count replaces its last
    // want; each lease granted counts one off. limit and spacingMs: its rules for the server
    // (the strictest of every process's hold).
    void want(quint64 asker, const QString& key, int count, int limit, qint64 spacingMs);
    // A lease ends: its lookup's attempt ended so (Unused: it never started).
    void end(qint64 lease, End how, qint64 retryAfterMs);

    // IANA's referrals that any process learnt in the last referralDays: found is called on
    // the budget's thread with the TLD's WHOIS server, or nothing.
    static constexpr int referralDays = 30;
    void findReferral(const QString& tld, std::function<void(const std::optional<QString>&)> found);
    void keepReferral(const QString& tld, const QString& whois);

    // Why no grant comes any more, or empty; from any thread.
    QString failure() const;

    // Turns of the worker that asked the store so far, and leases granted (for the bench).
    quint64 turns() const;
    quint64 grants() const;

    struct Private;

  private:
    explicit SharedBudget(std::unique_ptr<Private> d);
    std::unique_ptr<Private> d;
};

} // namespace store
