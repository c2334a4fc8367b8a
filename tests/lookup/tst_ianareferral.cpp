// SPDX-License-Identifier: MIT
// IANA's WHOIS server asked about a TLD that no table lists: a loopback server stands in
// for whois.iana.org, another for the registry it names.
#include "checker.h"
#include "hostilewhois.h"
#include "ianareferral.h"
#include "ianatable.h"
#include "registriesfixture.h"
#include "scriptedpeer.h"
#include "whoisresponder.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <unistd.h>

using namespace registries;

namespace {

// IANA's answer about a TLD, in its layout; whois empty: no whois line.
QByteArray ianaAnswer(const QString& tld, const QString& whois) {
    QByteArray text = "% IANA WHOIS server\n% for more information on IANA, visit "
                      "http://www.iana.org\n% This query returned 1 object\n\n";
    if (!whois.isEmpty()) text += "refer:        " + whois.toLatin1() + "\n\n";
    text += "domain:       " + tld.toUpper().toLatin1() + "\n\norganisation: Example Registry\n";
    if (!whois.isEmpty()) text += "whois:        " + whois.toLatin1() + "\n";
    text += "\nstatus:       ACTIVE\ncreated:      2026-11-01\nsource:       IANA\n";
    return text;
}

const QByteArray noObject = "% IANA WHOIS server\n% This query returned 0 objects.\n";

// Points NAMEWICK_IANA_WHOIS at a server for as long as it lives.
class IanaServerVariable {
  public:
    explicit IanaServerVariable(const QString& address) {
        qputenv(IanaReferral::serverVariable, address.toLatin1());
    }
    ~IanaServerVariable() { qputenv(IanaReferral::serverVariable, ""); }
    IanaServerVariable(const IanaServerVariable&) = delete;
    IanaServerVariable& operator=(const IanaServerVariable&) = delete;
};

Options autoOptions() {
    Options options;
    options.timeoutMs = 2000;
    options.retries = 0;
    return options;
}

// Twenty names, each of a TLD no table knows.
QStringList unknownTlds() {
    QStringList names;
    for (char letter = 'a'; letter < 'a' + 20; ++letter)
        names << QStringLiteral("name.invalid%1").arg(QLatin1Char(letter));
    return names;
}

QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

Referrals cachedReferrals() {
    QString error;
    const std::optional<Referrals> cached =
        readReferrals(RegistryData::cachedReferralsPath(), &error);
    if (!cached) qFatal("%s", qPrintable(error));
    return *cached;
}

} // namespace

class TestIanaReferral : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { registerMetaTypes(); }
    void parseAnswer_data();
    void parseAnswer();
    void serverVariable();
    void checkerAsksOnceAndCaches();
    void failedReferralIsNoAnswer();
    void refreshAsksAgain();
    void silentServerGivenUp();
    void parkedWaitEndsByDeadline();
    void brokenCacheIsWrittenAnew();
    void answersReplaceLinks_data();
    void answersReplaceLinks();
};

void TestIanaReferral::parseAnswer_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("tld");
    QTest::addColumn<QString>("whois"); // "!" + error when there is no answer
    QTest::newRow("a server") << ianaAnswer("zzzz", "whois.nic.zzzz") << "zzzz"
                              << "whois.nic.zzzz";
    QTest::newRow("an IDN TLD in A-labels")
        << ianaAnswer("xn--p1ai", "whois.tcinet.ru") << "xn--p1ai"
        << "whois.tcinet.ru";
    QTest::newRow("an IDN TLD in Unicode")
        << QByteArray("domain:       РФ\nwhois:        whois.tcinet.ru\n") << "xn--p1ai"
        << "whois.tcinet.ru";
    QTest::newRow("no server listed") << ianaAnswer("za", {}) << "za"
                                      << "";
    QTest::newRow("a TLD IANA does not know") << noObject << "zzzz"
                                              << "";
    QTest::newRow("about another TLD") << ianaAnswer("yyyy", "whois.nic.yyyy") << "zzzz"
                                       << "!an answer about another name: YYYY";
    QTest::newRow("a limit text") << QByteArray("Too many requests, slow down\n") << "zzzz"
                                  << "!answer not recognised";
    QTest::newRow("not a host") << QByteArray("domain: ZZZZ\nwhois: see our web site\n") << "zzzz"
                                << "!\"whois: see our web site\": not a host name";
}

