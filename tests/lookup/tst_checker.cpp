// SPDX-License-Identifier: MIT
// The pipeline against WHOIS servers on loopback: scripted peers for what one exchange can
// bring, and a counting server on the test's own event loop for the scheduler.
#include "candidatesource.h"
#include "checker.h"
#include "hostilewhois.h"
#include "registriesfixture.h"
#include "scriptedpeer.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <ctime>
#include <memory>
#include <unistd.h>

using namespace registries;

Q_DECLARE_METATYPE(ScriptedPeer::Script)

namespace {

// A user file that sends the WHOIS queries of the given TLDs to loopback ports; fields,
// when given, are added to each of these entries.
RegistryData dataWithServers(const IsolatedXdg& xdg, const QList<QPair<QString, quint16>>& servers,
                             const QString& fields = {}) {
    QStringList entries;
    for (const auto& [tld, port] : servers)
        entries << QStringLiteral("\"%1\": {\"whois\": \"127.0.0.1:%2\"%3}")
                       .arg(tld)
                       .arg(port)
                       .arg(fields.isEmpty() ? QString() : ", " + fields);
    return loadData(
        {xdg.write(QStringLiteral("servers.json"), "{" + entries.join(u',').toUtf8() + "}"), {}});
}

Options whoisOptions() {
    Options options;
    options.method = Method::Whois;
    options.timeoutMs = 2000;
    options.retries = 0;
    options.backoffMs = 50;
    return options;
}

// A WHOIS server on the test's own event loop that counts connections open at once and
// answers each query after a delay, with what answer() gives for the queried name.
class CountingServer : public QObject {
  public:
    std::function<QByteArray(const QString& name, int connection)> answer;
    std::function<int(const QString& name)> delayMs = [](const QString&) { return 20; };
    int open = 0;
    int maxOpen = 0;
    QList<qint64> starts; // when each connection came, in ms since the server started
    QStringList queries;
    int* sharedOpen = nullptr; // also counted across several servers
    int* sharedMax = nullptr;

    explicit CountingServer(const QHostAddress& address = QHostAddress::LocalHost) {
        clock.start();
        server.listen(address);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server.nextPendingConnection())
                serve(socket);
        });
    }
    quint16 port() const { return server.serverPort(); }
    bool isListening() const { return server.isListening(); }

  private:
    void count(int delta) {
        open += delta;
        maxOpen = qMax(maxOpen, open);
        if (sharedOpen) {
            *sharedOpen += delta;
            *sharedMax = qMax(*sharedMax, *sharedOpen);
        }
    }
    void serve(QTcpSocket* socket) {
        const int connection = int(starts.size());
        starts << clock.elapsed();
        count(+1);
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            count(-1);
            socket->deleteLater();
        });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, connection] {
            if (!socket->canReadLine()) return;
            const QString name =
                QString::fromLatin1(socket->readLine()).trimmed().section(u' ', -1);
            queries << name;
            QTimer::singleShot(delayMs(name), socket, [this, socket, name, connection] {
                socket->write(answer(name, connection));
                socket->disconnectFromHost();
            });
        });
    }
    QTcpServer server;
    QElapsedTimer clock;
};

const QByteArray freeReply = "No match for \"X\".\r\n";

QByteArray notFound(const QString& name) {
    return "No match for \"" + name.toUpper().toLatin1() + "\".\r\n";
}

// An RDAP server on the test's own event loop: every request gets the whole HTTP response
// that answer() gives for the name it asks about.
class RdapServer : public QObject {
  public:
    std::function<QByteArray(const QString& name)> answer;
    QStringList asked;

    RdapServer() {
        server.listen(QHostAddress::LocalHost);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server.nextPendingConnection())
                serve(socket);
        });
    }
    QString base() const {
        return QStringLiteral("http://127.0.0.1:%1/rdap/").arg(server.serverPort());
    }

  private:
    void serve(QTcpSocket* socket) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        auto request = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, request] {
            *request += socket->readAll();
            if (!request->contains("\r\n\r\n")) return;
            const QString name = QString::fromLatin1(request->left(request->indexOf('\r')))
                                     .section(u' ', 1, 1)
                                     .section(u'/', -1);
            request->clear();
            asked << name;
            socket->write(answer(name));
            socket->disconnectFromHost();
        });
    }
    QTcpServer server;
};

QByteArray httpResponse(const QByteArray& status, const QByteArray& type, const QByteArray& body) {
    return "HTTP/1.1 " + status + "\r\nContent-Type: " + type +
           "\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

// Candidates made up as they are asked for; counts how many were taken.
class CountingSource : public CandidateSource {
  public:
    CountingSource(int count, std::function<QString(int)> make)
        : total(count), name(std::move(make)) {}
    bool next(QString& candidate) override {
        if (taken == total) return false;
        candidate = name(taken++);
        return true;
    }
    int total;
    int taken = 0;
    std::function<QString(int)> name;
};

// A clock whose time passes only by jumps: an alarm rings on the next turn of the event
// loop and time jumps to it, so a schedule of waits of minutes runs at once, while the
// lookups themselves take no time on it.
class JumpingClock : public Clock {
  public:
    qint64 nowMs() const override { return now; }
    std::unique_ptr<Alarm> alarm(std::function<void()> ring) override {
        return std::make_unique<JumpAlarm>(*this, std::move(ring));
    }

  private:
    class JumpAlarm : public Alarm {
      public:
        JumpAlarm(JumpingClock& owner, std::function<void()> ringing)
            : clock(owner), ring(std::move(ringing)) {
            clock.alarms.insert(this);
        }
        ~JumpAlarm() override { clock.alarms.remove(this); }
        void start(qint64 atMs) override {
            at = atMs;
            QTimer::singleShot(0, &clock.context, [c = &clock] { c->jump(); });
        }
        JumpingClock& clock;
        std::function<void()> ring;
        qint64 at = -1; // -1: not set
    };
    // The alarm due first rings, at its time.
    void jump() {
        JumpAlarm* next = nullptr;
        for (JumpAlarm* alarm : std::as_const(alarms))
            if (alarm->at >= 0 && (!next || alarm->at < next->at)) next = alarm;
        if (!next) return;
        now = qMax(now, next->at);
        next->at = -1;
        next->ring();
    }
    qint64 now = 0;
    QSet<JumpAlarm*> alarms;
    QObject context;
};

} // namespace

