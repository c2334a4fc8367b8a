// SPDX-License-Identifier: MIT
// The per-server politeness rules on a clock the test moves: no lookup and no waiting.
#include "politeness.h"

#include <QtTest>

using namespace registries;

namespace {

// Plays a script of events, separated by spaces, each at the time after its '@'
// (default: the time of the one before):
//   s  a lookup starts         a  a reply came           f  no reply (time-out, reset)
//   l  a limit text            lN a limit with a wait of N ms
//   aN N times "s a" (answers one after another, at the same time)
//   =… one candidate's lookup, each attempt started and ended in turn, then its end: a a
//      reply (the last attempt only), l a limit, f no reply; "=ffa" plays "s f s f s a"
//      and ends a lookup answered after two attempts without a reply
// Returns the time of the last event.
qint64 play(Politeness& p, const QString& script) {
    qint64 now = 0;
    for (const QString& token : script.split(u' ', Qt::SkipEmptyParts)) {
        QString event = token.section(u'@', 0, 0);
        if (token.contains(u'@')) now = token.section(u'@', 1).toLongLong();
        if (event == u"s")
            p.onStart(now);
        else if (event == u"a")
            p.onAnswer();
        else if (event == u"f")
            p.onFailure(now);
        else if (event.startsWith(u'=')) {
            const QStringView attempts = QStringView(event).mid(1);
            if (attempts.isEmpty() || attempts.first(attempts.size() - 1).contains(u'a'))
                qFatal("a reply ends a lookup: %s", qPrintable(token));
            for (const QChar attempt : attempts) {
                p.onStart(now);
                if (attempt == u'a')
                    p.onAnswer();
                else if (attempt == u'l')
                    p.onSlowDown(-1, now);
                else
                    p.onFailure(now);
            }
            p.onLookupEnd(attempts.endsWith(u'a'), int(attempts.count(u'f')));
        } else if (event.startsWith(u'l'))
            p.onSlowDown(event.size() > 1 ? event.mid(1).toLongLong() : -1, now);
        else if (event.startsWith(u'a')) {
            for (int i = event.mid(1).toInt(); i > 0; --i) {
                p.onStart(now);
                p.onAnswer();
            }
        } else
            qFatal("unknown event %s", qPrintable(token));
    }
    return now;
}

} // namespace

class TestPoliteness : public QObject {
    Q_OBJECT
  private slots:
    void rules_data();
    void rules();
    void givingUp_data();
    void givingUp();
    void sharedServerTakesStrictestRules();
    void serverKey();
};

void TestPoliteness::rules_data() {
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("spacingMs");
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("expectedLimit");
    QTest::addColumn<int>("expectedPaceMs");
    QTest::addColumn<qint64>("nextStartAfter"); // nextStart(now) - now of the last event; -1: never
    QTest::addColumn<bool>("givenUp");
    const qint64 never = -1;

    QTest::newRow("fresh: at once") << 2 << 0 << "" << 2 << 0 << qint64(0) << false;
    QTest::newRow("slots taken: never") << 2 << 0 << "s s" << 2 << 0 << never << false;
    QTest::newRow("one slot ends") << 2 << 0 << "s s a" << 2 << 0 << qint64(0) << false;
    QTest::newRow("the table's spacing")
        << 1 << 1000 << "s@0 a@200" << 1 << 1000 << qint64(800) << false;
    // Multiplicative decrease in slots first: each limit text takes one, down to one.
    QTest::newRow("limit: a slot less") << 4 << 0 << "s s s s l@10" << 3 << 0 << never << false;
    QTest::newRow("limit: the other slots go on")
        << 4 << 0 << "s s s s l@10 a" << 3 << 0 << qint64(0) << false;
    QTest::newRow("limits: down to one")
        << 4 << 0 << "s s s s l l l l" << 1 << 1000 << qint64(1000) << false;
    // With one slot left, a limit doubles the spacing, from a second on, and waits it out.
    QTest::newRow("limit at one slot")
        << 1 << 0 << "s@0 l@100" << 1 << 1000 << qint64(1000) << false;
    QTest::newRow("limits at one slot double")
        << 1 << 0 << "s@0 l@0 s@1000 l@1000 s@3000 l@3000" << 1 << 4000 << qint64(4000) << false;
    QTest::newRow("spacing capped at a minute")
        << 1 << 0 << "s f s f s f s f s f s f s f s f@500000" << 1 << 60000 << qint64(60000)
        << false;
    QTest::newRow("the server's own wait")
        << 3 << 0 << "s@0 l5000@100" << 2 << 0 << qint64(5000) << false;
    // A time-out or reset: one at a time, slower.
    QTest::newRow("failure") << 4 << 0 << "s s f@50" << 1 << 1000 << never << false;
    QTest::newRow("failure, slot free")
        << 4 << 0 << "s s f@50 a@60" << 1 << 900 << qint64(990) << false;
    // Recovery: the spacing shrinks by a tenth per answer, then slots come back one by one.
    QTest::newRow("recovering spacing")
        << 2 << 0 << "s f@0 a3@10" << 1 << 729 << qint64(810) << false;
    QTest::newRow("spacing back, one slot")
        << 2 << 0 << "s f@0 a67@10" << 1 << 0 << qint64(0) << false;
    QTest::newRow("a slot back after a while")
        << 2 << 0 << "s f@0 a66@10 a20" << 2 << 0 << qint64(0) << false;
    QTest::newRow("never above the configured limit")
        << 2 << 0 << "s s s l a a100" << 2 << 0 << qint64(0) << false;
    // Each limit doubles the answers a slot costs: 20, then 40 after one, 80 after two.
    QTest::newRow("after a limit, 40 answers")
        << 3 << 0 << "s s s l a a38" << 2 << 0 << qint64(0) << false;
    QTest::newRow("after a limit, 40 answers earn it")
        << 3 << 0 << "s s s l a a39" << 3 << 0 << qint64(0) << false;
    QTest::newRow("a limit restarts the count")
        << 3 << 0 << "s s s l a19 s l a19" << 1 << 0 << never << false;
}

