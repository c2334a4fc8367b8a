// SPDX-License-Identifier: MIT
// `namewick check`, `registry` and `update-registries` end to end: the program as a child
// process against scripted WHOIS peers and a real web server on loopback, with registry
// files of the test's own, so no answer depends on the bundled table or the internet.

#include "hostilefiles.h"
#include "nsdserver.h"
#include "programrun.h"
#include "realservers.h"
#include "registryfiles.h"
#include "scriptedpeer.h"
#include "store.h"
#include "terminaloutput.h"
#include "terminalrun.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using Script = ScriptedPeer::Script;

namespace {

// Starts the namewick executable in a temporary directory and judges it by its exit status,
// stdout, stderr and what its peers received. A test starts its peers first, puts their ports into
// the shared table and then launches the program; the launch helpers write that table to
// registries.json just before the start, so later changes to it count from the next launch on.
// Tests that need a finished result block in run() or check(), while those that send signals, feed
// stdin or read partial output drive a QProcess through start(). Environment and working directory
// point into the temporary directory, which is made anew for each test row.
QList<QByteArray> linesOf(const QByteArray& out) {
    QList<QByteArray> lines = out.split('\n');
    // Output that ends in a newline splits into one empty piece too many: "a\nb\n" gives "a", "b"
    // and "". Just that last piece goes, so a stray blank line elsewhere still counts, and empty
    // output gives zero lines. CSV lines keep their "\r", because the split is on "\n" alone.
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    return lines;
}

} // namespace