class TestChecker : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { registerMetaTypes(); }
    void exchanges_data();
    void exchanges();
    void queryFormOnTheWire();
    void refusedConnection();
    void ipv6Server();
    void perServerLimit_data();
    void perServerLimit();
    void orderKept();
    void backoffAfterLimit();
    void retriesOnTheClock_data();
    void retriesOnTheClock();
    void deadServerIsGivenUp();
    void answeringRdapServerIsAskedOn();
    void unrecognisedRepliesKeepWhoisServer();
    void hostileServersAreGivenUp_data();
    void hostileServersAreGivenUp();
    void candidateDeadline();
    void deadlineGivesServerUp();
    void fewerSlotsAfterLimits();
    void groupedInputKeepsEveryServerBusy();
    void decidedOrder();
    void cancelAbortsAtOnce();
    void heldResultsAreToldAndKeptOnCancel();
    void manyHeldResultsLeaveInOrder();
    void streamsLongInput();
    void deviceSourceLines();
    void pipeIsCheckedAsItArrives();
    void namesThatAreNotAsked();
    void undecidableSpendsNoQuery();
    void optionsError_data();
    void optionsError();

  private:
    IsolatedXdg xdg;
};

void TestChecker::exchanges_data() {
    using Script = ScriptedPeer::Script;
    QTest::addColumn<QString>("tld");
    QTest::addColumn<Script>("script");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QString>("reason");
    const auto reply = [](const char* file) {
        return Script().readUntil("\r\n").send(fixture(QStringLiteral("whois/") + file)).close();
    };
    QTest::newRow("not found") << "com" << reply("com-notfound.txt") << "available"
                               << "not found: No match for";
    QTest::newRow("record") << "com"
                            << Script()
                                   .readUntil("\r\n")
                                   .send(
                                       "   Domain Name: U34JEDZCQ.COM\r\n   Registrar: Example\r\n")
                                   .close()
                            << "reserved"
                            << "registered: Domain Name: U34JEDZCQ.COM";
    QTest::newRow("limit text") << "com" << reply("any-registrar-limit.txt") << "unknown"
                                << "rate limited by 127.0.0.1:";
    QTest::newRow("limit plus not found") << "fr" << reply("fr-limit.txt") << "unknown"
                                          << "rate limited by 127.0.0.1:";
    QTest::newRow("refusal") << "ch" << reply("ch-refused.txt") << "unknown"
                             << "refused: Requests of this client";
    QTest::newRow("empty reply") << "pl" << Script().readUntil("\r\n").close() << "unknown"
                                 << "no answer";
    QTest::newRow("silence") << "com" << Script().readUntil("\r\n").silent() << "unknown"
                             << "no answer in time from 127.0.0.1:";
    // Each piece comes in time, the whole never does.
    Script drip = Script().readUntil("\r\n");
    for (int i = 0; i < 8; ++i)
        drip.send("No match ").waitMs(150);
    QTest::newRow("slow drip") << "com" << drip.close() << "unknown"
                               << "no answer in time from 127.0.0.1:";
    QTest::newRow("endless reply, cut at the cap")
        << "com" << Script().readUntil("\r\n").sendFiller(4 * 1024 * 1024).close() << "unknown"
        << "the answer was longer than 262144 bytes";
}

void TestChecker::exchanges() {
    QFETCH(QString, tld);
    QFETCH(ScriptedPeer::Script, script);
    QFETCH(QString, verdict);
    QFETCH(QString, reason);
    ScriptedPeer peer(script);
    Options options = whoisOptions();
    options.timeoutMs = 600;
    options.retries = 1; // a limit or a time-out is asked once more, then given up
    const QString name = "u34jedzcq." + tld;
    const Outcome outcome = check(dataWithServers(xdg, {{tld, peer.port()}}), options, {name});
    QVERIFY(outcome.finished);
    QCOMPARE(outcome.results.size(), 1);
    const Result& r = outcome.results.first();
    QCOMPARE(verdictText(r.verdict), verdict);
    QVERIFY2(r.reason.startsWith(reason), qPrintable(r.reason));
    QCOMPARE(viaText(r.via), QStringLiteral("whois"));
    QCOMPARE(r.server, QStringLiteral("127.0.0.1:%1").arg(peer.port()));
    // Limits, time-outs and servers that close (or reset) without a word are asked again.
    const bool retried = r.reason.startsWith(u"rate limited") || r.reason.startsWith(u"no answer");
    QCOMPARE(peer.connections(), retried ? 2 : 1);
    QVERIFY(r.reply.size() <= 64 * 1024);
}

void TestChecker::queryFormOnTheWire() {
    ScriptedPeer peer(ScriptedPeer::Script()
                          .readUntil("\r\n")
                          .send("Domain: xn--fuball-cta.de\nStatus: free\n")
                          .close());
    const Outcome outcome = check(dataWithServers(xdg, {{"de", peer.port()}}), whoisOptions(),
                                  {QString::fromUtf8("Fußball.DE.")});
    QCOMPARE(outcome.verdicts(), QStringLiteral("available"));
    QCOMPARE(outcome.results.first().ace, QStringLiteral("xn--fuball-cta.de"));
    QVERIFY(peer.waitFinished(1));
    QCOMPARE(peer.received(0), QByteArray("-T dn,ace xn--fuball-cta.de\r\n"));
}

void TestChecker::refusedConnection() {
    const Outcome outcome = check(dataWithServers(xdg, {{"com", ScriptedPeer::unusedPort()}}),
                                  whoisOptions(), {QStringLiteral("u34jedzcq.com")});
    QCOMPARE(outcome.verdicts(), QStringLiteral("unknown"));
    QVERIFY2(outcome.results.first().reason.contains(u"refused"),
             qPrintable(outcome.results.first().reason));
}