void TestIanaReferral::parseAnswer() {
    QFETCH(QByteArray, answer);
    QFETCH(QString, tld);
    QFETCH(QString, whois);
    QString error;
    const std::optional<QString> got = parseIanaAnswer(answer, tld, &error);
    if (whois.startsWith(u'!')) {
        QVERIFY(!got);
        QCOMPARE(error, whois.mid(1));
    } else {
        QVERIFY2(got, qPrintable(error));
        QCOMPARE(*got, whois);
    }
}

void TestIanaReferral::serverVariable() {
    qunsetenv(IanaReferral::serverVariable);
    QCOMPARE(IanaReferral::server(), QStringLiteral("whois.iana.org"));
    IanaServerVariable set(QStringLiteral("127.0.0.1:4343"));
    QCOMPARE(IanaReferral::server(), QStringLiteral("127.0.0.1:4343"));
}

// Three candidates of a new TLD and one of a TLD IANA does not know: IANA is asked once
// about each, the registry it names is asked about each name, and a reply without a
// not-found text of the table is never "available". The answers are cached with their
// date, and a later run asks IANA no more.
void TestIanaReferral::checkerAsksOnceAndCaches() {
    IsolatedXdg xdg;
    WhoisResponder registry;
    registry.answer = [](const QString& name) -> QByteArray {
        if (name == u"taken.zzzz")
            return "Domain Name: taken.zzzz\r\nCreation Date: 2026-11-02T00:00:00Z\r\n";
        return "No match for \"" + name.toLatin1() + "\".\r\n";
    };
    WhoisResponder iana;
    iana.answer = [&](const QString& tld) {
        return tld == u"zzzz" ? ianaAnswer(tld, registry.address()) : noObject;
    };
    IanaServerVariable variable(iana.address());
    const QStringList names{"taken.zzzz", "free.zzzz", "example.yyyy", "other.zzzz"};
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);

    Outcome outcome = check(loadData(), autoOptions(), names);
    QVERIFY(outcome.finished);
    QCOMPARE(outcome.verdicts(), QStringLiteral("reserved,unknown,unknown,unknown"));
    QCOMPARE(outcome.results.at(0).reason, QStringLiteral("registered: Domain Name: taken.zzzz"));
    QCOMPARE(outcome.results.at(0).via, Via::Whois);
    QCOMPARE(outcome.results.at(1).reason, QStringLiteral("reply not recognised"));
    QCOMPARE(outcome.results.at(2).reason, QStringLiteral("no registry service known for .yyyy"));
    QCOMPARE(outcome.results.at(2).via, Via::None);
    QCOMPARE(sorted(iana.queries), (QStringList{"yyyy", "zzzz"}));
    QCOMPARE(registry.queries.size(), 3);

    const Referrals cached = cachedReferrals();
    QCOMPARE(cached.size(), 2);
    QCOMPARE(cached.value(QStringLiteral("zzzz")).whois, registry.address());
    QCOMPARE(cached.value(QStringLiteral("yyyy")).whois, QString());
    QVERIFY(cached.value(QStringLiteral("zzzz")).asked >= before);

    const RegistryData reloaded = loadData();
    QVERIFY(reloaded.describe(QStringLiteral("zzzz")).contains("(IANA referral of "));
    outcome = check(reloaded, autoOptions(), names);
    QCOMPARE(outcome.verdicts(), QStringLiteral("reserved,unknown,unknown,unknown"));
    QCOMPARE(iana.queries.size(), 2);
    QCOMPARE(registry.queries.size(), 6);
}

