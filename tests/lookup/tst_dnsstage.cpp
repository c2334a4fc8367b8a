// SPDX-License-Identifier: MIT
// The DNS stage in the pipeline, against real NSD servers on loopback (and scripted peers
// for the answers of a server under load), with a WHOIS registry on loopback behind it:
// only a referral to the candidate itself spares the registry; every other answer hands
// the candidate on as before.
#include "budget.h"
#include "checker.h"
#include "dnspeer.h"
#include "dnsstage.h"
#include "nsdserver.h"
#include "registriesfixture.h"
#include "whoisresponder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using namespace registries;

namespace {

// A WHOIS registry: "No match" for names starting with "free", a record for every other.
QByteArray registryAnswer(const QString& name) {
    return name.startsWith(u"free") ? "No match for \"" + name.toUpper().toLatin1() + "\".\r\n"
                                    : "Domain Name: " + name.toUpper().toLatin1() + "\r\n";
}

QByteArray delegations(const QStringList& names) {
    QByteArray text;
    for (const QString& name : names)
        text += name.toLatin1() + " IN NS ns1.example.net.\n" + name.toLatin1() +
                " IN NS ns2.example.net.\n";
    return text;
}

QStringList numbered(const QString& stem, int count, const QString& tld) {
    QStringList names;
    for (int i = 0; i < count; ++i)
        names << QStringLiteral("%1%2.%3").arg(stem).arg(i).arg(tld);
    return names;
}

// A budget whose store has gone: it grants nothing and says why, for every server.
class LostBudget : public Budget {
  public:
    static QString why() { return QStringLiteral("the budget's store went away"); }
    QStringList keys; // the servers a share was asked for
    std::unique_ptr<Share> share(const ServerKey& key, int, qint64, QObject*,
                                 std::function<void()>) override {
        keys << key.service + u' ' + key.address;
        return std::make_unique<LostShare>();
    }
    void findReferral(const QString&, QObject* context,
                      std::function<void(const std::optional<QString>&)> found) override {
        QMetaObject::invokeMethod(
            context, [found] { found(std::nullopt); }, Qt::QueuedConnection);
    }
    void keepReferral(const QString&, const QString&) override {}

  private:
    class LostShare : public Share {
      public:
        qint64 take(qint64, int) override { return Politeness::never; }
        void ended(AttemptEnd, qint64, qint64) override {}
        QString failure() const override { return why(); }
    };
};

} // namespace

class TestDnsStage : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void init();
    void answers_data();
    void answers();
    void registryNeverAskedForDelegated();
    void throughOneResolver();
    void spreadAndPaced_data();
    void spreadAndPaced();
    void truncatedThenTcpKeepsPace();
    void lateAnswerGoesOnToRegistry();
    void cancelWhileAsking();
    void wildcardCheckAskedAgain();
    void twoRunsKeepOneRate_data();
    void twoRunsKeepOneRate();
    void lostBudgetStopsDnsAndRegistry();

  private:
    // The registry data with the given DNS servers for .test (and the NSD for .wild and
    // .wildns), every TLD's WHOIS at the registry.
    RegistryData data(const QStringList& testServers, const QJsonObject& testFields = {});
    Options options() const;
    QString server(const QString& key) const;

    IsolatedXdg xdg;
    QString skip;
    NsdServer nsd;    // .test, .wild (wildcard A) and .wildns (wildcard NS)
    NsdServer lame;   // serves only .other: REFUSED for .test
    NsdServer broken; // .test configured without data: SERVFAIL
    std::unique_ptr<DnsPeer> dropping, truncating, slipping;
    std::unique_ptr<WhoisResponder> registry;
};