void TestPoliteness::givingUp_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("givenUp");
    // 3 of the last 5 lookups without an answer, whatever came between.
    QTest::newRow("two without an answer") << "=f =f =a =a =a" << false;
    QTest::newRow("three in a row") << "=f =f =f" << true;
    QTest::newRow("three of five, answers between") << "=f =a =f =a =f" << true;
    QTest::newRow("old ones leave the window") << "=f =f =a =a =a =a =f" << false;
    QTest::newRow("given up stays given up") << "=f =f =f =a =a =a =a =a" << true;
    // A candidate counts once, however many attempts it took.
    QTest::newRow("each candidate once") << "=ffff =a =a =ffff" << false;
    // A limit is a reply: only one that never passed counts.
    QTest::newRow("limits that passed") << "=lla =la =llla =la =la" << false;
    QTest::newRow("limits that never passed") << "=lll =a =l =ll" << true;
    // A reply after a silence: a hiccup of a server that answers, or the reply now and then
    // of one that leaves most attempts without one.
    QTest::newRow("hiccups of a server that answers") << "=a =fa =a =fa =a =fa" << false;
    QTest::newRow("every other attempt silent") << "=fa =fa =fa =fa =fa" << false;
    QTest::newRow("limits and hiccups") << "=lfa =fla =lfa" << false;
    QTest::newRow("silent on most attempts") << "=ffa =ffa =ffa" << true;
    // Two lookups at once both get no reply; one is answered on its retry.
    QTest::newRow("a tarpit's reply now and then") << "s f =fa =f =ff" << true;
}

void TestPoliteness::givingUp() {
    QFETCH(QString, script);
    QFETCH(bool, givenUp);
    Politeness p(2, 0);
    const qint64 now = play(p, script);
    QCOMPARE(p.givenUp(), givenUp);
    if (givenUp) QCOMPARE(p.nextStart(now), Politeness::never);
}

void TestPoliteness::rules() {
    QFETCH(int, limit);
    QFETCH(int, spacingMs);
    QFETCH(QString, script);
    QFETCH(int, expectedLimit);
    QFETCH(int, expectedPaceMs);
    QFETCH(qint64, nextStartAfter);
    QFETCH(bool, givenUp);
    Politeness p(limit, spacingMs);
    const qint64 now = play(p, script);
    QCOMPARE(p.limit(), expectedLimit);
    QCOMPARE(p.paceMs(), expectedPaceMs);
    const qint64 next = p.nextStart(now);
    QCOMPARE(next == Politeness::never ? -1 : next - now, nextStartAfter);
    QCOMPARE(p.givenUp(), givenUp);
}

void TestPoliteness::sharedServerTakesStrictestRules() {
    Politeness p(4, 0);
    p.tighten(2, 500);
    p.tighten(3, 100);
    QCOMPARE(p.limit(), 2);
    QCOMPARE(p.paceMs(), 500);
    p.onStart(0);
    QCOMPARE(p.nextStart(0), 500);
    // Recovery never goes below the table's spacing, nor above its limit.
    p.onAnswer();
    for (int i = 0; i < 100; ++i) {
        p.onStart(0);
        p.onAnswer();
    }
    QCOMPARE(p.paceMs(), 500);
    QCOMPARE(p.limit(), 2);
}

void TestPoliteness::serverKey() {
    const ServerKey whois{QStringLiteral("whois"), QStringLiteral("whois.example.invalid")};
    const ServerKey rdap{QStringLiteral("rdap"), QStringLiteral("whois.example.invalid")};
    QVERIFY(!(whois == rdap));
    QVERIFY((whois < rdap) != (rdap < whois));
    QVERIFY(!(whois < whois));
}

QTEST_GUILESS_MAIN(TestPoliteness)
#include "tst_politeness.moc"
