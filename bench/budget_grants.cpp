// SPDX-License-Identifier: MIT
// How fast the shared budget grants: one process of the store's own budget against a
// PostgreSQL server, asking for starts at KEYS servers that allow LIMIT at once each, and
// ending every start the moment it is granted, as lookups that took no time would.
//   budget_grants URL SECONDS KEYS LIMIT
// Prints one line: grants, seconds, turns (statements sent to the store).

#include "sharedbudget.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <atomic>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5) {
        std::fputs("usage: budget_grants URL SECONDS KEYS LIMIT\n", stderr);
        return 2;
    }
    const int seconds = args[2].toInt();
    const int keys = args[3].toInt();
    const int limit = args[4].toInt();
    QString error;
    std::unique_ptr<store::SharedBudget> budget = store::SharedBudget::open(args[1], &error);
    if (!budget) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    std::atomic<bool> stop = false;
    quint64 asker = 0;
    std::vector<QString> names;
    for (int k = 0; k < keys; ++k)
        names.push_back(
            QStringLiteral("bench %1 %2").arg(QCoreApplication::applicationPid()).arg(k));
    store::SharedBudget::Asker ask;
    // On the budget's thread: each lease ends at once, and the asker wants as many again.
    ask.granted = [&](const QList<qint64>& leases) {
        for (qint64 lease : leases)
            budget->end(lease, store::SharedBudget::End::Answered, -1);
        if (stop) return;
        for (const QString& key : names)
            budget->want(asker, key, limit, limit, 0);
    };
    ask.failed = [](const QString& failure) {
        std::fprintf(stderr, "%s\n", qPrintable(failure));
        std::_Exit(1);
    };
    asker = budget->addAsker(ask);
    QElapsedTimer clock;
    clock.start();
    for (const QString& key : names)
        budget->want(asker, key, limit, limit, 0);
    QTimer::singleShot(seconds * 1000, &app, [&] {
        stop = true;
        QCoreApplication::quit();
    });
    app.exec();
    const double ran = double(clock.elapsed()) / 1000;
    const quint64 grants = budget->grants();
    const quint64 turns = budget->turns();
    budget->removeAsker(asker);
    budget.reset();
    std::printf("%llu %.3f %llu\n", static_cast<unsigned long long>(grants), ran,
                static_cast<unsigned long long>(turns));
    return 0;
}