void TestDnsStage::initTestCase() {
    registerMetaTypes();
    skip = NsdServer::missingBinary();
    if (!skip.isEmpty()) return;
    nsd.addZone("test", NsdServer::zoneHead("test") +
                            delegations(QStringList{"taken", "also-taken"} +
                                        numbered("d", 20, "test").replaceInStrings(".test", "") +
                                        numbered("t", 150, "test").replaceInStrings(".test", "")));
    nsd.addZone("wild",
                NsdServer::zoneHead("wild") + "* IN A 192.0.2.1\n" + delegations({"taken"}));
    nsd.addZone("wildns", NsdServer::zoneHead("wildns") + "* IN NS ns1.example.net.\n" +
                              delegations({"taken"}));
    lame.addZone("other", NsdServer::zoneHead("other") + delegations({"taken"}));
    broken.addUnloadedZone("test");
    for (NsdServer* server : {&nsd, &lame, &broken})
        QVERIFY2(server->start(), qPrintable(server->error()));
    dropping = std::make_unique<DnsPeer>(DnsPeer::Drop);
    truncating = std::make_unique<DnsPeer>(DnsPeer::Truncate);
    slipping = std::make_unique<DnsPeer>(DnsPeer::Truncate, nsd.port());
    for (DnsPeer* peer : {dropping.get(), truncating.get(), slipping.get()})
        QVERIFY(peer->isListening());
}

void TestDnsStage::init() {
    if (!skip.isEmpty()) QSKIP(qPrintable(skip));
    registry = std::make_unique<WhoisResponder>(registryAnswer);
}

QString TestDnsStage::server(const QString& key) const {
    if (key == u"nsd") return nsd.address();
    if (key == u"nsd6") return nsd.address6();
    if (key == u"lame") return lame.address();
    if (key == u"servfail") return broken.address();
    if (key == u"dropping") return dropping->address();
    if (key == u"truncating") return truncating->address();
    if (key == u"slipping") return slipping->address();
    return key;
}

RegistryData TestDnsStage::data(const QStringList& testServers, const QJsonObject& testFields) {
    QJsonObject table;
    for (const QString tld : {"test", "wild", "wildns"}) {
        QJsonArray servers;
        for (const QString& key : tld == u"test" ? testServers : QStringList{"nsd"})
            servers << server(key);
        QJsonObject entry{{"whois", registry->address()},
                          {"notFound", QJsonArray{"No match for"}},
                          {"dns", servers}};
        if (tld == u"test")
            for (auto it = testFields.begin(); it != testFields.end(); ++it)
                entry[it.key()] = it.value();
        table[tld] = entry;
    }
    return loadData({xdg.write(QStringLiteral("dns.json"), QJsonDocument(table).toJson()), {}});
}

Options TestDnsStage::options() const {
    Options o;
    o.method = Method::Whois;
    o.timeoutMs = 500;
    o.retries = 0;
    o.dns = true;
    return o;
}

void TestDnsStage::answers_data() {
    QTest::addColumn<QStringList>("servers");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("via");
    QTest::addColumn<QString>("verdict");

    const QStringList one{"nsd"};
    QTest::newRow("delegated") << one << "taken.test"
                               << "dns"
                               << "reserved";
    QTest::newRow("delegated, over IPv6") << QStringList{"nsd6"} << "taken.test"
                                          << "dns"
                                          << "reserved";
    QTest::newRow("NXDOMAIN, free at the registry") << one << "free.test"
                                                    << "whois"
                                                    << "available";
    QTest::newRow("NXDOMAIN, only the registry has it") << one << "held.test"
                                                        << "whois"
                                                        << "reserved";
    QTest::newRow("lame server") << QStringList{"lame"} << "taken.test"
                                 << "whois"
                                 << "reserved";
    QTest::newRow("lame server, then one that serves the zone")
        << QStringList{"lame", "nsd"} << "taken.test"
        << "dns"
        << "reserved";
    QTest::newRow("SERVFAIL") << QStringList{"servfail"} << "taken.test"
                              << "whois"
                              << "reserved";
    QTest::newRow("answers dropped") << QStringList{"dropping"} << "taken.test"
                                     << "whois"
                                     << "reserved";
    QTest::newRow("answers dropped, another server answers")
        << QStringList{"dropping", "nsd"} << "taken.test"
        << "dns"
        << "reserved";
    QTest::newRow("truncated, TCP refused") << QStringList{"truncating"} << "taken.test"
                                            << "whois"
                                            << "reserved";
    QTest::newRow("truncated, then asked over TCP") << QStringList{"slipping"} << "taken.test"
                                                    << "dns"
                                                    << "reserved";
    QTest::newRow("truncated NXDOMAIN never makes a name free")
        << QStringList{"truncating"} << "free.test"
        << "whois"
        << "available";
    QTest::newRow("no server answers at all") << QStringList{"127.0.0.1:1"} << "taken.test"
                                              << "whois"
                                              << "reserved";
    QTest::newRow("wildcard A zone, delegated name") << one << "taken.wild"
                                                     << "dns"
                                                     << "reserved";
    QTest::newRow("wildcard A zone, other name") << one << "free.wild"
                                                 << "whois"
                                                 << "available";
    QTest::newRow("wildcard NS zone, even a delegated name") << one << "taken.wildns"
                                                             << "whois"
                                                             << "reserved";
    QTest::newRow("wildcard NS zone, other name") << one << "free.wildns"
                                                  << "whois"
                                                  << "available";
}

