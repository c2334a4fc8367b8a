// SPDX-License-Identifier: MIT
// A server's budget held by more runs than one: the local budget's rules as event scripts,
// two Checkers of one process against one counting loopback server, and a budget that can
// grant nothing any more.
#include "budget.h"
#include "candidatesource.h"
#include "checker.h"
#include "registriesfixture.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

using namespace registries;

namespace {

// A WHOIS server on the test's event loop that counts connections open at once, answers
// "not found" after a delay and can answer its first few queries with a limit text.
class CountingServer : public QObject {
  public:
    int open = 0;
    int maxOpen = 0;
    int answered = 0;
    int limitFirst = 0; // this many queries get the limit text
    // The most open at once as a connection came, of those that came after a limit text.
    int mostAfterLimit = 0;

    CountingServer() {
        server.listen(QHostAddress::LocalHost);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server.nextPendingConnection())
                serve(socket);
        });
    }
    quint16 port() const { return server.serverPort(); }

  private:
    void serve(QTcpSocket* socket) {
        maxOpen = qMax(maxOpen, ++open);
        if (limitSent) mostAfterLimit = qMax(mostAfterLimit, open);
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            --open;
            socket->deleteLater();
        });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) return;
            const QByteArray name = socket->readLine().trimmed().toUpper();
            const bool limited = limitFirst > 0;
            if (limited) --limitFirst;
            QTimer::singleShot(limited ? 0 : 30, socket, [this, socket, name, limited] {
                ++answered;
                limitSent = limitSent || limited;
                socket->write(limited ? QByteArray("Query rate limit exceeded\r\n")
                                      : "No match for \"" + name + "\".\r\n");
                socket->disconnectFromHost();
            });
        });
    }
    QTcpServer server;
    bool limitSent = false;
};

RegistryData dataFor(const IsolatedXdg& xdg, quint16 port) {
    const QByteArray table = "{\"invalid\": {\"whois\": \"127.0.0.1:" + QByteArray::number(port) +
                             "\", \"notFound\": [\"No match for\"], \"limit\": [\"Query rate "
                             "limit exceeded\"], \"spacingMs\": 0}}";
    return loadData({xdg.write(QStringLiteral("servers.json"), table), {}});
}

Options whoisOptions() {
    Options options;
    options.method = Method::Whois;
    options.timeoutMs = 5000;
    options.retries = 3;
    options.backoffMs = 20;
    options.perServer = 2;
    return options;
}

QStringList names(const QString& prefix, int count) {
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << QStringLiteral("%1%2.invalid").arg(prefix).arg(i);
    return list;
}

// A budget that has lost what keeps it: it grants nothing and says why.
class LostBudget : public Budget {
  public:
    int taken = 0;
    std::unique_ptr<Share> share(const ServerKey&, int, qint64, QObject* context,
                                 std::function<void()> wake) override {
        // The failure comes from outside the run, later, as the store's thread tells it.
        QMetaObject::invokeMethod(context, wake, Qt::QueuedConnection);
        return std::make_unique<LostShare>(*this);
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
        explicit LostShare(LostBudget& owner) : budget(owner) {}
        qint64 take(qint64, int) override {
            ++budget.taken;
            return Politeness::never;
        }
        void ended(AttemptEnd, qint64, qint64) override {}
        QString failure() const override {
            return budget.taken ? QStringLiteral("the budget's store went away") : QString();
        }

      private:
        LostBudget& budget;
    };
};

} // namespace

class TestBudget : public QObject {
    Q_OBJECT
  private slots:
    void localSharesOneServer();
    void twoCheckersShareOneServer_data();
    void twoCheckersShareOneServer();
    void lostBudgetStartsNothing();

  private:
    IsolatedXdg xdg;
};