// No answer from IANA leaves the TLD's names unknown with the reason, and nothing cached:
// the next run asks again. With the variable empty, IANA is not asked at all.
void TestIanaReferral::failedReferralIsNoAnswer() {
    IsolatedXdg xdg;
    quint16 closedPort;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    const QString closed = QStringLiteral("127.0.0.1:%1").arg(closedPort);
    {
        IanaServerVariable variable(closed);
        const Outcome outcome = check(loadData(), autoOptions(), {"a.zzzz", "b.zzzz"});
        QCOMPARE(outcome.verdicts(), QStringLiteral("unknown,unknown"));
        for (const Result& r : outcome.results)
            QVERIFY2(
                r.reason.startsWith("no registry service known for .zzzz (IANA's WHOIS server " +
                                    closed + ": "),
                qPrintable(r.reason));
        QVERIFY(!QFile::exists(RegistryData::cachedReferralsPath()));
    }
    // An answer beyond the size cap is no whole answer, whatever its first part says.
    {
        WhoisResponder iana;
        iana.answer = [](const QString&) {
            return ianaAnswer(QStringLiteral("zzzz"), QStringLiteral("127.0.0.1:1")) +
                   QByteArray(300 * 1024, '%');
        };
        IanaServerVariable variable(iana.address());
        const Outcome outcome = check(loadData(), autoOptions(), {"a.zzzz"});
        QCOMPARE(outcome.results.first().reason,
                 "no registry service known for .zzzz (IANA's WHOIS server " + iana.address() +
                     ": the answer was longer than 262144 bytes)");
        QVERIFY(!QFile::exists(RegistryData::cachedReferralsPath()));
    }
    WhoisResponder iana;
    iana.answer = [](const QString&) { return noObject; };
    qputenv(IanaReferral::serverVariable, "");
    const Outcome outcome = check(loadData(), autoOptions(), {"a.zzzz"});
    QCOMPARE(outcome.results.first().reason, QStringLiteral("no registry service known for .zzzz"));
    QVERIFY(iana.queries.isEmpty());
}

// update-registries' second half: every cached TLD is asked again and its answer replaces
// the old one; a TLD that gets no answer keeps its old one and the refresh says so.
void TestIanaReferral::refreshAsksAgain() {
    IsolatedXdg xdg;
    const QDateTime old =
        QDateTime::fromString(QStringLiteral("2026-01-01T00:00:00Z"), Qt::ISODate);
    QString error;
    QVERIFY2(mergeReferrals(RegistryData::cachedReferralsPath(),
                            {{QStringLiteral("zzzz"), {QStringLiteral("old.example"), old}},
                             {QStringLiteral("yyyy"), {QString(), old}}},
                            &error),
             qPrintable(error));
    WhoisResponder iana;
    iana.answer = [](const QString& tld) {
        return tld == u"zzzz" ? ianaAnswer(tld, QStringLiteral("whois.nic.zzzz"))
                              : QByteArray("Too many requests\n");
    };
    IanaServerVariable variable(iana.address());
    IanaReferral referral(2000);
    QSignalSpy refreshed(&referral, &IanaReferral::refreshed);
    referral.refreshCache();
    QVERIFY(refreshed.wait(5000));
    QCOMPARE(refreshed.first().at(0).toBool(), false);
    QVERIFY2(refreshed.first().at(1).toString().contains(
                 ".yyyy: IANA's WHOIS server " + iana.address() + ": answer not recognised"),
             qPrintable(refreshed.first().at(1).toString()));
    QCOMPARE(sorted(iana.queries), (QStringList{"yyyy", "zzzz"}));
    Referrals cached = cachedReferrals();
    QCOMPARE(cached.value(QStringLiteral("zzzz")).whois, QStringLiteral("whois.nic.zzzz"));
    QVERIFY(cached.value(QStringLiteral("zzzz")).asked > old);
    QCOMPARE(cached.value(QStringLiteral("yyyy")).asked, old);
    QCOMPARE(loadData().route(QStringLiteral("example.zzzz"), Method::Whois).server,
             QStringLiteral("whois.nic.zzzz"));

    iana.answer = [](const QString& tld) { return ianaAnswer(tld, {}); };
    refreshed.clear();
    referral.refreshCache();
    QVERIFY(refreshed.wait(5000));
    QCOMPARE(refreshed.first().at(0).toBool(), true);
    QCOMPARE(refreshed.first().at(1).toString(),
             "asked IANA again about 2 TLD(s) in " + RegistryData::cachedReferralsPath());
    QCOMPARE(cachedReferrals().value(QStringLiteral("zzzz")).whois, QString());
}