void TestDnsStage::answers() {
    QFETCH(QStringList, servers);
    QFETCH(QString, name);
    QFETCH(QString, via);
    QFETCH(QString, verdict);
    if (servers.contains("nsd6") && nsd.address6().isEmpty())
        QSKIP("this machine has no IPv6 loopback");
    const Outcome outcome = check(data(servers), options(), {name});
    QVERIFY(outcome.finished);
    QCOMPARE(outcome.results.size(), 1);
    const Result& r = outcome.results.first();
    QCOMPARE(viaText(r.via), via);
    QCOMPARE(verdictText(r.verdict), verdict);
    QCOMPARE(registry->queries, via == u"dns" ? QStringList() : QStringList{name});
    if (via == u"dns") {
        QCOMPARE(r.reason, QStringLiteral("delegated in DNS (ns1.example.net, ns2.example.net)"));
        QCOMPARE(r.server, servers.contains("slipping") ? slipping->address()
                           : servers.contains("nsd6")   ? nsd.address6()
                                                        : nsd.address());
        QVERIFY2(r.reply.contains(name.toLatin1() + ". NS ns1.example.net."), r.reply.constData());
        QCOMPARE(outcome.last.viaDns, quint64(1));
    } else {
        // No DNS evidence: the result is the registry's, as without the stage.
        QVERIFY2(!r.reason.contains(u"in DNS"), qPrintable(r.reason));
        QCOMPARE(outcome.last.viaDns, quint64(0));
    }
}

void TestDnsStage::registryNeverAskedForDelegated() {
    const QStringList delegated = numbered("d", 20, "test");
    const QStringList absent = numbered("free", 10, "test") + numbered("held", 5, "test");
    QStringList names;
    for (int i = 0; i < 20; ++i) {
        names << delegated[i];
        if (i < absent.size()) names << absent[i];
    }
    Options o = options();
    o.jobs = 4;
    const Outcome outcome = check(data({"nsd"}), o, names);
    QVERIFY(outcome.finished);
    QCOMPARE(outcome.results.size(), names.size());
    for (int i = 0; i < names.size(); ++i) {
        const Result& r = outcome.results[i];
        QCOMPARE(r.candidate, names[i]); // in input order
        QCOMPARE(viaText(r.via),
                 delegated.contains(r.candidate) ? QStringLiteral("dns") : QStringLiteral("whois"));
        QCOMPARE(verdictText(r.verdict), r.candidate.startsWith(u"free")
                                             ? QStringLiteral("available")
                                             : QStringLiteral("reserved"));
    }
    QStringList asked = registry->queries;
    asked.sort();
    QStringList expected = absent;
    expected.sort();
    QCOMPARE(asked, expected);
    QCOMPARE(outcome.last.viaDns, quint64(20));
    QCOMPARE(outcome.last.reserved, quint64(25));
}