void TestChecker::ipv6Server() {
    CountingServer server(QHostAddress::LocalHostIPv6);
    if (!server.isListening()) QSKIP("no IPv6 loopback here");
    server.answer = [](const QString& name, int) { return notFound(name); };
    const QByteArray json =
        QStringLiteral(R"({"com": {"whois": "[::1]:%1"}})").arg(server.port()).toUtf8();
    const RegistryData data = loadData({xdg.write(QStringLiteral("v6.json"), json), {}});
    const Outcome outcome = check(data, whoisOptions(), {QStringLiteral("u34jedzcq.com")});
    QCOMPARE(outcome.verdicts(), QStringLiteral("available"));
    QCOMPARE(outcome.results.first().server, QStringLiteral("[::1]:%1").arg(server.port()));
    QCOMPARE(server.queries, QStringList{QStringLiteral("u34jedzcq.com")});
}

void TestChecker::perServerLimit_data() {
    QTest::addColumn<QString>("tld");
    QTest::addColumn<int>("perServer");
    QTest::addColumn<int>("expected");
    QTest::newRow("the option") << "com" << 2 << 2;
    QTest::newRow("the option, 3") << "com" << 3 << 3;
    QTest::newRow("the table's stricter limit") << "nl" << 3 << 1;
}

void TestChecker::perServerLimit() {
    QFETCH(QString, tld);
    QFETCH(int, perServer);
    QFETCH(int, expected);
    int open = 0, maxOpen = 0;
    CountingServer first, second;
    for (CountingServer* s : {&first, &second}) {
        s->answer = [](const QString& name, int) {
            return notFound(name) + "\r\n" + name.toLatin1() + " is free\r\n";
        };
        s->sharedOpen = &open;
        s->sharedMax = &maxOpen;
    }
    // The .nl entry asks for a second between queries; this test is about concurrency.
    const RegistryData data = dataWithServers(xdg, {{tld, first.port()}, {"net", second.port()}},
                                              QStringLiteral("\"spacingMs\": 0"));
    QStringList names;
    for (int i = 0; i < 12; ++i)
        names << QStringLiteral("name%1.%2").arg(i).arg(tld) << QStringLiteral("name%1.net").arg(i);
    Options options = whoisOptions();
    options.perServer = perServer;
    const Outcome outcome = check(data, options, names);
    QCOMPARE(outcome.results.size(), names.size());
    QCOMPARE(outcome.verdicts(), QStringList(names.size(), QStringLiteral("available")).join(u','));
    QCOMPARE(first.maxOpen, expected);
    QCOMPARE(second.maxOpen, perServer);
    // Two registries are asked at the same time.
    QCOMPARE(maxOpen, expected + perServer);
}

void TestChecker::orderKept() {
    CountingServer server;
    server.answer = [](const QString& name, int) {
        return name.startsWith(u"taken") ? "Domain Name: " + name.toLatin1() + "\r\n"
                                         : notFound(name);
    };
    // The first names take longest, so the answers come back in reverse.
    server.delayMs = [](const QString& name) {
        return 300 - 20 * name.section(u'.', 0, 0).right(2).toInt();
    };
    QStringList names;
    QStringList expected;
    for (int i = 0; i < 12; ++i) {
        names
            << QStringLiteral("%1%2.com").arg(i % 3 ? "free" : "taken").arg(i, 2, 10, QChar(u'0'));
        expected << (i % 3 ? "available" : "reserved");
    }
    Options options = whoisOptions();
    options.perServer = 12;
    const Outcome outcome = check(dataWithServers(xdg, {{"com", server.port()}}), options, names);
    QCOMPARE(server.maxOpen, 12);
    QCOMPARE(outcome.verdicts(), expected.join(u','));
    for (int i = 0; i < names.size(); ++i) {
        QCOMPARE(outcome.results.at(i).index, quint64(i));
        QCOMPARE(outcome.results.at(i).candidate, names.at(i));
    }
    QCOMPARE(outcome.last.done, quint64(12));
    QCOMPARE(outcome.last.total, quint64(12));
    QCOMPARE(outcome.last.available, quint64(8));
    QCOMPARE(outcome.last.reserved, quint64(4));
}

// The rules themselves are in tst_politeness; this is their wiring: a limit text is asked
// again after its wait, the throttled server waits out its spacing, and a reason tells the
// attempts.
void TestChecker::backoffAfterLimit() {
    CountingServer server;
    // Throttled once, then answered.
    server.answer = [](const QString& name, int connection) {
        return connection < 1 ? QByteArray("Rate limit exceeded. Try again after: 1s\r\n")
                              : notFound(name);
    };
    server.delayMs = [](const QString&) { return 0; };
    Options options = whoisOptions();
    options.perServer = 1;
    options.retries = 3;
    options.backoffMs = 200;
    const RegistryData data = dataWithServers(xdg, {{"com", server.port()}});
    Outcome outcome =
        check(data, options, {QStringLiteral("first.com"), QStringLiteral("second.com")});
    QCOMPARE(outcome.verdicts(), QStringLiteral("available,available"));
    QCOMPARE(outcome.results.first().reason,
             QStringLiteral("not found: No match for \"FIRST.COM\". (2 attempts)"));
    QCOMPARE(server.queries, (QStringList{"first.com", "first.com", "second.com"}));
    QVERIFY2(server.starts[1] - server.starts[0] >= 900,
             qPrintable(QString::number(server.starts[1] - server.starts[0])));

    // Still limited after the last retry: unknown, never a guess.
    CountingServer stubborn;
    stubborn.answer = [](const QString&, int) { return QByteArray("Rate limit exceeded.\r\n"); };
    options.retries = 1;
    options.backoffMs = 10;
    outcome = check(dataWithServers(xdg, {{"com", stubborn.port()}}), options,
                    {QStringLiteral("first.com")});
    QCOMPARE(outcome.verdicts(), QStringLiteral("unknown"));
    QCOMPARE(outcome.results.first().reason,
             QStringLiteral("rate limited by 127.0.0.1:%1 (2 attempts)").arg(stubborn.port()));
    QCOMPARE(stubborn.starts.size(), 2);
}

