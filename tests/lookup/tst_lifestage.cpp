// SPDX-License-Identifier: MIT
// A name's life stage and earliest release, per registry family: status values and dates
// in, stage and release out, on a fixed time now; and the bundled rules they are read with.

#include "lifestage.h"

#include <QFile>
#include <QTest>

using registries::LifecycleRules;
using registries::LifeFacts;
using registries::Verdict;

// QTest stores column values as QVariant, so Verdict must be a declared metatype before
// addColumn<Verdict> and QFETCH can use it. The macro specialises a Qt template, so it stands at
// global scope, outside the namespace below.
Q_DECLARE_METATYPE(registries::Verdict)

namespace {

// Rows are dated around this instant, so moving it changes which stage a name is in. UTC keeps the
// expected days independent of the machine's time zone.
const QDateTime now = QDateTime(QDate(2027, 1, 3), QTime(12, 0), Qt::UTC);

} // namespace

// The table test feeds lifeStage() directly, finishedResult() goes through setLifeStage() as a
// finished Result does, and bundledRules() checks the rule data that the table's expected dates
// depend on. A change to the bundled day counts therefore shows up in both the table and
// bundledRules().
class TestLifeStage : public QObject {
    Q_OBJECT

  private slots:
    // Six input columns, then three expected ones. Values are streamed in column order, and
    // stages() fetches them by these names, so a renamed or moved column has to change in the row
    // helper and in stages() too.
    void stages_data() {
        QTest::addColumn<QString>("domain");
        QTest::addColumn<Verdict>("verdict");
        QTest::addColumn<QStringList>("status");
        QTest::addColumn<QString>("expires");
        QTest::addColumn<QString>("lastChanged");
        QTest::addColumn<QString>("deletion");
        QTest::addColumn<QString>("stage");
        QTest::addColumn<QString>("releases");
        QTest::addColumn<QString>("certainty");
        // An empty string stands for a value the registry did not give; for the two event dates,
        // stages() then adds no event at all.
        const auto row = [](const char* name, const char* domain, Verdict verdict,
                            QStringList status, const char* expires, const char* lastChanged,
                            const char* deletion, const char* stage, const char* releases,
                            const char* certainty) {
            QTest::newRow(name) << QString(domain) << verdict << status << QString(expires)
                                << QString(lastChanged) << QString(deletion) << QString(stage)
                                << QString(releases) << QString(certainty);
        };
        const Verdict taken = Verdict::Reserved;
        const Verdict held = Verdict::OnHold;
        // Any answer.
        row("available is released", "a.com", Verdict::Available, {}, "", "", "", "released", "",
            "");
        // The verdict wins here: the redemption status and the lapsed expiry would each suggest a
        // stage, but an unknown answer yields none.
        row("unknown tells nothing", "a.com", Verdict::Unknown, {"redemption period"},
            "2026-01-01T00:00:00Z", "", "", "", "", "");
        row("taken without status or expiry tells nothing", "a.com", taken, {}, "", "", "", "", "",
            "");
        row("a paid term is registered, no release", "a.com", taken, {"active"},
            "2028-08-13T04:00:00Z", "", "", "registered", "", "");
        // The on-hold verdict does not matter by itself; the expiry in 2028 makes the name
        // registered.
        row("a hold is no stage of its own", "a.com", held, {"client hold"}, "2028-08-13T04:00:00Z",
            "", "", "registered", "", "");
        row("reserved by the registry", "a.pt", taken, {"Reserved"}, "", "", "", "reserved", "",
            "");
        // gTLDs: deletion any day of a 45-day grace, then 30 days of redemption, 5 of pending
        // delete.
        row("gtld redemption from its last change", "a.com", held,
            {"pending delete", "redemption period"}, "2027-12-01T00:00:00Z", "2026-12-20T10:00:00Z",
            "", "redemption", "2027-01-24", "estimated");
        // Both statuses are present, and redemption, the earlier stage, wins over pending delete.
        // 20 December plus 30 days of redemption is 19 January, plus 5 of pending delete 24
        // January.
        row("gtld redemption, EPP spelling", "a.org", held, {"pendingDelete", "redemptionPeriod"},
            "", "2026-12-20T10:00:00Z", "", "redemption", "2027-01-24", "estimated");
        // The stage needs only the status, but a release needs a date to count from, so releases
        // and certainty stay empty.
        row("gtld redemption without dates: no prediction", "a.com", held, {"redemption period"},
            "", "", "", "redemption", "", "");
        row("gtld pending delete: 5 days from its last change", "a.com", held, {"pending delete"},
            "", "2027-01-01T08:00:00Z", "", "pending delete", "2027-01-06", "estimated");
        // A deletion date still ahead is taken as it is, time of day included, and makes the
        // release exact; counting 5 days from the last change would have given 6 January.
        row("gtld pending delete with the registry's deletion date", "a.com", held,
            {"pending delete"}, "", "2027-01-01T08:00:00Z", "2027-01-05T18:30:00Z",
            "pending delete", "2027-01-05T18:30:00Z", "exact");
        // The deletion event of 2020 lies before now, so the count falls back to 1 January plus 5
        // days.
        row("a past deletion event is no release", "a.com", held, {"pending delete"}, "",
            "2027-01-01T08:00:00Z", "2020-01-01T00:00:00Z", "pending delete", "2027-01-06",
            "estimated");
        // The expiry already shows the renewed term, so it does not help. Deletion could come
        // today at the earliest: 3 January plus 30 and 5 days is 7 February.
        row("gtld auto-renew grace: deleted today at the earliest", "a.com", taken,
            {"auto renew period"}, "2027-12-28T00:00:00Z", "", "", "expired", "2027-02-07",
            "estimated");
        // Counting starts at now, not at the lapsed expiry, which would give 1 February, too early
        // for a name still not deleted on 3 January.
        row("gtld lapsed expiry: grace from now", "a.net", taken, {"active"},
            "2026-12-28T00:00:00Z", "", "", "expired", "2027-02-07", "estimated");
        row("new gTLD takes the default", "a.shop", held, {"redemption period"}, "",
            "2026-12-10T00:00:00Z", "", "redemption", "2027-01-14", "estimated");
        // .uk: every stage on the expiry's clock, released at its time of day.
        row("uk expiry grace", "a.co.uk", taken, {"active"}, "2026-12-20T15:30:00Z", "", "",
            "expired", "2027-03-25T15:30:00Z", "estimated");
        // The status says pending delete, yet the expiry is only 63 days past, so the clock puts
        // the name in redemption. Release is 95 days after the expiry: 1 November gives 4 February
        // at 15:30.
        row("uk redemption shows pending delete", "a.co.uk", held, {"pending delete"},
            "2026-11-01T15:30:00Z", "", "", "redemption", "2027-02-04T15:30:00Z", "estimated");
        // The expiry is 94 days past, and day 95 falls on 4 January at 15:30, the day after now.
        row("uk pending delete: the drop time is fixed", "a.uk", held, {"pending delete"},
            "2026-10-01T15:30:00Z", "", "", "pending delete", "2027-01-04T15:30:00Z", "exact");
        // Day 95 was 5 December, already over. A release in the past is not reported, and the
        // stage falls back to expired.
        row("uk past its drop yet taken: no prediction", "a.uk", taken, {"active"},
            "2026-09-01T15:30:00Z", "", "", "expired", "", "");
        // .eu: no grace, 40 days of quarantine from the expiry, or from an earlier deletion.
        row("eu quarantine after the expiry", "a.eu", taken, {}, "2026-12-31T00:00:00Z", "", "",
            "redemption", "2027-02-09", "estimated");
        // The expiry is still ahead, so the 40 days run from the last change: 30 December gives 8
        // February.
        row("eu quarantine of a name deleted early", "a.eu", held, {"QUARANTINE"},
            "2027-06-01T00:00:00Z", "2026-12-30T09:00:00Z", "", "redemption", "2027-02-08",
            "estimated");
        // .nl: no expiry published; 40 days of quarantine from the cancellation.
        row("nl in quarantaine", "a.nl", held, {"in quarantaine"}, "", "2026-12-01T00:00:00Z", "",
            "redemption", "2027-01-10", "estimated");
        // Early deletion: .fr in redemption 30 days from the expiry, .es cancelled after 10.
        row("fr deleted at its expiry", "a.fr", taken, {"ACTIVE"}, "2026-12-24T00:00:00Z", "", "",
            "redemption", "2027-01-23", "estimated");
        row("fr's overseas TLDs alike", "a.re", taken, {"ACTIVE"}, "2026-12-24T00:00:00Z", "", "",
            "redemption", "2027-01-23", "estimated");
        // 30 December plus 10 days is 9 January; no pending delete is added.
        row("es deactivated for 10 days", "a.es", taken, {}, "2026-12-30T00:00:00Z", "", "",
            "redemption", "2027-01-09", "estimated");
        // A ccTLD nobody listed: the stage, never a guessed date.
        row("unlisted ccTLD in redemption", "a.de", held, {"redemption period"}, "",
            "2026-12-20T00:00:00Z", "", "redemption", "", "");
        row("unlisted ccTLD lapsed", "a.io", taken, {"ok"}, "2026-12-01T00:00:00Z", "", "",
            "expired", "", "");
    }
    // Runs once per row. Absent event dates are left out of the map rather than stored empty, and
    // QTEST compares each result with the expected column of that name.
    void stages() {
        QFETCH(QString, domain);
        QFETCH(Verdict, verdict);
        QFETCH(QStringList, status);
        QFETCH(QString, expires);
        QFETCH(QString, lastChanged);
        QFETCH(QString, deletion);
        LifeFacts facts{domain, verdict, status, expires, {}};
        if (!lastChanged.isEmpty())
            facts.events.insert(QStringLiteral("last changed"), lastChanged);
        if (!deletion.isEmpty()) facts.events.insert(QStringLiteral("deletion"), deletion);
        const registries::LifeStage s =
            registries::lifeStage(facts, LifecycleRules::bundled(), now);
        QTEST(s.stage, "stage");
        QTEST(s.releases, "releases");
        QTEST(s.certainty, "certainty");
    }

