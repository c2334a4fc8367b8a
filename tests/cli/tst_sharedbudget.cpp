// SPDX-License-Identifier: MIT
// Shards that share a budget, end to end: namewick-cli processes, shards of one list, with
// --share-budget on a PostgreSQL server the test starts, against one loopback WHOIS server
// on the test's event loop that counts the connections open at once (and a loopback DNS
// server that counts the queries). The budget holds for all of them, the DNS rate too; a
// process killed outright gives its slots back; a store that goes away stops new lookups
// with its reason.

#include "dnspeer.h"
#include "postgresserver.h"
#include "programrun.h"
#include "registryfiles.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <vector>

namespace {

// Answers "not found" after delayMs; names that start with "hang" get no answer at all
// until the client goes.
class CountingServer : public QObject {
  public:
    int open = 0;
    int maxOpen = 0;
    int answered = 0;
    int delayMs = 40;

    CountingServer() {
        server.listen(QHostAddress::LocalHost);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server.nextPendingConnection())
                serve(socket);
        });
    }
    quint16 port() const { return server.serverPort(); }
    void resetMost() { maxOpen = open; }

  private:
    void serve(QTcpSocket* socket) {
        maxOpen = qMax(maxOpen, ++open);
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            --open;
            socket->deleteLater();
        });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) return;
            const QByteArray name = socket->readLine().trimmed();
            if (name.startsWith("hang")) return;
            QTimer::singleShot(delayMs, socket, [this, socket, name] {
                ++answered;
                socket->write("No match for " + name + "\r\n");
                socket->disconnectFromHost();
            });
        });
    }
    QTcpServer server;
};

QByteArray namesList(const QString& prefix, int count) {
    QByteArray list;
    for (int i = 0; i < count; ++i)
        list += QStringLiteral("%1%2.invalid\n").arg(prefix).arg(i).toLatin1();
    return list;
}

int csvCount(const QByteArray& csv, const QByteArray& what) {
    int n = 0;
    for (const QByteArray& line : csv.split('\n'))
        n += line.contains(what);
    return n;
}

} // namespace

