// SPDX-License-Identifier: MIT
// Every input line's result in its place: lines answered above the lookup (hints, repeats,
// the store) among the lookup's own results, within bounds.

#include "resultorder.h"

#include <QTest>

using registries::Result;
using registries::Verdict;

namespace {

Result answered(quint64 index, const QString& candidate, Verdict verdict) {
    Result r;
    r.index = index;
    r.candidate = candidate;
    r.verdict = verdict;
    r.reason = QStringLiteral("reason of ") + candidate;
    return r;
}

QStringList shown(const QList<RunResult>& lines) {
    QStringList out;
    for (const RunResult& line : lines)
        out << line.result.candidate + u'=' + line.result.reason;
    return out;
}

} // namespace

class TestResultOrder : public QObject {
    Q_OBJECT

  private slots:
    // Each line gets its result in its place; a repeat, a hint and a new name between.
    void keepsEveryLine() {
        ResultOrder s(4);
        const QStringList lines = {
            "127.0.0.1", "a.com", "b.com", "A.COM", "bare", "c.com",
            "b.com",     "d.com", "e.com", "f.com", "a.com"}; // the last: a.com is no longer recent
        QStringList asked;
        for (const QString& line : lines)
            if (!s.answerHint(line) && s.admit(line)) asked << line;
        QCOMPARE(asked,
                 (QStringList{"a.com", "b.com", "c.com", "d.com", "e.com", "f.com", "a.com"}));
        QStringList printed;
        for (qsizetype i = 0; i < asked.size(); ++i)
            printed << shown(s.take(answered(quint64(i), asked[i], Verdict::Available)));
        printed << shown(s.rest(true));
        QCOMPARE(printed, (QStringList{
                              "127.0.0.1=an IP address, not a domain name",
                              "a.com=reason of a.com",
                              "b.com=reason of b.com",
                              "A.COM=reason of a.com",
                              "bare=no TLD: add a TLD or --suffix/--tld",
                              "c.com=reason of c.com",
                              "b.com=reason of b.com",
                              "d.com=reason of d.com",
                              "e.com=reason of e.com",
                              "f.com=reason of f.com",
                              "a.com=reason of a.com",
                          }));
    }

    // Lines read after their original's result came still come before the next result; a
    // run cut short leaves out what would follow a result that never came.
    void interleaved() {
        ResultOrder s;
        QList<RunResult> out;
        QVERIFY(s.admit("a.com"));
        out += s.take(answered(0, "a.com", Verdict::Reserved));
        QVERIFY(!s.admit("a.com"));
        QVERIFY(s.admit("b.com"));
        QVERIFY(s.answerHint("x"));
        QCOMPARE(out.size(), 1);
        out += s.take(answered(1, "b.com", Verdict::OnHold));
        QCOMPARE(out.size(), 4);
        QCOMPARE(out[1].result.candidate, QStringLiteral("a.com"));
        QCOMPARE(out[1].result.verdict, Verdict::Reserved);
        QCOMPARE(out[2].result.candidate, QStringLiteral("b.com"));
        QCOMPARE(out[3].result.verdict, Verdict::Unknown);
        QVERIFY(s.admit("c.com"));
        QVERIFY(!s.admit("c.com"));
        QVERIFY(s.rest(false).isEmpty()); // c.com's result never came
    }

    // Results from the store, hints and asked lines mixed: each in its input place, the
    // stored ones with the time they were checked.
    void storedInTheirPlace() {
        ResultOrder s;
        QVERIFY(s.answerHint("10.0.0.1"));
        const QDateTime checked = QDateTime::currentDateTimeUtc().addSecs(-60);
        s.answer(answered(0, "s1.com", Verdict::Reserved), checked);
        QVERIFY(s.admit("a.com"));
        s.answer(answered(0, "s2.com", Verdict::Available), checked);
        QVERIFY(s.answerHint("bare"));
        QVERIFY(s.admit("b.com"));
        QList<RunResult> out = s.take(answered(0, "a.com", Verdict::Reserved));
        out += s.take(answered(1, "b.com", Verdict::Reserved));
        out += s.rest(true);
        QStringList order;
        for (const RunResult& line : out)
            order << line.result.candidate + (line.stored.isValid() ? "@store" : "");
        QCOMPARE(order, (QStringList{"10.0.0.1", "s1.com@store", "a.com", "s2.com@store", "bare",
                                     "b.com"}));
        QCOMPARE(out[1].stored, checked);
        QCOMPARE(s.answeredHere(), quint64(4));
    }

    // Too many answered lines waiting: a repeat is asked again rather than held.
    void isBounded() {
        ResultOrder s(8, 3);
        QVERIFY(s.admit("a.com"));
        for (int i = 0; i < 3; ++i)
            QVERIFY(!s.admit("a.com"));
        QVERIFY(s.admit("a.com"));
    }

    // Decided now and otherwise before: changed; no verdict before, or unknown now: not.
    void changed_data() {
        QTest::addColumn<Verdict>("now");
        QTest::addColumn<QString>("earlier");
        QTest::addColumn<bool>("changed");
        QTest::newRow("freed") << Verdict::Available << "reserved" << true;
        QTest::newRow("same") << Verdict::Reserved << "reserved" << false;
        QTest::newRow("first result") << Verdict::Available << "" << false;
        QTest::newRow("unknown now") << Verdict::Unknown << "available" << false;
    }
    void changed() {
        QFETCH(Verdict, now);
        QFETCH(QString, earlier);
        QFETCH(bool, changed);
        QCOMPARE((RunResult{answered(0, "a.com", now), {}, earlier}.changed()), changed);
    }
};

QTEST_GUILESS_MAIN(TestResultOrder)
#include "tst_resultorder.moc"
