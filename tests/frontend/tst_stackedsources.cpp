// SPDX-License-Identifier: MIT
// The candidates of the front ends: names x prefixes x suffixes, shards that together cover
// a list exactly once, and every source stacked on another as a pipe feeds it.

#include "resultorder.h"
#include "stackedsources.h"
#include "store.h"

#include <QSet>
#include <QTemporaryDir>
#include <QTest>

namespace {

QStringList drain(registries::CandidateSource& source) {
    QStringList all;
    for (QString c; source.next(c);)
        all << c;
    return all;
}

// Names as a pipe gives them: before each, no name yet though more will come, then a
// wake-up once it has come.
class PipeSource : public registries::CandidateSource {
  public:
    explicit PipeSource(QStringList list) : names(std::move(list)) {}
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

class TestStackedSources : public QObject {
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

    void expansion_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("prefixes");
        QTest::addColumn<QString>("suffixes");
        QTest::addColumn<QStringList>("candidates");
        QTest::newRow("no lists") << QStringList{"a.com", "b.net"} << ""
                                  << "" << QStringList{"a.com", "b.net"};
        QTest::newRow("suffixes") << QStringList{"a", "b"} << ""
                                  << ".com,.net" << QStringList{"a.com", "a.net", "b.com", "b.net"};
        QTest::newRow("prefixes by suffixes")
            << QStringList{"x"} << "my,the"
            << ".com,.net" << QStringList{"myx.com", "myx.net", "thex.com", "thex.net"};
        // Fields are the window's: blanks around them dropped, and a trailing comma is one
        // empty field.
        QTest::newRow("window's field rule")
            << QStringList{"a"} << " my ,"
            << ".com, .net," << QStringList{"mya.com", "mya.net", "mya", "a.com", "a.net", "a"};
        QTest::newRow("no names") << QStringList{} << "my"
                                  << ".com" << QStringList{};
    }
    void expansion() {
        QFETCH(QStringList, names);
        QFETCH(QString, prefixes);
        QFETCH(QString, suffixes);
        QFETCH(QStringList, candidates);
        ExpandedSource source(std::make_unique<registries::ListSource>(names), prefixes, suffixes);
        QCOMPARE(source.total(), std::optional<quint64>(quint64(candidates.size())));
        QCOMPARE(drain(source), candidates);
    }

    // Over N = 1..5, shards 1..N together give every candidate exactly once, in input
    // order within each shard, and no shard is empty or takes nearly everything.
    void shardsCoverEveryCandidateOnce() {
        QStringList all;
        for (int i = 0; i < 500; ++i)
            all << QStringLiteral("name%1.example").arg(i);
        for (quint64 n = 1; n <= 5; ++n) {
            QStringList seen;
            for (quint64 k = 0; k < n; ++k) {
                ShardSource shard(std::make_unique<registries::ListSource>(all), k, n);
                const QStringList part = drain(shard);
                QVERIFY2(part.size() > int(all.size() / n / 2), qPrintable(QString::number(n)));
                for (qsizetype i = 1; i < part.size(); ++i)
                    QVERIFY(all.indexOf(part[i - 1]) < all.indexOf(part[i]));
                seen += part;
            }
            QCOMPARE(seen.size(), all.size());
            QCOMPARE(QSet<QString>(seen.begin(), seen.end()).size(), all.size());
        }
    }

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
        QTest::newRow("length") << "length" << names << QStringList{"bb.invalid"};
        QTest::newRow("TLD watch") << "TLD watch" << names << names;
        QTest::newRow("repeats answered")
            << "screened" << (names + QStringList{"a.invalid"}) << names;
        QTest::newRow("stored answered")
            << "stored" << QStringList{"a.invalid", "stored.invalid", "c.invalid"}
            << QStringList{"a.invalid", "c.invalid"};
    }
    void stackedSourcesPassOnPauses() {
        QFETCH(QString, source);
        QFETCH(QStringList, names);
        QFETCH(QStringList, candidates);
        auto* pipe = new PipeSource(names);
        std::unique_ptr<registries::CandidateSource> inner(pipe);
        ResultOrder order;
        std::unique_ptr<registries::CandidateSource> stack;
        if (source == u"expanded")
            stack = std::make_unique<ExpandedSource>(std::move(inner), QString(), ".invalid,.test");
        else if (source == u"shard")
            stack = std::make_unique<ShardSource>(std::move(inner), 0, 1);
        else if (source == u"counted")
            stack = std::make_unique<CountedSource>(std::move(inner), names.size());
        else if (source == u"length")
            stack = std::make_unique<LengthSource>(std::move(inner), 2, 2);
        else if (source == u"TLD watch")
            stack = std::make_unique<TldWatchSource>(std::move(inner), nullptr);
        else if (source == u"screened")
            stack = std::make_unique<AnsweringSource>(std::move(inner), order, true);
        else
            stack =
                std::make_unique<AnsweringSource>(std::move(inner), order, false, db.get(),
                                                  QDateTime::currentDateTimeUtc().addSecs(-3600));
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
            const QList<RunResult> answered = order.rest(true);
            QCOMPARE(answered.size(), 1);
            QCOMPARE(answered.front().result.candidate, QStringLiteral("stored.invalid"));
            QVERIFY(answered.front().stored.isValid());
        }
    }

    // Machines must agree on the shard of a name: the hash is fixed, not seeded.
    void shardIsStable() {
        QCOMPARE(shardOf("example.com", 1000), shardOf(QStringLiteral("example.com"), 1000));
        QCOMPARE(shardOf("", 7), quint64(0xcbf29ce484222325ULL % 7));
        QCOMPARE(shardOf("a", 1ULL << 32), quint64(0xaf63dc4c8601ec8cULL % (1ULL << 32)));
    }
};

QTEST_MAIN(TestStackedSources)
#include "tst_stackedsources.moc"
