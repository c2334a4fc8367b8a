// SPDX-License-Identifier: MIT
// Results to store rows and back: every field the store keeps comes back as it went in.

#include "resultrecord.h"

#include <QTest>

namespace {

// Gives each field that roundTrip() compares on the way back a value of its own, so a field
// dropped or swapped by recordOf() or resultOf() shows as a difference. The index is left unset
// and is not compared.
registries::Result full(registries::Verdict verdict, registries::Via via) {
    registries::Result r;
    r.candidate = QStringLiteral("Bücher.invalid");
    r.ace = QStringLiteral("xn--bcher-kva.invalid");
    r.verdict = verdict;
    r.reason = QStringLiteral("registered");
    r.via = via;
    r.server = QStringLiteral("https://rdap.example.invalid/");
    r.httpStatus = 200;
    r.matchedLine = QStringLiteral("Domain Name: xn--bcher-kva.invalid");
    // Two entries, one with a blank inside: a list joined and split again on blanks would come
    // back as three.
    r.rdapStatus = {QStringLiteral("active"), QStringLiteral("client hold")};
    r.reply = "Domain Name: xn--bcher-kva.invalid\r\n";
    r.expires = QStringLiteral("2031-02-03T04:05:06Z");
    r.registrar = QStringLiteral("Registrar of Tests");
    r.events = {{QStringLiteral("registration"), QStringLiteral("2001-02-03T04:05:06Z")}};
    return r;
}

} // namespace

class TestResultRecord : public QObject {
    Q_OBJECT

  private slots:
    // Each row pairs another verdict with another via, so four rows cover four values of both;
    // verdictText is the exact text the record must hold.
    void roundTrip_data() {
        QTest::addColumn<registries::Verdict>("verdict");
        QTest::addColumn<registries::Via>("via");
        QTest::addColumn<QString>("verdictText");
        QTest::newRow("available by rdap")
            << registries::Verdict::Available << registries::Via::Rdap << "available";
        QTest::newRow("on hold by whois")
            << registries::Verdict::OnHold << registries::Via::Whois << "on hold";
        QTest::newRow("reserved by dns")
            << registries::Verdict::Reserved << registries::Via::Dns << "reserved";
        // full() still fills in a server and a status here; only the conversion of the two enum
        // values is at stake.
        QTest::newRow("unknown, nothing asked")
            << registries::Verdict::Unknown << registries::Via::None << "unknown";
    }

    void roundTrip() {
        QFETCH(registries::Verdict, verdict);
        QFETCH(registries::Via, via);
        QFETCH(QString, verdictText);
        const registries::Result r = full(verdict, via);
        // Read once, as a second reading of the clock could differ from the time in the record.
        const QDateTime checked = QDateTime::currentDateTimeUtc();

        // Without the third argument the reply and the matched line stay out of the record, though
        // full() sets both.
        const store::Record bare = recordOf(r, checked);
        QCOMPARE(bare.verdict, verdictText);
        QCOMPARE(bare.checked, checked);
        QVERIFY(bare.reply.isEmpty());
        QVERIFY(bare.matchedLine.isEmpty());

        // With true both are kept, so they can be compared below. The record goes straight back
        // through resultOf(), with no database between.
        const registries::Result back = resultOf(recordOf(r, checked, true));
        QCOMPARE(back.candidate, r.candidate);
        QCOMPARE(back.ace, r.ace);
        QCOMPARE(back.verdict, r.verdict);
        QCOMPARE(back.reason, r.reason);
        QCOMPARE(back.via, r.via);
        QCOMPARE(back.server, r.server);
        QCOMPARE(back.httpStatus, r.httpStatus);
        QCOMPARE(back.matchedLine, r.matchedLine);
        QCOMPARE(back.rdapStatus, r.rdapStatus);
        QCOMPARE(back.reply, r.reply);
        QCOMPARE(back.expires, r.expires);
        QCOMPARE(back.registrar, r.registrar);
        QCOMPARE(back.events, r.events);
    }
};

QTEST_GUILESS_MAIN(TestResultRecord)
#include "tst_resultrecord.moc"