// Two runs' shares of one server: one limit for both, a slow-down one meets holds the other,
// a run that goes gives its slots back, and a waiting run is woken when a slot ends.
void TestBudget::localSharesOneServer() {
    LocalBudget budget;
    QObject context;
    int wokenA = 0, wokenB = 0;
    const ServerKey key{QStringLiteral("whois"), QStringLiteral("127.0.0.1:43")};
    auto a = budget.share(key, 2, 0, &context, [&] { ++wokenA; });
    auto b = budget.share(key, 2, 0, &context, [&] { ++wokenB; });
    QCOMPARE(a->take(0, 5), 0);
    QCOMPARE(b->take(0, 5), 0);
    QCOMPARE(b->take(0, 5), Politeness::never); // both slots of the server are taken
    QCOMPARE(a->take(0, 5), Politeness::never);
    // A limit text one run met costs the server a slot for both.
    a->ended(AttemptEnd::RateLimited, -1, 10);
    QTRY_COMPARE(wokenA, 1);
    QCOMPARE(wokenB, 1);
    QCOMPARE(a->take(10, 5), Politeness::never); // b still holds the one slot left
    b->ended(AttemptEnd::Answered, -1, 20);
    QTRY_COMPARE(wokenA, 2);
    QCOMPARE(a->take(20, 5), 20);
    // A run that goes while it holds a start gives it back.
    QCOMPARE(b->take(20, 5), Politeness::never);
    a.reset();
    QTRY_COMPARE(wokenB, 2);
    QCOMPARE(b->take(30, 5), 30);
    // A time-out slows the server down for every run: its next start waits.
    auto c = budget.share(key, 2, 0, &context, [] {});
    b->ended(AttemptEnd::TimedOut, -1, 40);
    const qint64 next = c->take(40, 1);
    QVERIFY2(next >= 40 + Politeness::limitedPaceMs, qPrintable(QString::number(next)));
}

void TestBudget::twoCheckersShareOneServer_data() {
    QTest::addColumn<bool>("shared");
    QTest::addColumn<int>("limitFirst");
    QTest::addColumn<int>("most");
    QTest::addColumn<int>("mostAfterLimit"); // a limit costs the server a slot for both runs
    QTest::newRow("one budget") << true << 0 << 2 << 0;
    QTest::newRow("one budget, a limit met") << true << 1 << 2 << 1;
    QTest::newRow("each run its own") << false << 0 << 4 << 0;
}

// Two clients of one process asking one server at once: with one budget the server sees
// its limit, not twice it.
void TestBudget::twoCheckersShareOneServer() {
    QFETCH(bool, shared);
    QFETCH(int, limitFirst);
    QFETCH(int, most);
    QFETCH(int, mostAfterLimit);
    CountingServer server;
    server.limitFirst = limitFirst;
    const RegistryData data = dataFor(xdg, server.port());
    auto budget = std::make_shared<LocalBudget>();
    Checker first(data, whoisOptions()), second(data, whoisOptions());
    QStringList verdicts;
    int finished = 0;
    for (Checker* checker : {&first, &second}) {
        if (shared) checker->setBudget(budget);
        connect(checker, &Checker::resultReady, this, [&](const Result& r) {
            verdicts << (r.verdict == Verdict::Available ? QStringLiteral("available") : r.reason);
        });
        connect(checker, &Checker::finished, this, [&] { ++finished; });
    }
    first.start(std::make_unique<ListSource>(names(QStringLiteral("a"), 12)));
    second.start(std::make_unique<ListSource>(names(QStringLiteral("b"), 12)));
    QTRY_COMPARE_WITH_TIMEOUT(finished, 2, 20000);
    QCOMPARE(verdicts, QStringList(24, QStringLiteral("available")));
    QCOMPARE(server.maxOpen, most);
    QCOMPARE(server.mostAfterLimit, mostAfterLimit);
}

// The store that keeps the budget went away: nothing is asked, every candidate ends unknown
// with the reason.
void TestBudget::lostBudgetStartsNothing() {
    CountingServer server;
    Checker checker(dataFor(xdg, server.port()), whoisOptions());
    auto budget = std::make_shared<LostBudget>();
    checker.setBudget(budget);
    QList<Result> results;
    bool done = false;
    connect(&checker, &Checker::resultReady, this, [&](const Result& r) { results << r; });
    connect(&checker, &Checker::finished, this, [&] { done = true; });
    checker.start(std::make_unique<ListSource>(names(QStringLiteral("n"), 5)));
    QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
    QCOMPARE(results.size(), 5);
    for (const Result& r : results) {
        QCOMPARE(r.verdict, Verdict::Unknown);
        QCOMPARE(r.reason, QStringLiteral("the budget's store went away"));
    }
    QCOMPARE(server.answered, 0);
    QVERIFY(budget->taken > 0);
}

QTEST_MAIN(TestBudget)
#include "tst_budget.moc"
