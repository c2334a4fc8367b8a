// SPDX-License-Identifier: MIT
#pragma once

// A registry server's slots and spacing held for more than one run: the runs of one process
// (LocalBudget) or of many machines (the store's shared budget, src/frontend/storebudget.h).
// A run without one keeps each server's Politeness to itself, as it always has; with one, a
// lookup starts only once the budget has granted it too, and every attempt's end is told to
// the budget, so a slow-down one run meets slows every run down, and the recovery is shared.
// Grants may come later, from another thread's work: the run is woken, never made to wait.

#include "politeness.h"
#include "retrypolicy.h"

#include <QString>

#include <QHash>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QObject;

namespace registries {

class Budget {
  public:
    // One run's part of one server's budget. Used on the run's thread only.
    class Share {
      public:
        // Gives back every start it holds, granted or running.
        virtual ~Share() = default;
        // One start at now, for a run that has waiting lookups of this server ready to go
        // (how many, so a budget that grants ahead may ask for as many). At or before now:
        // granted and held until ended(); later: ask again then; Politeness::never: the
        // wake-up comes when a start may be granted, or when failure() is set.
        virtual qint64 take(qint64 now, int waiting) = 0;
        // A start taken ended so: the budget hears of it as the server's Politeness does.
        virtual void ended(AttemptEnd how, qint64 retryAfterMs, qint64 now) = 0;
        // Why no start can be granted any more (the store that keeps the budget went
        // away), or empty. Once set it stays.
        virtual QString failure() const = 0;
    };

    virtual ~Budget() = default;
    // The share of a run whose rules for the server are limit lookups at once and spacingMs
    // apart. wake is called from the event loop of context's thread, never inside a call
    // to the share, and not after context is gone.
    virtual std::unique_ptr<Share> share(const ServerKey& key, int limit, qint64 spacingMs,
                                         QObject* context, std::function<void()> wake) = 0;

    // IANA's referrals, learnt once for all the runs that hold the budget: found is called
    // from the event loop of context's thread (not after context is gone) with the TLD's
    // WHOIS server another run learnt, or nothing when none did.
    virtual void findReferral(const QString& tld, QObject* context,
                              std::function<void(const std::optional<QString>& whois)> found) = 0;
    virtual void keepReferral(const QString& tld, const QString& whois) = 0;
};

class DnsPace;

// A DNS server's pace (server "address:port") kept by the budget, keyed {"dns", server}, for
// the DNS stage of a run that holds one: its queries at once are limit, spaced 1000/perSecond
// ms apart rounded up to whole milliseconds (the budget counts whole ones: a shared server
// is never asked faster than perSecond, and at most 1,000 times a second); a dropped answer
// is told as a slow-down, a reply as an answer, a refusal as a failure, so that every run's
// stage keeps to one rate and one slow-down. It reads the process's steady clock, as every
// run's stage does through it.
std::unique_ptr<DnsPace> budgetDnsPace(Budget& budget, const QString& server, double perSecond,
                                       int limit, QObject* context, std::function<void()> wake);

// Every server's Politeness once for all the runs of one process that hold it, on any of
// their threads: a run of a server's client and another's see one limit, one spacing and
// one slow-down. The runs read the same steady clock.
class LocalBudget : public Budget {
  public:
    std::unique_ptr<Share> share(const ServerKey& key, int limit, qint64 spacingMs,
                                 QObject* context, std::function<void()> wake) override;
    void findReferral(const QString& tld, QObject* context,
                      std::function<void(const std::optional<QString>& whois)> found) override;
    void keepReferral(const QString& tld, const QString& whois) override;

  private:
    class LocalShare;
    struct Waiter {
        QObject* context; // a share leaves the list before its run's context goes
        std::function<void()> wake;
        const LocalShare* share;
    };
    struct Record {
        explicit Record(int limit, qint64 spacingMs) : pace(limit, spacingMs) {}
        Politeness pace;
        std::vector<Waiter> waiting; // shares told "never", woken when a start ends
    };
    void wakeWaiting(Record& record); // under the lock
    std::mutex lock;
    std::map<ServerKey, Record> records;
    QHash<QString, QString> referrals; // TLD -> WHOIS server
};

} // namespace registries