    // The result as the checker finishes it: a WHOIS reply's status lines and the on-hold line
    // count beside RDAP's status values; nothing else is touched for an answer without any.
    void finishedResult() {
        // No status values are set, so the redemption stage can only come from the matched line,
        // in its EPP spelling behind the "Domain Status:" label.
        registries::Result r;
        r.ace = QStringLiteral("a.com");
        r.verdict = Verdict::OnHold;
        r.matchedLine = QStringLiteral("Domain Status: redemptionPeriod");
        r.events.insert(QStringLiteral("last changed"), QStringLiteral("2026-12-20T10:00:00Z"));
        registries::setLifeStage(r, {}, now);
        QCOMPARE(r.stage, QStringLiteral("redemption"));
        QCOMPARE(r.releases, QStringLiteral("2027-01-24"));
        QCOMPARE(r.releaseCertainty, QStringLiteral("estimated"));

        // Here the status arrives in the separate list argument, with no matched line and no
        // dates.
        registries::Result whois;
        whois.ace = QStringLiteral("a.com");
        whois.verdict = Verdict::Reserved;
        registries::setLifeStage(whois, {QStringLiteral("autoRenewPeriod")}, now);
        QCOMPARE(whois.stage, QStringLiteral("expired"));

        // A taken name with neither status nor dates keeps its stage and release empty, as in the
        // table's row without status or expiry.
        registries::Result bare;
        bare.ace = QStringLiteral("a.com");
        bare.verdict = Verdict::Reserved;
        registries::setLifeStage(bare, {}, now);
        QVERIFY(bare.stage.isEmpty());
        QVERIFY(bare.releases.isEmpty());
    }

