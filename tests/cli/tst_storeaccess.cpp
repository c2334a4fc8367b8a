// SPDX-License-Identifier: MIT
// What the store's subcommands read from their command line: --store with or without a
// value, and durations; and every source stacked on another, the stored results' own among
// them, as a pipe feeds it.

#include "candidatesources.h"
#include "screening.h"
#include "storeaccess.h"

#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

namespace {

// Names as a pipe gives them: before each, no name yet though more will come, then a
// wake-up once it has come.
class SlowSource : public registries::CandidateSource {
  public:
    explicit SlowSource(QStringList list) : names(std::move(list)) {}
    bool next(QString& candidate) override {
        if (names.isEmpty() || !arrived) return false;
        arrived = false;
        candidate = names.takeFirst();
        return true;
    }
    bool atEnd() const override { return names.isEmpty(); }
    void setWakeUp(std::function<void()> wakeUp) override { wake = std::move(wakeUp); }
    // The next name has come; the reader is woken, when it asked to be.
    void arrive() {
        arrived = true;
        if (wake) wake();
    }

  private:
    QStringList names;
    bool arrived = false;
    std::function<void()> wake;
};

} // namespace

class TestStoreAccess : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    std::unique_ptr<store::Store> db;

  private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        QString error;
        db = store::Store::open(dir.filePath(QStringLiteral("results.sqlite")), &error);
        QVERIFY2(db, qPrintable(error));
        store::Record stored;
        stored.runId = db->beginRun({QDateTime::currentDateTimeUtc(), {}, {}, {}});
        stored.checked = QDateTime::currentDateTimeUtc();
        stored.candidate = stored.ace = QStringLiteral("stored.invalid");
        stored.verdict = QStringLiteral("available");
        QVERIFY(db->write({stored}));
    }
    void cleanupTestCase() { db.reset(); }

    // Each source stacked on another passes on the inner one's pauses and wake-ups: a
    // pause of the pipe is not the end of the input, and every name comes through.
    void stackedSourcesPassOnPauses_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("candidates");
        const QStringList names{"a.invalid", "bb.invalid", "c.invalid"};
        QTest::newRow("expanded") << "expanded" << QStringList{"a", "b"}
                                  << QStringList{"a.invalid", "a.test", "b.invalid", "b.test"};
        QTest::newRow("shard") << "shard" << names << names;
        QTest::newRow("counted") << "counted" << names << names;
        QTest::newRow("screened") << "screened" << (names + QStringList{"a.invalid"}) << names;
        QTest::newRow("length") << "length" << names << QStringList{"bb.invalid"};
        QTest::newRow("TLD watch") << "TLD watch" << names << names;
        QTest::newRow("stored skipped")
            << "stored" << QStringList{"a.invalid", "stored.invalid", "c.invalid"}
            << QStringList{"a.invalid", "c.invalid"};
    }
    void stackedSourcesPassOnPauses() {
        QFETCH(QString, source);
        QFETCH(QStringList, names);
        QFETCH(QStringList, candidates);
        auto* pipe = new SlowSource(names);
        std::unique_ptr<registries::CandidateSource> inner(pipe);
        Screening screening;
        StoredResults stored;
        std::unique_ptr<registries::CandidateSource> stack;
        if (source == u"expanded")
            stack = std::make_unique<ExpandedSource>(std::move(inner), QString(), ".invalid,.test");
        else if (source == u"shard")
            stack = std::make_unique<ShardSource>(std::move(inner), 0, 1);
        else if (source == u"counted")
            stack = std::make_unique<CountedSource>(std::move(inner), names.size());
        else if (source == u"screened")
            stack = std::make_unique<ScreenedSource>(std::move(inner), screening);
        else if (source == u"length")
            stack = std::make_unique<LengthSource>(std::move(inner), 2, 2);
        else if (source == u"TLD watch")
            stack = std::make_unique<TldWatchSource>(std::move(inner), nullptr);
        else
            stack = std::make_unique<SkipStoredSource>(
                std::move(inner), *db, QDateTime::currentDateTimeUtc().addSecs(-3600), stored);
        int woken = 0;
        stack->setWakeUp([&woken] { ++woken; });
        QStringList got;
        int pauses = 0;
        for (QString candidate; pauses <= names.size();) {
            if (stack->next(candidate)) {
                got << candidate;
            } else if (stack->atEnd()) {
                break;
            } else {
                ++pauses;
                pipe->arrive();
            }
        }
        QCOMPARE(got, candidates);
        QCOMPARE(pauses, names.size()); // one before each name
        QCOMPARE(woken, pauses);
        if (source == u"stored") {
            QVERIFY(stored.takeBeforeNext().empty());
            const std::vector<StoredResults::Stored> before = stored.takeBeforeNext();
            QCOMPARE(before.size(), size_t(1));
            QCOMPARE(before.front().candidate, QStringLiteral("stored.invalid"));
        }
    }

    void storeValue_data() {
        QTest::addColumn<QStringList>("given");
        QTest::addColumn<QStringList>("parsed");
        QTest::newRow("alone at the end")
            << QStringList{"a.com", "--store"} << QStringList{"a.com", "--store="};
        // A domain never has a '/': it stays a candidate.
        QTest::newRow("before a domain")
            << QStringList{"--store", "a.com"} << QStringList{"--store=", "a.com"};
        QTest::newRow("before an option") << QStringList{"--store", "--format", "csv"}
                                          << QStringList{"--store=", "--format", "csv"};
        QTest::newRow("with a path") << QStringList{"--store", "/tmp/r.sqlite", "a.com"}
                                     << QStringList{"--store=/tmp/r.sqlite", "a.com"};
        QTest::newRow("with a URL") << QStringList{"--store", "postgresql://u@h/db"}
                                    << QStringList{"--store=postgresql://u@h/db"};
        QTest::newRow("with =") << QStringList{"--store=x.sqlite", "a.com"}
                                << QStringList{"--store=x.sqlite", "a.com"};
        QTest::newRow("after --") << QStringList{"--", "--store"} << QStringList{"--", "--store"};
    }
    void storeValue() {
        QFETCH(QStringList, given);
        QFETCH(QStringList, parsed);
        QCOMPARE(withStoreValue(given), parsed);
    }

    void durations_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("seconds"); // -1: refused
        QTest::newRow("seconds") << "90s" << qint64(90);
        QTest::newRow("minutes") << "30m" << qint64(1800);
        QTest::newRow("hours") << "24h" << qint64(86400);
        QTest::newRow("days") << "7d" << qint64(7 * 86400);
        QTest::newRow("weeks") << "2w" << qint64(14 * 86400);
        QTest::newRow("zero") << "0s" << qint64(0);
        QTest::newRow("no unit") << "24" << qint64(-1);
        QTest::newRow("unknown unit") << "3y" << qint64(-1);
        QTest::newRow("negative") << "-1d" << qint64(-1);
        QTest::newRow("no number") << "h" << qint64(-1);
        QTest::newRow("beyond a century") << "40000d" << qint64(-1);
    }
    void durations() {
        QFETCH(QString, text);
        QFETCH(qint64, seconds);
        QCOMPARE(durationSeconds(text).value_or(-1), seconds);
    }
};

QTEST_GUILESS_MAIN(TestStoreAccess)
#include "tst_storeaccess.moc"
