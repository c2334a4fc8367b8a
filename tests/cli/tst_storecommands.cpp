// SPDX-License-Identifier: MIT
// The store from the command line, end to end: `check --store` and
// `--skip-checked-within`, `history`, `changes` and `watch` as child processes against
// scripted WHOIS peers on loopback, with a SQLite file and with a PostgreSQL server the
// test starts; and every store that cannot be used refused before any lookup.

#include "hostiletext.h"
#include "postgresserver.h"
#include "programrun.h"
#include "registryfiles.h"
#include "scriptedpeer.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <unistd.h>
#include <utility>

namespace {

QList<QByteArray> linesOf(const QByteArray& out) {
    QList<QByteArray> lines = out.split('\n');
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    return lines;
}

QByteArray inDays(int days) {
    return QDateTime::currentDateTimeUtc().addDays(days).toString(u"yyyy-MM-dd").toLatin1();
}

// A taken name's reply with a registrar and an expiry date.
QByteArray takenReply(int expiresInDays) {
    return "Domain Name: x\r\nRegistrar: Example Registrar\r\nRegistry Expiry Date: " +
           inDays(expiresInDays) + "T00:00:00Z\r\n";
}

} // namespace

class TestStoreCommands : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    QJsonObject table;

    QString path(const QString& name) const { return dir->filePath(name); }
    QString defaultStore() const { return path("data/namewick/results.sqlite"); }

    void writeFile(const QString& name, const QByteArray& bytes) const {
        QFile file(path(name));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // A TLD on its own peer; any "Domain Name:" line is a taken name.
    void serve(const QString& tld, const ScriptedPeer& peer) {
        QJsonObject entry = whoisEntry(peer.port());
        entry["registered"] = QJsonArray{"Domain Name:"};
        table[tld] = entry;
        writeFile("registries.json", QJsonDocument(table).toJson());
    }

    QStringList dataArgs() const {
        return {"--registries", path("registries.json"), "--bootstrap", path("dns.json")};
    }

    ProgramRun run(const QStringList& args, const QStringList& prefix = {}) const {
        QStringList all = prefix;
        all << QStringLiteral(NAMEWICK_EXE) << args;
        const QString program = all.takeFirst();
        return runProgram(program, all, headlessEnvironment(dir->path()), dir->path());
    }

    ProgramRun check(const QStringList& args) const {
        return run(QStringList{"check", "--no-dns", "--method", "whois", "--no-progress", "--quiet",
                               "--timeout", "10"} +
                   dataArgs() + args);
    }

  private slots:
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        table = {};
        writeFile("dns.json", kBootstrapWithoutTestTlds);
        writeFile("registries.json", "{}");
    }
    void cleanup() { dir.reset(); }

    // Two runs into the default SQLite file, then what history and changes read from it.
    void recordsThenReads() {
        auto taken = std::make_unique<ScriptedPeer>(replyWith(takenReply(10)));
        ScriptedPeer free(replyWith("No match for it\r\n"));
        serve("com", *taken);
        serve("org", *taken);
        serve("net", free);
        ProgramRun r = check({"--store", "--format", "json", "b.com", "c.org", "a.net"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.err, QByteArray());
        const QJsonObject b = QJsonDocument::fromJson(linesOf(r.out).at(0)).object();
        QCOMPARE(b["registrar"].toString(), QString("Example Registrar"));
        QCOMPARE(b["expires"].toString(), QString(inDays(10) + "T00:00:00Z"));
        QVERIFY(QFile::exists(defaultStore()));

        // b.com is free now; c.org is still taken, and expires soon.
        ScriptedPeer nowFree(replyWith("No match for it\r\n"));
        serve("com", nowFree);
        r = check({"--store", "b.com", "c.org"});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.contains("c.org") && r.out.contains("expires " + inDays(10)), r.out);

        r = run({"history", "B.COM", "a.net"});
        QCOMPARE(r.exitCode, 0);
        QList<QByteArray> lines = linesOf(r.out);
        QCOMPARE(lines.size(), 3);
        QVERIFY2(lines[0].contains(" b.com ") && lines[0].contains(" reserved "), lines[0]);
        QVERIFY2(lines[1].contains(" b.com ") && lines[1].contains(" available "), lines[1]);
        QVERIFY2(lines[2].contains(" a.net ") && lines[2].contains(" available "), lines[2]);

        r = run({"changes", "--expiring", "30d"});
        QCOMPARE(r.exitCode, 0);
        lines = linesOf(r.out);
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].startsWith("changed   b.com") &&
                     lines[0].contains("reserved -> available"),
                 r.out);
        QVERIFY2(lines[1].startsWith("expiring  c.org") && lines[1].contains(inDays(10)), r.out);
        r = run({"changes", "--expiring", "5d"});
        QCOMPARE(linesOf(r.out).size(), 1);

        r = run({"history", "never.com"});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains("never.com") && r.err.contains(defaultStore().toUtf8()), r.err);
    }

    // Life stages as a user asks for them: check records each answer's stage and release,
    // history shows them, changes lists the names releasing soon or in a stage, and both
    // give the release dates as a calendar.
    void releaseQueries() {
        // In redemption since its expiry 30 days ago: a gTLD releases 35 days after it.
        ScriptedPeer redemption(replyWith("Domain Name: x\r\nDomain Status: redemptionPeriod\r\n"
                                          "Registry Expiry Date: " +
                                          inDays(-30) + "T00:00:00Z\r\n"));
        // 93 days past its expiry: .uk's drop, 95 days after it, is fixed now.
        ScriptedPeer dropping(replyWith("Domain Name: x\r\nDomain Status: pendingDelete\r\n"
                                        "Registry Expiry Date: " +
                                        inDays(-93) + "T00:00:00Z\r\n"));
        ScriptedPeer taken(replyWith(takenReply(10)));
        serve("com", redemption);
        serve("uk", dropping);
        serve("net", taken);
        ProgramRun r = check({"--store", "a.com", "c.uk", "b.net"});
        QCOMPARE(r.exitCode, 0);
        QList<QByteArray> lines = linesOf(r.out);
        QCOMPARE(lines.size(), 3);
        QVERIFY2(lines[0].endsWith(", stage redemption, releases " + inDays(5) + " (estimated)"),
                 lines[0]);
        QVERIFY2(lines[1].endsWith(", stage pending delete, releases " + inDays(2) +
                                   "T00:00:00Z (exact)"),
                 lines[1]);
        QVERIFY2(lines[2].endsWith(", stage registered"), lines[2]);

        r = run({"changes", "--releasing-within", "7d"});
        QCOMPARE(r.exitCode, 0);
        lines = linesOf(r.out);
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].startsWith("releasing c.uk ") &&
                     lines[0].contains(" pending delete, releases " + inDays(2) +
                                       "T00:00:00Z (exact)  (checked "),
                 r.out);
        QVERIFY2(lines[1].startsWith("releasing a.com ") &&
                     lines[1].contains(" redemption, releases " + inDays(5) + " (estimated)"),
                 r.out);
        QCOMPARE(linesOf(run({"changes", "--releasing-within", "3d"}).out).size(), 1);
        r = run(
            {"changes", "--releasing-within", "7d", "--stage", "redemption", "--format", "json"});
        lines = linesOf(r.out);
        QCOMPARE(lines.size(), 1);
        const QJsonObject a = QJsonDocument::fromJson(lines[0]).object();
        QCOMPARE(a["name"].toString(), QString("a.com"));
        QCOMPARE(a["stage"].toString(), QString("redemption"));
        QCOMPARE(a["releases"].toString(), QString(inDays(5)));
        QCOMPARE(a["release_certainty"].toString(), QString("estimated"));
        r = run({"changes", "--stage", "registered"});
        QVERIFY2(r.out.startsWith("stage     b.net ") && r.out.contains(" registered  (checked"),
                 r.out);
        r = run({"changes", "--stage", "reserved"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QByteArray());
        QCOMPARE(r.err, "no name in stage reserved in " + defaultStore().toUtf8() + '\n');

        r = run({"changes", "--releasing-within", "7d", "--format", "ics"});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.startsWith("BEGIN:VCALENDAR\r\n") && r.out.endsWith("END:VCALENDAR\r\n"),
                 r.out);
        QCOMPARE(r.out.count("BEGIN:VEVENT"), 2);
        QVERIFY2(r.out.contains("UID:release-c.uk@namewick\r\n") &&
                     r.out.contains("DTSTART:" + inDays(2).replace("-", "") + "T000000Z\r\n"),
                 r.out);
        QVERIFY2(r.out.contains("UID:release-a.com@namewick\r\n") &&
                     r.out.contains("DTSTART;VALUE=DATE:" + inDays(5).replace("-", "") + "\r\n"),
                 r.out);
        const ProgramRun again = run({"history", "--format", "ics", "a.com", "c.uk", "b.net"});
        QCOMPARE(again.exitCode, 0);
        QCOMPARE(again.out.count("BEGIN:VEVENT"), 2); // b.net has no release
        r = run({"history", "a.com"});
        QVERIFY2(r.out.contains(", stage redemption, releases " + inDays(5)), r.out);

        r = run({"changes", "--stage", "gone"});
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains("unknown stage \"gone\""), r.err);
        r = run({"changes", "--releasing-within", "7d", "--since", "1d"});
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains("do not go with --since or --expiring"), r.err);
    }

    // A change stays in `changes` until it is older than --since, by default the start of
    // the run before the last: confirmed by one more run it is still told, by two it is
    // not. With nothing to tell, one line on stderr says so and stdout stays empty.
    void changesUntilOlderThanSince() {
        ProgramRun r = run({"changes"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QByteArray());
        QCOMPARE(r.err, "no changes in " + defaultStore().toUtf8() + '\n');
        ScriptedPeer taken(replyWith(takenReply(100)));
        serve("com", taken);
        QCOMPARE(check({"--store", "b.com", "c.com"}).exitCode, 0);
        ScriptedPeer free(replyWith("No match for it\r\n"));
        serve("com", free);
        const QByteArray changed = "changed   b.com                    reserved -> available  ";
        for (int confirmations = 0; confirmations <= 2; ++confirmations) {
            QCOMPARE(check({"--store", "b.com"}).exitCode, 0);
            r = run({"changes"});
            QCOMPARE(r.exitCode, 0);
            if (confirmations < 2) {
                QVERIFY2(r.out.startsWith(changed) && linesOf(r.out).size() == 1, r.out);
                QCOMPARE(r.err, QByteArray());
            }
        }
        QCOMPARE(r.out, QByteArray());
        QVERIFY2(r.err.startsWith("no changes since ") &&
                     r.err.endsWith("Z, when the run before the last began (--since for "
                                    "longer)\n"),
                 r.err);
        r = run({"changes", "--since", "1h", "--format", "json"});
        QCOMPARE(linesOf(r.out).size(), 1);
        QCOMPARE(QJsonDocument::fromJson(r.out).object()["before"].toString(), "reserved");
        r = run({"changes", "--since", "0s", "--expiring", "3d"});
        QCOMPARE(r.out, QByteArray());
        QVERIFY2(r.err.startsWith("no changes and no name expiring within 3d since ") &&
                     r.err.endsWith("Z (--since 0s)\n"),
                 r.err);
    }

    // A name decided recently is not asked again; its stored result is printed in its
    // place, marked as stored.
    void skipCheckedWithin() {
        ScriptedPeer first(replyWith("No match for it\r\n"));
        serve("com", first);
        QCOMPARE(check({"--store", "a.com", "b.com"}).exitCode, 0);
        ScriptedPeer second(replyWith("No match for it\r\n"));
        serve("com", second);
        const ProgramRun r =
            check({"--skip-checked-within", "1h", "--format", "csv", "a.com", "c.com", "b.com"});
        QCOMPARE(r.exitCode, 0);
        const QList<QByteArray> lines = linesOf(r.out);
        QCOMPARE(lines.size(), 4);
        // The stored ones say when they were checked, and their stage as stored.
        QVERIFY2(lines[1].startsWith("a.com,") && lines[1].endsWith("Z,released,,\r"), lines[1]);
        QVERIFY2(lines[2].startsWith("c.com,") && lines[2].endsWith(",,released,,\r"), lines[2]);
        QVERIFY2(lines[3].startsWith("b.com,") && lines[3].endsWith("Z,released,,\r"), lines[3]);
        QCOMPARE(second.connections(), 1); // c.com only
        QCOMPARE(check({"--skip-checked-within", "soon", "a.com"}).exitCode, 2);
    }

    // A pipe that pauses is read to its end with --skip-checked-within as without: the
    // first pause is not the end of the input.
    void skipCheckedWithinReadsAPipe() {
        QProcess process;
        process.setProcessEnvironment(headlessEnvironment(dir->path()));
        process.setWorkingDirectory(dir->path());
        process.start(
            QStringLiteral(NAMEWICK_EXE),
            QStringList{"check", "--no-dns", "--no-progress", "--skip-checked-within", "1h"} +
                dataArgs());
        QVERIFY(process.waitForStarted());
        QByteArray out = "\n";
        const auto lineFor = [&](const QByteArray& name) {
            QElapsedTimer clock;
            clock.start();
            while (!out.contains("\n" + name + ' ') && clock.elapsed() < 10000) {
                process.waitForReadyRead(100);
                out += process.readAllStandardOutput();
            }
            return out.contains("\n" + name + ' ');
        };
        process.write("a.invalid\n");
        // Its result is out: the program has met the pause before the next line.
        QVERIFY2(lineFor("a.invalid"), out);
        process.write("b.invalid\n");
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished(10000));
        out += process.readAllStandardOutput();
        const QByteArray err = process.readAllStandardError();
        QCOMPARE(process.exitCode(), 3); // no registry serves .invalid: both are unknown
        QCOMPARE(linesOf(out.mid(1)).size(), 2);
        QVERIFY2(out.contains("\nb.invalid "), out);
        QVERIFY2(err.contains("2 checked"), err);
    }

    // --retry-unknown asks again exactly the names the last run left unknown (and with
    // --since those of every run in that time), says so, and records the new results; once
    // nothing is left, it says that and asks no one.
    void retryUnknown() {
        const auto retry = [&](const QStringList& args) {
            return run(QStringList{"check", "--no-dns", "--method", "whois", "--no-progress",
                                   "--retries", "0", "--retry-unknown"} +
                       dataArgs() + args);
        };
        const QByteArray store = defaultStore().toUtf8();
        ScriptedPeer com(replyWith("No match for it\r\n"));
        ScriptedPeer silent(ScriptedPeer::Script().readUntil("\r\n").close()); // no word
        serve("com", com);
        serve("net", silent);
        ProgramRun r = check({"--store", "--retries", "0", "a.com", "B.net", "c.com"});
        QCOMPARE(r.exitCode, 3);
        QVERIFY2(linesOf(r.out).at(1).contains(" unknown "), r.out);
        const int asked = com.connections();

        // Still no word from .net: asked again, still unknown, and no one else asked.
        r = retry({});
        QCOMPARE(r.exitCode, 3);
        QCOMPARE(linesOf(r.out).size(), 1);
        QVERIFY2(r.out.startsWith("B.net ") && r.out.contains(" unknown "), r.out);
        QVERIFY2(r.err.startsWith("namewick: asking again 1 name whose latest result is unknown "
                                  "in the last run recorded in " +
                                  store + "\n"),
                 r.err);
        QCOMPARE(silent.connections(), 2);
        QCOMPARE(com.connections(), asked);

        // A later run left nothing unknown; the ones before it did.
        QCOMPARE(check({"--store", "d.com"}).exitCode, 0);

        r = retry({});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QByteArray());
        QCOMPARE(r.err, "namewick: no name's latest result is unknown in the last run recorded "
                        "in " +
                            store + ": nothing to ask again\n");

        ScriptedPeer net(replyWith("No match for it\r\n"));
        serve("net", net);
        r = retry({"--since", "1h"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(linesOf(r.out).size(), 1);
        QVERIFY2(r.out.startsWith("B.net ") && r.out.contains(" available "), r.out);
        QVERIFY2(r.err.startsWith("namewick: asking again 1 name whose latest result is unknown "
                                  "among the names checked since ") &&
                     r.err.contains(" in " + store + "\n1 checked in "),
                 r.err);
        QCOMPARE(com.connections(), asked + 1); // d.com
        QCOMPARE(net.connections(), 1);
        QCOMPARE(net.received(0), QByteArray("b.net\r\n"));

        // Recorded: nothing is left to ask, in the last run or in the hour.
        r = run({"history", "b.net"});
        QCOMPARE(linesOf(r.out).size(), 3);
        QVERIFY2(linesOf(r.out).at(2).contains(" available "), r.out);
        for (const QStringList& args : {QStringList{}, QStringList{"--since", "1h"}}) {
            r = retry(args);
            QCOMPARE(r.exitCode, 0);
            QCOMPARE(r.out, QByteArray());
            QVERIFY2(r.err.contains(": nothing to ask again\n"), r.err);
        }
        QCOMPARE(net.connections(), 1);
        QCOMPARE(com.connections(), asked + 1);
    }

    // The names of --retry-unknown come from the store alone.
    void retryUnknownRefuses_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("message");
        const QByteArray names = "--retry-unknown takes the names from the store: give no DOMAIN "
                                 "arguments, --list or --pattern";
        QTest::newRow("names") << QStringList{"--retry-unknown", "a.com"} << names;
        QTest::newRow("--list") << QStringList{"--retry-unknown", "--list", "names.txt"} << names;
        QTest::newRow("--pattern") << QStringList{"--retry-unknown", "--pattern", "ab\\d"} << names;
        QTest::newRow("--tld") << QStringList{"--retry-unknown", "--tld", "com"}
                               << QByteArray("--retry-unknown asks the stored names as they "
                                             "are: give no --prefix, --suffix or --tld");
        QTest::newRow("--since alone") << QStringList{"--since", "1h", "a.com"}
                                       << QByteArray("--since goes with --retry-unknown");
        QTest::newRow("--since a word")
            << QStringList{"--retry-unknown", "--since", "soon"}
            << QByteArray("--since needs a time such as 24h or 7d, not \"soon\"");
    }
    void retryUnknownRefuses() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, message);
        const ProgramRun r = check(args);
        QCOMPARE(r.exitCode, 2);
        QCOMPARE(r.out, QByteArray());
        QCOMPARE(r.err, "namewick: error: " + message + "\nTry 'namewick check --help'.\n");
        QVERIFY(!QFile::exists(defaultStore()));
    }

    void watch() {
        ScriptedPeer taken(replyWith(takenReply(100)));
        ScriptedPeer free(replyWith("No match for it\r\n"));
        serve("com", taken);
        serve("net", free);
        table["info"] = whoisEntry(ScriptedPeer::unusedPort());
        writeFile("registries.json", QJsonDocument(table).toJson());
        ProgramRun r = run(QStringList{"watch", "run"} + dataArgs());
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QByteArray());
        QCOMPARE(r.err, "nothing is due: no names are watched (namewick watch add NAME...)\n");
        r = run({"watch", "add", "b.com", "A.NET"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QByteArray("b.com: watching\na.net: watching\n"));
        QCOMPARE(run({"watch", "add", "bad name.com"}).exitCode, 2);

        // Every argument of the command is its own word: no shell reads them.
        const QStringList hook = {"--on-change",
                                  "/bin/sh -c \"echo $1 $2 $3 >> changes.log\" hook"};
        r = run(QStringList{"watch", "run"} + dataArgs() + hook);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out,
                 QByteArray("a.net none -> available\nb.com none -> reserved (registered)\n"));
        QFile log(path("changes.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(log.readAll(), QByteArray("a.net none available\nb.com none reserved\n"));
        log.close();

        // Nothing is due a moment later, and it says so.
        r = run(QStringList{"watch", "run"} + dataArgs() + hook);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QByteArray());
        QCOMPARE(r.err, "nothing is due: every watched name (2) was decided within the last 24h "
                        "(--due)\n");
        QCOMPARE(taken.connections(), 1);

        ScriptedPeer dropped(replyWith("No match for it\r\n"));
        serve("com", dropped);
        r = run(QStringList{"watch", "run", "--due", "0s"} + dataArgs() + hook);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QByteArray("b.com reserved (registered) -> available\n"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().endsWith("b.com reserved available\n"));
        log.close();

        r = run({"watch", "list"});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.startsWith("a.net") && r.out.contains("\nb.com") &&
                     r.out.contains("available"),
                 r.out);

        // A name left unknown: status 3, and it stays due.
        QCOMPARE(run({"watch", "add", "x.info"}).exitCode, 0);
        r = run(QStringList{"watch", "run"} + dataArgs());
        QCOMPARE(r.exitCode, 3);
        QVERIFY2(r.err.contains("x.info: unknown") && r.err.endsWith("\n1 checked: no verdict "
                                                                     "changed\n"),
                 r.err);
        QCOMPARE(run({"watch", "remove", "x.info"}).out, QByteArray("x.info: no longer watched\n"));
    }

    // A server's, the store's and a file's words through every printer of the subcommands:
    // each line shows them escaped as the result formats do, and a JSON line keeps them
    // exact but inert. The .com server refuses with the hostile text (u.com is unknown for
    // it), the store holds it as w.net's latest verdict, a table text of .org holds it.
    void hostileTextIsInert_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("jsonKey"); // the member holding the text; empty: text lines
        const QStringList due = {"watch", "run", "--due", "0s"};
        QTest::newRow("watch run: the unknown name and the change") << due << "";
        QTest::newRow("watch list") << QStringList{"watch", "list"} << "";
        QTest::newRow("history") << QStringList{"history", "u.com"} << "";
        QTest::newRow("history, csv") << QStringList{"history", "--format", "csv", "u.com"} << "";
        QTest::newRow("history, json")
            << QStringList{"history", "--format", "json", "u.com"} << "reason";
        QTest::newRow("changes") << QStringList{"changes"} << "";
        QTest::newRow("changes, json") << QStringList{"changes", "--format", "json"} << "verdict";
        QTest::newRow("registry") << QStringList{"registry", "org"} << "";
        QTest::newRow("check's warning")
            << QStringList{"check",   "--suffix", ".net",      "--no-dns", "--no-progress",
                           "--quiet", "--only",   "available", "--list",   "names.txt"}
            << "";
    }
    void hostileTextIsInert() {
        QFETCH(QStringList, args);
        QFETCH(QString, jsonKey);
        const QByteArray hostile = hostileText();
        ScriptedPeer refusing(replyWith("Access denied " + hostile + "\r\n", 0));
        ScriptedPeer free(replyWith("No match for it\r\n"));
        serve("com", refusing);
        serve("net", free);
        QJsonObject org = whoisEntry(ScriptedPeer::unusedPort());
        org["notFound"] = QJsonArray{QString::fromUtf8("No match " + hostile)};
        table["org"] = org;
        writeFile("registries.json", QJsonDocument(table).toJson());
        writeFile("names.txt", "a" + hostile + ".com\n");
        // u.com recorded unknown with the server's words; w.net planted reserved, then with
        // the text as its verdict.
        QCOMPARE(check({"--store", "u.com"}).exitCode, 3);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "plant");
            db.setDatabaseName(defaultStore());
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.prepare("INSERT INTO results (run_id, checked, candidate, ace, verdict, via, "
                              "server, reason, http_status, expires, registrar, events, status) "
                              "VALUES (1, ?, 'w.net', 'w.net', ?, 'whois', 'x', 'x', 0, '', '', "
                              "'{}', '[]')"));
            const QDateTime now = QDateTime::currentDateTimeUtc();
            for (const auto& [ago, verdict] : {std::pair{7200, QString("reserved")},
                                               std::pair{3600, QString::fromUtf8(hostile)}}) {
                q.addBindValue(now.addSecs(-ago).toString(Qt::ISODateWithMs));
                q.addBindValue(verdict);
                QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
            }
        }
        QSqlDatabase::removeDatabase("plant");
        QCOMPARE(run({"watch", "add", "w.net", "u.com"}).exitCode, 0);

        // The commands that read the registry table are given the test's own.
        const bool readsTable = args.first() != "history" && args.first() != "changes" &&
                                args != QStringList{"watch", "list"};
        const ProgramRun r = run(readsTable ? args + dataArgs() : args);
        QVERIFY2(r.exitCode >= 0, r.err.constData());
        const QByteArray printed = r.out + r.err;
        QVERIFY2(terminalHazard(printed).isEmpty(), qPrintable(terminalHazard(printed)));
        if (jsonKey.isEmpty()) {
            QVERIFY2(printed.contains(hostileTextShown()), printed.constData());
        } else {
            const QJsonObject line = QJsonDocument::fromJson(linesOf(r.out).value(0)).object();
            QVERIFY2(line[jsonKey].toString().endsWith(QString::fromUtf8(hostile)),
                     r.out.constData());
        }
        if (args.value(1) == "run") { // both lines: the unknown name and the change
            QVERIFY2(r.err.contains("namewick: u.com: unknown: refused: Access denied " +
                                    hostileTextShown() + "\n"),
                     r.err.constData());
            QCOMPARE(r.out, "w.net " + hostileTextShown() + " -> available\n");
        }
    }

    // An --on-change program that cannot start is told before any name is asked.
    void onChangeThatCannotStart_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("problem");
        QTest::newRow("not on PATH") << "no-such-program-of-namewick"
                                     << "not found";
        QTest::newRow("no such file") << "./missing.sh"
                                      << "not found";
        QTest::newRow("not executable") << "./plain.txt"
                                        << "not a program it can run";
    }
    void onChangeThatCannotStart() {
        QFETCH(QString, program);
        QFETCH(QString, problem);
        writeFile("plain.txt", "echo\n");
        ScriptedPeer taken(replyWith(takenReply(100)));
        serve("com", taken);
        QCOMPARE(run({"watch", "add", "b.com"}).exitCode, 0);
        const ProgramRun r =
            run(QStringList{"watch", "run", "--on-change", program + " an-argument"} + dataArgs());
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.out, QByteArray());
        QCOMPARE(r.err, "namewick: error: --on-change: " + program.toUtf8() + ": " +
                            problem.toUtf8() + '\n');
        QCOMPARE(taken.connections(), 0);
    }

    // Each store that cannot be used: a clear error naming it, status 1, no lookup sent,
    // nothing written.
    void badStores_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("wrong URL") << "url";
        QTest::newRow("unreachable server") << "unreachable";
        QTest::newRow("corrupt file") << "corrupt";
        QTest::newRow("newer schema") << "newer";
        QTest::newRow("read-only file") << "readonly";
    }
    void badStores() {
        QFETCH(QString, kind);
        ScriptedPeer peer(replyWith("No match for it\r\n"));
        serve("com", peer);
        QString store = path("store.sqlite");
        QString shown = store;
        QStringList prefix;
        if (kind == "url") {
            store = shown = "mysql://user@127.0.0.1/results";
        } else if (kind == "unreachable") {
            store = QStringLiteral("postgresql://user:secret@127.0.0.1:%1/results")
                        .arg(ScriptedPeer::unusedPort());
            shown = QString(store).remove(":secret");
        } else if (kind == "corrupt") {
            writeFile("store.sqlite", QByteArray(4096, 'x'));
        } else {
            QCOMPARE(check({"--store", store, "x.com"}).exitCode, 0);
            if (kind == "newer") {
                {
                    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "edit");
                    db.setDatabaseName(store);
                    QVERIFY(db.open());
                    QVERIFY(QSqlQuery(db).exec("UPDATE meta SET value = '99' WHERE key = "
                                               "'schema'"));
                }
                QSqlDatabase::removeDatabase("edit");
            } else {
                QVERIFY(QFile::setPermissions(store, QFile::ReadOwner | QFile::ReadGroup |
                                                         QFile::ReadOther));
                // Root writes any file: the program runs as nobody then.
                if (::geteuid() == 0) {
                    if (!QFile::exists("/usr/bin/setpriv")) QSKIP("root without setpriv");
                    QVERIFY(QFile::setPermissions(dir->path(), QFileDevice::Permissions(0x7755)));
                    prefix = QStringList{"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                         "--clear-groups"};
                }
            }
        }
        QFile before(store);
        const QByteArray was = before.open(QIODevice::ReadOnly) ? before.readAll() : QByteArray();
        before.close();
        const int asked = peer.connections();
        const ProgramRun r = run(QStringList{"check", "--no-dns", "--method", "whois",
                                             "--no-progress", "--quiet", "--store=" + store} +
                                     dataArgs() + QStringList{"a.com", "b.com"},
                                 prefix);
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.out, QByteArray());
        QVERIFY2(r.err.startsWith("namewick: error: " + shown.toUtf8() + ": "), r.err);
        QVERIFY2(!r.err.contains("secret"), r.err);
        QCOMPARE(peer.connections(), asked);
        QFile after(store);
        if (after.open(QIODevice::ReadOnly)) QCOMPARE(after.readAll(), was);
        if (kind == "newer") QVERIFY2(r.err.contains("newer"), r.err);
    }

    // Two shards of one list write into one PostgreSQL store at the same time; history
    // and changes then see both.
    void postgresShards() {
        PostgresServer pg;
        if (const QString why = pg.start(); !why.isEmpty()) QSKIP(qPrintable(why));
        QStringList names;
        for (int i = 0; i < 40; ++i)
            names << QStringLiteral("name%1.com").arg(i);
        const auto bothShards = [&] {
            QProcess shards[2];
            for (int k = 0; k < 2; ++k) {
                shards[k].setProcessEnvironment(headlessEnvironment(dir->path()));
                shards[k].start(QStringLiteral(NAMEWICK_EXE),
                                QStringList{"check", "--no-dns", "--method", "whois",
                                            "--no-progress", "--quiet", "--store", pg.url(),
                                            "--shard", QStringLiteral("%1/2").arg(k + 1)} +
                                    dataArgs() + names);
            }
            for (QProcess& p : shards) {
                QVERIFY(p.waitForFinished(60000));
                QCOMPARE(p.exitCode(), 0);
                QVERIFY2(p.readAllStandardError().isEmpty(), "a shard warned");
            }
        };
        ScriptedPeer taken(replyWith(takenReply(200), 20));
        serve("com", taken);
        bothShards();
        ScriptedPeer freed(replyWith("No match for it\r\n", 20));
        serve("com", freed);
        bothShards();
        QCOMPARE(taken.connections() + freed.connections(), 80);

        ProgramRun r = run({"changes", "--store", pg.url()});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(linesOf(r.out).size(), 40);
        QVERIFY2(r.out.contains("changed   name0.com ") && r.out.contains("changed   name39.com "),
                 r.out);
        r = run({"history", "--store", pg.url(), "name0.com", "name1.com", "name2.com"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(linesOf(r.out).size(), 6);

        QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", "runs");
        db.setHostName("127.0.0.1");
        db.setPort(pg.port());
        db.setUserName("namewick");
        db.setDatabaseName("postgres");
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec("SELECT shard, count(*) FROM runs WHERE ended <> '' GROUP BY shard ORDER "
                       "BY shard"));
        QStringList runs;
        while (q.next())
            runs << q.value(0).toString() + ' ' + q.value(1).toString();
        QCOMPARE(runs, (QStringList{"1/2 2", "2/2 2"}));
        q = QSqlQuery();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase("runs");
    }

    // A run killed outright: every row committed before is whole, the file sound, and the
    // run's row has no end.
    void killedRun() {
        ScriptedPeer slow(replyWith("No match for it\r\n", 50));
        serve("com", slow);
        QStringList names;
        for (int i = 0; i < 200; ++i)
            names << QStringLiteral("name%1.com").arg(i);
        QProcess p;
        p.setProcessEnvironment(headlessEnvironment(dir->path()));
        p.start(QStringLiteral(NAMEWICK_EXE),
                QStringList{"check", "--no-dns", "--method", "whois", "--no-progress", "--quiet",
                            "--jobs", "4", "--store"} +
                    dataArgs() + names);
        // Past the first commit: results have come for longer than a commit interval.
        QByteArray out;
        QElapsedTimer since;
        while (p.waitForReadyRead(20000)) {
            out += p.readAllStandardOutput();
            if (!since.isValid()) since.start();
            if (since.elapsed() > 2500) break;
        }
        p.kill();
        QVERIFY(p.waitForFinished(10000));
        out += p.readAllStandardOutput();
        QVERIFY2(linesOf(out).size() < names.size(), "the run ended before it was killed");

        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "killed");
        db.setDatabaseName(defaultStore());
        QVERIFY(db.open());
        {
            QSqlQuery q(db);
            QVERIFY(q.exec("PRAGMA integrity_check") && q.next());
            QCOMPARE(q.value(0).toString(), QString("ok"));
            QVERIFY(q.exec("SELECT count(*), sum(verdict = 'available' AND reason <> '' AND "
                           "server <> '' AND candidate = ace) FROM results"));
            QVERIFY(q.next());
            const int rows = q.value(0).toInt();
            QVERIFY2(rows > 0, "nothing was committed");
            QVERIFY(rows <= linesOf(out).size()); // a result is printed before it is queued
            QCOMPARE(q.value(1).toInt(), rows);
            QVERIFY(q.exec("SELECT ended FROM runs"));
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toString(), QString());
        }
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase("killed");
    }

    // The store goes away during a run: the results still all reach stdout, one warning,
    // status 1.
    void storeLostDuringRun() {
        PostgresServer pg;
        if (const QString why = pg.start(); !why.isEmpty()) QSKIP(qPrintable(why));
        ScriptedPeer slow(replyWith("No match for it\r\n", 100));
        serve("com", slow);
        QStringList names;
        for (int i = 0; i < 30; ++i)
            names << QStringLiteral("name%1.com").arg(i);
        QProcess p;
        p.setProcessEnvironment(headlessEnvironment(dir->path()));
        p.start(QStringLiteral(NAMEWICK_EXE),
                QStringList{"check", "--no-dns", "--method", "whois", "--no-progress", "--quiet",
                            "--jobs", "2", "--store", pg.url()} +
                    dataArgs() + names);
        QVERIFY(p.waitForReadyRead(20000)); // the first result is out
        pg.kill();
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 1);
        QCOMPARE(linesOf(p.readAllStandardOutput()).size(), 30);
        const QByteArray err = p.readAllStandardError();
        QCOMPARE(err.count("namewick: "), 1);
        QVERIFY2(err.contains(pg.url().toUtf8()) && err.contains("go on without it"), err);
    }
};

QTEST_GUILESS_MAIN(TestStoreCommands)
#include "tst_storecommands.moc"
