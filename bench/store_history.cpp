// SPDX-License-Identifier: MIT
// The store at size: fills a new SQLite store with ROWS results (four per name, as a name
// checked now and then gathers them), then times history() of names spread over it.
//   store_history FILE ROWS
// Prints one line: rows, seconds to fill, median and longest history() in milliseconds,
// and the file's bytes (with its write-ahead log) per 1,000,000 rows.

#include "store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int resultsPerName = 4;
constexpr int batchRows = 10000;
constexpr int probes = 200;

QString nameOf(qint64 i) {
    return QStringLiteral("name%1.com").arg(i);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    bool ok = false;
    const qint64 rows = args.size() == 3 ? args[2].toLongLong(&ok) : 0;
    if (!ok || rows < resultsPerName) {
        std::fputs("usage: store_history FILE ROWS\n", stderr);
        return 2;
    }
    const QString file = args[1];
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(file + suffix);
    QString error;
    std::unique_ptr<store::Store> db = store::Store::open(file, &error);
    if (!db) {
        std::fprintf(stderr, "store_history: %s\n", qPrintable(error));
        return 1;
    }
    const qint64 names = rows / resultsPerName;
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-30);
    QElapsedTimer fill;
    fill.start();
    QList<store::Record> batch;
    for (qint64 i = 0; i < rows; ++i) {
        // Round by round, as runs over one list would write them.
        const qint64 name = i % names;
        store::Record r;
        r.runId = 1 + i / names;
        r.checked = start.addSecs(i);
        r.candidate = r.ace = nameOf(name);
        r.verdict = name % 3 ? QStringLiteral("reserved") : QStringLiteral("available");
        r.via = QStringLiteral("whois");
        r.server = QStringLiteral("whois.example");
        r.reason = QStringLiteral("registered");
        r.expires = QStringLiteral("2030-01-01T00:00:00Z");
        r.registrar = QStringLiteral("Example Registrar");
        r.events = {{QStringLiteral("expiration"), r.expires}};
        batch << r;
        if (batch.size() == batchRows || i + 1 == rows) {
            if (!db->write(batch)) {
                std::fprintf(stderr, "store_history: %s\n", qPrintable(db->errorString()));
                return 1;
            }
            batch.clear();
        }
    }
    const double fillSeconds = fill.elapsed() / 1000.0;

    std::vector<double> ms;
    for (int p = 0; p < probes; ++p) {
        QElapsedTimer t;
        t.start();
        const auto history = db->history(nameOf((names - 1) * p / (probes - 1)));
        ms.push_back(t.nsecsElapsed() / 1e6);
        if (!history || history->size() != resultsPerName) {
            std::fputs("store_history: a history is not whole\n", stderr);
            return 1;
        }
    }
    std::sort(ms.begin(), ms.end());
    const qint64 bytes = QFileInfo(file).size() + QFileInfo(file + QStringLiteral("-wal")).size();
    std::printf("%lld %.1f %.3f %.3f %.0f\n", static_cast<long long>(rows), fillSeconds,
                ms[ms.size() / 2], ms.back(), double(bytes) * 1e6 / double(rows));
    return 0;
}