void TestDnsStage::throughOneResolver() {
    // The table's servers are not asked: every query goes to the one resolver given (NSD
    // answers as a resolver would for the zones it serves).
    Options o = options();
    o.dnsServer = nsd.address();
    const int droppedBefore = dropping->queries();
    const Outcome outcome =
        check(data({"dropping"}), o, {"taken.test", "free.test", "taken.wild", "taken.wildns"});
    QVERIFY(outcome.finished);
    QCOMPARE(outcome.results.size(), 4);
    QCOMPARE(viaText(outcome.results[0].via), QStringLiteral("dns"));
    QCOMPARE(outcome.results[0].server, nsd.address());
    QCOMPARE(viaText(outcome.results[1].via), QStringLiteral("whois"));
    QCOMPARE(viaText(outcome.results[2].via), QStringLiteral("dns"));
    QCOMPARE(viaText(outcome.results[3].via), QStringLiteral("whois"));
    QCOMPARE(dropping->queries(), droppedBefore);
    QStringList asked = registry->queries;
    asked.sort();
    QCOMPARE(asked, QStringList({"free.test", "taken.wildns"}));

    QVERIFY(Checker::optionsError(o).isEmpty());
    o.dnsServer = QStringLiteral("resolver.invalid");
    QVERIFY(Checker::optionsError(o).contains(u"resolver.invalid"));
}

void TestDnsStage::spreadAndPaced_data() {
    QTest::addColumn<bool>("fromTable");
    QTest::newRow("--dns-rate") << false;
    QTest::newRow("the table's dnsRate") << true;
}

void TestDnsStage::spreadAndPaced() {
    QFETCH(bool, fromTable);
    DnsPeer first(DnsPeer::Relay, nsd.port());
    DnsPeer second(DnsPeer::Relay, nsd.port());
    const int rate = 25; // one query every 40 ms to each server
    Options o = options();
    o.dnsRate = fromTable ? 0 : rate;
    const QStringList names = numbered("d", 16, "test");
    const Outcome outcome =
        check(data({first.address(), second.address()},
                   fromTable ? QJsonObject{{"dnsRate", rate}} : QJsonObject{{"dnsRate", 1000}}),
              o, names);
    QVERIFY(outcome.finished);
    QCOMPARE(outcome.last.viaDns, quint64(names.size()));
    QCOMPARE(first.queries() + second.queries(), int(names.size()) + 1); // and the wildcard check
    for (const DnsPeer* peer : {&first, &second}) {
        QVERIFY(peer->queries() >= 6); // spread over both
        const QList<qint64> at = peer->arrivals();
        for (qsizetype i = 1; i < at.size(); ++i)
            QVERIFY2(at[i] - at[i - 1] >= 1000 / rate / 2, // room for a late event loop
                     qPrintable(QStringLiteral("gap %1 ms").arg(at[i] - at[i - 1])));
    }
}

// A server that cuts every UDP answer short and answers whole over TCP, as one does whose
// answers do not fit a datagram: that is an ordinary exchange, not a limit, and the stage
// keeps its rate. Slowing down at each cut answer took 150 names to more than two minutes.
void TestDnsStage::truncatedThenTcpKeepsPace() {
    DnsPeer peer(DnsPeer::Truncate, nsd.port());
    Options o = options();
    o.timeoutMs = 3000; // a deadline far beyond what 150 queries at this rate take
    o.dnsRate = 200;    // 5 ms apart: 0.75 s for every name
    const QStringList names = numbered("t", 150, "test");
    QElapsedTimer clock;
    clock.start();
    const Outcome outcome = check(data({peer.address()}), o, names, 20000);
    const qint64 took = clock.elapsed();
    QVERIFY2(outcome.finished, qPrintable(QStringLiteral("%1 of %2 names in %3 ms")
                                              .arg(outcome.results.size())
                                              .arg(names.size())
                                              .arg(took)));
    // Every name was told by DNS, over TCP after its cut-off answer, well within the deadline.
    QCOMPARE(outcome.last.viaDns, quint64(names.size()));
    QVERIFY(registry->queries.isEmpty());
    QCOMPARE(peer.queries(), names.size() + 1); // and the wildcard check
    QVERIFY(peer.tcpConnections() >= 1);
    QVERIFY2(took < 10000, qPrintable(QStringLiteral("%1 ms").arg(took)));
}