    // Every family of the bundled file names its public source; the suffixes go to their
    // family, the longest first; a broken file is refused with its place.
    void bundledRules() {
        const LifecycleRules& rules = LifecycleRules::bundled();
        for (const char* family : {"gtld", "uk", "eu", "nl", "fr", "es"}) {
            const registries::LifecycleRule* rule = rules.family(QString::fromLatin1(family));
            // QVERIFY2 returns from the test on a null rule, so the next line can dereference it.
            QVERIFY2(rule, family);
            QVERIFY2(rule->source.contains(u"https://"), family);
        }
        QCOMPARE(rules.ruleFor(u"a.co.uk")->family, QStringLiteral("uk"));
        // A longer ending without an entry of its own falls to the gTLD rule.
        QCOMPARE(rules.ruleFor(u"a.example")->family, QStringLiteral("gtld"));
        QCOMPARE(rules.ruleFor(u"a.xn--e1a4c")->family, QStringLiteral("eu"));
        // Unlisted country codes, in two letters or as an xn-- label, get no rule instead of the
        // gTLD default, which is why the .de row above has a stage but no date.
        QVERIFY(!rules.ruleFor(u"a.de"));
        QVERIFY(!rules.ruleFor(u"a.xn--p1ai"));
        const registries::LifecycleRule* gtld = rules.family(QStringLiteral("gtld"));
        QCOMPARE(gtld->graceMaxDays, 45);
        QCOMPARE(gtld->redemptionDays, 30);
        QCOMPARE(gtld->pendingDeleteDays, 5);

        QString error;
        // A family without a source fails the whole parse, and the message starts with the file
        // name passed in.
        QVERIFY(
            !LifecycleRules::parse(R"({"families": {"x": {"graceDays": 1}}})", "r.json", &error));
        QCOMPARE(error, QStringLiteral("r.json: family \"x\" names no _source"));
        QVERIFY(!LifecycleRules::parse(
            R"({"families": {"x": {"_source": "s", "redemptionDays": -3}}})", "r.json", &error));
        // A negative day count is refused, with both family and key named; a release counted from
        // it would move backwards.
        QCOMPARE(error, QStringLiteral(
                            "r.json: family \"x\": redemptionDays is not a whole number of days"));
    }
};

// No application object is created: the tests pass all their input directly and need no event
// loop.
QTEST_APPLESS_MAIN(TestLifeStage)
#include "tst_lifestage.moc"