// An IANA server that takes every connection and says nothing: a few TLDs are asked at
// once, and after the silences that give any server up, the rest end at once, unknown,
// with the reason. Asked one at a time, twenty TLDs took twenty time-outs.
void TestIanaReferral::silentServerGivenUp() {
    IsolatedXdg xdg;
    HostileWhoisServer silent(HostileWhoisServer::Tarpit, 1000000);
    const QString address = QStringLiteral("127.0.0.1:%1").arg(silent.port());
    IanaServerVariable variable(address);
    Options options = autoOptions();
    options.timeoutMs = 1000;
    const QStringList names = unknownTlds();
    QElapsedTimer clock;
    clock.start();
    const Outcome outcome = check(loadData(), options, names, 15000);
    const qint64 took = clock.elapsed();
    QVERIFY(outcome.finished);
    QCOMPARE(outcome.results.size(), names.size());
    int givenUp = 0;
    for (const Result& r : outcome.results) {
        QCOMPARE(r.verdict, Verdict::Unknown);
        const QString tld = r.candidate.section(u'.', 1);
        QVERIFY2(r.reason.startsWith(QStringLiteral("no registry service known for .%1 (IANA's "
                                                    "WHOIS server %2: no answer in time")
                                         .arg(tld, address)),
                 qPrintable(r.reason));
        givenUp += r.reason.endsWith(u", not asked again in this run)");
    }
    QVERIFY2(givenUp >= names.size() - 4, qPrintable(QString::number(givenUp)));
    QVERIFY2(silent.connections() <= 6, qPrintable(QString::number(silent.connections())));
    // The first questions went out together, not each after the last one's time-out.
    QVERIFY(silent.starts.size() >= 4);
    QVERIFY2(silent.starts[3] - silent.starts[0] < options.timeoutMs / 2,
             qPrintable(QStringLiteral("%1 ms").arg(silent.starts[3] - silent.starts[0])));
    QVERIFY2(took < 3 * options.timeoutMs, qPrintable(QStringLiteral("%1 ms").arg(took)));
}

// An IANA server that answers, but slowly: a candidate waits for its TLD's referral no
// longer than its deadline, then ends unknown with the reason, while the TLDs answered in
// time go on.
void TestIanaReferral::parkedWaitEndsByDeadline() {
    IsolatedXdg xdg;
    ScriptedPeer slow(ScriptedPeer::Script().readUntil("\r\n").waitMs(800).send(noObject).close());
    const QString address = QStringLiteral("127.0.0.1:%1").arg(slow.port());
    IanaServerVariable variable(address);
    Options options = autoOptions();
    options.deadlineMs = 2000;
    const QStringList names = unknownTlds();
    QElapsedTimer clock;
    clock.start();
    const Outcome outcome = check(loadData(), options, names, 15000);
    const qint64 took = clock.elapsed();
    QVERIFY(outcome.finished);
    QCOMPARE(outcome.results.size(), names.size());
    QStringList late;
    for (const Result& r : outcome.results) {
        QCOMPARE(r.verdict, Verdict::Unknown);
        const QString tld = r.candidate.section(u'.', 1);
        const QString none = QStringLiteral("no registry service known for .%1").arg(tld);
        if (r.reason == none) continue; // IANA answered in time: it knows no such TLD
        QCOMPARE(r.reason, none + QStringLiteral(" (IANA's WHOIS server %1: no referral within "
                                                 "2000 ms)")
                                      .arg(address));
        late << tld;
    }
    QVERIFY2(!late.isEmpty() && late.size() < names.size(), qPrintable(late.join(u' ')));
    QVERIFY2(took < options.deadlineMs + 1500, qPrintable(QStringLiteral("%1 ms").arg(took)));
}