class TestSharedBudget : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<CountingServer> registry;
    std::vector<std::unique_ptr<QProcess>> processes;

    QString path(const QString& name) const { return dir->filePath(name); }

    void writeFile(const QString& name, const QByteArray& bytes) const {
        QFile file(path(name));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // A check of its own on the event loop; results as CSV on its stdout. home: its
    // configuration and cache folders, when not the test's own.
    QProcess* start(const QStringList& args, const QString& home = {}, const QString& iana = {}) {
        return startCli(QStringList{"check", "--no-dns", "--method", "whois", "--no-progress",
                                    "--format", "csv", "--per-server", "2"} +
                            args,
                        home, iana);
    }
    // Any subcommand that takes the registry data.
    QProcess* startCli(const QStringList& args, const QString& home = {},
                       const QString& iana = {}) {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = headlessEnvironment(home.isEmpty() ? dir->path() : home);
        if (!iana.isEmpty()) env.insert(QStringLiteral("NAMEWICK_IANA_WHOIS"), iana);
        process->setProcessEnvironment(env);
        process->setWorkingDirectory(dir->path());
        process->start(QStringLiteral(NAMEWICK_CLI_EXE),
                       args + QStringList{"--registries", path("registries.json"), "--bootstrap",
                                          path("dns.json")});
        processes.push_back(std::move(process));
        return processes.back().get();
    }

    static bool ended(const std::vector<QProcess*>& list) {
        for (QProcess* p : list)
            if (p->state() != QProcess::NotRunning) return false;
        return true;
    }

  private slots:
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        registry = std::make_unique<CountingServer>();
        QJsonObject entry = whoisEntry(registry->port());
        entry["perServer"] = 2;
        writeFile("registries.json", QJsonDocument(QJsonObject{{"invalid", entry}}).toJson());
        writeFile("dns.json", kBootstrapWithoutTestTlds);
    }
    void cleanup() {
        for (auto& p : processes)
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        processes.clear();
        registry.reset();
        dir.reset();
    }

    void shardsShareOneServer_data() {
        QTest::addColumn<int>("shards");
        QTest::addColumn<bool>("shared");
        QTest::newRow("two shards") << 2 << true;
        QTest::newRow("four shards") << 4 << true;
        QTest::newRow("two shards, each its own budget") << 2 << false;
    }
    // The server allows 2 at once: the shards together never ask it more, and each of
    // them gets its answers.
    void shardsShareOneServer() {
        QFETCH(int, shards);
        QFETCH(bool, shared);
        PostgresServer pg;
        if (const QString why = pg.start(); !why.isEmpty()) QSKIP(qPrintable(why));
        const int count = 30 * shards;
        writeFile("names.txt", namesList(QStringLiteral("free"), count));
        std::vector<QProcess*> running;
        for (int k = 1; k <= shards; ++k) {
            QStringList args{"--list",  path("names.txt"),
                             "--shard", QStringLiteral("%1/%2").arg(k).arg(shards),
                             "--store", pg.url()};
            if (shared) args << "--share-budget";
            running.push_back(start(args));
        }
        QTRY_VERIFY_WITH_TIMEOUT(ended(running), 60000);
        int available = 0;
        for (QProcess* p : running) {
            const QByteArray err = p->readAllStandardError();
            QVERIFY2(p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0,
                     err.constData());
            available += csvCount(p->readAllStandardOutput(), ",available,");
        }
        QCOMPARE(available, count);
        QCOMPARE(registry->answered, count);
        if (shared)
            QCOMPARE(registry->maxOpen, 2);
        else
            QVERIFY2(registry->maxOpen > 2, qPrintable(QString::number(registry->maxOpen)));
    }

    void shardsShareOneDnsRate_data() {
        QTest::addColumn<bool>("shared");
        QTest::newRow("one budget") << true;
        QTest::newRow("each its own pace") << false;
    }
    // Two shards' DNS stages ask the TLD's DNS server no faster together than the table's
    // dnsRate; each with its own pace, twice as fast. Counted at the server over the span of
    // the queries, with room for a late read of the first ones.
    void shardsShareOneDnsRate() {
        QFETCH(bool, shared);
        PostgresServer pg;
        if (const QString why = pg.start(); !why.isEmpty()) QSKIP(qPrintable(why));
        DnsPeer dns(DnsPeer::NoSuchName);
        QVERIFY(dns.isListening());
        const int rate = 20; // one query every 50 ms
        QJsonObject entry = whoisEntry(registry->port());
        entry["dns"] = QJsonArray{dns.address()};
        entry["dnsRate"] = rate;
        writeFile("registries.json", QJsonDocument(QJsonObject{{"invalid", entry}}).toJson());
        const int count = 80;
        writeFile("names.txt", namesList(QStringLiteral("free"), count));
        std::vector<QProcess*> running;
        for (int k = 1; k <= 2; ++k) {
            QStringList args{
                "check",   "--method",        "whois",    "--no-progress",
                "--list",  path("names.txt"), "--shard",  QStringLiteral("%1/2").arg(k),
                "--store", pg.url(),          "--format", "csv"};
            if (shared) args << "--share-budget";
            running.push_back(startCli(args));
        }
        QTRY_VERIFY_WITH_TIMEOUT(ended(running), 60000);
        int available = 0;
        for (QProcess* p : running) {
            const QByteArray err = p->readAllStandardError();
            QVERIFY2(p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0,
                     err.constData());
            available += csvCount(p->readAllStandardOutput(), ",available,");
        }
        QCOMPARE(available, count);         // NXDOMAIN in DNS: every name went on to the registry
        QCOMPARE(dns.queries(), count + 2); // and each shard's wildcard check
        const QList<qint64> at = dns.arrivals();
        const qint64 span = at.last() - at.first();
        const qint64 allowed = 1 + (span + 250) * rate / 1000;
        const QString counted = QStringLiteral("%1 queries in %2 ms, %3 allowed")
                                    .arg(dns.queries())
                                    .arg(span)
                                    .arg(allowed);
        if (shared)
            QVERIFY2(dns.queries() <= allowed, qPrintable(counted));
        else
            QVERIFY2(dns.queries() > allowed, qPrintable(counted));
    }

    // A shard that comes while another one keeps both slots busy gets its turn: it is done
    // long before the one that came first, not after it.
    void lateShardIsNotStarved() {
        PostgresServer pg;
        if (const QString why = pg.start(); !why.isEmpty()) QSKIP(qPrintable(why));
        writeFile("long.txt", namesList(QStringLiteral("free"), 300));
        writeFile("short.txt", namesList(QStringLiteral("freeshort"), 10));
        QProcess* first =
            start({"--list", path("long.txt"), "--store", pg.url(), "--share-budget"});
        QTRY_VERIFY_WITH_TIMEOUT(registry->answered >= 10, 20000);
        QProcess* late =
            start({"--list", path("short.txt"), "--store", pg.url(), "--share-budget"});
        QTRY_VERIFY_WITH_TIMEOUT(late->state() == QProcess::NotRunning, 30000);
        QCOMPARE(late->exitCode(), 0);
        QCOMPARE(csvCount(late->readAllStandardOutput(), ",available,"), 10);
        QVERIFY2(first->state() != QProcess::NotRunning,
                 qPrintable(QStringLiteral("%1 answered").arg(registry->answered)));
        QTRY_VERIFY_WITH_TIMEOUT(first->state() == QProcess::NotRunning, 30000);
        QCOMPARE(first->exitCode(), 0);
        QCOMPARE(registry->maxOpen, 2);
    }

    // A shard killed while it holds both slots: its leases expire, and the other shard
    // goes on with both.
    void killedShardGivesSlotsBack() {
        PostgresServer pg;
        if (const QString why = pg.start(); !why.isEmpty()) QSKIP(qPrintable(why));
        writeFile("hang.txt", namesList(QStringLiteral("hang"), 4));
        writeFile("names.txt", namesList(QStringLiteral("free"), 40));
        QProcess* holder = start(
            {"--list", path("hang.txt"), "--store", pg.url(), "--share-budget", "--timeout", "60"});
        QTRY_COMPARE_WITH_TIMEOUT(registry->open, 2, 20000);
        QProcess* other =
            start({"--list", path("names.txt"), "--store", pg.url(), "--share-budget"});
        // The other shard waits: the slots are held.
        QTest::qWait(1000);
        QCOMPARE(registry->answered, 0);
        QCOMPARE(registry->open, 2);
        holder->kill();
        QTRY_COMPARE_WITH_TIMEOUT(registry->open, 0, 5000);
        registry->resetMost();
        QTRY_VERIFY_WITH_TIMEOUT(other->state() == QProcess::NotRunning, 30000);
        QCOMPARE(other->exitCode(), 0);
        QCOMPARE(csvCount(other->readAllStandardOutput(), ",available,"), 40);
        QCOMPARE(registry->maxOpen, 2); // both slots, not one
    }

    // The store goes away mid-run: no lookup starts after it, the names left end unknown
    // with the reason, and the command fails saying why.
    void lostStoreStopsLookups() {
        PostgresServer pg;
        if (const QString why = pg.start(); !why.isEmpty()) QSKIP(qPrintable(why));
        writeFile("names.txt", namesList(QStringLiteral("free"), 400));
        QProcess* p = start({"--list", path("names.txt"), "--store", pg.url(), "--share-budget"});
        QTRY_VERIFY_WITH_TIMEOUT(registry->answered >= 10, 20000);
        pg.kill();
        QTRY_VERIFY_WITH_TIMEOUT(p->state() == QProcess::NotRunning, 30000);
        const int asked = registry->answered;
        QTest::qWait(300);
        QCOMPARE(registry->answered, asked);
        QVERIFY(asked < 400);
        QCOMPARE(p->exitCode(), 1);
        const QByteArray err = p->readAllStandardError();
        QVERIFY2(err.contains("the shared budget cannot be reached") &&
                     err.contains("no lookup is started without it"),
                 err.constData());
        const QByteArray out = p->readAllStandardOutput();
        QCOMPARE(csvCount(out, "the shared budget cannot be reached"), 400 - asked);
        QCOMPARE(csvCount(out, ",available,"), asked);
    }

    // A TLD no table knows: the first run asks IANA, a run on another machine (a cache of
    // its own) finds the referral in the store and asks its server at once.
    void referralIsLearntOnce() {
        PostgresServer pg;
        if (const QString why = pg.start(); !why.isEmpty()) QSKIP(qPrintable(why));
        int asked = 0;
        QTcpServer iana;
        QVERIFY(iana.listen(QHostAddress::LocalHost));
        connect(&iana, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket* socket = iana.nextPendingConnection()) {
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QTcpSocket::readyRead, socket, [&, socket] {
                    if (!socket->canReadLine()) return;
                    ++asked;
                    socket->write("domain:       ZZZZ\nwhois:        127.0.0.1:" +
                                  QByteArray::number(registry->port()) + "\n");
                    socket->disconnectFromHost();
                });
            }
        });
        const QString ianaAddress = QStringLiteral("127.0.0.1:%1").arg(iana.serverPort());
        for (const char* home : {"first", "second"}) {
            QProcess* p = start({"--store", pg.url(), "--share-budget", "free1.zzzz"},
                                path(QString::fromLatin1(home)), ianaAddress);
            QTRY_VERIFY_WITH_TIMEOUT(p->state() == QProcess::NotRunning, 30000);
            QVERIFY2(p->exitStatus() == QProcess::NormalExit && p->exitCode() != 1,
                     p->readAllStandardError().constData());
        }
        QCOMPARE(asked, 1);
        QCOMPARE(registry->answered, 2); // both runs asked the TLD's own server
    }

    // watch run asks its due names under the shared budget too.
    void watchRunSharesTheBudget() {
        PostgresServer pg;
        if (const QString why = pg.start(); !why.isEmpty()) QSKIP(qPrintable(why));
        QStringList watched;
        for (int i = 0; i < 6; ++i)
            watched << QStringLiteral("free%1.invalid").arg(i);
        QProcess* add = startCli(QStringList{"watch", "add", "--store", pg.url()} + watched);
        QTRY_VERIFY_WITH_TIMEOUT(add->state() == QProcess::NotRunning, 20000);
        QCOMPARE(add->exitCode(), 0);
        std::vector<QProcess*> runs;
        for (int k = 0; k < 2; ++k)
            runs.push_back(startCli({"watch", "run", "--store", pg.url(), "--share-budget"}));
        QTRY_VERIFY_WITH_TIMEOUT(ended(runs), 30000);
        for (QProcess* p : runs)
            QVERIFY2(p->exitCode() == 0, p->readAllStandardError().constData());
        QVERIFY(registry->answered >= watched.size());
        QCOMPARE(registry->maxOpen, 2);
    }

    // Only PostgreSQL keeps the budget: anything else is a usage error, before any lookup.
    void sharedBudgetNeedsPostgres_data() {
        QTest::addColumn<QStringList>("store");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("no store") << QStringList() << QByteArray("give --store postgresql://");
        QTest::newRow("SQLite") << QStringList{"--store", "results.sqlite"}
                                << QByteArray("needs a PostgreSQL store");
    }
    void sharedBudgetNeedsPostgres() {
        QFETCH(QStringList, store);
        QFETCH(QByteArray, message);
        QProcess* p = start(QStringList{"--share-budget", "free0.invalid"} + store);
        QVERIFY(p->waitForFinished(20000));
        QCOMPARE(p->exitCode(), 2);
        QVERIFY(p->readAllStandardError().contains(message));
        QCOMPARE(registry->answered, 0);
        QVERIFY(!QFile::exists(path("results.sqlite")));
    }
};

QTEST_GUILESS_MAIN(TestSharedBudget)
#include "tst_sharedbudget.moc"