// The retry rule and the server's pace on the clock the checker is given: waits of minutes
// between the attempts, which no test could wait for, run at once, and the clock tells
// when the lookup ended.
void TestChecker::retriesOnTheClock_data() {
    constexpr qint64 minute = 60000;
    QTest::addColumn<int>("limits"); // limit texts before the answer
    QTest::addColumn<int>("retries");
    QTest::addColumn<qint64>("deadlineMs");
    QTest::addColumn<QString>("reason"); // %1: the server's port
    QTest::addColumn<int>("attempts");
    QTest::addColumn<qint64>("endedAtMs");
    // The backoff is 10 minutes: the attempts start at 0, 10 and 30 minutes.
    QTest::newRow("limited twice, then answered")
        << 2 << 5 << 60 * minute << "not found: No match for \"FIRST.COM\". (3 attempts)" << 3
        << 30 * minute;
    QTest::newRow("retries exhausted")
        << 5 << 1 << 60 * minute << "rate limited by 127.0.0.1:%1 (2 attempts)" << 2 << 10 * minute;
    // The next attempt would start at 70 minutes, after the deadline.
    QTest::newRow("the deadline ends it")
        << 5 << 5 << 45 * minute << "rate limited by 127.0.0.1:%1 (3 attempts)" << 3 << 30 * minute;
}

void TestChecker::retriesOnTheClock() {
    QFETCH(int, limits);
    QFETCH(int, retries);
    QFETCH(qint64, deadlineMs);
    QFETCH(QString, reason);
    QFETCH(int, attempts);
    QFETCH(qint64, endedAtMs);
    CountingServer server;
    server.answer = [limits](const QString& name, int connection) {
        return connection < limits ? QByteArray("Rate limit exceeded.\r\n") : notFound(name);
    };
    server.delayMs = [](const QString&) { return 0; };
    Options options = whoisOptions();
    options.perServer = 1; // a limit costs no slot: every retry waits
    options.retries = retries;
    options.backoffMs = 10 * 60000;
    options.deadlineMs = int(deadlineMs);
    JumpingClock clock;
    Checker checker(dataWithServers(xdg, {{"com", server.port()}}), options, clock);
    const Outcome outcome =
        runChecker(checker, std::make_unique<ListSource>(QStringList{"first.com"}), 10000);
    QVERIFY(outcome.finished);
    QCOMPARE(outcome.results.size(), 1);
    QCOMPARE(outcome.results.first().reason,
             QString(reason).replace(QStringLiteral("%1"), QString::number(server.port())));
    QCOMPARE(outcome.verdicts(), limits < attempts ? "available" : "unknown");
    QCOMPARE(server.queries.size(), attempts);
    QCOMPARE(clock.nowMs(), endedAtMs);
}

void TestChecker::deadServerIsGivenUp() {
    CountingServer dead, alive;
    dead.answer = alive.answer = [](const QString& name, int) { return notFound(name); };
    dead.delayMs = [](const QString&) { return 60000; };
    Options options = whoisOptions();
    options.timeoutMs = 200;
    options.perServer = 3;
    const RegistryData data = dataWithServers(xdg, {{"com", dead.port()}, {"net", alive.port()}});
    const Outcome outcome =
        check(data, options, {"a.com", "b.com", "c.com", "d.com", "e.com", "f.net"});
    const QString timedOut = QStringLiteral("no answer in time from 127.0.0.1:%1").arg(dead.port());
    QStringList reasons;
    for (const Result& r : outcome.results)
        reasons << r.reason;
    QCOMPARE(reasons.mid(0, 5),
             (QStringList{timedOut, timedOut, timedOut, timedOut + ", not asked again in this run",
                          timedOut + ", not asked again in this run"}));
    QCOMPARE(outcome.verdicts(),
             QStringLiteral("unknown,unknown,unknown,unknown,unknown,available"));
    QCOMPARE(dead.starts.size(), 3);
}

void TestChecker::cancelAbortsAtOnce() {
    CountingServer server;
    server.answer = [](const QString& name, int) { return notFound(name); };
    server.delayMs = [](const QString& name) { return name.startsWith(u"quick") ? 0 : 60000; };
    Options options = whoisOptions();
    options.timeoutMs = 60000;
    options.perServer = 4;
    Checker checker(dataWithServers(xdg, {{"com", server.port()}}), options);
    int results = 0;
    int interrupted = 0;
    bool finished = false, cancelled = false;
    connect(&checker, &Checker::resultReady, this, [&](const Result& r) {
        ++results;
        interrupted += r.interrupted;
    });
    connect(&checker, &Checker::finished, this, [&](bool c) {
        finished = true;
        cancelled = c;
    });
    checker.start(std::make_unique<ListSource>(
        QStringList{"quick.com", "slow1.com", "slow2.com", "slow3.com", "slow4.com", "slow5.com"}));
    QVERIFY(QTest::qWaitFor([&] { return results == 1 && server.open == 4; }, 5000));
    QElapsedTimer clock;
    clock.start();
    checker.cancel();
    QVERIFY(!checker.isRunning());
    QVERIFY(QTest::qWaitFor([&] { return finished; }, 1000));
    QVERIFY(cancelled);
    // The running lookups are closed, the waiting one never starts.
    QVERIFY(QTest::qWaitFor([&] { return server.open == 0; }, 1000));
    QVERIFY(clock.elapsed() < 1000);
    QTest::qWait(100);
    // The five left without an answer are told as such, the waiting one too.
    QCOMPARE(results, 6);
    QCOMPARE(interrupted, 5);
    QCOMPARE(server.starts.size(), 5);
}

