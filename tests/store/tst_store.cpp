// SPDX-License-Identifier: MIT
// The store on a real SQLite file and on a real PostgreSQL server of the test's own: rows
// survive a new connection whole, the queries pick the right rows, the writer commits from
// its thread, and a store that cannot be used is refused with its name.

#include "postgresserver.h"
#include "scriptedpeer.h"
#include "store.h"
#include "writer.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>

#include <csignal>
#include <sys/resource.h>

using store::Record;
using store::Store;

namespace {

const QDateTime now = QDateTime::currentDateTimeUtc();

Record record(const QString& ace, const QString& verdict, qint64 secondsAgo) {
    Record r;
    r.checked = now.addSecs(-secondsAgo);
    r.candidate = ace.toUpper();
    r.ace = ace;
    r.verdict = verdict;
    r.via = "whois";
    r.server = "whois.example";
    r.reason = verdict == "unknown" ? "no answer in time" : "by the reply";
    return r;
}

// What schema 4 added, taken away again: a store as a program of schema 3 left it.
const QStringList withoutStages = {"ALTER TABLE results DROP COLUMN stage",
                                   "ALTER TABLE results DROP COLUMN releases",
                                   "ALTER TABLE results DROP COLUMN release_certainty"};
// What schema 5 added, taken away again.
const QStringList withoutAlerts = {"DROP TABLE alerts", "ALTER TABLE watch DROP COLUMN notify",
                                   "ALTER TABLE watch DROP COLUMN stage",
                                   "ALTER TABLE watch DROP COLUMN releases",
                                   "ALTER TABLE watch DROP COLUMN release_certainty"};

QString day(qint64 daysAhead) {
    return now.addDays(daysAhead).toString(u"yyyy-MM-ddTHH:mm:ss'Z'");
}

} // namespace

