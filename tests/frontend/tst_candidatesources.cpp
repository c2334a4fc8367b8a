// SPDX-License-Identifier: MIT
// The candidates of `namewick check`: names x prefixes x suffixes, and shards that
// together cover a list exactly once.

#include "candidatesources.h"

#include <QSet>
#include <QTest>

namespace {

QStringList drain(registries::CandidateSource& source) {
    QStringList all;
    for (QString c; source.next(c);)
        all << c;
    return all;
}

// Names as a pipe gives them: "not yet" before every name, until the end.
class HesitantSource : public registries::CandidateSource {
  public:
    explicit HesitantSource(QStringList list) : names(std::move(list)) {}
    bool next(QString& candidate) override {
        if ((hesitate = !hesitate) || names.isEmpty()) return false;
        candidate = names.takeFirst();
        return true;
    }
    bool atEnd() const override { return names.isEmpty(); }
    QStringList names;
    bool hesitate = false;
};

} // namespace

class TestCandidateSources : public QObject {
    Q_OBJECT

  private slots:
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

    // A source that has no name yet, then more, gives the same candidates as one that had
    // them all at once, through the expansion and the shard; "not yet" is passed on.
    void sourcesThatWait() {
        const QStringList names{"a", "b", "c"};
        const auto stack = [](std::unique_ptr<registries::CandidateSource> inner) {
            return std::make_unique<ShardSource>(
                std::make_unique<ExpandedSource>(std::move(inner), "my,", ".com,.net"), 0, 1);
        };
        const QStringList expected = drain(*stack(std::make_unique<registries::ListSource>(names)));
        QCOMPARE(expected.size(), 12);
        auto waiting = stack(std::make_unique<HesitantSource>(names));
        QStringList got;
        int waits = 0;
        for (QString c; got.size() < 100;) {
            if (waiting->next(c)) {
                got << c;
            } else if (waiting->atEnd()) {
                break;
            } else {
                ++waits;
            }
        }
        QCOMPARE(got, expected);
        QCOMPARE(waits, 3);
    }

    // Machines must agree on the shard of a name: the hash is fixed, not seeded.
    void shardIsStable() {
        QCOMPARE(shardOf("example.com", 1000), shardOf(QStringLiteral("example.com"), 1000));
        QCOMPARE(shardOf("", 7), quint64(0xcbf29ce484222325ULL % 7));
        QCOMPARE(shardOf("a", 1ULL << 32), quint64(0xaf63dc4c8601ec8cULL % (1ULL << 32)));
    }
};

QTEST_MAIN(TestCandidateSources)
#include "tst_candidatesources.moc"