// A candidate that does not answer holds the results behind it back in input order: the
// progress counts them as decided (the rate, the held count) and, once they have waited a
// while, names the candidate they wait for. A cancel hands every one of them on in input
// order, with the candidates not decided (asked, or still waiting for a slot) in their
// places as interrupted.
void TestChecker::heldResultsAreToldAndKeptOnCancel() {
    CountingServer server;
    server.answer = [](const QString& name, int) { return notFound(name); };
    server.delayMs = [](const QString& name) { return name.startsWith(u"slow") ? 60000 : 0; };
    Options options = whoisOptions();
    options.timeoutMs = 60000;
    options.perServer = 2; // the two slow ones take both slots: waits.com never starts
    Checker checker(dataWithServers(xdg, {{"com", server.port()}}), options);
    QList<Result> results;
    Progress last;
    bool finished = false;
    connect(&checker, &Checker::resultReady, this, [&](const Result& r) { results << r; });
    connect(&checker, &Checker::progressChanged, this, [&](const Progress& p) { last = p; });
    connect(&checker, &Checker::finished, this, [&](bool cancelled) { finished = cancelled; });
    const QStringList names{"slow0.com", "free1.com", "free2.com", "slow3.com", "waits.com"};
    checker.start(std::make_unique<ListSource>(names));
    QVERIFY(QTest::qWaitFor([&] { return !last.waitingFor.isEmpty(); }, 10000));
    QCOMPARE(last.waitingFor, QStringLiteral("slow0.com"));
    QCOMPARE(last.held, quint64(2));
    QCOMPARE(last.done, quint64(0));
    QVERIFY2(last.perSecond > 0, qPrintable(QString::number(last.perSecond)));
    QCOMPARE(server.open, 2);
    QVERIFY(results.isEmpty());

    checker.cancel();
    QVERIFY(results.isEmpty()); // from the event loop, not inside the call
    QVERIFY(QTest::qWaitFor([&] { return finished; }, 1000));
    QStringList got;
    for (const Result& r : results) {
        QCOMPARE(r.index, quint64(got.size()));
        QCOMPARE(r.candidate, names.at(got.size()));
        got << QStringLiteral("%1 %2%3").arg(r.ace, verdictText(r.verdict),
                                             r.interrupted ? " (" + r.reason + ')' : QString());
    }
    QCOMPARE(got, (QStringList{"slow0.com unknown (interrupted before an answer came)",
                               "free1.com available", "free2.com available",
                               "slow3.com unknown (interrupted before an answer came)",
                               "waits.com unknown (interrupted before an answer came)"}));
    QCOMPARE(server.starts.size(), 4);
}

// Hundreds of results decided behind two slow candidates, the second far into the input: all
// of them wait for their places, whatever the span held grows to, and leave in input order.
void TestChecker::manyHeldResultsLeaveInOrder() {
    CountingServer server;
    server.answer = [](const QString& name, int) {
        return name.startsWith(u"used")
                   ? QStringLiteral("   Domain Name: %1\r\n").arg(name.toUpper()).toUtf8()
                   : notFound(name);
    };
    server.delayMs = [](const QString& name) {
        return name.startsWith(u"slow0") ? 600 : name.startsWith(u"slow") ? 300 : 0;
    };
    QStringList names;
    for (int i = 0; i < 700; ++i)
        names << (i == 0 || i == 450
                      ? QStringLiteral("slow%1.com").arg(i)
                      : QStringLiteral("%1%2.com").arg(i % 3 ? "free" : "used").arg(i));
    Options options = whoisOptions();
    options.jobs = 8;
    options.perServer = 8;
    Checker checker(dataWithServers(xdg, {{"com", server.port()}}), options);
    QStringList got;
    bool inOrder = true;
    connect(&checker, &Checker::resultReady, this, [&](const Result& r) {
        inOrder = inOrder && r.index == quint64(got.size());
        got << QStringLiteral("%1 %2").arg(r.candidate, verdictText(r.verdict));
    });
    quint64 mostHeld = 0;
    connect(&checker, &Checker::progressChanged, this,
            [&](const Progress& p) { mostHeld = qMax(mostHeld, p.held); });
    const Outcome outcome = runChecker(checker, std::make_unique<ListSource>(names), 30000);
    QVERIFY(outcome.finished);
    QVERIFY(inOrder);
    QStringList expected;
    for (const QString& name : names)
        expected << name + (name.startsWith(u"used") ? " reserved" : " available");
    QCOMPARE(got, expected);
    QVERIFY2(mostHeld > 256, qPrintable(QString::number(mostHeld))); // the ring grew while full
}

void TestChecker::streamsLongInput() {
    constexpr int count = 100000;
    CountingServer server;
    server.answer = [](const QString& name, int) { return notFound(name); };
    server.delayMs = [](const QString&) { return 0; };
    // Every 1000th name goes to the server; the others end without a lookup.
    auto* source = new CountingSource(count, [](int i) {
        return i % 1000 ? QStringLiteral("n%1.invalid-tld-zz").arg(i)
                        : QStringLiteral("n%1.com").arg(i);
    });
    Options options = whoisOptions();
    options.jobs = 4;
    options.maxWaiting = 50;
    Checker checker(dataWithServers(xdg, {{"com", server.port()}}), options);
    quint64 expected = 0;
    bool inOrder = true;
    int maxAhead = 0;
    int available = 0;
    connect(&checker, &Checker::resultReady, this, [&](const Result& r) {
        inOrder = inOrder && r.index == expected++;
        maxAhead = qMax(maxAhead, source->taken - int(expected));
        available += r.verdict == Verdict::Available;
    });
    const Outcome outcome = runChecker(checker, std::unique_ptr<CandidateSource>(source), 120000);
    QVERIFY(outcome.finished);
    QCOMPARE(expected, quint64(count));
    QVERIFY(inOrder);
    QCOMPARE(available, count / 1000);
    QCOMPARE(outcome.last.done, quint64(count));
    QCOMPARE(outcome.last.unknown, quint64(count - count / 1000));
    // The input is read no further ahead than the cap of waiting candidates.
    QVERIFY2(maxAhead <= 50, qPrintable(QString::number(maxAhead)));
}