// A DNS stage that cannot answer in time (here a server allowed two queries a second, with
// twenty names behind the wildcard check) hands each candidate on to the registry once its
// deadline has passed, undecided: the registry's verdict is the result.
void TestDnsStage::lateAnswerGoesOnToRegistry() {
    DnsPeer peer(DnsPeer::Relay, nsd.port());
    Options o = options();
    o.dnsRate = 2;
    o.timeoutMs = 400; // a deadline of 1.6 s from the moment a name is asked
    QStringList names = numbered("d", 18, "test");
    names << "free1.test"
          << "free2.test";
    QElapsedTimer clock;
    clock.start();
    const Outcome outcome = check(data({peer.address()}), o, names, 20000);
    const qint64 took = clock.elapsed();
    QVERIFY(outcome.finished);
    QCOMPARE(outcome.results.size(), names.size());
    QStringList late;
    for (const Result& r : outcome.results) {
        if (r.via == Via::Dns) continue;
        QCOMPARE(viaText(r.via), QStringLiteral("whois"));
        late << r.candidate;
        // The registry decided, never the stage: a free name is free by the registry's word.
        QCOMPARE(verdictText(r.verdict), r.candidate.startsWith(u"free")
                                             ? QStringLiteral("available")
                                             : QStringLiteral("reserved"));
    }
    QVERIFY2(late.size() >= names.size() - 4, qPrintable(late.join(u' ')));
    QVERIFY(late.contains("free1.test") && late.contains("free2.test"));
    QStringList asked = registry->queries;
    asked.sort();
    late.sort();
    QCOMPARE(asked, late);
    // At this rate the stage alone would take ten seconds.
    QVERIFY2(took < 6000, qPrintable(QStringLiteral("%1 ms").arg(took)));
}