class TestCheckCommand : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    // The registries.json of the test, kept in memory. Keys are TLDs, or "sets" for named groups
    // of TLDs. Changing it does nothing until writeTable() runs, which the launch helpers do; a
    // test that calls runProgram() directly has to see to it itself.
    QJsonObject table;

    QString path(const QString& name) const { return dir->filePath(name); }

    // The data reaches the disk when the file object is destroyed at the end of the function, so a
    // program started after the call reads it whole. Truncating matters because registries.json is
    // written again for a second run and may have become shorter.
    void writeFile(const QString& name, const QByteArray& bytes) const {
        QFile file(path(name));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // The registry files of the test: the table so far, and a bootstrap with no RDAP service
    // unless a test gives one.
    QStringList dataArgs() const {
        // Both files are named on the command line, which keeps a user file or a cached bootstrap
        // out of the answer. Tests about those two places therefore leave one or both of these
        // options out.
        return {"--registries", path("registries.json"), "--bootstrap", path("dns.json")};
    }

    // Returns without waiting for the program. The caller owns the process and has to bring it to
    // an end, by a signal, by closing its stdin or by waiting for it.
    void start(QProcess& process, const QStringList& args) const {
        writeTable();
        process.setProcessEnvironment(headlessEnvironment(dir->path()));
        process.setWorkingDirectory(dir->path());
        process.start(QStringLiteral(NAMEWICK_EXE), args);
    }

    void writeTable() const { writeFile("registries.json", QJsonDocument(table).toJson()); }

    // Blocks until the program has ended, since the result carries its exit code and whole output.
    // The input is what the program gets on stdin; without one it is empty.
    ProgramRun run(const QStringList& args, const QByteArray& input = {}) const {
        writeTable();
        return runProgram(QStringLiteral(NAMEWICK_EXE), args, headlessEnvironment(dir->path()),
                          dir->path(), input);
    }

    // Takes the arguments by value so that it can build on them: "check" goes in front, the data
    // files and the two switches behind. Tests of the DNS step or of the progress bar cannot use
    // this helper, because the switches turn both off, and call run() instead.
    ProgramRun check(QStringList args, const QByteArray& input = {}) const {
        args.prepend("check");
        args << dataArgs() << "--no-progress"
             << "--no-dns";
        return run(args, input);
    }

  private slots:
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        // The test object lives on from one test to the next, so entries with the ports of peers
        // that are gone would otherwise leak into the next row.
        table = {};
        // The default for each test; rdapOverHttps() overwrites it with a bootstrap that names its
        // own server.
        writeFile("dns.json", kBootstrapWithoutTestTlds);
    }
    // Destroying the directory object removes the files too, among them any cache or settings the
    // program left there.
    void cleanup() { dir.reset(); }

    // Each verdict against its own "registry", in every format: the fields a script reads.
    void verdictsInEveryFormat_data() {
        QTest::addColumn<QString>("format");
        QTest::newRow("text") << "text";
        QTest::newRow("csv") << "csv";
        QTest::newRow("json") << "json";
    }
    void verdictsInEveryFormat() {
        QFETCH(QString, format);
        ScriptedPeer free(replyWith("No match for \"A.COM\".\r\n"));
        ScriptedPeer taken(replyWith("Domain Name: b.net\r\nRegistrar: Example\r\n"));
        ScriptedPeer held(replyWith("Domain Name: c.org\r\nStatus: redemptionPeriod\r\n"));
        table["com"] = whoisEntry(free.port());
        table["net"] = whoisEntry(taken.port());
        table["org"] = whoisEntry(held.port());

        const ProgramRun r = check(
            {"--method", "whois", "--format", format, "a.com", "b.net", "c.org", "bad name.com"});
        QCOMPARE(r.exitCode, 3); // one unknown
        QList<QByteArray> lines = linesOf(r.out);
        if (format == "csv") {
            QCOMPARE(lines.takeFirst(), QByteArray("candidate,ace,verdict,reason,via,server,"
                                                   "expires,registrar,events,stored,stage,"
                                                   "releases,release_certainty\r"));
            QVERIFY(r.out.endsWith("\r\n"));
        }
        QCOMPARE(lines.size(), 4);
        const QStringList expected[] = {
            {"a.com", "available", "whois", QStringLiteral("127.0.0.1:%1").arg(free.port())},
            {"b.net", "reserved", "whois", QStringLiteral("127.0.0.1:%1").arg(taken.port())},
            {"c.org", "on hold", "whois", QStringLiteral("127.0.0.1:%1").arg(held.port())},
            {"bad name.com", "unknown", "", ""}};
        // The stage: free is released; a record with neither status nor expiry tells none; a
        // WHOIS status line tells redemption (no date: it gives none to count from).
        const QString stages[] = {"released", "", "redemption", ""};
        for (int i = 0; i < 4; ++i) {
            const QByteArray& line = lines[i];
            const QStringList& want = expected[i];
            if (format == "json") {
                const QJsonObject o = QJsonDocument::fromJson(line).object();
                QCOMPARE(o.size(), 12);
                QCOMPARE(o["stage"].toString(), stages[i]);
                QCOMPARE(o["releases"], QJsonValue());
                // The registrar line of the taken name's reply, from the generic keys.
                QCOMPARE(o["registrar"].toString(), i == 1 ? QString("Example") : QString());
                QCOMPARE(o["candidate"].toString(), want[0]);
                QCOMPARE(o["verdict"].toString(), want[1]);
                QCOMPARE(o["via"].toString(), want[2]);
                QCOMPARE(o["server"].toString(), want[3]);
                QVERIFY(!o["reason"].toString().isEmpty());
            } else if (format == "csv") {
                QVERIFY2(line.startsWith(want[0].toUtf8() + ',' +
                                         (i < 3 ? want[0].toUtf8() : QByteArray()) + ',' +
                                         want[1].toUtf8() + ','),
                         line);
                QVERIFY2(line.contains(',' + want[2].toUtf8() + ',' + want[3].toUtf8() + ",,"),
                         line);
                QVERIFY2(line.endsWith(',' + stages[i].toUtf8() + ",,\r"), line);
            } else {
                QCOMPARE(line.contains(", stage redemption"), i == 2);
                QVERIFY2(!line.contains("released"), line);
                QVERIFY2(line.startsWith(want[0].leftJustified(24).toUtf8() + ' ' +
                                         want[1].leftJustified(9).toUtf8() + ' ' +
                                         want[2].leftJustified(5).toUtf8() + ' ' +
                                         want[3].leftJustified(28).toUtf8() + ' '),
                         line);
            }
        }
        // Progress and warnings never reach stdout; --no-progress leaves the summary alone.
        QVERIFY2(QRegularExpression("^4 checked in \\d+ s: 1 available, 1 on hold, 1 reserved, "
                                    "1 unknown\n$")
                     .match(QString::fromUtf8(r.err))
                     .hasMatch(),
                 r.err);
        QCOMPARE(free.received(0), QByteArray("a.com\r\n"));
    }

    // The grid as a user sees it: the default on a terminal when --tld gives several TLDs,
    // coloured there unless NO_COLOR is set; asked for through a pipe, the same layout
    // without colour; the text lines otherwise.
    void gridAsTheUserSeesIt_data() {
        QTest::addColumn<bool>("terminal");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("noColor"); // null: not set
        QTest::addColumn<QByteArray>("row");  // alpha's row; empty: text lines
        const QByteArray plain = QByteArray("alpha").leftJustified(25) + "\u2713    x\n";
        const QByteArray coloured =
            QByteArray("alpha").leftJustified(25) + "\x1b[1;32m\u2713\x1b[0m    \x1b[31mx\x1b[0m\n";
        QTest::newRow("terminal, several TLDs")
            << true << QStringList{"--tld", "com,net"} << QString() << coloured;
        QTest::newRow("terminal, NO_COLOR")
            << true << QStringList{"--tld", "com,net"} << "1" << plain;
        QTest::newRow("terminal, NO_COLOR empty")
            << true << QStringList{"--tld", "com,net"} << "" << coloured;
        QTest::newRow("terminal, one TLD")
            << true << QStringList{"--tld", "com"} << QString() << QByteArray();
        QTest::newRow("terminal, text asked")
            << true << QStringList{"--tld", "com,net", "--format", "text"} << QString()
            << QByteArray();
        QTest::newRow("pipe, several TLDs")
            << false << QStringList{"--tld", "com,net"} << QString() << QByteArray();
        QTest::newRow("pipe, grid asked")
            << false << QStringList{"--tld", "com,net", "--format", "grid"} << QString() << plain;
    }
    void gridAsTheUserSeesIt() {
        QFETCH(bool, terminal);
        QFETCH(QStringList, args);
        QFETCH(QString, noColor);
        QFETCH(QByteArray, row);
        ScriptedPeer free(replyWith("No match for \"X.COM\".\r\n"));
        ScriptedPeer taken(replyWith("Domain Name: alpha.net\r\nRegistrar: Example\r\n"));
        table["com"] = whoisEntry(free.port());
        table["net"] = whoisEntry(taken.port());
        writeTable();
        QProcessEnvironment env = headlessEnvironment(dir->path());
        env.remove("NO_COLOR");
        if (!noColor.isNull()) env.insert("NO_COLOR", noColor);
        args = QStringList{"check", "--method", "whois", "--no-progress", "--no-dns"} + dataArgs() +
               args + QStringList{"alpha"};
        const ProgramRun r =
            terminal ? runOnTerminal(QStringLiteral(NAMEWICK_EXE), args, env, dir->path())
                     : runProgram(QStringLiteral(NAMEWICK_EXE), args, env, dir->path());
        QVERIFY2(r.exitCode == 0, r.out + r.err);
        if (row.isEmpty()) {
            QVERIFY2(r.out.startsWith("alpha.com "), r.out);
            QVERIFY2(!r.out.contains("\x1b"), r.out);
            return;
        }
        const QList<QByteArray> lines = linesOf(r.out);
        QCOMPARE(lines.size(), 5); // legend, heads, the row, a closing line per TLD
        QCOMPARE(lines[1], QByteArray(25, ' ') + ".com .net");
        QCOMPARE(lines[2] + '\n', row);
        QCOMPARE(lines[3], QByteArray(".com: 1 available"));
        QCOMPARE(lines[4], QByteArray(".net: 0 available, 1 reserved"));
        // The summary stays on stderr, clear of the grid.
        QVERIFY2(r.err.startsWith("2 checked in "), r.err);
    }

    // --vary as a user previews it: each name's variants behind every TLD, the add-ons of
    // the user's file among the bundled ones, the hack last, all counted; a malformed
    // add-on in the user's file stops the run with where it is.
    void varyDryRun() {
        table["com"] = whoisEntry(ScriptedPeer::unusedPort());
        table["net"] = whoisEntry(ScriptedPeer::unusedPort());
        table["variants"] = QJsonObject{{"suffixes", QJsonArray{"zz"}}};
        const ProgramRun r = check({"--vary", "--dry-run", "--tld", "com,net", "delicious"});
        QCOMPARE(r.exitCode, 0);
        const QList<QByteArray> lines = linesOf(r.out);
        QVERIFY2(lines.size() > 6, r.out);
        QCOMPARE(lines.mid(0, 4), (QList<QByteArray>{"delicious.com", "delicious.net",
                                                     "getdelicious.com", "getdelicious.net"}));
        QCOMPARE(lines.mid(lines.size() - 3),
                 (QList<QByteArray>{"deliciouszz.com", "deliciouszz.net", "delicio.us"}));
        QCOMPARE(r.err, QByteArray::number(lines.size()) +
                            " candidates (a dry run: nothing is looked up)\n");

        table["variants"] = QJsonObject{{"prefixes", QJsonArray{"no good"}}};
        const ProgramRun bad = check({"--vary", "--dry-run", "--tld", "com", "delicious"});
        QCOMPARE(bad.exitCode, 1);
        QCOMPARE(bad.out, QByteArray());
        QVERIFY2(bad.err.contains(path("registries.json").toUtf8() +
                                  ": \"variants\": \"prefixes\": \"no good\" is not a part of "
                                  "a name"),
                 bad.err);
    }

    // A name that is not valid costs no traffic, and an unanswered one is never available.
    void exitStatus_data() {
        QTest::addColumn<QStringList>("args");
        // The statuses these rows tell apart: 0 when each candidate got a verdict, 1 when a file
        // could not be read, 2 for a fault in the command line, 3 when at least one candidate
        // stayed unknown.
        QTest::addColumn<int>("status");
        // The second spelling differs in case and ends in the root dot; both count as decided.
        QTest::newRow("all decided") << QStringList{"a.com", "A.COM."} << 0;
        QTest::newRow("one unknown") << QStringList{"a.com", "bad_name.com"} << 3;
        QTest::newRow("empty reply") << QStringList{"x.net"} << 3;
        QTest::newRow("refused connection") << QStringList{"x.info"} << 3;
        QTest::newRow("unknown option") << QStringList{"--bogus", "a.com"} << 2;
        QTest::newRow("bad format") << QStringList{"--format", "xml", "a.com"} << 2;
        QTest::newRow("bad method") << QStringList{"--method", "dns", "a.com"} << 2;
        QTest::newRow("bad jobs") << QStringList{"--jobs", "0", "a.com"} << 2;
        QTest::newRow("bad timeout") << QStringList{"--timeout", "-1", "a.com"} << 2;
        QTest::newRow("bad retries") << QStringList{"--retries", "-1", "a.com"} << 2;
        QTest::newRow("bad order") << QStringList{"--order", "sideways", "a.com"} << 2;
        QTest::newRow("decided order")
            << QStringList{"--order", "decided", "--retries", "0", "a.com", "A.COM."} << 0;
        // Shards are numbered from 1 to N, so 3 of 2 is out of range.
        QTest::newRow("shard beyond N") << QStringList{"--shard", "3/2", "a.com"} << 2;
        QTest::newRow("shard without N") << QStringList{"--shard", "1", "a.com"} << 2;
        QTest::newRow("names and a list") << QStringList{"--list", "names.txt", "a.com"} << 2;
        // A well-formed command line whose file is not there is status 1 and not 2: the usage is
        // right, the run fails.
        QTest::newRow("list missing") << QStringList{"--list", "missing.txt"} << 1;
        QTest::newRow("DNS server not an address")
            << QStringList{"--dns-server", "resolver.invalid", "a.com"} << 2;
        QTest::newRow("bad DNS rate") << QStringList{"--dns-rate", "0", "a.com"} << 2;
    }
    void exitStatus() {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        ScriptedPeer free(replyWith("No match for a.com\r\n"));
        // Takes the query and hangs up without a word. Silence is no proof that a name is free, so
        // the verdict has to be unknown.
        ScriptedPeer empty(Script().readUntil("\r\n").close());
        table["com"] = whoisEntry(free.port());
        table["net"] = whoisEntry(empty.port());
        // Nobody listens on this port, so the connection is refused at once and the row does not
        // depend on the time-out.
        table["info"] = whoisEntry(ScriptedPeer::unusedPort());
        // The row's own arguments come last, so "bad method" and "bad timeout" give an option a
        // second time, after a good value, and still have to end in status 2.
        const ProgramRun r = check(QStringList{"--method", "whois", "--timeout", "10"} + args);
        QCOMPARE(r.exitCode, status);
        if (status == 2) {
            // A usage error leaves stdout empty, so a script reading results never takes the
            // message for one; the message and the hint to --help go to stderr.
            QCOMPARE(r.out, QByteArray());
            QVERIFY2(r.err.startsWith("namewick: error: ") &&
                         r.err.endsWith("\nTry 'namewick check --help'.\n"),
                     r.err);
        }
        // Only the peer for .com gives a not-found reply, so "available" may appear in the output
        // only together with a.com.
        if (status == 3) QVERIFY(!r.out.contains("available") || r.out.contains("a.com"));
        // The search runs the other way round: the fixed text is searched for the row's last
        // argument. It holds for the rows "empty reply" and "refused connection" and for no other,
        // since a.com, A.COM. or missing.txt do not occur in it.
        if (QByteArray("x.net x.info").contains(args.last().toUtf8()))
            QVERIFY2(r.out.contains(" unknown "), r.out);
    }

    // DNS first, on by default: a delegated name is told without asking the registry, in
    // every format's via column; the others are asked as before.
    void dnsFirst() {
        // Without the name server's binaries the test is skipped, not failed, and the reason names
        // what is missing.
        if (const QString missing = NsdServer::missingBinary(); !missing.isEmpty())
            QSKIP(qPrintable(missing));
        NsdServer nsd;
        // The zone delegates taken.com alone. free.com does not exist in it, so DNS cannot settle
        // that name and the registry has to be asked.
        nsd.addZone("com", NsdServer::zoneHead("com") + "taken IN NS ns1.example.net.\n");
        QVERIFY2(nsd.start(), qPrintable(nsd.error()));
        ScriptedPeer free(replyWith("No match for \"FREE.COM\".\r\n"));
        table["com"] = whoisEntry(free.port());
        // Built with run() because check() would add --no-dns and switch off the very step under
        // test.
        const ProgramRun r =
            run(QStringList{"check", "--dns-server", nsd.address(), "--method", "whois", "--format",
                            "json", "--no-progress", "taken.com", "free.com"} +
                dataArgs());
        QCOMPARE(r.exitCode, 0);
        const QList<QByteArray> lines = linesOf(r.out);
        QCOMPARE(lines.size(), 2);
        const QJsonObject taken = QJsonDocument::fromJson(lines[0]).object();
        QCOMPARE(taken["verdict"].toString(), "reserved");
        QCOMPARE(taken["via"].toString(), "dns");
        QCOMPARE(taken["server"].toString(), nsd.address());
        QCOMPARE(taken["reason"].toString(), "delegated in DNS (ns1.example.net)");
        QCOMPARE(QJsonDocument::fromJson(lines[1]).object()["via"].toString(), "whois");
        // Wait for the peer to finish its conversation before counting. Exactly one connection,
        // carrying free.com, then proves that taken.com was settled by DNS without a WHOIS query.
        QVERIFY(free.waitFinished(1));
        QCOMPARE(free.connections(), 1);
        QCOMPARE(free.received(0), QByteArray("free.com\r\n"));
    }

    // What cannot be decided costs no query: a name the registry rules rule out is reserved
    // before DNS and the registry; under a TLD whose answers tell neither way it is not sent
    // (a delegation in DNS still tells it taken); where only the free reply is unknown it is
    // asked, and a record still tells. The dry run names such TLDs before anything is
    // asked, a run ahead of its --tld's and in its closing summary.
    void undecidableTlds() {
        if (const QString missing = NsdServer::missingBinary(); !missing.isEmpty())
            QSKIP(qPrintable(missing));
        NsdServer nsd;
        nsd.addZone("zzn", NsdServer::zoneHead("zzn") + "taken IN NS ns1.example.net.\n");
        QVERIFY2(nsd.start(), qPrintable(nsd.error()));
        ScriptedPeer neither(replyWith("% No entries found\r\n"));
        ScriptedPeer silent(replyWith("Domain Name: held.zzu\r\nRegistrar: Example\r\n"));
        const QString why = QStringLiteral("a not-found text for registered names too");
        QJsonObject zzn = whoisEntry(neither.port());
        zzn["tellsNeither"] = why;
        zzn.remove("notFound");
        table["zzn"] = zzn;
        QJsonObject zzu = whoisEntry(silent.port());
        zzu["undecidable"] = "no public sample of a free reply";
        zzu.remove("notFound");
        table["zzu"] = zzu;
        table["rules"] =
            QJsonObject{{"zzn", QJsonObject{{"minLength", 3}, {"_source", "zzn policy"}}}};
        const QStringList names{"taken.zzn", "free.zzn", "ab.zzn", "held.zzu"};

        const ProgramRun dry = check(QStringList{"--dry-run"} + names);
        QCOMPARE(dry.exitCode, 0);
        QCOMPARE(linesOf(dry.err),
                 (QList<QByteArray>{
                     "4 candidates (a dry run: nothing is looked up)",
                     "2 candidates under .zzn cannot be decided: " + why.toUtf8() +
                         "; they are not asked and will be unknown, unless DNS shows them "
                         "delegated",
                     "1 candidate under .zzu cannot be decided: no public sample of a free reply; "
                     "it will be unknown unless a record shows it taken"}));

        const ProgramRun r = run(QStringList{"check", "--dns-server", nsd.address(), "--method",
                                             "whois", "--format", "json", "--no-progress"} +
                                 names + dataArgs());
        QCOMPARE(r.exitCode, 3);
        const QList<QByteArray> lines = linesOf(r.out);
        QCOMPARE(lines.size(), 4);
        QStringList seen;
        for (const QByteArray& line : lines) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            seen << QStringList{o["candidate"].toString(), o["verdict"].toString(),
                                o["via"].toString(), o["reason"].toString()}
                        .join(u'|');
        }
        QCOMPARE(seen,
                 (QStringList{"taken.zzn|reserved|dns|delegated in DNS (ns1.example.net)",
                              "free.zzn|unknown||not asked: .zzn cannot be decided: " + why,
                              "ab.zzn|reserved|rules|not registrable: a label under .zzn has at "
                              "least 3 characters (zzn policy)",
                              "held.zzu|reserved|whois|registered: Domain Name: held.zzu"}));
        QCOMPARE(neither.connections(), 0); // no query spent where no answer tells
        QVERIFY(silent.waitFinished(1));
        QCOMPARE(silent.connections(), 1);
        QVERIFY2(r.err.endsWith("\n1 candidate under .zzn cannot be decided: " + why.toUtf8() +
                                "; it was not asked\n"),
                 r.err);

        const ProgramRun ahead = check({"--tld", "zzn", "free"});
        QVERIFY2(ahead.err.startsWith("candidates under .zzn cannot be decided: " + why.toUtf8() +
                                      "; they are not asked"),
                 ahead.err);
        QCOMPARE(neither.connections(), 0);
    }

    void brokenRegistryFile() {
        writeFile("broken.json", "{\"com\": {\"whois\": 43}}");
        const ProgramRun r =
            run({"check", "--no-dns", "--registries", path("broken.json"), "a.com"});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains("broken.json"), r.err);
        QCOMPARE(r.out, QByteArray());
    }

    // Lookups run at once, but the results leave in input order: slow and fast registries
    // interleaved come out as they went in.
    void inputOrderUnderConcurrency() {
        // The delayed peer serves the very first name, n0.org, so the quick answers for n1.com and
        // n2.com have to be held back until it is done.
        ScriptedPeer slow(replyWith("No match for it\r\n", 300));
        ScriptedPeer fast(replyWith("No match for it\r\n"));
        table["org"] = whoisEntry(slow.port());
        table["com"] = whoisEntry(fast.port());
        QByteArray input;
        QStringList names;
        for (int i = 0; i < 24; ++i) {
            // Every third name goes to the slow registry: 0, 3, 6 up to 21 make 8 in .org, and the
            // other 16 of the 24 are in .com. The connection counts at the end rest on this split.
            names << QStringLiteral("n%1.%2").arg(i).arg(i % 3 == 0 ? "org" : "com");
            input += names.back().toUtf8() + '\n';
        }
        const ProgramRun r = check({"--method", "whois", "--jobs", "16", "--format", "csv"}, input);
        QCOMPARE(r.exitCode, 0);
        QList<QByteArray> lines = linesOf(r.out);
        // The CSV header is no result; without it line i belongs to name i.
        lines.removeFirst();
        QCOMPARE(lines.size(), names.size());
        for (int i = 0; i < names.size(); ++i)
            QVERIFY2(lines[i].startsWith(names[i].toUtf8() + ','), lines[i]);
        // One connection for each name, none lost and none asked twice, even with 16 jobs at a
        // time.
        QCOMPARE(slow.connections(), 8);
        QCOMPARE(fast.connections(), 16);
    }

    // Names from stdin or a file, expanded by prefixes and suffixes; blank lines and
    // comments are not names.
    void namesFromStdinAndList() {
        ScriptedPeer free(replyWith("No match for it\r\n"));
        table["com"] = whoisEntry(free.port());
        table["net"] = whoisEntry(free.port());
        // A comment, a CRLF line end, a blank line and a plain LF in one input. Only alpha and
        // beta are names, and the "\r" must not become part of alpha.
        const QByteArray names = "# mine\nalpha\r\n\nbeta\n";
        // Each name takes the suffixes in the order given before the next name starts: two names
        // and two suffixes make four candidates.
        const QByteArray expected = "myalpha.com\nmyalpha.net\nmybeta.com\nmybeta.net\n";
        const QStringList args{"--method", "whois", "--format", "json",
                               "--prefix", "my",    "--suffix", ".com,.net"};
        // Reduces JSON output to the candidate names, one on a line, so that one comparison checks
        // both the expansion and its order.
        const auto candidates = [](const QByteArray& out) {
            QByteArray all;
            for (const QByteArray& line : linesOf(out))
                all +=
                    QJsonDocument::fromJson(line).object()["candidate"].toString().toUtf8() + '\n';
            return all;
        };
        const ProgramRun fromStdin = check(args, names);
        QCOMPARE(fromStdin.exitCode, 0);
        QCOMPARE(candidates(fromStdin.out), expected);
        writeFile("names.txt", names);
        const ProgramRun fromList = check(args + QStringList{"--list", path("names.txt")});
        QCOMPARE(fromList.exitCode, 0);
        // The source of the names must not show in the results: a list file gives the same bytes
        // as stdin.
        QCOMPARE(fromList.out, fromStdin.out);
    }

    // Shards 1..N of one list, as N machines would run them, give every candidate exactly
    // once. The TLD has no registry service, so no lookup leaves the machine.
    void shardsCoverTheList() {
        QByteArray input;
        QSet<QByteArray> all;
        for (int i = 0; i < 120; ++i) {
            const QByteArray name = "name" + QByteArray::number(i) + ".zz";
            input += name + '\n';
            all.insert(name);
        }
        // From one shard, which is the whole list, to four: 1 + 2 + 3 + 4 makes ten runs over the
        // same 120 names.
        for (int n = 1; n <= 4; ++n) {
            QList<QByteArray> seen;
            for (int k = 1; k <= n; ++k) {
                const ProgramRun r = check(
                    {"--format", "csv", "--shard", QStringLiteral("%1/%2").arg(k).arg(n)}, input);
                QCOMPARE(r.exitCode, 3); // "no registry service known" for every one
                QList<QByteArray> lines = linesOf(r.out);
                lines.removeFirst();
                // The candidate is the first CSV column, up to the first comma; these names hold
                // none.
                for (const QByteArray& line : lines)
                    seen << line.left(line.indexOf(','));
            }
            // Both checks are needed. The set alone would hide a name that two shards share, and
            // the count alone would hide one name missing while another comes twice.
            QCOMPARE(seen.size(), all.size());
            QCOMPARE(QSet<QByteArray>(seen.begin(), seen.end()), all);
        }
    }

    // --progress draws a bar with the total of a list file on stderr, leaves stdout clean;
    // without it a stderr that is no terminal gets none.
    void progressBar() {
        QByteArray names;
        for (int i = 0; i < 50; ++i)
            names += "name" + QByteArray::number(i) + ".zz\n";
        writeFile("names.txt", names);
        const QStringList args =
            QStringList{"check", "--no-dns", "--list", path("names.txt")} + dataArgs();
        const ProgramRun shown = run(args + QStringList{"--progress"});
        QCOMPARE(shown.exitCode, 3);
        QVERIFY2(shown.err.startsWith("\r\033[K["), shown.err);
        QVERIFY2(shown.err.contains(" / 50"), shown.err);
        // The bar is gone before the summary.
        QVERIFY2(shown.err.contains("\r\033[K50 checked in "), shown.err);
        QCOMPARE(linesOf(shown.out).size(), 50);
        QVERIFY(!shown.out.contains('\033'));
        const ProgramRun quiet = run(args);
        QVERIFY2(quiet.err.startsWith("50 checked in "), quiet.err);
        QVERIFY(!quiet.err.contains('\r'));
        // The summary, and the TLD no registry service is known for.
        QCOMPARE(quiet.err.count('\n'), 2);
        QVERIFY2(quiet.err.contains("\n50 candidates under .zz cannot be decided: "), quiet.err);
        QCOMPARE(quiet.out, shown.out);
    }

    // SIGINT or SIGTERM stops the run at once: what was decided is printed in input order,
    // the candidates still asked get their line as interrupted and are counted apart, and
    // the status tells which signal it was.
    void interrupt_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("status");
        QTest::newRow("SIGINT") << int(SIGINT) << 130;
        QTest::newRow("SIGTERM") << int(SIGTERM) << 143;
    }
    void interrupt() {
        QFETCH(int, signal);
        QFETCH(int, status);
        ScriptedPeer free(replyWith("No match for it\r\n"));
        ScriptedPeer silent(Script().readUntil("\r\n").silent());
        table["com"] = whoisEntry(free.port());
        table["net"] = whoisEntry(silent.port());
        QProcess process;
        start(process, QStringList{"check", "--no-dns", "--method", "whois", "--timeout", "60",
                                   "--no-progress", "a.com", "b.net", "c.net", "d.com"} +
                           dataArgs());
        QVERIFY(process.waitForStarted());
        QByteArray out;
        while (!out.contains('\n') && process.waitForReadyRead(20000))
            out += process.readAllStandardOutput();
        QVERIFY2(out.startsWith("a.com "), out);
        QTRY_VERIFY(silent.connections() >= 2);
        QVERIFY(free.waitFinished(2)); // d.com is decided, held behind b.net
        QElapsedTimer stopping;
        stopping.start();
        ::kill(pid_t(process.processId()), signal);
        QVERIFY(process.waitForFinished(10000));
        QVERIFY(stopping.elapsed() < 5000); // not the 60 s time-out
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), status);
        out += process.readAllStandardOutput();
        const QList<QByteArray> lines = linesOf(out);
        QCOMPARE(lines.size(), 4);
        QVERIFY(out.endsWith('\n'));
        const QRegularExpression cutShort(
            "^[bc]\\.net +unknown +interrupted before an answer came$");
        QVERIFY2(lines[1].startsWith("b.net ") && cutShort.match(lines[1]).hasMatch(), lines[1]);
        QVERIFY2(lines[2].startsWith("c.net ") && cutShort.match(lines[2]).hasMatch(), lines[2]);
        QVERIFY2(lines[3].startsWith("d.com ") && lines[3].contains(" available "), lines[3]);
        const QByteArray err = process.readAllStandardError();
        QVERIFY2(err.startsWith("2 checked in ") &&
                     err.endsWith(" (interrupted): 2 available, 0 on hold, 0 reserved, 0 "
                                  "unknown; 2 interrupted\n"),
                 err);
    }

    // On a terminal, one candidate that never answers and 40 free ones after it: in input
    // order the progress line says what the results wait for; by decision they show at
    // once. Ctrl+C then prints and stores every decided result, lists the slow one as
    // interrupted (not stored) and counts them apart.
    void slowCandidateOnTerminal_data() {
        QTest::addColumn<QString>("order");
        QTest::newRow("input") << "input";
        QTest::newRow("decided") << "decided";
    }
    void slowCandidateOnTerminal() {
        QFETCH(QString, order);
        ScriptedPeer silent(Script().readUntil("\r\n").silent());
        ScriptedPeer free(replyWith("No match for it\r\n"));
        table["net"] = whoisEntry(silent.port());
        table["com"] = whoisEntry(free.port());
        QByteArray names = "slowname.net\n";
        for (int i = 1; i <= 40; ++i)
            names += "free" + QByteArray::number(i) + ".com\n";
        writeFile("names.txt", names);
        writeTable();
        const QString store = path("results.sqlite");
        TerminalRun terminal(QStringLiteral(NAMEWICK_EXE),
                             QStringList{"check", "--list", "names.txt", "--no-dns", "--method",
                                         "whois", "--timeout", "20", "--order", order,
                                         "--store=" + store} +
                                 dataArgs(),
                             headlessEnvironment(dir->path()), dir->path());
        if (order == u"input") {
            QVERIFY2(terminal.waitFor("waiting for slowname.net, 40 results ready"),
                     terminal.shown());
            QVERIFY2(!terminal.shown().contains("free1.com "), terminal.shown());
        } else {
            QVERIFY2(terminal.waitFor("free40.com "), terminal.shown());
            QVERIFY2(!terminal.shown().contains("waiting for"), terminal.shown());
        }
        QCOMPARE(silent.connections(), 1);
        ::kill(terminal.pid(), SIGINT);
        QCOMPARE(terminal.finish(), 130);

        // The result lines, each clear of the progress line it may follow.
        QList<QByteArray> lines;
        for (QByteArray line : terminal.shown().split('\n')) {
            if (const qsizetype cleared = line.lastIndexOf("\033[K"); cleared >= 0)
                line = line.mid(cleared + 3);
            line = line.trimmed();
            if (line.contains(".com ") || line.contains(".net ")) lines << line;
        }
        QCOMPARE(lines.size(), 41);
        const qsizetype slow = order == u"input" ? 0 : 40;
        QVERIFY2(QRegularExpression("^slowname\\.net +unknown +interrupted before an answer came$")
                     .match(lines[slow])
                     .hasMatch(),
                 lines[slow]);
        lines.removeAt(slow);
        QSet<QByteArray> freeNames;
        for (const QByteArray& line : lines) {
            QVERIFY2(line.contains(" available "), line);
            freeNames << line.left(line.indexOf(' '));
        }
        QCOMPARE(freeNames.size(), 40);
        if (order == u"input") QVERIFY(lines.first().startsWith("free1.com "));
        QVERIFY2(terminal.shown().contains("40 checked in ") &&
                     terminal.shown().contains(" (interrupted): 40 available, 0 on hold, 0 "
                                               "reserved, 0 unknown; 1 interrupted\r\n"),
                 terminal.shown());

        QString error;
        const auto db = store::Store::open(store, &error);
        QVERIFY2(db, qPrintable(error));
        for (int i = 1; i <= 40; ++i)
            QCOMPARE(db->history(QStringLiteral("free%1.com").arg(i)).value().size(), 1);
        QCOMPARE(db->history(QStringLiteral("slowname.net")).value().size(), 0);
    }

    // The candidates a run would take, without a lookup: patterns, TLDs and sets, lengths.
    void dryRun_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::newRow("pattern x TLDs")
            << QStringList{"--pattern", "x\\d", "--tld", "com,.net"} << 20 << "x0.com"
            << "x9.net";
        QTest::newRow("prefix, pattern, suffix, TLD")
            << QStringList{"--prefix", "my", "--pattern", "[ab]", "--suffix", "hq", "--tld", "io"}
            << 2 << "myahq.io"
            << "mybhq.io";
        QTest::newRow("user's set") << QStringList{"--tld", "mine", "a", "b"} << 4 << "a.com"
                                    << "b.io";
        QTest::newRow("bundled set") << QStringList{"--tld", "europe", "a"} << 19 << "a.eu"
                                     << "a.uk";
        // Near a set's name but a TLD: a TLD all the same.
        QTest::newRow("a TLD a slip from a set")
            << QStringList{"--tld", "al", "a", "b"} << 2 << "a.al"
            << "b.al";
        QTest::newRow("a TLD with its dot is taken as written")
            << QStringList{"--tld", ".popualr", "a", "b"} << 2 << "a.popualr"
            << "b.popualr";
        QTest::newRow("a set and a TLD, each once")
            << QStringList{"--tld", "mine,io,.tech", "a"} << 3 << "a.com"
            << "a.tech";
        QTest::newRow("lengths") << QStringList{"--pattern",    "[ab]{1,3}", "--min-length", "2",
                                                "--max-length", "2",         "--suffix",     ".com"}
                                 << 4 << "aa.com"
                                 << "bb.com";
        // A filter that lets a few of a huge pattern's names through: none of the others
        // is made, so the run ends.
        QTest::newRow("lengths of a huge pattern")
            << QStringList{"--pattern", "\\l{1,12}", "--max-length", "2", "--suffix", ".invalid"}
            << 702 << "a.invalid"
            << "zz.invalid";
        QTest::newRow("lengths with prefixes")
            << QStringList{"--prefix", "a,bcd",        "--pattern", "\\d{1,12}", "--min-length",
                           "3",        "--max-length", "3",         "--suffix",  ".invalid"}
            << 100 << "a00.invalid"
            << "a99.invalid";
        QTest::newRow("names as given") << QStringList{"a.com", "127.0.0.1"} << 2 << "a.com"
                                        << "127.0.0.1";
        // Short patterns of many ways to count their repeats: their names, promptly.
        QTest::newRow("one letter's repeats, 20 times")
            << QStringList{"--pattern", QString("a{0,3}").repeated(20)} << 60 << "a"
            << QString(60, u'a');
        QTest::newRow("one letter's repeats, 8 times, and a TLD")
            << QStringList{"--pattern", QString("t{0,8}").repeated(8), "--suffix", ".invalid"} << 64
            << "t.invalid" << QString(64, u't') + ".invalid";
    }
    void dryRun() {
        QFETCH(QStringList, args);
        QFETCH(int, count);
        QFETCH(QString, first);
        QFETCH(QString, last);
        table["sets"] = QJsonObject{{"mine", QJsonArray{"com", ".IO"}}};
        const ProgramRun r = check(QStringList{"--dry-run"} + args);
        QCOMPARE(r.exitCode, 0);
        const QList<QByteArray> lines = linesOf(r.out);
        QCOMPARE(lines.size(), count);
        QCOMPARE(lines.first(), first.toUtf8());
        QCOMPARE(lines.last(), last.toUtf8());
        // The count first; the TLDs that cannot be decided may follow (undecidableTlds).
        QCOMPARE(linesOf(r.err).first(),
                 QByteArray::number(count) + " candidates (a dry run: nothing is looked up)");
        QCOMPARE(QSet<QByteArray>(lines.begin(), lines.end()).size(), lines.size());
    }

    // A run of such a pattern asks for each name once, and ends.
    void patternOfManyWaysRuns() {
        const ProgramRun r =
            check(QStringList{"--no-dns", "--no-progress", "--pattern",
                              QString("a{0,3}").repeated(20), "--suffix", ".invalid"} +
                  dataArgs());
        QCOMPARE(r.exitCode, 3); // no registry for .invalid: unknown
        const QList<QByteArray> lines = linesOf(r.out);
        QCOMPARE(lines.size(), 60);
        QVERIFY2(lines.last().startsWith(QByteArray(60, 'a') + ".invalid "), lines.last());
        QVERIFY2(r.err.startsWith("60 checked in "), r.err);
    }

    // A dry run of more names than can be counted says so before the first name, and a
    // signal ends it at once, however long it would print.
    void hugeDryRun_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGTERM") << int(SIGTERM);
    }
    void hugeDryRun() {
        QFETCH(int, signal);
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        // As a shell starts a command in the foreground, even where the test itself was
        // started with the signals ignored.
        process.setChildProcessModifier([] {
            std::signal(SIGINT, SIG_DFL);
            std::signal(SIGTERM, SIG_DFL);
        });
        start(process, QStringList{"check", "--dry-run", "--pattern", "?{63}?{63}?{63}", "--suffix",
                                   ".invalid"} +
                           dataArgs());
        QVERIFY(process.waitForStarted());
        QByteArray out;
        while (out.count('\n') < 3 && process.waitForReadyRead(20000))
            out += process.readAll();
        const QList<QByteArray> lines = linesOf(out);
        QVERIFY2(lines.size() >= 3, out);
        QCOMPARE(lines[0],
                 "more than 18446744073709551614 candidates (a dry run: nothing is looked up)");
        QCOMPARE(lines[1], QByteArray(189, '0') + ".invalid");
        ::kill(pid_t(process.processId()), signal);
        // Read on, so that a full pipe holds nothing up.
        QElapsedTimer stopping;
        stopping.start();
        while (process.state() != QProcess::NotRunning && stopping.elapsed() < 10000) {
            process.waitForFinished(100);
            process.readAll();
        }
        QCOMPARE(process.state(), QProcess::NotRunning);
        const bool killed =
            process.exitStatus() == QProcess::CrashExit && process.exitCode() == signal;
        const bool ended =
            process.exitStatus() == QProcess::NormalExit && process.exitCode() == 128 + signal;
        QVERIFY2(killed || ended, qPrintable(QString::number(process.exitCode())));
    }

    // A user's file of 300,000 sets, one of them 400,000 TLDs long (and its first 1,000
    // again), loads at once: each set and each TLD is found among those before it by its
    // name, not by a walk through them (which would take minutes).
    void manySets() {
        const auto word = [](int n) {
            QByteArray w;
            for (++n; n > 0; n = (n - 1) / 26)
                w.prepend(char('a' + (n - 1) % 26));
            return w;
        };
        constexpr int kSets = 300000, kTlds = 400000, kAgain = 1000;
        QByteArray json = R"({"sets": {"europe": ["de"], "big": [)";
        for (int i = 0; i < kTlds + kAgain; ++i)
            json += (i ? ",\"x" : "\"x") + word(i % kTlds) + '"';
        json += "]";
        for (int i = 0; i < kSets; ++i)
            json += ", \"s" + QByteArray::number(i) + "\": [\"y" + word(i) + "\"]";
        json += "}}";
        writeFile("sets.json", json);
        const QStringList files = {"--registries", path("sets.json"), "--bootstrap",
                                   path("dns.json")};
        const ProgramRun r = run(
            QStringList{"check", "--dry-run", "--quiet", "--tld", "big,s299999,s0", "a"} + files);
        QCOMPARE(r.exitCode, 0);
        const QList<QByteArray> lines = linesOf(r.out);
        QCOMPARE(lines.size(), kTlds + 2);
        QCOMPARE(lines[0], "a.xa");
        QCOMPARE(lines[kTlds - 1], "a.x" + word(kTlds - 1));
        QCOMPARE(lines[kTlds], "a.y" + word(kSets - 1));
        QCOMPARE(lines[kTlds + 1], "a.ya");
        // A set of a bundled set's name replaces it.
        const ProgramRun mine =
            run(QStringList{"check", "--dry-run", "--quiet", "--tld", "europe", "a"} + files);
        QCOMPARE(mine.out, "a.de\n");
    }

    // The options' faults are usage errors that say which.
    void exploreFaults_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("pattern") << QStringList{"--pattern", "ab[c"} << "column 3: \"[\" is never";
        QTest::newRow("pattern and names") << QStringList{"--pattern", "a", "b.com"} << "one of";
        QTest::newRow("unknown TLD word") << QStringList{"--tld", "co m", "a"} << "neither";
        QTest::newRow("a slip from a set's name")
            << QStringList{"--tld", "com,popualr", "a"}
            << "namewick: error: --tld: \"popualr\" is neither a TLD nor a set; did you mean the "
               "set \"popular\"?\nTry 'namewick check --help'.\n";
        QTest::newRow("a set's name cut short")
            << QStringList{"--tld", "euro", "a"} << "did you mean the set \"europe\"?";
        QTest::newRow("verdict") << QStringList{"--only", "free", "a.com"} << "no verdict";
        QTest::newRow("length") << QStringList{"--min-length", "0", "a.com"} << "1 to 63";
        QTest::newRow("lengths crossed")
            << QStringList{"--min-length", "5", "--max-length", "4", "a.com"} << "above";
    }
    void exploreFaults() {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        const ProgramRun r = check(args);
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(message.toUtf8()), r.err);
        QVERIFY(r.out.isEmpty());
    }

    // Names typed at a terminal: the program says where it reads them, once, and no
    // progress line is drawn over what is typed until the input ends; with names piped in
    // it says nothing of the kind.
    void typedNames() {
        writeTable();
        TerminalRun terminal(QStringLiteral(NAMEWICK_EXE),
                             QStringList{"check", "--no-dns"} + dataArgs(),
                             headlessEnvironment(dir->path()), dir->path());
        QVERIFY(terminal.started());
        const QByteArray prompt = "reading names from standard input (Ctrl+D to end)\r\n";
        QVERIFY2(terminal.waitFor(prompt), terminal.screen());
        QVERIFY(terminal.screen().startsWith(prompt));
        int typed = 0;
        for (const QByteArray name : {"a.zz", "b.zz", "c.zz"}) {
            // A user's pace: the run has been going a while when each name comes.
            QTest::qWait(200);
            terminal.type(name + '\n');
            QVERIFY2(terminal.waitFor("no registry service known for .zz", 20000, ++typed),
                     terminal.screen());
        }
        QTest::qWait(200);
        QVERIFY2(!terminal.screen().contains("\033["), terminal.screen());
        terminal.type("\x04");
        QCOMPARE(terminal.finish(), 3);
        QCOMPARE(terminal.screen().count("reading names"), 1);
        QVERIFY2(terminal.screen().contains("3 checked in "), terminal.screen());
        const ProgramRun piped = check({}, "a.zz\n");
        QCOMPARE(piped.exitCode, 3);
        QVERIFY2(piped.err.startsWith("1 checked in "), piped.err);
    }

    // Over a million candidates: no run without --yes when nobody can be asked; with it
    // the run starts.
    void manyCandidatesWantYes() {
        // Five places of 26 letters each: 26 to the power of 5 is 11,881,376. The TLD invalid is
        // reserved and never delegated, so none of these names can be a real one.
        const QStringList args = {"--pattern", "\\l{5}", "--tld", "invalid"};
        const ProgramRun refused = check(args);
        QCOMPARE(refused.exitCode, 2);
        QVERIFY2(refused.err.contains("11,881,376 candidates are more than 1,000,000: add --yes"),
                 refused.err);
        QVERIFY(refused.out.isEmpty());
        // With --yes the run is only watched up to its first line and then killed, since finishing
        // nearly twelve million names would take far too long. That the line arrives within the
        // wait also shows that results do not wait for the whole list.
        QProcess process;
        start(process,
              QStringList{"check", "--no-dns", "--yes", "--no-progress"} + args + dataArgs());
        QByteArray out;
        while (!out.contains('\n') && process.waitForReadyRead(20000))
            out += process.readAllStandardOutput();
        QVERIFY2(out.startsWith("aaaaa.invalid "), out);
        process.kill();
        process.waitForFinished();
        // On a terminal it asks; no is no run.
        const QString script = QStringLiteral("/usr/bin/script");
        if (!QFile::exists(script)) QSKIP("no script(1) to give the program a terminal");
        QStringList words =
            QStringList{QStringLiteral(NAMEWICK_EXE), "check", "--no-progress"} + args + dataArgs();
        // script hands the command to a shell as one string. Single quotes keep the backslash and
        // braces of the pattern as they are; this works as long as no word holds a single quote
        // itself.
        for (QString& word : words)
            word = u'\'' + word + u'\'';
        // runProgram() is called directly below, past the helpers that write the table.
        writeTable();
        // script runs the command on a pseudo-terminal, so the program sees a terminal and asks.
        // -q drops script's own messages, -e passes the command's exit status on, and the record
        // of the session goes to /dev/null. The "n" on stdin is the answer.
        const ProgramRun asked = runProgram(script, {"-qec", words.join(u' '), "/dev/null"},
                                            headlessEnvironment(dir->path()), dir->path(), "n\n");
        // Saying no ends with the same status as the refusal without a terminal.
        QCOMPARE(asked.exitCode, 2);
        QVERIFY2(asked.out.endsWith("namewick check: check 11,881,376 candidates? [y/N] "),
                 asked.out);
    }

    // --only prints some verdicts, the summary counts all; --quiet drops the summary.
    void onlyAndSummary() {
        ScriptedPeer free(replyWith("No match for \"A.COM\".\r\n"));
        ScriptedPeer taken(replyWith("Domain Name: b.net\r\n"));
        ScriptedPeer held(replyWith("Domain Name: c.org\r\nStatus: redemptionPeriod\r\n"));
        table["com"] = whoisEntry(free.port());
        table["net"] = whoisEntry(taken.port());
        table["org"] = whoisEntry(held.port());
        const QStringList names = {"--method", "whois", "a.com", "b.net", "c.org"};
        // The option takes "on-hold" with a hyphen, while the output says "on hold". All three
        // names are still looked up; the filter acts on printing alone, so the summary counts the
        // reserved one as well.
        const ProgramRun r = check(QStringList{"--only", "available,on-hold"} + names);
        QCOMPARE(r.exitCode, 0);
        const QList<QByteArray> lines = linesOf(r.out);
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].startsWith("a.com ") && lines[1].startsWith("c.org "));
        QVERIFY2(r.err.endsWith(": 1 available, 1 on hold, 1 reserved, 0 unknown\n"), r.err);
        QVERIFY2(r.err.startsWith("3 checked in "), r.err);
        const ProgramRun quiet = check(QStringList{"--quiet"} + names);
        // Without --only the three results are printed; --quiet takes away the summary and leaves
        // stdout as it is.
        QCOMPARE(linesOf(quiet.out).size(), 3);
        QCOMPARE(quiet.err, QByteArray());
    }

    // Slips: an IP address and a name without a TLD are answered here, a repeat is asked
    // once, and every input line gets its result in its place.
    void hintsAndRepeats() {
        ScriptedPeer free(replyWith("No match for it\r\n"));
        table["com"] = whoisEntry(free.port());
        const ProgramRun r =
            check({"--method", "whois", "--quiet"}, "127.0.0.1\na.com\n# a comment\nbare\nA.com\n"
                                                    "https://a.com/path\n");
        QCOMPARE(r.exitCode, 3);
        const QList<QByteArray> lines = linesOf(r.out);
        QCOMPARE(lines.size(), 5);
        QVERIFY2(lines[0].startsWith("127.0.0.1 ") &&
                     lines[0].endsWith("an IP address, not a domain name"),
                 lines[0]);
        QVERIFY(lines[1].startsWith("a.com ") && lines[1].contains(" available "));
        QVERIFY2(lines[2].endsWith("no TLD: add a TLD or --suffix/--tld"), lines[2]);
        QVERIFY(lines[3].startsWith("A.com ") && lines[3].contains(" available "));
        QVERIFY2(lines[4].startsWith("https://a.com/path ") &&
                     lines[4].endsWith("a web address, not a domain name: check a.com"),
                 lines[4]);
        QCOMPARE(free.connections(), 1);
    }

    // One warning each, before the run, for a suffix without a dot and for names that have
    // a TLD already.
    void affixWarnings_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("warning");
        QTest::newRow("suffix without a dot")
            << QStringList{"--suffix", "com,net", "a", "b"} << "--suffix \"com\" has no dot";
        QTest::newRow("name with a TLD and --suffix")
            << QStringList{"--suffix", ".net", "a.com", "b.com"} << "\"a.com\" already has a TLD";
        QTest::newRow("name with a TLD and --tld")
            << QStringList{"--tld", "net", "a.com", "b.com"} << "\"a.com\" already has a TLD";
    }
    void affixWarnings() {
        QFETCH(QStringList, args);
        QFETCH(QString, warning);
        // --dry-run keeps the test off the network, and --quiet shows that warnings are not
        // silenced along with the summary.
        const ProgramRun r = check(QStringList{"--dry-run", "--quiet"} + args);
        QCOMPARE(r.exitCode, 0);
        // Each row could give cause twice, by two suffixes without a dot or by two names with a
        // TLD. Only the first is named, so a long list does not flood stderr.
        QCOMPARE(r.err.count("warning"), 1);
        QVERIFY2(r.err.startsWith("namewick: warning: " + warning.toUtf8()), r.err);
    }

    // namewick registry --sets: the bundled sets and the user's, and a bad one named.
    void registrySets() {
        table["sets"] = QJsonObject{{"mine", QJsonArray{"com", "io"}}};
        const ProgramRun r = run(QStringList{"registry", "--sets"} + dataArgs());
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.contains("popular ("), r.out);
        QVERIFY2(r.out.contains("\nall ("), r.out);
        // A user's set is listed with its size and the file it comes from, so it can be told from
        // a bundled one.
        QVERIFY2(r.out.contains("mine (2 TLDs, " + path("registries.json").toUtf8() + ")"), r.out);
        // The changed table reaches the file when the next run() starts.
        table["sets"] = QJsonObject{{"bad", QJsonArray{"not a tld"}}};
        const ProgramRun bad = run(QStringList{"registry", "--sets"} + dataArgs());
        QCOMPARE(bad.exitCode, 1);
        QVERIFY2(bad.err.contains("registries.json: set \"bad\": \"not a tld\""), bad.err);
        const ProgramRun check =
            run(QStringList{"check", "--no-dns", "--tld", "bad", "a"} + dataArgs());
        QCOMPARE(check.exitCode, 1); // the file's fault, not the command line's
        // Both commands report the bad set in the same words, so the check for it must not depend
        // on which command reads the file.
        QCOMPARE(check.err, bad.err);
    }

    // --output replaces the file when the run ends; stdout stays empty.
    void outputFile() {
        ScriptedPeer free(replyWith("No match for it\r\n"));
        table["com"] = whoisEntry(free.port());
        writeFile("results.csv", "old");
        const ProgramRun r = check(
            {"--method", "whois", "--format", "csv", "--output", path("results.csv"), "a.com"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QByteArray());
        QFile file(path("results.csv"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY2(text.startsWith("candidate,ace,verdict,reason,via,server,expires,registrar,events,"
                                 "stored,stage,releases,release_certainty\r\na.com,a.com,"
                                 "available,"),
                 text);
        QCOMPARE(QDir(dir->path()).entryList({"results.csv*"}, QDir::Files).size(), 1);
    }

    // RDAP over HTTPS from a real web server with a CA of the test's own: the verdicts
    // of the domain objects and of a 404; without that CA every answer is unknown, none
    // is available.
    void rdapOverHttps() {
        if (const QString missing = RealServers::missingBinaries(); !missing.isEmpty())
            QSKIP(qPrintable(missing));
        RealServers servers;
        servers.enableHttps();
        servers.addNginxConfig(kRdapDomainLocations);
        QVERIFY2(servers.start().https != 0, qPrintable(servers.error()));
        QVERIFY(servers.writePage("rdap/taken.com.json",
                                  R"({"objectClassName": "domain", "ldhName": "taken.com",
                                      "status": ["active"]})"));
        // In redemption since its last change 10 days ago: released 35 days after that.
        const QDateTime changed = QDateTime::currentDateTimeUtc().addDays(-10);
        const QByteArray held =
            "{\"objectClassName\": \"domain\", \"ldhName\": \"held.com\", \"status\": "
            "[\"pending delete\", \"redemption period\"], \"events\": [{\"eventAction\": "
            "\"last changed\", \"eventDate\": \"" +
            changed.toString(u"yyyy-MM-ddT08:00:00'Z'").toUtf8() + "\"}]}";
        QVERIFY(servers.writePage("rdap/held.com.json", held));
        const QString base = QString::fromStdString(servers.httpsUrl("/rdap/"));
        writeFile("dns.json", "{\"version\": \"1.0\", \"publication\": \"2026-01-01T00:00:00Z\", "
                              "\"services\": [[[\"com\"], [\"" +
                                  base.toUtf8() + "\"]]]}");
        const QStringList names{"--format", "json", "free.com", "taken.com", "held.com"};

        const ProgramRun trusted =
            check(QStringList{"--cacert", servers.caCertificateFile()} + names);
        QCOMPARE(trusted.exitCode, 0);
        const QList<QByteArray> lines = linesOf(trusted.out);
        QCOMPARE(lines.size(), 3);
        const char* verdicts[] = {"available", "reserved", "on hold"};
        const char* stages[] = {"released", "registered", "redemption"};
        const QString releases[] = {"", "", changed.addDays(35).toString(u"yyyy-MM-dd")};
        for (int i = 0; i < 3; ++i) {
            const QJsonObject o = QJsonDocument::fromJson(lines[i]).object();
            QCOMPARE(o["verdict"].toString(), verdicts[i]);
            QCOMPARE(o["stage"].toString(), stages[i]);
            QCOMPARE(o["releases"].toString(), releases[i]);
            QCOMPARE(o["via"].toString(), "rdap");
            QCOMPARE(o["server"].toString(), base);
        }

        const ProgramRun untrusted = check(names);
        QCOMPARE(untrusted.exitCode, 3);
        QCOMPARE(linesOf(untrusted.out).size(), 3);
        QVERIFY(!untrusted.out.contains("\"available\"") &&
                !untrusted.out.contains("\"reserved\""));

        const ProgramRun missingCa = check(QStringList{"--cacert", path("none.pem")} + names);
        QCOMPARE(missingCa.exitCode, 1);
        QVERIFY2(missingCa.err.contains("none.pem"), missingCa.err);
    }

    // update-registries fetches into the cache named by XDG_CACHE_HOME, and the next run
    // uses that copy.
    void updateRegistries() {
        if (const QString missing = RealServers::missingBinaries(); !missing.isEmpty())
            QSKIP(qPrintable(missing));
        RealServers servers;
        servers.enableHttps();
        QVERIFY2(servers.start().https != 0, qPrintable(servers.error()));
        // Published yesterday: newer than the bundled copy, not ahead of the clock.
        const QByteArray fetched =
            QByteArray(kBootstrapWithoutTestTlds)
                .replace(
                    "2099-01-01T00:00:00Z",
                    QDateTime::currentDateTimeUtc().addDays(-1).toString(Qt::ISODate).toUtf8());
        QVERIFY(servers.writePage("dns.json", fetched));
        const ProgramRun r = run({"update-registries", "--url",
                                  QString::fromStdString(servers.httpsUrl("/dns.json")), "--cacert",
                                  servers.caCertificateFile()});
        QCOMPARE(r.exitCode, 0);
        // Inside the temporary directory, so the cache of the person running the tests is neither
        // read nor changed.
        QFile cached(path("cache/namewick/dns.json"));
        QVERIFY(cached.open(QIODevice::ReadOnly));
        // The cache keeps the bytes as they were served, not a rewritten form of them.
        QCOMPARE(cached.readAll(), fetched);
        // No data files are named here: a --bootstrap option would take the place of the cached
        // copy that this run has to find.
        const ProgramRun described = run({"registry", "example"});
        QVERIFY2(described.out.contains("cache"), described.out);

        // The server answers, but not with the file. That has to be reported as a failure, with a
        // message.
        const ProgramRun failed = run({"update-registries", "--url",
                                       QString::fromStdString(servers.httpsUrl("/missing.json")),
                                       "--cacert", servers.caCertificateFile()});
        QCOMPARE(failed.exitCode, 1);
        QVERIFY(!failed.err.isEmpty());
    }

    // A data file that is no regular file (a FIFO would hang the start, a folder is no
    // file) is refused by name, at once.
    void notRegularDataFiles_data() {
        QTest::addColumn<QString>("which");
        QTest::addColumn<bool>("fifo");
        // Four ways to name a data file and two kinds of wrong file make eight rows.
        for (const char* which : {"--registries", "--bootstrap", "--list", "user registries"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, FIFO").arg(which))) << which << true;
            QTest::newRow(qPrintable(QStringLiteral("%1, folder").arg(which))) << which << false;
        }
    }
    void notRegularDataFiles() {
        QFETCH(QString, which);
        QFETCH(bool, fifo);
        const QString special =
            which == u"user registries" ? path("config/namewick/registries.json") : path("special");
        // The folder above has to exist first; for the user's file that is config/namewick, which
        // a fresh directory does not have.
        QVERIFY(QDir().mkpath(QFileInfo(special).path()));
        if (fifo)
            QCOMPARE(::mkfifo(QFile::encodeName(special).constData(), 0600), 0);
        else
            QVERIFY(QDir().mkpath(special));
        writeTable();
        // The arguments are put together by hand, because dataArgs() would name two good files
        // each time and hide the one under test.
        QStringList args{"check", "--no-dns", "--no-progress"};
        // A list and names on the command line exclude each other with status 2, so a.zz is given
        // only where no list is.
        if (which == u"--list")
            args << "--list" << special;
        else
            args << "a.zz";
        if (which != u"user registries") // else the user's own file is read
            args << "--registries"
                 << (which == u"--registries" ? special : path("registries.json"));
        args << "--bootstrap" << (which == u"--bootstrap" ? special : path("dns.json"));
        QElapsedTimer clock;
        clock.start();
        const ProgramRun r = runProgram(QStringLiteral(NAMEWICK_EXE), args,
                                        headlessEnvironment(dir->path()), dir->path());
        // Opening a FIFO for reading waits for a writer, and here none ever comes. The bound tells
        // a refusal from a start that hangs.
        QVERIFY(clock.elapsed() < 20000);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains((special + " is not a regular file").toUtf8()), r.err);
        QCOMPARE(r.out, QByteArray());
    }

    // A cache that does not load is set aside with one warning, and the bundled data
    // routes: every command still works, a .com name as ever.
    void brokenCaches_data() {
        QTest::addColumn<QString>("cache");
        QTest::addColumn<HostileFile>("file");
        for (const char* cache : {"dns.json", "iana-referrals.json"})
            for (const HostileFile& file :
                 hostileFiles(R"({"publication": "yesterday", "zzzz": {"whois": "a b"}})"))
                QTest::addRow("%s, %s", cache, qPrintable(file.name)) << cache << file;
    }
    void brokenCaches() {
        QFETCH(QString, cache);
        QFETCH(HostileFile, file);
        const QString path = this->path("cache/namewick/" + cache);
        QString error;
        QVERIFY2(makeHostileFile(path, file, &error), qPrintable(error));
        const ProgramRun checked = run({"check", "--no-dns", "--no-progress", "--quiet",
                                        "--registries", this->path("registries.json"), "a.zz"});
        QCOMPARE(checked.exitCode, 3); // no service for .zz: unknown, but a run
        QCOMPARE(linesOf(checked.out).size(), 1);
        QCOMPARE(linesOf(checked.err).size(), 1);
        QVERIFY2(checked.err.startsWith(("namewick: warning: " + path).toUtf8()), checked.err);
        QVERIFY2(checked.err.contains("; set aside, "), checked.err);
        const ProgramRun described = run({"registry", "example.com"});
        QCOMPARE(described.exitCode, 0);
        QVERIFY2(described.out.contains("RDAP: https://"), described.out);
        QVERIFY2(described.out.contains("bundled"), described.out);
        QCOMPARE(linesOf(described.err).size(), 1);
    }

    // --output to a device, FIFO or pipe writes into it and leaves it in place.
    void outputToSpecialFiles_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("/dev/stdout into a pipe") << "stdout";
        QTest::newRow("character device") << "device";
    }
    void outputToSpecialFiles() {
        QFETCH(QString, kind);
        ScriptedPeer free(replyWith("No match for it\r\n"));
        table["com"] = whoisEntry(free.port());
        const QByteArray expected = "candidate,ace,verdict,reason,via,server,expires,registrar,"
                                    "events,stored,stage,releases,release_certainty\r\na.com,"
                                    "a.com,available,";
        const QStringList args{"check",    "--no-dns", "--no-progress", "--method", "whois",
                               "--format", "csv",      "a.com",         "--output"};
        if (kind == u"stdout") {
            const ProgramRun r = run(args + QStringList{"/dev/stdout"} + dataArgs());
            QCOMPARE(r.exitCode, 0);
            QVERIFY2(r.out.startsWith(expected), r.out);
            return;
        }
        const QString special = path("special");
        const QByteArray name = QFile::encodeName(special);
        if (kind == u"device") {
            if (::geteuid() != 0) QSKIP("making a device node needs root");
            QCOMPARE(::mknod(name.constData(), S_IFCHR | 0666, makedev(1, 3)), 0); // a null device
            const ProgramRun r = run(args + QStringList{special} + dataArgs());
            QCOMPARE(r.exitCode, 0);
            QCOMPARE(r.out, QByteArray());
        } else {
            QCOMPARE(::mkfifo(name.constData(), 0600), 0);
            // Opened without waiting for the writer, read until the program has ended.
            const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK);
            QVERIFY(fd >= 0);
            QProcess process;
            start(process, args + QStringList{special} + dataArgs());
            QByteArray got;
            QElapsedTimer clock;
            clock.start();
            for (bool ended = false; clock.elapsed() < 20000;) {
                char block[4096];
                const ssize_t n = ::read(fd, block, sizeof block);
                if (n > 0) {
                    got.append(block, n);
                    continue;
                }
                if (ended) break;
                ended = process.waitForFinished(50);
            }
            ::close(fd);
            QCOMPARE(process.exitCode(), 0);
            QVERIFY2(got.startsWith(expected), got);
        }
        struct stat info {};
        QCOMPARE(::stat(name.constData(), &info), 0);
        QVERIFY(kind == u"device" ? S_ISCHR(info.st_mode) : S_ISFIFO(info.st_mode));
        QCOMPARE(QDir(dir->path()).entryList({"special*"}, QDir::AllEntries | QDir::System).size(),
                 1);
    }

    // Names on a pipe are checked as they arrive: the first result is out while the
    // producer is still writing.
    void stdinAsItArrives() {
        ScriptedPeer free(replyWith("No match for it\r\n"));
        table["com"] = whoisEntry(free.port());
        QProcess process;
        start(process,
              QStringList{"check", "--no-dns", "--no-progress", "--method", "whois"} + dataArgs());
        QVERIFY(process.waitForStarted());
        QByteArray out;
        // Polls in steps of 100 ms for up to 10 s until the result for a name is in. The newline
        // before and the space after it make the match a whole first column, not a piece of
        // another line.
        const auto lineFor = [&](const QByteArray& name) {
            QElapsedTimer clock;
            clock.start();
            while (!out.contains("\n" + name + ' ') && clock.elapsed() < 10000) {
                process.waitForReadyRead(100);
                out += process.readAllStandardOutput();
            }
            return out.contains("\n" + name + ' ');
        };
        // A newline in front lets the first line match the same way as the later ones; it is taken
        // off again before the lines are counted.
        out = "\n";
        // The write stops in the middle of b.com. The unfinished "b.c" must stay in the buffer
        // until its line end comes and must not be taken for a name.
        process.write("# slow producer\n\na.com\nb.c");
        QVERIFY2(lineFor("a.com"), out);
        // One connection so far: a.com was asked, the half line was not.
        QCOMPARE(free.connections(), 1);
        QCOMPARE(process.state(), QProcess::Running); // stdin is still open
        process.write("om\nc.com");                   // the last line has no line end
        QVERIFY2(lineFor("b.com"), out);
        // The end of input completes c.com, which has no newline to do it.
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished(10000));
        out += process.readAllStandardOutput();
        QCOMPARE(process.exitCode(), 0);
        QCOMPARE(linesOf(out.mid(1)).size(), 3);
        QVERIFY2(out.contains("\nc.com "), out);
    }

    // A reader that has seen enough (| head) ends the run as a failed write: status 1, no
    // message, and no SIGPIPE whatever the program was doing when the pipe closed.
    void readerThatStops() {
        ScriptedPeer free(replyWith("No match for it\r\n"));
        table["com"] = whoisEntry(free.port());
        writeTable();
        // With 3000 results to write and a reader that leaves after the first line, the program is
        // bound to meet the closed pipe.
        QStringList args{"check", "--no-dns", "--no-progress", "--quiet", "--method", "whois"};
        for (int i = 0; i < 3000; ++i)
            args << QStringLiteral("n%1.com").arg(i);
        // $0 is the program and $@ its arguments. PIPESTATUS holds the status of each part of a
        // pipe, and entry 0 is the program's, where a plain exit would give that of head. It
        // belongs to bash, hence /bin/bash and not sh.
        const QString command =
            QStringLiteral("\"$0\" \"$@\" | head -1 >/dev/null; exit ${PIPESTATUS[0]}");
        const ProgramRun r =
            runProgram(QStringLiteral("/bin/bash"),
                       QStringList{"-c", command, QStringLiteral(NAMEWICK_EXE)} + args + dataArgs(),
                       headlessEnvironment(dir->path()), dir->path());
        // A death by SIGPIPE would show as 141, which is 128 plus 13.
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(!r.err.contains("cannot write"), r.err);
    }

    // A closed stdin is an empty list, not a descriptor the program opened for itself.
    void closedStdin() {
        writeTable();
        // "<&-" closes descriptor 0 before the program starts. The next file it opens gets the
        // lowest free number, which is then 0, and reading names from stdin would read that file.
        // exec puts the program in the shell's place.
        const QString command =
            QStringLiteral("exec \"$0\" check --no-progress --quiet \"$@\" <&-");
        const ProgramRun r =
            runProgram(QStringLiteral("/bin/sh"),
                       QStringList{"-c", command, QStringLiteral(NAMEWICK_EXE)} + dataArgs(),
                       headlessEnvironment(dir->path()), dir->path());
        // No names is nothing to do and no fault, so the status is 0 and both streams stay empty.
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QByteArray());
        QCOMPARE(r.err, QByteArray());
    }

    // How a domain would be asked, with the user's file named where it decides.
    void registryDescribe() {
        table["com"] = QJsonObject{{"whois", "127.0.0.1:4343"}};
        writeTable();
        const ProgramRun r = run(QStringList{"registry", "shop.com"} + dataArgs());
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.contains("127.0.0.1"), r.out);
        QVERIFY2(r.out.contains("4343"), r.out);
        QVERIFY2(r.out.contains("registries.json"), r.out);
        // Without a domain or TLD the command has nothing to describe, which is a usage error.
        QCOMPARE(run({"registry"}).exitCode, 2);
        // A name that could never be looked up is refused, not described as a TLD of its own.
        for (const char* invalid : {"not a domain", "", "a..b"})
            QCOMPARE(run({"registry", invalid}).exitCode, 2);
        // An IDN is described in the form it is asked in.
        const ProgramRun idn = run(QStringList{"registry", "fußball.de"} + dataArgs());
        // The ß is kept in the encoded form. An older mapping to "ss" would give fussball.de,
        // which is a different domain.
        QVERIFY2(idn.out.contains("xn--fuball-cta.de"), idn.out);
    }

    // A TLD no source knows has no profile: it is told as such, with a set's name offered
    // where the word is one or a slip from one.
    void registryNoSuchTld_data() {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QByteArray>("err");
        const QByteArray none = "namewick: error: no such TLD: ";
        const QByteArray where = " (in no registry table, bootstrap or IANA list)";
        QTest::newRow("a slip from a set")
            << "popualr"
            << none + ".popualr" + where +
                   "; did you mean the TLD set \"popular\"? (namewick registry --sets)\n";
        QTest::newRow("a set") << "europe"
                               << none + ".europe" + where +
                                      "; \"europe\" is a TLD set (namewick registry --sets)\n";
        QTest::newRow("nothing near") << ".qqqqqq" << none + ".qqqqqq" + where + '\n';
        QTest::newRow("a domain under it") << "shop.popualr" << none + ".popualr" + where + '\n';
    }
    void registryNoSuchTld() {
        QFETCH(QString, word);
        QFETCH(QByteArray, err);
        const ProgramRun r = run(QStringList{"registry", word} + dataArgs());
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.out, QByteArray());
        QCOMPARE(r.err, err);
    }

    // update-registries asks IANA again about the TLDs whose answers the cache holds, also
    // when the bootstrap cannot be fetched (a closed loopback port here).
    void updateRegistriesRefreshesReferrals() {
        QDir().mkpath(path("cache/namewick"));
        // A referral from an earlier run, with a host that must be gone after the update.
        writeFile("cache/namewick/iana-referrals.json",
                  R"({"zzzz": {"whois": "old.invalid", "asked": "2026-01-01T00:00:00Z"}})");
        // Plays IANA's WHOIS server: one line in, then a record whose whois field names the
        // registry's server.
        ScriptedPeer iana(Script()
                              .readUntil("\r\n")
                              .send("domain:       ZZZZ\n"
                                    "whois:        whois.nic.zzzz\n")
                              .close());
        QProcessEnvironment env = headlessEnvironment(dir->path());
        // Sends the IANA queries to the local peer. run() would use the plain environment, so the
        // program is launched with runProgram() here.
        env.insert("NAMEWICK_IANA_WHOIS", QStringLiteral("127.0.0.1:%1").arg(iana.port()));
        const ProgramRun r = runProgram(
            QStringLiteral(NAMEWICK_EXE),
            {"update-registries", "--url", "http://127.0.0.1:1/dns.json"}, env, dir->path(), {});
        QCOMPARE(r.exitCode, 1); // the bootstrap failed
        QVERIFY2(r.out.contains("asked IANA again about 1 TLD(s)"), r.out);
        QVERIFY(iana.waitFinished(1));
        QCOMPARE(iana.received(0), QByteArray("zzzz\r\n"));
        // Runs without the variable, from the cache alone. The new host has taken the place of
        // old.invalid, and the port is the WHOIS default, 43, since the referral gave none.
        const ProgramRun described = run({"registry", "zzzz"});
        QVERIFY2(described.out.contains("WHOIS: whois.nic.zzzz port 43"), described.out);
        QVERIFY2(described.out.contains("(IANA referral of "), described.out);
    }

    // --all: a header and one tab-separated line per TLD; an IDN TLD is the same entry in
    // either form.
    void registryAll() {
        table["co.za"] = QJsonObject{{"whois", "127.0.0.1:4343"}};
        writeTable();
        const ProgramRun all = run(QStringList{"registry", "--all"} + dataArgs());
        QCOMPARE(all.exitCode, 0);
        const QList<QByteArray> lines = linesOf(all.out);
        QVERIFY(lines.first().startsWith("tld\trdap\trdap from\twhois\twhois from\tnot-found "
                                         "text\tfree told by\t"));
        QVERIFY(lines.size() > 1400);
        const QByteArray coZa =
            "co.za\t-\t-\t127.0.0.1:4343\t" + path("registries.json").toUtf8() + "\tyes\t";
        QVERIFY2(std::any_of(lines.begin(), lines.end(),
                             [&](const QByteArray& line) { return line.startsWith(coZa); }),
                 all.out.left(2000));
        for (const QByteArray& line : lines)
            QCOMPARE(line.count('\t'), 11);
        QCOMPARE(run({"registry", "--all", "com"}).exitCode, 2);
        // As markdown: one row a suffix, every cell's "|" and markup escaped, so that a text
        // of the data never splits a row or turns into markup.
        table["zzmd"] =
            QJsonObject{{"whois", "127.0.0.1:4344"}, {"notFound", QJsonArray{"a|b *c* <name>"}}};
        writeTable();
        const ProgramRun md =
            run(QStringList{"registry", "--all", "--format", "markdown"} + dataArgs());
        QCOMPARE(md.exitCode, 0);
        const QList<QByteArray> rows = linesOf(md.out);
        QVERIFY(rows.first().startsWith("# How each TLD is decided"));
        const auto row = std::find_if(rows.begin(), rows.end(),
                                      [](const QByteArray& r) { return r.startsWith("| zzmd |"); });
        QVERIFY(row != rows.end());
        QVERIFY2(row->contains("WHOIS text \"a\\|b \\*c\\* \\<name>\""), *row);
        qsizetype cells = 0;
        for (const QByteArray& r : rows) {
            if (!r.startsWith("| ")) continue;
            // Cell separators: bars not escaped.
            qsizetype bars = 0;
            for (qsizetype i = 0; i < r.size(); ++i)
                bars += r[i] == '|' && (i == 0 || r[i - 1] != '\\');
            if (cells == 0) cells = bars;
            QCOMPARE(bars, cells);
        }
        QCOMPARE(cells, 13);
        QCOMPARE(run({"registry", "--format", "markdown", "com"}).exitCode, 2);
        const ProgramRun unicode = run(QStringList{"registry", "рф"} + dataArgs());
        QCOMPARE(unicode.exitCode, 0);
        QVERIFY2(unicode.out.startsWith(".xn--p1ai\n"), unicode.out);
        QCOMPARE(run(QStringList{"registry", "xn--p1ai"} + dataArgs()).out, unicode.out);
    }

    void help_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QByteArray>("mentions");
        QTest::newRow("check") << "check" << QByteArray("--shard");
        QTest::newRow("registry") << "registry" << QByteArray("--registries");
        QTest::newRow("update-registries") << "update-registries" << QByteArray("--url");
    }
    void help() {
        QFETCH(QString, command);
        QFETCH(QByteArray, mentions);
        // The program is started by its full path, which the usage line must not show.
        const ProgramRun r = run({command, "--help"});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.contains(mentions), r.out);
        // Named as a user types it, never by the path it was started with.
        QVERIFY2(r.out.startsWith("Usage: namewick " + command.toUtf8() + " [options]"), r.out);
        QVERIFY(!QDir(path("config")).exists()); // no settings file is read or made
    }
};

// Gives the test program its main(), which runs the class above. The moc file comes last because
// the class is defined in this source file and the generated code needs its full definition.
QTEST_MAIN(TestCheckCommand)
#include "tst_checkcommand.moc"