// One RDAP server for several TLDs: a name it always limits and the error pages it sends
// for others are answers, not silence. It is asked on, and the other names get their
// verdicts.
void TestChecker::answeringRdapServerIsAskedOn() {
    RdapServer server;
    server.answer = [](const QString& name) -> QByteArray {
        const QString label = name.section(u'.', 0, 0);
        if (label == u"limited")
            return httpResponse("429 Too Many Requests", "application/rdap+json",
                                R"({"errorCode":429,"title":"Too Many Requests"})");
        if (label == u"busy")
            return httpResponse("503 Service Unavailable", "text/html",
                                "<html><body>Service Unavailable</body></html>");
        if (label == u"denied")
            return httpResponse("403 Forbidden", "application/rdap+json",
                                R"({"errorCode":403,"title":"Forbidden"})");
        if (label == u"page")
            return httpResponse("404 Not Found", "text/html",
                                "<html><body>Not Found</body></html>");
        if (label.startsWith(u"taken"))
            return httpResponse("200 OK", "application/rdap+json",
                                R"({"objectClassName":"domain","ldhName":")" + name.toLatin1() +
                                    R"(","status":["active"]})");
        return httpResponse("404 Not Found", "application/rdap+json",
                            R"({"errorCode":404,"title":"Not Found"})");
    };
    QStringList entries;
    for (const char* tld : {"com", "net", "org"})
        entries << QStringLiteral("\"%1\": {\"rdap\": \"%2\"}").arg(tld, server.base());
    const RegistryData data = loadData(
        {xdg.write(QStringLiteral("rdap.json"), "{" + entries.join(u',').toUtf8() + "}"), {}});
    Options options;
    options.method = Method::Rdap;
    options.perServer = 4; // a limit costs a slot, not the spacing
    options.retries = 1;
    options.backoffMs = 10;
    const QStringList names{"limited.com", "busy.net",  "denied.org", "page.com",  "free1.net",
                            "taken1.org",  "free2.com", "taken2.net", "free3.org", "taken3.com"};
    const Outcome outcome = check(data, options, names);
    QVERIFY(outcome.finished);
    QCOMPARE(outcome.verdicts(), QStringLiteral("unknown,unknown,unknown,unknown,available,"
                                                "reserved,available,reserved,available,reserved"));
    for (const Result& r : outcome.results)
        QVERIFY2(!r.reason.contains(u"not asked again"), qPrintable(r.reason));
    QCOMPARE(outcome.results.first().reason,
             QStringLiteral("rate limited by %1 (2 attempts)").arg(server.base()));
    QCOMPARE(server.asked.size(), names.size() + 1);
}

// Replies a WHOIS server's table does not know are answers too: the registered and free
// names after them are still asked and decided.
void TestChecker::unrecognisedRepliesKeepWhoisServer() {
    CountingServer server;
    server.answer = [](const QString& name, int) -> QByteArray {
        if (name.startsWith(u"odd")) return "Thank you for your interest in our services.\r\n";
        if (name.startsWith(u"taken"))
            return "   Domain Name: " + name.toUpper().toLatin1() + "\r\n   Registrar: Example\r\n";
        return notFound(name);
    };
    Options options = whoisOptions();
    options.perServer = 1;
    const Outcome outcome =
        check(dataWithServers(xdg, {{"com", server.port()}}), options,
              {"odd1.com", "odd2.com", "odd3.com", "taken1.com", "free1.com", "taken2.com"});
    QCOMPARE(outcome.verdicts(),
             QStringLiteral("unknown,unknown,unknown,reserved,available,reserved"));
    QCOMPARE(outcome.results.first().reason, QStringLiteral("reply not recognised"));
    QCOMPARE(server.queries.size(), 6);
}

void TestChecker::hostileServersAreGivenUp_data() {
    QTest::addColumn<int>("behaviour"); // -1: nothing listens (refused)
    QTest::addColumn<int>("names");
    QTest::addColumn<int>("maxConnections");
    QTest::addColumn<int>("boundMs");
    // Answers one query in three with text it does not know, holds the others: each answer
    // used to keep it in the run, its spacing growing towards a minute.
    QTest::newRow("tarpit") << int(HostileWhoisServer::Tarpit) << 12 << 10 << 15000;
    // Every query ends at once without an answer: this used to be one connection per name.
    QTest::newRow("reset") << int(HostileWhoisServer::Reset) << 200 << 10 << 15000;
    QTest::newRow("refused") << -1 << 200 << -1 << 15000;
}

