// SPDX-License-Identifier: MIT
#include "storebudget.h"

#include "sharedbudget.h"

#include <QMetaObject>
#include <QObject>

#include <deque>
#include <mutex>

using registries::AttemptEnd;
using registries::Politeness;
using store::SharedBudget;

namespace {

// Leases on their way from the budget's thread to a run: those the run never took go back
// when the parcel goes, also when the run is gone before it arrives. The budget outlives
// every run (the front end holds it), and the budget's thread never holds a last reference
// to it, which would make it wait for itself.
struct Parcel {
    SharedBudget* budget;
    QList<qint64> leases;
    Parcel(SharedBudget* owner, QList<qint64> granted)
        : budget(owner), leases(std::move(granted)) {}
    Parcel(const Parcel&) = delete;
    Parcel& operator=(const Parcel&) = delete;
    ~Parcel() {
        for (qint64 lease : leases)
            budget->end(lease, SharedBudget::End::Unused, -1);
    }
};

SharedBudget::End endOf(AttemptEnd how) {
    switch (how) {
    case AttemptEnd::Answered:
        return SharedBudget::End::Answered;
    case AttemptEnd::RateLimited:
        return SharedBudget::End::Limited;
    case AttemptEnd::TimedOut:
    case AttemptEnd::ConnectionFailed:
        break;
    }
    return SharedBudget::End::Failed;
}

} // namespace

class StoreBudget::StoreShare : public registries::Budget::Share {
  public:
    struct State {
        std::mutex lock;  // context, from the budget's thread
        QObject* context; // null once the share is gone
        std::function<void()> wake;
        // On the run's thread:
        std::deque<qint64> granted; // not taken yet
        std::deque<qint64> held;    // taken, their lookups running
        int asked = 0;              // wanted of the budget and not granted yet
        QString failure;
    };

    StoreShare(std::shared_ptr<SharedBudget> shared, const QString& serverKey, int serverLimit,
               qint64 serverSpacingMs, QObject* context, std::function<void()> wake)
        : budget(std::move(shared)), key(serverKey), limit(serverLimit), spacingMs(serverSpacingMs),
          state(std::make_shared<State>()) {
        state->context = context;
        state->wake = std::move(wake);
        const std::weak_ptr<State> weak = state;
        SharedBudget* b = budget.get();
        SharedBudget::Asker asker;
        asker.granted = [weak, b](const QList<qint64>& leases) {
            auto parcel = std::make_shared<Parcel>(b, leases);
            const std::shared_ptr<State> s = weak.lock();
            if (!s) return;
            const std::lock_guard guard(s->lock);
            if (!s->context) return;
            QMetaObject::invokeMethod(
                s->context, [weak, parcel] { deliver(weak, *parcel); }, Qt::QueuedConnection);
        };
        asker.failed = [weak](const QString& failure) {
            const std::shared_ptr<State> s = weak.lock();
            if (!s) return;
            const std::lock_guard guard(s->lock);
            if (!s->context) return;
            QMetaObject::invokeMethod(
                s->context,
                [weak, failure] {
                    if (const std::shared_ptr<State> t = weak.lock(); t && t->failure.isEmpty()) {
                        t->failure = failure;
                        t->wake();
                    }
                },
                Qt::QueuedConnection);
        };
        id = budget->addAsker(std::move(asker));
    }

    ~StoreShare() override {
        budget->removeAsker(id);
        {
            const std::lock_guard guard(state->lock);
            state->context = nullptr;
        }
        for (qint64 lease : state->granted)
            budget->end(lease, SharedBudget::End::Unused, -1);
        for (qint64 lease : state->held)
            budget->end(lease, SharedBudget::End::Unused, -1);
        state->granted.clear();
        state->held.clear();
    }

    qint64 take(qint64 now, int waiting) override {
        if (!state->failure.isEmpty()) return Politeness::never;
        if (!state->granted.empty()) {
            state->held.push_back(state->granted.front());
            state->granted.pop_front();
            return now;
        }
        const int wanted = qMin(waiting, limit);
        if (wanted > state->asked) {
            state->asked = wanted;
            budget->want(id, key, wanted, limit, spacingMs);
        }
        return Politeness::never;
    }

    void ended(AttemptEnd how, qint64 retryAfterMs, qint64) override {
        if (state->held.empty()) return;
        const qint64 lease = state->held.front();
        state->held.pop_front();
        budget->end(lease, endOf(how), retryAfterMs);
    }

    QString failure() const override { return state->failure; }

  private:
    // On the run's thread: the grants wake the run, which takes what it can start now; the
    // rest goes back at once, for another run to use.
    static void deliver(const std::weak_ptr<State>& weak, Parcel& parcel) {
        const std::shared_ptr<State> s = weak.lock();
        if (!s || !s->failure.isEmpty()) return; // the parcel gives them back
        s->asked = qMax(0, s->asked - int(parcel.leases.size()));
        for (qint64 lease : parcel.leases)
            s->granted.push_back(lease);
        parcel.leases.clear();
        s->wake();
        for (qint64 lease : s->granted)
            parcel.budget->end(lease, SharedBudget::End::Unused, -1);
        s->granted.clear();
    }

    std::shared_ptr<SharedBudget> budget;
    QString key;
    int limit;
    qint64 spacingMs;
    std::shared_ptr<State> state;
    quint64 id = 0;
};

void StoreBudget::findReferral(const QString& tld, QObject* context,
                               std::function<void(const std::optional<QString>&)> found) {
    // The answer is posted from the budget's thread: it must not reach a context that is
    // going, so the context is let go under the lock that posting takes.
    struct Waiting {
        std::mutex lock;
        QObject* context;
    };
    auto waiting = std::make_shared<Waiting>();
    waiting->context = context;
    QObject::connect(context, &QObject::destroyed, [waiting] {
        const std::lock_guard guard(waiting->lock);
        waiting->context = nullptr;
    });
    budget->findReferral(
        tld, [waiting, found = std::move(found)](const std::optional<QString>& whois) {
            const std::lock_guard guard(waiting->lock);
            if (waiting->context)
                QMetaObject::invokeMethod(
                    waiting->context, [found, whois] { found(whois); }, Qt::QueuedConnection);
        });
}

void StoreBudget::keepReferral(const QString& tld, const QString& whois) {
    budget->keepReferral(tld, whois);
}

StoreBudget::StoreBudget(std::unique_ptr<SharedBudget> shared) : budget(std::move(shared)) {}

StoreBudget::~StoreBudget() = default;

std::shared_ptr<StoreBudget> StoreBudget::open(const QString& location, QString* error) {
    std::unique_ptr<SharedBudget> shared = SharedBudget::open(location, error);
    if (!shared) return nullptr;
    return std::shared_ptr<StoreBudget>(new StoreBudget(std::move(shared)));
}

std::unique_ptr<registries::Budget::Share> StoreBudget::share(const registries::ServerKey& key,
                                                              int limit, qint64 spacingMs,
                                                              QObject* context,
                                                              std::function<void()> wake) {
    return std::make_unique<StoreShare>(budget, key.service + u' ' + key.address, limit, spacingMs,
                                        context, std::move(wake));
}