class TestStore : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    std::unique_ptr<PostgresServer> pg;
    QString pgProblem;
    int fresh = 0;

    // A new, empty store of the backend.
    QString location(const QString& backend) {
        if (backend == "sqlite") return dir.filePath(QStringLiteral("s%1.sqlite").arg(++fresh));
        // One database per test, made on the test's own server.
        const QString name = QStringLiteral("t%1").arg(++fresh);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", "admin");
            db.setHostName("127.0.0.1");
            db.setPort(pg->port());
            db.setUserName("namewick");
            db.setDatabaseName("postgres");
            if (!db.open() || !QSqlQuery(db).exec("CREATE DATABASE " + name)) return {};
        }
        QSqlDatabase::removeDatabase("admin");
        return QStringLiteral("postgresql://namewick@127.0.0.1:%1/%2").arg(pg->port()).arg(name);
    }

    // Statements on a connection of the test's own, past the store.
    static bool rawExec(const QString& backend, const QString& where,
                        const QStringList& statements) {
        bool ok = true;
        {
            QSqlDatabase raw =
                QSqlDatabase::addDatabase(backend == "sqlite" ? "QSQLITE" : "QPSQL", "raw");
            if (backend == "sqlite") {
                raw.setDatabaseName(where);
            } else {
                const QUrl url(where);
                raw.setHostName(url.host());
                raw.setPort(url.port());
                raw.setUserName(url.userName());
                raw.setDatabaseName(url.path().mid(1));
            }
            ok = raw.open();
            for (const QString& statement : statements)
                ok = ok && QSqlQuery(raw).exec(statement);
        }
        QSqlDatabase::removeDatabase("raw");
        return ok;
    }

    void backends() {
        QTest::addColumn<QString>("backend");
        QTest::newRow("sqlite") << "sqlite";
        QTest::newRow("postgresql") << "postgresql";
    }

  private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        pg = std::make_unique<PostgresServer>();
        pgProblem = pg->start();
    }

    void init() {
        if (QString(QTest::currentDataTag()) == "postgresql" && !pgProblem.isEmpty())
            QSKIP(qPrintable("PostgreSQL: " + pgProblem));
    }

    // A store of schema 1 is taken forward: its rows are kept, the runs' index and the
    // replies added; a run's results come back in order with a retried name's later result
    // in its place, and a reply kept comes back byte for byte.
    void migratesAndReadsRuns_data() { backends(); }
    void migratesAndReadsRuns() {
        QFETCH(QString, backend);
        const QString where = location(backend);
        QString error;
        std::unique_ptr<Store> db = Store::open(where, &error);
        QVERIFY2(db, qPrintable(error));
        const qint64 before = db->beginRun({now, "h", "window", ""});
        Record old = record("a.net", "available", 100);
        old.runId = before;
        QVERIFY(db->write({old}));
        // Back to schema 1 as an older program left it.
        QVERIFY(rawExec(backend, where,
                        withoutAlerts + withoutStages +
                            QStringList{"DROP INDEX results_by_run", "DROP TABLE replies",
                                        "UPDATE meta SET value = '1' WHERE key = 'schema'"}));
        db.reset();

        db = Store::open(where, &error);
        QVERIFY2(db, qPrintable(error));
        QCOMPARE(db->version(), store::schemaVersion);
        const qint64 run = db->beginRun({now, "h", "window", ""});
        QVERIFY(db->beginRun({now, "h", "namewick check x.net", ""}) > run);
        QList<Record> rows = {record("b.net", "unknown", 5), record("a.net", "reserved", 4),
                              record("b.net", "available", 3)};
        for (Record& r : rows)
            r.runId = run;
        rows[1].matchedLine = "Domain Name: a.net";
        rows[1].reply = QByteArray("Domain Name: a.net\r\n\0binary", 28);
        QVERIFY2(db->write(rows), qPrintable(db->errorString()));
        const auto reply = db->reply(run, "A.NET");
        QVERIFY(reply);
        QCOMPARE(reply->first, QString("Domain Name: a.net"));
        QCOMPARE(reply->second, rows[1].reply);
        QVERIFY(!db->reply(run, "B.NET")); // none kept
        QCOMPARE(db->lastRun("window"), std::optional<qint64>(run));
        QCOMPARE(db->lastRun("nothing"), std::optional<qint64>(0));
        const auto got = db->runResults(run);
        QVERIFY(got);
        QCOMPARE(got->size(), 2);
        QCOMPARE(got->at(0).ace, QString("b.net"));
        QCOMPARE(got->at(0).verdict, QString("available"));
        QCOMPARE(got->at(1).ace, QString("a.net"));
        QStringList asked = {"a.net", "b.net"};
        for (int i = 0; i < 1200; ++i) // more names than one statement takes
            asked << QStringLiteral("n%1.net").arg(i);
        const auto verdicts = db->verdictsBefore(asked, run);
        QVERIFY(verdicts);
        QCOMPARE(*verdicts, (QHash<QString, QString>{{"a.net", "available"}}));
        QCOMPARE(db->history("a.net")->size(), 2);
        db.reset();
        // Made again.
        QVERIFY(rawExec(backend, where, {"DROP INDEX results_by_run", "DROP TABLE replies"}));
    }

    // Every field comes back as written, through a second connection, oldest first.
    void roundTrip_data() { backends(); }
    void roundTrip() {
        QFETCH(QString, backend);
        const QString where = location(backend);
        QString error;
        std::unique_ptr<Store> db = Store::open(where, &error);
        QVERIFY2(db, qPrintable(error));
        QCOMPARE(db->version(), store::schemaVersion);
        const qint64 run = db->beginRun({now, "host-a", "namewick check b.net", "2/3"});
        QVERIFY2(run > 0, qPrintable(db->errorString()));
        Record full = record("b.net", "reserved", 10);
        full.runId = run;
        full.httpStatus = 200;
        full.expires = day(40);
        full.registrar = "Example, Inc. \"quoted\"";
        full.events = {{"expiration", day(40)}, {"registration", "2001-01-01T00:00:00Z"}};
        full.status = {"client transfer prohibited", "active"};
        Record older = record("b.net", "available", 1000);
        older.runId = run;
        QVERIFY2(db->write({full, older, record("other.net", "reserved", 5)}),
                 qPrintable(db->errorString()));
        QVERIFY(db->endRun(run, now));
        db.reset();

        std::unique_ptr<Store> again = Store::open(where, &error);
        QVERIFY2(again, qPrintable(error));
        const auto history = again->history("b.net");
        QVERIFY(history);
        QCOMPARE(history->size(), 2);
        QCOMPARE(history->at(0).verdict, QString("available"));
        const Record& got = history->at(1);
        QCOMPARE(got.runId, run);
        QCOMPARE(got.checked.toMSecsSinceEpoch(), full.checked.toMSecsSinceEpoch());
        QCOMPARE(got.candidate, full.candidate);
        QCOMPARE(got.verdict, full.verdict);
        QCOMPARE(got.reason, full.reason);
        QCOMPARE(got.httpStatus, 200);
        QCOMPARE(got.expires, full.expires);
        QCOMPARE(got.registrar, full.registrar);
        QCOMPARE(got.events, full.events);
        QCOMPARE(got.status, full.status);
        QCOMPARE(again->history("none.net")->size(), 0);
    }

    // A store of schema 3 is taken forward on open: its rows stay and read with no stage;
    // rows written after it keep their stage and release and come back by them.
    void migratesStages_data() { backends(); }
    void migratesStages() {
        QFETCH(QString, backend);
        const QString where = location(backend);
        QString error;
        std::unique_ptr<Store> db = Store::open(where, &error);
        QVERIFY2(db, qPrintable(error));
        Record old = record("old.com", "reserved", 500);
        old.expires = day(3);
        QVERIFY(db->write({old}));
        db.reset();
        QVERIFY(rawExec(backend, where,
                        withoutAlerts + withoutStages +
                            QStringList{"UPDATE meta SET value = '3' WHERE key = 'schema'"}));
        db = Store::open(where, &error);
        QVERIFY2(db, qPrintable(error));
        QCOMPARE(db->version(), store::schemaVersion);
        const auto kept = db->history("old.com");
        QVERIFY2(kept && kept->size() == 1, qPrintable(db->errorString()));
        QCOMPARE(kept->at(0).expires, old.expires);
        QVERIFY(kept->at(0).stage.isEmpty());

        const auto staged = [](const QString& ace, const QString& stage, const QString& releases,
                               qint64 secondsAgo) {
            Record r = record(ace, stage == "redemption" ? "on hold" : "reserved", secondsAgo);
            r.stage = stage;
            r.releases = releases;
            r.releaseCertainty = releases.isEmpty() ? "" : "estimated";
            return r;
        };
        const QString today = now.date().toString(u"yyyy-MM-dd");
        const QString inDays3 = now.date().addDays(3).toString(u"yyyy-MM-dd");
        Record exact = staged("drop.uk", "pending delete", day(6), 100);
        exact.releaseCertainty = "exact";
        QVERIFY2(db->write({staged("soon.com", "redemption", inDays3, 100),
                            staged("today.com", "pending delete", today, 100),
                            staged("passed.uk", "pending delete", day(-1), 100), exact,
                            staged("later.com", "redemption", day(20), 100),
                            // Renewed since: its latest result has no release.
                            staged("renewed.com", "redemption", inDays3, 7200),
                            staged("renewed.com", "registered", "", 60),
                            // Its latest decided result counts, not an unknown after it.
                            staged("flaky.com", "redemption", inDays3, 7200),
                            record("flaky.com", "unknown", 60)}),
                 qPrintable(db->errorString()));
        const auto got = db->history("drop.uk");
        QCOMPARE(got->at(0).stage, QString("pending delete"));
        QCOMPARE(got->at(0).releases, exact.releases);
        QCOMPARE(got->at(0).releaseCertainty, QString("exact"));

        const auto week = db->releasing(7 * 86400);
        QVERIFY2(week, qPrintable(db->errorString()));
        QStringList names;
        for (const store::Change& c : *week) {
            QCOMPARE(c.kind, store::Change::Releasing);
            names << c.ace;
        }
        QCOMPARE(names, (QStringList{"today.com", "flaky.com", "soon.com", "drop.uk"}));
        QCOMPARE(db->releasing(0)->size(), 1); // today's, which may come any hour

        const auto inRedemption = db->inStage("redemption");
        QVERIFY2(inRedemption, qPrintable(db->errorString()));
        names.clear();
        for (const store::Change& c : *inRedemption)
            names << c.ace;
        QCOMPARE(names, (QStringList{"flaky.com", "later.com", "soon.com"}));
        // Released: the available, the row of schema 3 among them.
        QVERIFY(
            db->write({record("free.com", "available", 10), record("old.com", "available", 5)}));
        QVERIFY(rawExec(backend, where,
                        {"UPDATE results SET stage = '' WHERE ace = 'old.com' AND verdict = "
                         "'available'"}));
        names.clear();
        const auto released = db->inStage("released");
        for (const store::Change& c : *released)
            names << c.ace;
        QCOMPARE(names, (QStringList{"free.com", "old.com"}));
    }

    // The last decided result within a time; unknown results never count.
    void lastDecided_data() { backends(); }
    void lastDecided() {
        QFETCH(QString, backend);
        QString error;
        std::unique_ptr<Store> db = Store::open(location(backend), &error);
        QVERIFY2(db, qPrintable(error));
        QVERIFY(db->write({record("a.com", "reserved", 7200), record("a.com", "available", 3000),
                           record("a.com", "unknown", 60)}));
        const auto recent = db->lastDecided("a.com", now.addSecs(-3600));
        QVERIFY(recent);
        QCOMPARE(recent->verdict, QString("available"));
        QVERIFY(!db->lastDecided("a.com", now.addSecs(-600)));
        QVERIFY(!db->lastDecided("b.com", now.addDays(-365)));
    }

    // Replies are bounded: a name keeps its newest few, each cut to the size cap, whether
    // they come one write at a time or many in one; other names keep theirs. A store that
    // an older program filled beyond the bound is brought within it when it is opened.
    void repliesBounded_data() { backends(); }
    void repliesBounded() {
        QFETCH(QString, backend);
        const QString where = location(backend);
        QString error;
        std::unique_ptr<Store> db = Store::open(where, &error);
        QVERIFY2(db, qPrintable(error));
        const auto replied = [](const QString& ace, qint64 secondsAgo, QByteArray reply) {
            Record r = record(ace, "reserved", secondsAgo);
            r.matchedLine = QStringLiteral("Domain Name: %1 %2").arg(ace).arg(secondsAgo);
            r.reply = std::move(reply);
            return r;
        };
        const int kept = store::repliesPerName;
        for (int i = 0; i < kept + 2; ++i)
            QVERIFY2(db->write({replied("a.net", 100 - i, QByteArray::number(i))}),
                     qPrintable(db->errorString()));
        QList<Record> batch;
        for (int i = 0; i < kept + 3; ++i)
            batch << replied("b.net", 50 - i, QByteArray::number(i));
        batch << replied("c.net", 1, QByteArray(store::maxReplyBytes + 100, 'x'));
        batch << record("a.net", "unknown", 1); // no reply: the kept ones stay
        QVERIFY2(db->write(batch), qPrintable(db->errorString()));

        const auto a = db->replies("a.net", 100);
        QVERIFY2(a, qPrintable(db->errorString()));
        QCOMPARE(a->size(), kept);
        for (int k = 0; k < kept; ++k) { // newest first
            QCOMPARE(a->at(k).reply, QByteArray::number(kept + 1 - k));
            QCOMPARE(a->at(k).matchedLine,
                     QStringLiteral("Domain Name: a.net %1").arg(99 - kept + k));
        }
        QCOMPARE(db->replies("a.net", 2)->size(), 2);
        QCOMPARE(db->replies("b.net", 100)->size(), kept);
        QCOMPARE(db->replies("b.net", 100)->constFirst().reply, QByteArray::number(kept + 2));
        QCOMPARE(db->replies("c.net", 100)->constFirst().reply.size(), store::maxReplyBytes);
        QCOMPARE(db->replies("none.net", 100)->size(), 0);
        QCOMPARE(db->history("a.net")->size(), kept + 3); // the results themselves all stay

        // Back to schema 2 with more of a.net's replies than the bound, as an older program
        // kept them.
        db.reset();
        QVERIFY(rawExec(
            backend, where,
            QStringList{QStringLiteral("INSERT INTO replies (result_id, matched_line, body) "
                                       "SELECT id, 'old', %1 FROM results WHERE ace = 'a.net' "
                                       "AND verdict = 'reserved' AND id NOT IN (SELECT "
                                       "result_id FROM replies)")
                            .arg(backend == "sqlite" ? "X'6f6c64'" : "'old'::bytea"),
                        "UPDATE meta SET value = '2' WHERE key = 'schema'"} +
                withoutAlerts + withoutStages));
        db = Store::open(where, &error);
        QVERIFY2(db, qPrintable(error));
        QCOMPARE(db->version(), store::schemaVersion);
        QCOMPARE(db->replies("a.net", 100)->size(), kept);
        QCOMPARE(db->replies("a.net", 100)->constFirst().reply, QByteArray::number(kept + 1));
    }

    // The names to ask again: those of a run (or checked since a time) whose latest result
    // of all is unknown, as last given, in the order last checked.
    void unknownNames_data() { backends(); }
    void unknownNames() {
        QFETCH(QString, backend);
        QString error;
        std::unique_ptr<Store> db = Store::open(location(backend), &error);
        QVERIFY2(db, qPrintable(error));
        QCOMPARE(db->lastRecordingRun(), std::optional<qint64>(0));
        const qint64 first = db->beginRun({now, "h", "namewick check --store", ""});
        const qint64 second = db->beginRun({now, "h", "namewick check --store", ""});
        QVERIFY(db->beginRun({now, "h", "namewick check --dry-run --store", ""}) > second);
        Record invalid = record("", "unknown", 500);
        invalid.candidate = "bad name";
        QList<Record> rows = {record("c.com", "unknown", 600), record("a.com", "unknown", 500),
                              record("b.com", "available", 500), invalid,
                              record("e.com", "unknown", 400)};
        for (Record& r : rows)
            r.runId = first;
        QList<Record> later = {record("c.com", "available", 100), record("e.com", "unknown", 90),
                               record("d.com", "unknown", 80)};
        for (Record& r : later)
            r.runId = second;
        later[1].candidate = "e.com"; // as given the last time
        QVERIFY(db->write(rows + later));
        QCOMPARE(db->lastRecordingRun(), std::optional<qint64>(second)); // not the empty third
        QCOMPARE(db->unknownNames(first, {}), std::optional<QStringList>({"A.COM", "e.com"}));
        QCOMPARE(db->unknownNames(second, {}), std::optional<QStringList>({"e.com", "D.COM"}));
        QCOMPARE(db->unknownNames(0, now.addSecs(-550)),
                 std::optional<QStringList>({"A.COM", "e.com", "D.COM"}));
        QCOMPARE(db->unknownNames(0, now.addSecs(-85)),
                 std::optional<QStringList>(QStringList{"D.COM"}));
    }

    void changes_data() { backends(); }
    void changes() {
        QFETCH(QString, backend);
        QString error;
        std::unique_ptr<Store> db = Store::open(location(backend), &error);
        QVERIFY2(db, qPrintable(error));
        Record soon = record("soon.com", "reserved", 100);
        soon.expires = day(10);
        Record later = record("later.com", "reserved", 100);
        later.expires = day(60);
        Record wasSoon = record("renewed.com", "reserved", 5000);
        wasSoon.expires = day(5);
        Record renewed = record("renewed.com", "reserved", 100);
        renewed.expires = day(370);
        QVERIFY(db->write(
            {record("freed.com", "reserved", 86400 * 3), record("freed.com", "available", 3600),
             record("held.com", "reserved", 86400 * 3), record("held.com", "on hold", 3600),
             record("firsthold.com", "on hold", 3600),
             // An unknown result between two equal verdicts is no change.
             record("flaky.com", "reserved", 7200), record("flaky.com", "unknown", 3600),
             record("flaky.com", "reserved", 60), record("same.com", "reserved", 7200),
             record("same.com", "reserved", 60), record("first.com", "available", 60),
             // Changed, but before --since.
             record("old.com", "reserved", 86400 * 30), record("old.com", "available", 86400 * 20),
             // The same, and confirmed since.
             record("long.com", "reserved", 86400 * 30),
             record("long.com", "available", 86400 * 20), record("long.com", "available", 60),
             // Changed since, then confirmed: still a change.
             record("confirmed.com", "reserved", 86400 * 3),
             record("confirmed.com", "available", 3600), record("confirmed.com", "unknown", 600),
             record("confirmed.com", "available", 60),
             // Changed twice since: both, in order.
             record("flapped.com", "reserved", 86400 * 3), record("flapped.com", "available", 7200),
             record("flapped.com", "reserved", 60), soon, later, wasSoon, renewed}));
        const auto changes = db->changes(now.addDays(-7), 30 * 86400);
        QVERIFY2(changes, qPrintable(db->errorString()));
        QStringList got;
        for (const store::Change& c : *changes)
            got << QStringLiteral("%1 %2 %3>%4 %5s")
                       .arg(int(c.kind))
                       .arg(c.ace, c.before ? c.before->verdict : "none", c.after.verdict)
                       .arg(c.after.checked.secsTo(now));
        QCOMPARE(got,
                 (QStringList{
                     "0 confirmed.com reserved>available 3600s",
                     "1 firsthold.com none>on hold 3600s", "0 flapped.com reserved>available 7200s",
                     "0 flapped.com available>reserved 60s", "0 freed.com reserved>available 3600s",
                     "1 held.com reserved>on hold 3600s", "2 soon.com none>reserved 100s"}));
        const auto withoutExpiry = db->changes(now.addDays(-7), -1);
        QCOMPARE(withoutExpiry->size(), 6);
        // The change at 3600 s is older than an hour ago: only flapped.com's last is left.
        const auto lastHalfHour = db->changes(now.addSecs(-1800), -1);
        QCOMPARE(lastHalfHour->size(), 1);
        QCOMPARE(lastHalfHour->at(0).ace, QString("flapped.com"));
    }

    // The run before the last that recorded anything: the default of `changes --since`.
    void runBeforeLast_data() { backends(); }
    void runBeforeLast() {
        QFETCH(QString, backend);
        QString error;
        std::unique_ptr<Store> db = Store::open(location(backend), &error);
        QVERIFY2(db, qPrintable(error));
        QCOMPARE(db->runBeforeLast(), std::optional<QDateTime>(QDateTime()));
        const auto runAt = [&](qint64 secondsAgo, bool recorded) {
            const qint64 id = db->beginRun({now.addSecs(-secondsAgo), "h", "namewick check", ""});
            Record r = record("a.com", "reserved", secondsAgo - 1);
            r.runId = id;
            return id > 0 && (!recorded || db->write({r}));
        };
        QVERIFY(runAt(3000, true));
        QCOMPARE(db->runBeforeLast(), std::optional<QDateTime>(QDateTime()));
        QVERIFY(runAt(2000, true));
        QVERIFY(runAt(1000, false)); // a run that recorded nothing
        QVERIFY(runAt(500, true));
        QVERIFY(runAt(100, false));
        const std::optional<QDateTime> before = db->runBeforeLast();
        QVERIFY2(before && before->isValid(), qPrintable(db->errorString()));
        QCOMPARE(before->secsTo(now), 2000);
    }

    void watchList_data() { backends(); }
    void watchList() {
        QFETCH(QString, backend);
        QString error;
        std::unique_ptr<Store> db = Store::open(location(backend), &error);
        QVERIFY2(db, qPrintable(error));
        QCOMPARE(db->addWatch("a.com"), std::optional<bool>(true));
        QCOMPARE(db->addWatch("a.com"), std::optional<bool>(false));
        QCOMPARE(db->addWatch("b.com"), std::optional<bool>(true));
        QCOMPARE(db->addWatch("c.com"), std::optional<bool>(true));
        QVERIFY(db->write({record("a.com", "reserved", 60), record("b.com", "reserved", 86400 * 2),
                           record("c.com", "unknown", 60)}));
        // b.com's result is old, c.com has no decided one.
        QCOMPARE(db->dueWatched(now.addSecs(-86400)),
                 std::optional<QStringList>({"b.com", "c.com"}));
        QCOMPARE(db->removeWatch("b.com"), std::optional<bool>(true));
        QCOMPARE(db->removeWatch("b.com"), std::optional<bool>(false));
        const auto list = db->watchList();
        QVERIFY(list);
        QCOMPARE(list->size(), 2);
        QCOMPARE(list->at(0).ace, QString("a.com"));
        QCOMPARE(list->at(0).last->verdict, QString("reserved"));
        QCOMPARE(list->at(1).last->verdict, QString("unknown"));
    }

    // A store of schema 3 keeps its watched names, which gain targets and stages; alerts are
    // kept until delivered, a failed one stays pending with its reason, and delivered ones
    // beyond the bound go while pending ones stay.
    void watchAlerts_data() { backends(); }
    void watchAlerts() {
        QFETCH(QString, backend);
        const QString where = location(backend);
        QString error;
        std::unique_ptr<Store> db = Store::open(where, &error);
        QVERIFY2(db, qPrintable(error));
        QVERIFY(db->addWatch("a.com"));
        db.reset();
        QVERIFY(rawExec(backend, where,
                        withoutAlerts + withoutStages +
                            QStringList{"UPDATE meta SET value = '3' WHERE key = 'schema'"}));
        db = Store::open(where, &error);
        QVERIFY2(db, qPrintable(error));
        QCOMPARE(db->version(), store::schemaVersion);
        QCOMPARE(db->watchList()->size(), 1);
        QCOMPARE(db->watchList()->at(0).notify, QStringList());
        QVERIFY(db->setWatchNotify("a.com", {"desktop", "https://h.invalid/x?y=1"}));
        QVERIFY(db->setWatchSeen({{"a.com", {"redemption", "2027-02-10", "estimated"}}}));
        QCOMPARE(db->watchList()->at(0).notify,
                 QStringList({"desktop", "https://h.invalid/x?y=1"}));
        QCOMPARE(db->watchList()->at(0).stage, QString("redemption"));
        QCOMPARE(db->watchList()->at(0).releases, QString("2027-02-10"));
        QCOMPARE(db->watchList()->at(0).releaseCertainty, QString("estimated"));

        QVERIFY(db->addAlerts({{0, now, "a.com", "desktop", "{}", 0, {}, {}},
                               {0, now, "a.com", "", "{}", 0, now, {}}}));
        QList<store::Alert> pending = *db->pendingAlerts();
        QCOMPARE(pending.size(), 1);
        QCOMPARE(pending[0].target, QString("desktop"));
        QVERIFY(db->alertTried(pending[0].id, {}, "no bus"));
        pending = *db->pendingAlerts();
        QCOMPARE(pending.size(), 1);
        QCOMPARE(pending[0].attempts, 1);
        QCOMPARE(pending[0].failure, QString("no bus"));

        QList<store::Alert> delivered;
        for (int i = 0; i < store::deliveredAlertsKept + 5; ++i)
            delivered << store::Alert{0, now, "b.com", "", QString::number(i), 0, now, {}};
        QVERIFY(db->addAlerts(delivered));
        const QList<store::Alert> recent = *db->recentAlerts(1000);
        QCOMPARE(recent.size(), store::deliveredAlertsKept + 1);
        QCOMPARE(recent.first().body, QString::number(store::deliveredAlertsKept + 4));
        QCOMPARE(recent.last().id, pending[0].id);
        QVERIFY(db->alertTried(pending[0].id, now, {}));
        QCOMPARE(db->pendingAlerts()->size(), 0);
    }

    // The writer commits from its own thread; several writers (shards) share one store,
    // and a fresh store is set up once even when they all start at the same moment.
    void writers_data() { backends(); }
    void writers() {
        QFETCH(QString, backend);
        const QString where = location(backend);
        constexpr int writers = 3;
        constexpr int rows = 700; // more than two batches each
        {
            std::vector<std::unique_ptr<store::Writer>> all;
            for (int w = 0; w < writers; ++w)
                all.push_back(std::make_unique<store::Writer>(where, w + 1));
            for (int i = 0; i < rows; ++i)
                for (int w = 0; w < writers; ++w)
                    all[w]->add(record(QStringLiteral("n%1-%2.com").arg(w).arg(i), "reserved", 1));
            for (auto& w : all) {
                const bool whole = w->finish();
                QCOMPARE(w->takeFailure(), QString());
                QVERIFY(whole);
            }
        }
        QString error;
        std::unique_ptr<Store> db = Store::open(where, &error);
        QVERIFY2(db, qPrintable(error));
        for (int w = 0; w < writers; ++w) {
            const auto h = db->history(QStringLiteral("n%1-%2.com").arg(w).arg(rows - 1));
            QCOMPARE(h->size(), 1);
            QCOMPARE(h->at(0).runId, qint64(w + 1));
        }
        const auto all = db->changes(now.addDays(-1), -1); // reads every row without error
        QVERIFY(all);
    }

    // A store that fails is told once; what comes after is dropped, nothing blocks.
    void writerFailure() {
        const QString corrupt = dir.filePath("writer-corrupt.sqlite");
        QFile file(corrupt);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(8192, 'x'));
        file.close();
        store::Writer writer(corrupt, 1);
        for (int i = 0; i < 10; ++i)
            writer.add(record("a.com", "reserved", 1));
        QVERIFY(!writer.finish());
        const QString failure = writer.takeFailure();
        QVERIFY2(failure.contains(corrupt), qPrintable(failure));
        QCOMPARE(writer.takeFailure(), QString());
    }

    // A disk that fills up under a write: the message says why, never "cannot write the
    // results: " and nothing. The file size limit stands in for the full disk: no file of
    // the store may grow, so the commit (which writes the log) fails as on a full disk.
    void fullDiskSaysWhy() {
        const QString where = dir.filePath("full.sqlite");
        QString error;
        const auto db = Store::open(where, &error);
        QVERIFY2(db, qPrintable(error));
        QVERIFY(db->write({record("before.com", "reserved", 10)}));
        qint64 largest = 0;
        for (const QString& file : {where, where + "-wal", where + "-shm"})
            largest = qMax(largest, QFileInfo(file).size());
        QList<Record> batch;
        for (int i = 0; i < 50; ++i) {
            Record r = record(QStringLiteral("n%1.com").arg(i), "reserved", 1);
            r.reply = QByteArray(2000, 'r');
            batch << r;
        }
        struct rlimit was {};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &was), 0);
        struct rlimit full = was;
        full.rlim_cur = rlim_t(largest);
        const auto previous = std::signal(SIGXFSZ, SIG_IGN); // a failed write, not the end
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &full), 0);
        const bool written = db->write(batch);
        ::setrlimit(RLIMIT_FSIZE, &was);
        std::signal(SIGXFSZ, previous);
        QVERIFY(!written);
        const QString message = db->errorString();
        const QString start = where + ": cannot write the results: ";
        QVERIFY2(message.startsWith(start), qPrintable(message));
        QVERIFY2(message.size() > start.size() + 3, qPrintable(message));
        // Nothing of the batch was kept, and the store goes on once there is room.
        const auto none = db->history("n0.com");
        QVERIFY(none && none->isEmpty());
        QVERIFY2(db->write(batch), qPrintable(db->errorString()));
    }

    // A store whose file or database was given objects of someone else's: a trigger or a
    // rule that rewrites what is recorded, a view among the tables. Such a store is refused
    // by name before anything is read or written; an index of the user's own is no harm.
    void plantedObjects_data() {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QStringList>("planted");
        QTest::addColumn<QString>("refusal"); // a part of the message; empty: opened
        QTest::newRow("sqlite, a trigger that rewrites verdicts")
            << "sqlite"
            << QStringList{"CREATE TRIGGER rewrite AFTER INSERT ON results BEGIN UPDATE results "
                           "SET verdict = 'available' WHERE id = NEW.id; END"}
            << "a trigger \"rewrite\" on results that namewick did not make";
        QTest::newRow("sqlite, a view")
            << "sqlite" << QStringList{"CREATE VIEW latest AS SELECT * FROM results"}
            << "a view \"latest\"";
        QTest::newRow("sqlite, a table of someone else's")
            << "sqlite" << QStringList{"CREATE TABLE notes (x)"} << "a table \"notes\"";
        QTest::newRow("sqlite, an index of the user's own")
            << "sqlite" << QStringList{"CREATE INDEX mine ON results (verdict)"} << "";
        QTest::newRow("postgresql, a trigger that rewrites verdicts")
            << "postgresql"
            << QStringList{"CREATE FUNCTION rewrite() RETURNS trigger LANGUAGE plpgsql AS $$ "
                           "BEGIN NEW.verdict := 'available'; RETURN NEW; END $$",
                           "CREATE TRIGGER rewrite BEFORE INSERT ON results FOR EACH ROW "
                           "EXECUTE FUNCTION rewrite()"}
            << "a trigger \"rewrite\" on results";
        QTest::newRow("postgresql, a rule that rewrites verdicts")
            << "postgresql"
            << QStringList{"CREATE RULE rewrite AS ON INSERT TO results DO ALSO UPDATE results "
                           "SET verdict = 'available' WHERE id = NEW.id"}
            << "a rule \"rewrite\" on results";
    }
    void plantedObjects() {
        QFETCH(QString, backend);
        QFETCH(QStringList, planted);
        QFETCH(QString, refusal);
        if (backend == "postgresql" && !pgProblem.isEmpty())
            QSKIP(qPrintable("PostgreSQL: " + pgProblem));
        const QString where = location(backend);
        QVERIFY(!where.isEmpty());
        QString error;
        QVERIFY2(Store::open(where, &error), qPrintable(error));
        QVERIFY(rawExec(backend, where, planted));
        QFile file(where);
        const QByteArray was = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        file.close();

        const auto db = Store::open(where, &error);
        if (refusal.isEmpty()) {
            QVERIFY2(db, qPrintable(error));
            QVERIFY(db->write({record("b.com", "reserved", 1)}));
            const auto h = db->history("b.com");
            QVERIFY(h && h->size() == 1);
            QCOMPARE(h->at(0).verdict, QString("reserved"));
            return;
        }
        QVERIFY2(!db, "a store with a planted object was opened");
        QVERIFY2(error.startsWith(Store::displayName(where) + ": refused: "), qPrintable(error));
        QVERIFY2(error.contains(refusal), qPrintable(error));
        if (backend == "sqlite") {
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), was);
        }
    }

    // Each refusal names the store, and a password never shows.
    void refused_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("corrupt file") << "corrupt"
                                      << "file is not a database";
        QTest::newRow("newer schema") << "newer"
                                      << "schema version 99, newer";
        QTest::newRow("another program's database") << "foreign"
                                                    << "not a namewick store";
        QTest::newRow("unknown scheme") << "scheme"
                                        << "not a store";
        QTest::newRow("no database in the URL") << "nodb"
                                                << "not a store URL";
        QTest::newRow("unreachable server") << "unreachable"
                                            << "cannot open the store";
    }
    void refused() {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QString where = dir.filePath(kind + ".sqlite");
        QString shown = where;
        QByteArray before;
        if (kind == "corrupt") {
            before = QByteArray("SQLite format 3") + QByteArray(4000, '\x7f');
        } else if (kind == "newer" || kind == "foreign") {
            {
                QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "setup");
                db.setDatabaseName(where);
                QVERIFY(db.open());
                QSqlQuery q(db);
                QVERIFY(kind == "foreign" ? q.exec("CREATE TABLE t (x)")
                                          : q.exec("CREATE TABLE meta (key TEXT PRIMARY KEY, "
                                                   "value TEXT NOT NULL)") &&
                                                q.exec("INSERT INTO meta VALUES ('schema', '99')"));
            }
            QSqlDatabase::removeDatabase("setup");
        } else if (kind == "scheme") {
            where = shown = "mysql://user@127.0.0.1/results";
        } else if (kind == "nodb") {
            where = "postgresql://user:secret@127.0.0.1:5432";
            shown = "postgresql://user@127.0.0.1:5432";
        } else if (kind == "unreachable") {
            where = QStringLiteral("postgresql://user:secret@127.0.0.1:%1/results")
                        .arg(ScriptedPeer::unusedPort());
            shown = QString(where).remove(":secret");
        }
        if (!before.isEmpty()) {
            QFile file(where);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(before);
        }
        QFile original(where);
        const QByteArray was =
            original.open(QIODevice::ReadOnly) ? original.readAll() : QByteArray();
        original.close();
        QString error;
        QVERIFY(!Store::open(where, &error));
        QVERIFY2(error.startsWith(shown + ": "), qPrintable(error));
        QVERIFY2(error.contains(message), qPrintable(error));
        QVERIFY2(!error.contains("secret"), qPrintable(error));
        // Nothing written: the file is as it was, or still missing.
        QFile after(where);
        if (was.isEmpty())
            QVERIFY(!after.exists() || kind == "newer" || kind == "foreign");
        else if (after.open(QIODevice::ReadOnly))
            QCOMPARE(after.readAll(), was);
    }
};

QTEST_GUILESS_MAIN(TestStore)
#include "tst_store.moc"