void TestChecker::hostileServersAreGivenUp() {
    QFETCH(int, behaviour);
    QFETCH(int, names);
    QFETCH(int, maxConnections);
    QFETCH(int, boundMs);
    std::unique_ptr<HostileWhoisServer> server;
    if (behaviour >= 0)
        server = std::make_unique<HostileWhoisServer>(HostileWhoisServer::Behaviour(behaviour));
    const quint16 port = server ? server->port() : ScriptedPeer::unusedPort();
    Options options = whoisOptions();
    options.timeoutMs = 300;
    options.deadlineMs = 4000; // room for retries beside the pace of a failing server
    options.retries = 3;
    options.backoffMs = 50;
    QStringList list;
    for (int i = 0; i < names; ++i)
        list << QStringLiteral("name%1.com").arg(i);
    QElapsedTimer clock;
    clock.start();
    const Outcome outcome = check(dataWithServers(xdg, {{"com", port}}), options, list, boundMs);
    QVERIFY2(outcome.finished, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(outcome.results.size(), names);
    QCOMPARE(outcome.last.unknown, quint64(names));
    QVERIFY2(outcome.results.last().reason.endsWith(u", not asked again in this run"),
             qPrintable(outcome.results.last().reason));
    // Resets and refusals are asked again after a wait, as time-outs are.
    QVERIFY2(outcome.results.first().reason.endsWith(u" attempts)"),
             qPrintable(outcome.results.first().reason));
    if (server && maxConnections >= 0)
        QVERIFY2(server->connections() <= maxConnections,
                 qPrintable(QString::number(server->connections())));
    if (server) {
        // Never more than a few connections a second, once the first ones failed.
        for (int i = 2; i + 2 < server->connections(); ++i)
            QVERIFY2(server->starts[i + 2] - server->starts[i] >= 900,
                     qPrintable(QString::number(server->starts[i + 2] - server->starts[i])));
    }
}

void TestChecker::candidateDeadline() {
    ScriptedPeer peer(ScriptedPeer::Script().readUntil("\r\n").silent());
    Options options = whoisOptions();
    options.timeoutMs = 400;
    options.retries = 20;
    options.backoffMs = 10;
    options.deadlineMs = 1500;
    QElapsedTimer clock;
    clock.start();
    const Outcome outcome = check(dataWithServers(xdg, {{"com", peer.port()}}), options,
                                  {QStringLiteral("u34jedzcq.com")}, 10000);
    QVERIFY(outcome.finished);
    QVERIFY2(clock.elapsed() < 2500, qPrintable(QString::number(clock.elapsed())));
    const QString reason = outcome.results.first().reason;
    QVERIFY2(reason.startsWith(
                 QStringLiteral("no answer in time from 127.0.0.1:%1 (").arg(peer.port())) &&
                 reason.endsWith(u" attempts)"),
             qPrintable(reason));
    QVERIFY(peer.connections() >= 2 && peer.connections() <= 3);
}

// Three time out at once: the third ends at once (the server's new pace is past its
// deadline), the other two wait for their retries until the deadline ends them and gives
// the server up; the names still waiting end then, they do not hang the run.
void TestChecker::deadlineGivesServerUp() {
    ScriptedPeer peer(ScriptedPeer::Script().readUntil("\r\n").silent());
    Options options = whoisOptions();
    options.timeoutMs = 300;
    options.perServer = 3;
    options.retries = 5;
    options.backoffMs = 10;
    options.deadlineMs = 1400;
    const Outcome outcome = check(dataWithServers(xdg, {{"com", peer.port()}}), options,
                                  {"a.com", "b.com", "c.com", "d.com", "e.com", "f.com"}, 10000);
    QVERIFY(outcome.finished);
    QCOMPARE(outcome.last.unknown, quint64(6));
    QCOMPARE(peer.connections(), 3);
    QVERIFY2(outcome.results.last().reason.endsWith(u", not asked again in this run"),
             qPrintable(outcome.results.last().reason));
}

// A server that allows 2 at once while we were told 4: it loses slots on its limit texts and
// runs on at 2, not at one a second.
void TestChecker::fewerSlotsAfterLimits() {
    CountingServer server;
    // Like the registries that do this: a query beyond two at once is answered at once
    // with the limit text.
    int serving = 0;
    int limited = 0;
    QSet<QString> refused;
    server.delayMs = [&](const QString& name) {
        if (serving >= 2) {
            refused << name;
            return 0;
        }
        ++serving;
        return 30;
    };
    server.answer = [&](const QString& name, int) {
        if (refused.remove(name)) {
            ++limited;
            return QByteArray("Rate limit exceeded.\r\n");
        }
        --serving;
        return notFound(name);
    };
    Options options = whoisOptions();
    options.perServer = 4;
    options.retries = 3;
    options.backoffMs = 100;
    QStringList names;
    for (int i = 0; i < 60; ++i)
        names << QStringLiteral("name%1.com").arg(i);
    QElapsedTimer clock;
    clock.start();
    const Outcome outcome = check(dataWithServers(xdg, {{"com", server.port()}}), options, names);
    QCOMPARE(outcome.verdicts(), QStringList(names.size(), QStringLiteral("available")).join(u','));
    // 60 names at 2 x 30 ms are about a second; a second's spacing per limit would be minutes.
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY2(limited <= 8, qPrintable(QString::number(limited)));
}

void TestChecker::groupedInputKeepsEveryServerBusy() {
    CountingServer first, second;
    first.answer = second.answer = [](const QString& name, int) { return notFound(name); };
    first.delayMs = second.delayMs = [](const QString&) { return 50; };
    QStringList names;
    for (int i = 0; i < 60; ++i)
        names << QStringLiteral("name%1.com").arg(i);
    for (int i = 0; i < 10; ++i)
        names << QStringLiteral("name%1.net").arg(i);
    Options options = whoisOptions();
    options.jobs = 4;
    const Outcome outcome = check(
        dataWithServers(xdg, {{"com", first.port()}, {"net", second.port()}}), options, names);
    QCOMPARE(outcome.results.size(), names.size());
    for (int i = 0; i < names.size(); ++i)
        QCOMPARE(outcome.results.at(i).candidate, names.at(i));
    // .net is asked while .com still has most of its names to go.
    QCOMPARE(second.starts.size(), 10);
    QVERIFY2(second.starts.first() < 100, qPrintable(QString::number(second.starts.first())));
}

void TestChecker::decidedOrder() {
    CountingServer slow, quick;
    slow.answer = quick.answer = [](const QString& name, int) { return notFound(name); };
    slow.delayMs = [](const QString&) { return 400; };
    quick.delayMs = [](const QString&) { return 0; };
    Options options = whoisOptions();
    const RegistryData data = dataWithServers(xdg, {{"com", slow.port()}, {"net", quick.port()}});
    const QStringList names{"a.com", "b.net", "c.invalid-tld-zz", "d.net"};
    QStringList got;
    for (const Order order : {Order::Input, Order::Decided}) {
        options.order = order;
        const Outcome outcome = check(data, options, names);
        QStringList candidates;
        for (const Result& r : outcome.results)
            candidates << r.candidate;
        got << candidates.join(u' ');
        QCOMPARE(outcome.last.done, quint64(4));
    }
    QCOMPARE(got, (QStringList{"a.com b.net c.invalid-tld-zz d.net",
                               "c.invalid-tld-zz b.net d.net a.com"}));
}

void TestChecker::deviceSourceLines() {
    QBuffer buffer;
    buffer.setData("a.com\r\n\r\n# a comment\n  b.com  \n\nc.com");
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    DeviceSource source(&buffer);
    QStringList got;
    for (QString candidate; source.next(candidate);)
        got << candidate;
    QCOMPARE(got, (QStringList{"a.com", "b.com", "c.com"}));
}

// A pipe's lines are checked as they arrive: the run waits for more without spinning, a
// line cut between two writes is one candidate, and the end of the pipe ends the run.
void TestChecker::pipeIsCheckedAsItArrives() {
    CountingServer server;
    server.answer = [](const QString& name, int) { return notFound(name); };
    int ends[2];
    QCOMPARE(::pipe(ends), 0);
    const auto put = [&](const QByteArray& bytes) {
        QCOMPARE(::write(ends[1], bytes.constData(), std::size_t(bytes.size())),
                 ssize_t(bytes.size()));
    };
    Checker checker(dataWithServers(xdg, {{"com", server.port()}}), whoisOptions());
    QStringList got;
    bool finished = false;
    connect(&checker, &Checker::resultReady, this,
            [&](const Result& r) { got << r.candidate + u' ' + verdictText(r.verdict); });
    connect(&checker, &Checker::finished, this, [&] { finished = true; });
    put("# names\n\na.com\nbad..na");
    checker.start(std::make_unique<StreamSource>(ends[0]));
    QTRY_COMPARE_WITH_TIMEOUT(got, QStringList{"a.com available"}, 5000);
    // Waiting for the rest of a line costs no CPU: the checker sleeps until the pipe wakes it.
    const std::clock_t before = std::clock();
    QTest::qWait(500);
    QVERIFY2(std::clock() - before < CLOCKS_PER_SEC / 10,
             qPrintable(QString::number(double(std::clock() - before) / CLOCKS_PER_SEC)));
    QVERIFY(!finished);
    put("me\nb.com\nc.com"); // the last line without a line end
    QTRY_COMPARE_WITH_TIMEOUT(got.size(), 3, 5000);
    QVERIFY(!finished);
    ::close(ends[1]);
    QTRY_VERIFY_WITH_TIMEOUT(finished, 5000);
    ::close(ends[0]);
    QCOMPARE(got, (QStringList{"a.com available", "bad..name unknown", "b.com available",
                               "c.com available"}));
    QCOMPARE(server.starts.size(), 3);
}

void TestChecker::namesThatAreNotAsked() {
    CountingServer server;
    server.answer = [](const QString& name, int) { return notFound(name); };
    const RegistryData data = dataWithServers(xdg, {{"com", server.port()}});
    Options options = whoisOptions();
    const Outcome outcome = check(
        data, options, {"www.example.com", "co.uk", "bad..name", "example.zzzz", "example.info"});
    QStringList reasons;
    for (const Result& r : outcome.results) {
        QCOMPARE(r.verdict, Verdict::Unknown);
        QCOMPARE(viaText(r.via), QString());
        reasons << r.reason;
    }
    QCOMPARE(reasons, (QStringList{"a host name, not a registrable domain: check example.com",
                                   "co.uk is a public suffix: check a name below it",
                                   "not a valid domain name", "no WHOIS server known for .zzzz",
                                   "no WHOIS server known for .info"}));
    QCOMPARE(server.starts.size(), 0);
    options.method = Method::Rdap;
    QCOMPARE(check(data, options, {"example.io"}).results.first().reason,
             QStringLiteral("no RDAP service known for .io"));
    options.method = Method::Auto;
    QCOMPARE(check(data, options, {"example.zzzz"}).results.first().reason,
             QStringLiteral("no registry service known for .zzzz"));
}

// A name the rules rule out, and one under a TLD whose answers tell neither way, take no
// connection of any server; one whose free reply is unknown is asked, and its record tells.
void TestChecker::undecidableSpendsNoQuery() {
    CountingServer server;
    server.answer = [](const QString& name, int) {
        return "Domain Name: " + name.toLatin1() + "\r\nRegistrar: Example\r\n";
    };
    const QString file = xdg.write(
        QStringLiteral("undecidable.json"),
        QStringLiteral(R"({"zzn": {"whois": "127.0.0.1:%1", "tellsNeither": "no answer tells"},
                         "zzu": {"whois": "127.0.0.1:%1", "undecidable": "no free reply known"},
                         "rules": {"zzu": {"minLength": 3}}})")
            .arg(server.port())
            .toUtf8());
    const Outcome outcome =
        check(loadData({file, {}}), whoisOptions(), {"abc.zzn", "ab.zzu", "abc.zzu"});
    QVERIFY(outcome.finished);
    QCOMPARE(outcome.verdicts(), QStringLiteral("unknown,reserved,reserved"));
    QCOMPARE(outcome.results[0].reason,
             QStringLiteral("not asked: .zzn cannot be decided: no answer tells"));
    QCOMPARE(outcome.results[0].via, Via::None);
    QCOMPARE(outcome.results[1].via, Via::Rules);
    QCOMPARE(outcome.results[2].via, Via::Whois);
    QCOMPARE(server.starts.size(), 1); // abc.zzu alone
}

