// SPDX-License-Identifier: MIT
#include "budget.h"

#include "clock.h"
#include "dnspace.h"

#include <QMetaObject>
#include <QObject>

#include <algorithm>
#include <cmath>

namespace registries {

// Lets several runs draw on one server's slots and spacing through a common Record, guarded by the
// budget's mutex. A run gets a share for a server key, take() asks the record's Politeness for a
// start, and ended() reports the outcome and wakes the shares that were told "never". The DNS
// adapter below puts such a share behind the DNS stage's interface and turns absolute times into
// waits. Learnt referrals are kept under the same mutex.
class LocalBudget::LocalShare : public Budget::Share {
  public:
    LocalShare(LocalBudget& owner, Record& server, QObject* runContext,
               std::function<void()> runWake)
        : budget(owner), record(server), context(runContext), wake(std::move(runWake)) {}

    ~LocalShare() override {
        const std::lock_guard guard(budget.lock);
        // Leaves the list first, so that the wake-up below queues no call on this run's own
        // context.
        std::erase_if(record.waiting, [this](const Waiter& w) { return w.share == this; });
        if (held == 0) return;
        // Starts still held have no outcome to report, so each is abandoned instead: with held at
        // 2, onAbandon() runs twice.
        for (; held > 0; --held)
            record.pace.onAbandon();
        budget.wakeWaiting(record);
    }

    qint64 take(qint64 now, int waiting) override {
        // A run with nothing ready is not listed as waiting, so this "never" brings no wake-up.
        if (waiting <= 0) return Politeness::never;
        const std::lock_guard guard(budget.lock);
        // The question and onStart() share one hold of the lock; otherwise two runs could both be
        // granted the last slot.
        const qint64 when = record.pace.nextStart(now);
        if (when <= now) {
            record.pace.onStart(now);
            ++held;
            return now;
        }
        // A later time is the spacing: the run sets its own alarm. A slot ends first.
        if (when == Politeness::never &&
            std::none_of(record.waiting.begin(), record.waiting.end(),
                         [this](const Waiter& w) { return w.share == this; }))
            record.waiting.push_back(Waiter{context, wake, this});
        return when;
    }

    void ended(AttemptEnd how, qint64 retryAfterMs, qint64 now) override {
        const std::lock_guard guard(budget.lock);
        // An end without a start held by this share is ignored, or it would be counted against
        // another run's start.
        if (held == 0) return;
        --held;
        tellEnd(record.pace, how, retryAfterMs, now);
        budget.wakeWaiting(record);
    }

    QString failure() const override { return {}; }

  private:
    LocalBudget& budget;
    // Stays valid while other servers are added, as std::map does not move its elements.
    Record& record;
    QObject* context;
    std::function<void()> wake;
    int held = 0; // starts taken and not ended
};

namespace {

class BudgetDnsPace final : public DnsPace {
  public:
    explicit BudgetDnsPace(std::unique_ptr<Budget::Share> serverShare)
        : share(std::move(serverShare)) {}

    // The stage's own clock starts with the stage: every run's pace reads one clock instead.
    qint64 start(qint64, int waiting) override {
        const qint64 now = Clock::steady().nowMs();
        // At least one is asked for: with 0 a LocalShare would answer "never" without listing the
        // run for a wake-up.
        const qint64 when = share->take(now, qMax(1, waiting));
        if (when <= now) return 0;
        // At 5000 with a start due at 5250 the wait is 250; "never" is no time to subtract from,
        // so it is translated.
        return when == Politeness::never ? untilWoken : when - now;
    }
    void ended(End how) override {
        const AttemptEnd end = how == End::Dropped  ? AttemptEnd::RateLimited
                               : how == End::Failed ? AttemptEnd::ConnectionFailed
                                                    : AttemptEnd::Answered;
        share->ended(end, -1, Clock::steady().nowMs());
    }
    QString failure() const override { return share->failure(); }

  private:
    std::unique_ptr<Budget::Share> share;
};

} // namespace

std::unique_ptr<DnsPace> budgetDnsPace(Budget& budget, const QString& server, double perSecond,
                                       int limit, QObject* context, std::function<void()> wake) {
    // 3 a second gives 333.3, rounded up to 334 ms. The lower bound keeps a rate of 0 from
    // dividing by zero and gives 1,000,000 ms.
    const auto spacingMs = qint64(std::ceil(1000.0 / qBound(0.001, perSecond, 1000.0)));
    return std::make_unique<BudgetDnsPace>(budget.share(
        ServerKey{QStringLiteral("dns"), server}, limit, spacingMs, context, std::move(wake)));
}

std::unique_ptr<Budget::Share> LocalBudget::share(const ServerKey& key, int limit, qint64 spacingMs,
                                                  QObject* context, std::function<void()> wake) {
    const std::lock_guard guard(lock);
    auto it = records.find(key);
    if (it == records.end())
        it = records.emplace(key, Record(limit, spacingMs)).first;
    else
        it->second.pace.tighten(limit, spacingMs); // the strictest run's rules hold for all
    return std::make_unique<LocalShare>(*this, it->second, context, std::move(wake));
}

void LocalBudget::findReferral(const QString& tld, QObject* context,
                               std::function<void(const std::optional<QString>&)> found) {
    std::optional<QString> whois;
    {
        const std::lock_guard guard(lock);
        // A kept empty name still counts as found; only a TLD without an entry gives nullopt.
        if (const auto it = referrals.constFind(tld); it != referrals.cend()) whois = *it;
    }
    // Queued even though the answer is already known, so found never runs inside this call.
    QMetaObject::invokeMethod(
        context, [found = std::move(found), whois] { found(whois); }, Qt::QueuedConnection);
}

void LocalBudget::keepReferral(const QString& tld, const QString& whois) {
    const std::lock_guard guard(lock);
    referrals.insert(tld, whois);
}

void LocalBudget::wakeWaiting(Record& record) {
    // Every waiting run is woken and asks again: the first to ask gets the slot, the others
    // wait once more. Queued, so that no run is entered inside another's call.
    for (Waiter& waiter : record.waiting)
        QMetaObject::invokeMethod(waiter.context, waiter.wake, Qt::QueuedConnection);
    // A wake-up serves once: a run told "never" again is listed anew by take().
    record.waiting.clear();
}

} // namespace registries
