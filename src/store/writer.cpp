// SPDX-License-Identifier: MIT
#include "writer.h"

#include <chrono>

namespace store {

Writer::Writer(const QString& storeLocation, qint64 run)
    : location(storeLocation), runId(run), thread([this] { loop(); }) {}

Writer::~Writer() {
    finish();
}

void Writer::add(Record record) {
    record.runId = runId;
    std::lock_guard lock(mutex);
    if (failed || stopping) return;
    if (queue.size() >= std::size_t(maxQueued)) {
        fail(QStringLiteral("%1: the store cannot keep up; the rest of the run is not recorded")
                 .arg(Store::displayName(location)));
        return;
    }
    queue.push_back(std::move(record));
    if (queue.size() >= std::size_t(batchRows)) wake.notify_one();
}

void Writer::fail(const QString& message) {
    if (failed) return;
    failed = true;
    failure = message;
    queue.clear();
}

QString Writer::takeFailure() {
    std::lock_guard lock(mutex);
    if (!failed || failureTold) return {};
    failureTold = true;
    return failure;
}

bool Writer::finish() {
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    wake.notify_one();
    if (thread.joinable()) thread.join();
    std::lock_guard lock(mutex);
    return !failed;
}

void Writer::loop() {
    // Connections belong to the thread that opens them: this one has its own.
    QString error;
    std::unique_ptr<Store> db = Store::open(location, &error);
    std::unique_lock lock(mutex);
    if (!db) fail(error);
    for (;;) {
        wake.wait_for(lock, std::chrono::milliseconds(commitIntervalMs),
                      [this] { return stopping || queue.size() >= std::size_t(batchRows); });
        const bool last = stopping;
        QList<Record> batch;
        batch.reserve(qsizetype(queue.size()));
        for (Record& r : queue)
            batch << std::move(r);
        queue.clear();
        const bool write = !failed && !batch.isEmpty();
        lock.unlock();
        const bool ok = !write || db->write(batch);
        lock.lock();
        if (!ok) fail(db->errorString());
        if (last && queue.empty()) break;
    }
    if (!failed && db) {
        lock.unlock();
        const bool ended = db->endRun(runId, QDateTime::currentDateTimeUtc());
        lock.lock();
        if (!ended) fail(db->errorString());
    }
}

} // namespace store