void TestChecker::optionsError_data() {
    QTest::addColumn<QString>("caCertFile");
    QTest::addColumn<QString>("proxy");
    QTest::addColumn<int>("jobs");
    QTest::addColumn<QString>("error");
    const QString notPem = QStringLiteral(NW_FIXTURES "/rdap/entity.json");
    QTest::newRow("defaults") << QString() << QString() << 32 << QString();
    QTest::newRow("a proxy") << QString() << "127.0.0.1:3128" << 32 << QString();
    QTest::newRow("CA file missing") << "/nonexistent/ca.pem" << QString() << 32
                                     << "/nonexistent/ca.pem: no PEM certificate could be read";
    QTest::newRow("CA file not PEM")
        << notPem << QString() << 32 << notPem + ": no PEM certificate could be read";
    QTest::newRow("proxy without a port")
        << QString() << "proxy.example" << 32
        << "proxy.example: not a proxy address of the form host:port";
    QTest::newRow("proxy as a URL")
        << QString() << "http://proxy.example:3128/" << 32
        << "http://proxy.example:3128/: not a proxy address of the form host:port";
    QTest::newRow("no lookups") << QString() << QString() << 0
                                << "lookups at once, lookups per server and the time-out must be "
                                   "at least 1, retries at least 0";
}

void TestChecker::optionsError() {
    QFETCH(QString, caCertFile);
    QFETCH(QString, proxy);
    QFETCH(int, jobs);
    QFETCH(QString, error);
    Options options;
    options.caCertFile = caCertFile;
    options.proxy = proxy;
    options.jobs = jobs;
    QCOMPARE(Checker::optionsError(options), error);
}

QTEST_GUILESS_MAIN(TestChecker)
#include "tst_checker.moc"
