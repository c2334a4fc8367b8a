// SPDX-License-Identifier: MIT
#pragma once

// The lookup's Budget kept in a PostgreSQL store (store::SharedBudget): what --share-budget
// gives a run. The lookup knows nothing of the store and the store nothing of the lookup;
// this is where the two meet. A share asks the store's thread for as many starts as its run
// could make, holds the leases granted until their lookups end, and gives back a grant its
// run no longer wants.

#include "budget.h"

#include <memory>

namespace store {
class SharedBudget;
}

// It must outlive every Checker given it: the front end holds it for the whole run.
class StoreBudget : public registries::Budget {
  public:
    // location: postgresql://...; nothing on failure, with *error the store's message.
    static std::shared_ptr<StoreBudget> open(const QString& location, QString* error);
    ~StoreBudget() override;

    std::unique_ptr<Share> share(const registries::ServerKey& key, int limit, qint64 spacingMs,
                                 QObject* context, std::function<void()> wake) override;
    void findReferral(const QString& tld, QObject* context,
                      std::function<void(const std::optional<QString>& whois)> found) override;
    void keepReferral(const QString& tld, const QString& whois) override;

    store::SharedBudget& shared() { return *budget; }

  private:
    explicit StoreBudget(std::unique_ptr<store::SharedBudget> budget);
    class StoreShare;
    std::shared_ptr<store::SharedBudget> budget;
};
