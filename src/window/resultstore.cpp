// SPDX-License-Identifier: MIT
#include "resultstore.h"

#include "resultrecord.h"
#include "writer.h"

#include <QDateTime>
#include <QDir>
#include <QHostInfo>
#include <QTemporaryFile>

namespace {
const QString windowCommand = QStringLiteral("window");
}

ResultStore::ResultStore(QString storeLocation) : location(std::move(storeLocation)) {}

ResultStore::~ResultStore() {
    if (writer) writer->finish();
    joinFinisher();
}

store::Store* ResultStore::reader() {
    if (!db && openError.isEmpty()) {
        db = store::Store::open(location, &openError);
        if (!db && openError.isEmpty()) openError = QStringLiteral("the store cannot be opened");
    }
    return db.get();
}

void ResultStore::joinFinisher() {
    if (finisher.joinable()) finisher.join();
}

void ResultStore::startWriter() {
    joinFinisher();
    writer = std::make_unique<store::Writer>(db->location(), run);
}

QString ResultStore::beginRun() {
    endRun();
    run = 0;
    store::Store* s = reader();
    if (!s) return openError + QStringLiteral("; the results are not recorded");
    run = s->beginRun(
        {QDateTime::currentDateTimeUtc(), QHostInfo::localHostName(), windowCommand, QString()});
    if (run == 0) return s->errorString() + QStringLiteral("; the results are not recorded");
    startWriter();
    return {};
}

QString ResultStore::continueRun() {
    endRun();
    if (run == 0) return beginRun();
    if (!reader()) return openError + QStringLiteral("; the results are not recorded");
    startWriter();
    return {};
}

void ResultStore::add(const registries::Result& result) {
    if (!writer) return;
    writer->add(recordOf(result, QDateTime::currentDateTimeUtc(), true));
}

QString ResultStore::takeFailure() {
    return writer ? writer->takeFailure() : QString();
}

void ResultStore::endRun() {
    if (!writer) return;
    joinFinisher();
    finisher = std::thread([w = std::move(writer)] { w->finish(); });
}

QList<store::Record> ResultStore::lastRun() {
    // A window that never ran the automatic lookup leaves no store behind.
    const QString file = location.isEmpty() ? store::Store::defaultLocation() : location;
    if (!file.contains(QStringLiteral("://")) && !QFile::exists(file)) return {};
    store::Store* s = reader();
    if (!s) return {};
    const std::optional<qint64> last = s->lastRun(windowCommand);
    if (!last || *last == 0) return {};
    run = *last;
    return s->runResults(run).value_or(QList<store::Record>());
}

std::optional<std::pair<QString, QByteArray>> ResultStore::reply(const QString& candidate) {
    store::Store* s = run ? reader() : nullptr;
    return s ? s->reply(run, candidate) : std::nullopt;
}

QString ResultStore::verdictBefore(const QString& ace) {
    store::Store* s = run && !ace.isEmpty() ? reader() : nullptr;
    return s ? s->verdictBefore(ace, run).value_or(QString()) : QString();
}

ReplySpool::Kept ReplySpool::keep(const QString& matchedLine, const QByteArray& reply) {
    if (failed || (matchedLine.isEmpty() && reply.isEmpty())) return {};
    if (!file) {
        // Removed as soon as it is open: nothing is left behind, whatever ends the program.
        auto temporary = std::make_unique<QTemporaryFile>(
            QDir::tempPath() + QStringLiteral("/namewick-replies-XXXXXX"));
        if (!temporary->open()) {
            failed = true;
            return {};
        }
        temporary->setAutoRemove(false);
        QFile::remove(temporary->fileName());
        file = std::move(temporary);
    }
    const QByteArray line = matchedLine.toUtf8();
    Kept kept{file->size(), qint32(line.size()), qint32(reply.size())};
    if (!file->seek(kept.offset) || file->write(line) != line.size() ||
        file->write(reply) != reply.size()) {
        failed = true;
        return {};
    }
    return kept;
}

std::optional<std::pair<QString, QByteArray>> ReplySpool::read(const Kept& kept) {
    if (kept.offset < 0 || !file || failed || !file->seek(kept.offset)) return std::nullopt;
    const QByteArray line = file->read(kept.lineSize);
    QByteArray reply = file->read(kept.replySize);
    if (line.size() != kept.lineSize || reply.size() != kept.replySize) return std::nullopt;
    return std::pair{QString::fromUtf8(line), std::move(reply)};
}