// A broken cache stops nothing: IANA is asked, and its answer replaces the cache; the
// refresh of update-registries writes a broken cache anew, empty, and says so.
void TestIanaReferral::brokenCacheIsWrittenAnew() {
    IsolatedXdg xdg;
    const QString path = RegistryData::cachedReferralsPath();
    xdg.write(QStringLiteral("cache/namewick/iana-referrals.json"), "\x89PNG garbage");
    WhoisResponder registry;
    registry.answer = [](const QString& name) {
        return "No match for \"" + name.toLatin1() + "\".";
    };
    WhoisResponder iana;
    iana.answer = [&](const QString& tld) { return ianaAnswer(tld, registry.address()); };
    IanaServerVariable variable(iana.address());
    const Outcome outcome = check(loadData(), autoOptions(), {"a.zzzz"});
    QVERIFY(outcome.finished);
    QCOMPARE(outcome.results.first().reason, QStringLiteral("reply not recognised"));
    QCOMPARE(cachedReferrals().keys(), QStringList{QStringLiteral("zzzz")});

    xdg.write(QStringLiteral("cache/namewick/iana-referrals.json"), "[]");
    IanaReferral referral(2000);
    QSignalSpy refreshed(&referral, &IanaReferral::refreshed);
    referral.refreshCache();
    QVERIFY(refreshed.wait(5000));
    QCOMPARE(refreshed.first().at(0).toBool(), true);
    QCOMPARE(refreshed.first().at(1).toString(),
             path + ":1:1: not a JSON object; set aside and written anew with no referrals");
    QVERIFY(cachedReferrals().isEmpty());
    QVERIFY(loadData().warning().isEmpty());
    QCOMPARE(iana.queries.size(), 1); // the broken cache named nothing to ask about
}

void TestIanaReferral::answersReplaceLinks_data() {
    addCacheLinkRows();
}

// A new answer is cached as a new file: a link at the cache file is replaced, never
// written through, and another user's link as the cache folder is not written into. The
// answer routes the run either way.
void TestIanaReferral::answersReplaceLinks() {
    QFETCH(QString, how);
    QFETCH(bool, written);
    if (how == u"folder of another user" && ::geteuid() != 0)
        QSKIP("making a link owned by another user needs root");
    IsolatedXdg xdg;
    QString decoy, error;
    QVERIFY2(planCacheLink(xdg, QStringLiteral("iana-referrals.json"), how, &decoy, &error),
             qPrintable(error));
    const QByteArray before = fileBytes(decoy);
    WhoisResponder registry;
    registry.answer = [](const QString& name) {
        return "No match for \"" + name.toLatin1() + "\".";
    };
    WhoisResponder iana;
    iana.answer = [&](const QString& tld) { return ianaAnswer(tld, registry.address()); };
    IanaServerVariable variable(iana.address());
    const Outcome outcome = check(loadData(), autoOptions(), {"a.zzzz"});
    QVERIFY(outcome.finished);
    QCOMPARE(outcome.results.first().reason, QStringLiteral("reply not recognised"));
    if (!decoy.isEmpty()) QCOMPARE(fileBytes(decoy), before);
    const std::optional<Referrals> cached =
        readReferrals(RegistryData::cachedReferralsPath(), &error);
    if (written) {
        QVERIFY2(cached, qPrintable(error));
        QCOMPARE(cached->value(QStringLiteral("zzzz")).whois, registry.address());
        QVERIFY(!QFileInfo(RegistryData::cachedReferralsPath()).isSymLink());
    } else {
        QVERIFY(!cached);
        QVERIFY2(error.contains("owned by another user"), qPrintable(error));
    }
}

QTEST_GUILESS_MAIN(TestIanaReferral)
#include "tst_ianareferral.moc"