void TestDnsStage::cancelWhileAsking() {
    Options o = options();
    o.timeoutMs = 3000;
    Checker checker(data({"dropping"}), o);
    QTimer::singleShot(200, &checker, [&checker] { checker.cancel(); });
    QElapsedTimer clock;
    clock.start();
    const Outcome outcome =
        runChecker(checker, std::make_unique<ListSource>(QStringList{"taken.test", "d1.test"}));
    QVERIFY(outcome.finished);
    QVERIFY(outcome.cancelled);
    // The names the stage was still asking about are told as cut short, in their order.
    QStringList cutShort;
    for (const Result& r : outcome.results)
        if (r.interrupted && r.verdict == Verdict::Unknown) cutShort << r.candidate;
    QCOMPARE(cutShort, (QStringList{"taken.test", "d1.test"}));
    QCOMPARE(outcome.results.size(), 2);
    QVERIFY2(clock.elapsed() < 2500, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(registry->queries.isEmpty());
}

void TestDnsStage::wildcardCheckAskedAgain() {
    // A zone whose wildcard check got no answer tells nothing, until the check is asked
    // again a few time-outs later and answered.
    DnsPeer peer(DnsPeer::Relay, nsd.port());
    peer.dropNext(1);
    Options o = options();
    o.timeoutMs = 300;
    DnsStage stage(data({peer.address()}), o);
    const auto ask = [&stage] {
        std::optional<DnsVerdict> verdict;
        stage.ask(QStringLiteral("taken.test"), [&verdict](const DnsVerdict& v) { verdict = v; });
        return QTest::qWaitFor([&verdict] { return verdict.has_value(); }, 5000) ? verdict
                                                                                 : std::nullopt;
    };
    const std::optional<DnsVerdict> first = ask();
    QVERIFY(first);
    QVERIFY(!first->delegated);
    QVERIFY2(first->why.contains(u"wildcard check"), qPrintable(first->why));
    QCOMPARE(peer.queries(), 1);
    const std::optional<DnsVerdict> soon = ask(); // still within the wait: not asked
    QVERIFY(soon);
    QVERIFY(!soon->delegated);
    QCOMPARE(peer.queries(), 1);
    QTest::qWait(DnsStage::reprobeAfterTimeouts * o.timeoutMs + 100);
    const std::optional<DnsVerdict> later = ask();
    QVERIFY(later);
    QVERIFY2(later->delegated, qPrintable(later->why));
    QCOMPARE(later->nameServers, QStringList({"ns1.example.net", "ns2.example.net"}));
    QCOMPARE(peer.queries(), 3); // the check again, then the name
}

void TestDnsStage::twoRunsKeepOneRate_data() {
    QTest::addColumn<bool>("shared");
    QTest::newRow("one budget") << true;
    QTest::newRow("each its own pace") << false;
}

// Two runs of one process (two clients of one server process) that hold one budget ask a
// DNS server no faster together than the table's dnsRate; each with its own pace, together
// they ask it twice as fast. Counted at the server over the whole run, not gap by gap, so
// that a busy machine, which only makes the runs slower, cannot fail it.
void TestDnsStage::twoRunsKeepOneRate() {
    QFETCH(bool, shared);
    DnsPeer peer(DnsPeer::Relay, nsd.port());
    const int rate = 25; // one query every 40 ms
    Options o = options();
    o.timeoutMs = 2000; // a deadline of 8 s: every name is told by DNS
    const RegistryData d = data({peer.address()}, QJsonObject{{"dnsRate", rate}});
    const QStringList names = numbered("d", 20, "test");
    auto budget = std::make_shared<LocalBudget>();
    Checker first(d, o), second(d, o);
    QList<Result> results;
    int running = 0;
    for (Checker* checker : {&first, &second}) {
        if (shared) checker->setBudget(budget);
        connect(checker, &Checker::resultReady, this,
                [&results](const Result& r) { results << r; });
        connect(checker, &Checker::finished, this, [&running] { --running; });
    }
    QElapsedTimer clock;
    clock.start();
    for (Checker* checker : {&first, &second}) {
        ++running;
        checker->start(std::make_unique<ListSource>(names));
    }
    QTRY_VERIFY_WITH_TIMEOUT(running == 0, 20000);
    const qint64 took = clock.elapsed();
    QCOMPARE(results.size(), 2 * names.size());
    for (const Result& r : results)
        QVERIFY2(r.via == Via::Dns, qPrintable(r.candidate + u' ' + r.reason));
    QVERIFY(registry->queries.isEmpty());
    QCOMPARE(peer.queries(), 2 * (names.size() + 1)); // and each run's wildcard check
    // The first query goes at once, each later one a spacing after the one before.
    const qint64 allowed = 1 + took * rate / 1000;
    const QString counted = QStringLiteral("%1 queries in %2 ms, %3 allowed")
                                .arg(peer.queries())
                                .arg(took)
                                .arg(allowed);
    if (shared)
        QVERIFY2(peer.queries() <= allowed, qPrintable(counted));
    else
        QVERIFY2(peer.queries() > allowed, qPrintable(counted));
}

// A budget that can grant nothing more stops the DNS stage as it stops the registry
// lookups: no server is asked, and every name ends unknown with the budget's reason, as a
// registry lookup without a grant does.
void TestDnsStage::lostBudgetStopsDnsAndRegistry() {
    DnsPeer peer(DnsPeer::Relay, nsd.port());
    Checker checker(data({peer.address()}), options());
    auto budget = std::make_shared<LostBudget>();
    checker.setBudget(budget);
    const QStringList names{"taken.test", "free.test", "d1.test"};
    const Outcome outcome = runChecker(checker, std::make_unique<ListSource>(names), 10000);
    QVERIFY(outcome.finished);
    QCOMPARE(outcome.results.size(), names.size());
    for (const Result& r : outcome.results) {
        QCOMPARE(r.verdict, Verdict::Unknown);
        QCOMPARE(r.reason, LostBudget::why());
    }
    QCOMPARE(peer.queries(), 0);
    QVERIFY(registry->queries.isEmpty());
    QVERIFY2(budget->keys.contains(QStringLiteral("dns ") + peer.address()),
             qPrintable(budget->keys.join(u", ")));
}

QTEST_GUILESS_MAIN(TestDnsStage)
#include "tst_dnsstage.moc"
