// SPDX-License-Identifier: MIT
#include "recordedrun.h"

#include "interruptwatcher.h"
#include "normalise.h"
#include "resultrecord.h"
#include "store.h"
#include "writer.h"

#include <QSysInfo>

#include <limits>

RecordedRun::RecordedRun(Setup runSetup, QObject* parent)
    : QObject(parent), setup(std::move(runSetup)) {
    registries::registerMetaTypes();
}

RecordedRun::~RecordedRun() {
    // The checker is a child object, destroyed only in QObject's destructor after the members here
    // are gone, so none of its signals may still lead back to this object.
    if (checker) checker->disconnect(this);
    // Destroying a joinable std::thread terminates the program, and the thread still uses this
    // object to post its last call.
    if (finisher.joinable()) finisher.join();
}

bool RecordedRun::begin(QString* error) {
    // run stays 0 here, and start() then creates no writer.
    if (!setup.store || !setup.record) return true;
    if (setup.continueRun) {
        run = setup.continueRun;
        return true;
    }
    run = setup.store->beginRun(
        {QDateTime::currentDateTimeUtc(), QSysInfo::machineHostName(), setup.command, setup.shard});
    if (run) return true;
    if (error) *error = setup.store->errorString();
    return false;
}

int RecordedRun::signalTaken() const {
    return interrupt ? interrupt->signalTaken() : 0;
}

void RecordedRun::start(registries::RegistryData data,
                        std::unique_ptr<registries::CandidateSource> source,
                        const QStringList& earlierOf) {
    running = true;
    // Verdicts are keyed by ace, as handOn() looks them up; a candidate that normalises to an
    // empty one is left out. Without a run row the limit is the largest qint64, so no stored run
    // is too late to count.
    if (setup.store && !earlierOf.isEmpty()) {
        QStringList aces;
        aces.reserve(earlierOf.size());
        for (const QString& candidate : earlierOf)
            if (QString ace = registries::normalise(candidate).ace; !ace.isEmpty())
                aces << std::move(ace);
        // Without them a result only shows no change: the run itself goes on.
        earlier = setup.store->verdictsBefore(aces, run ? run : std::numeric_limits<qint64>::max())
                      .value_or(QHash<QString, QString>());
    }
    if (run) writer = std::make_unique<store::Writer>(setup.store->location(), run);
    if (setup.screen || setup.skipCheckedSince.isValid()) {
        // Must be filled before the next statement dereferences it; take() and endLookups() also
        // test it to choose the ordered path.
        order.emplace();
        source = std::make_unique<AnsweringSource>(
            std::move(source), *order, setup.screen,
            setup.skipCheckedSince.isValid() ? setup.store : nullptr, setup.skipCheckedSince);
    }
    if (setup.stopOnInterrupt) {
        interrupt = std::make_unique<InterruptWatcher>();
        connect(interrupt.get(), &InterruptWatcher::interrupted, this, &RecordedRun::cancel);
    }
    checker = new registries::Checker(std::move(data), setup.options, this);
    checker->setBudget(setup.budget);
    connect(checker, &registries::Checker::resultReady, this, &RecordedRun::take);
    connect(checker, &registries::Checker::progressChanged, this,
            [this](const registries::Progress& p) {
                // With 5 done in the checker and 3 answered above it, listeners get 8.
                registries::Progress all = p;
                if (order) all.done += order->answeredHere();
                emit progressChanged(all);
            });
    connect(checker, &registries::Checker::finished, this, &RecordedRun::endLookups);
    checker->start(std::move(source));
}

void RecordedRun::cancel() {
    // Before start() there is no checker, and the call does nothing.
    if (checker) checker->cancel();
}

void RecordedRun::tellStore(const QString& failure) {
    // Both take() and endRecording() report here; only the first non-empty failure is emitted.
    if (failure.isEmpty() || storeTold) return;
    storeTold = true;
    emit storeFailed(failure);
}

void RecordedRun::take(const registries::Result& result) {
    // A candidate the cancel cut short got no answer to record: the store keeps its last one.
    if (writer && !result.interrupted) {
        writer->add(recordOf(result, QDateTime::currentDateTimeUtc(), setup.withReplies));
        tellStore(writer->takeFailure());
    }
    if (!order) return handOn({result, {}, {}});
    order->take(result, [this](RunResult&& line) { handOn(std::move(line)); });
}

void RecordedRun::handOn(RunResult line) {
    // A name with no earlier verdict gets an empty string.
    if (!earlier.isEmpty()) line.earlier = earlier.value(line.result.ace);
    emit resultReady(line);
}

void RecordedRun::endLookups(bool cancelled) {
    if (order)
        for (RunResult& line : order->rest(!cancelled))
            handOn(std::move(line));
    emit lookupsDone(cancelled);
    // Without a writer finished() follows within this same call; with one it arrives later through
    // the event loop.
    if (!writer) return endRecording(cancelled, true, {});
    // The writer commits its rest and the run's end on a thread: the event loop goes on.
    finisher = std::thread([this, cancelled, w = std::move(writer)] {
        const bool allWritten = w->finish();
        const QString failure = w->takeFailure();
        // Queued, so that endRecording() runs on this object's thread: called directly, it would
        // make the finisher join itself and touch members off their thread.
        QMetaObject::invokeMethod(
            this, [=, this] { endRecording(cancelled, allWritten, failure); },
            Qt::QueuedConnection);
    });
}

void RecordedRun::endRecording(bool cancelled, bool allWritten, const QString& failure) {
    // Posting this call was the thread's last step, so the wait is short; without a writer there
    // is nothing to join.
    if (finisher.joinable()) finisher.join();
    tellStore(failure);
    whole = allWritten;
    // Cleared before the signal: a slot on finished() already sees isRunning() false and the final
    // recordedWhole().
    running = false;
    emit finished(cancelled);
}
