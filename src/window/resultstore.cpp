// SPDX-License-Identifier: MIT
#include "resultstore.h"

#include <QDateTime>
#include <QDir>
#include <QTemporaryFile>

ResultStore::ResultStore(QString storeLocation) : location(std::move(storeLocation)) {}

ResultStore::~ResultStore() = default;

QString ResultStore::command() {
    return QStringLiteral("window");
}

store::Store* ResultStore::reader() {
    if (!db && error.isEmpty()) {
        db = store::Store::open(location, &error);
        if (!db && error.isEmpty()) error = QStringLiteral("the store cannot be opened");
    }
    return db.get();
}

QList<store::Record> ResultStore::lastRun() {
    // A window that never ran the automatic lookup leaves no store behind.
    const QString file = location.isEmpty() ? store::Store::defaultLocation() : location;
    if (!file.contains(QStringLiteral("://")) && !QFile::exists(file)) return {};
    store::Store* s = reader();
    if (!s) return {};
    const std::optional<qint64> last = s->lastRun(command());
    if (!last || *last == 0) return {};
    run = *last;
    return s->runResults(run).value_or(QList<store::Record>());
}

std::optional<std::pair<QString, QByteArray>> ResultStore::reply(const QString& candidate) {
    store::Store* s = run ? reader() : nullptr;
    return s ? s->reply(run, candidate) : std::nullopt;
}

QHash<QString, QString> ResultStore::verdictsBefore(const QStringList& aces) {
    store::Store* s = run && !aces.isEmpty() ? reader() : nullptr;
    return s ? s->verdictsBefore(aces, run).value_or(QHash<QString, QString>())
             : QHash<QString, QString>();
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
    // Sizes count UTF-8 bytes, not characters: a 20-byte line and a 300-byte reply added to a
    // 1000-byte file give {1000, 20, 300}.
    Kept kept{file->size(), qint32(line.size()), qint32(reply.size())};
    // A read may have moved the position, hence the seek. One failed write ends the spool: later
    // calls to keep and read give nothing.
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
