// SPDX-License-Identifier: MIT
// `namewick check`, `registry` and `update-registries` end to end: the program as a child
// process against scripted WHOIS peers and a real web server on loopback, with registry
// files of the test's own, so no answer depends on the bundled table or the internet.

#include "programrun.h"
#include "realservers.h"
#include "registryfiles.h"
#include "scriptedpeer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

using Script = ScriptedPeer::Script;

namespace {

QList<QByteArray> linesOf(const QByteArray& out) {
    QList<QByteArray> lines = out.split('\n');
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    return lines;
}

} // namespace

class TestCheckCommand : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    QJsonObject table;

    QString path(const QString& name) const { return dir->filePath(name); }

    void writeFile(const QString& name, const QByteArray& bytes) const {
        QFile file(path(name));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // The registry files of the test: the table so far, and a bootstrap with no RDAP service
    // unless a test gives one.
    QStringList dataArgs() const {
        return {"--registries", path("registries.json"), "--bootstrap", path("dns.json")};
    }

    void start(QProcess& process, const QStringList& args) const {
        writeTable();
        process.setProcessEnvironment(headlessEnvironment(dir->path()));
        process.setWorkingDirectory(dir->path());
        process.start(QStringLiteral(NAMEWICK_EXE), args);
    }

    void writeTable() const { writeFile("registries.json", QJsonDocument(table).toJson()); }

    ProgramRun run(const QStringList& args, const QByteArray& input = {}) const {
        writeTable();
        return runProgram(QStringLiteral(NAMEWICK_EXE), args, headlessEnvironment(dir->path()),
                          dir->path(), input);
    }

    ProgramRun check(QStringList args, const QByteArray& input = {}) const {
        args.prepend("check");
        args << dataArgs() << "--no-progress";
        return run(args, input);
    }

  private slots:
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        table = {};
        writeFile("dns.json", kBootstrapWithoutTestTlds);
    }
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
            QCOMPARE(lines.takeFirst(), QByteArray("candidate,ace,verdict,reason,via,server\r"));
            QVERIFY(r.out.endsWith("\r\n"));
        }
        QCOMPARE(lines.size(), 4);
        const QStringList expected[] = {
            {"a.com", "available", "whois", QStringLiteral("127.0.0.1:%1").arg(free.port())},
            {"b.net", "reserved", "whois", QStringLiteral("127.0.0.1:%1").arg(taken.port())},
            {"c.org", "on hold", "whois", QStringLiteral("127.0.0.1:%1").arg(held.port())},
            {"bad name.com", "unknown", "", ""}};
        for (int i = 0; i < 4; ++i) {
            const QByteArray& line = lines[i];
            const QStringList& want = expected[i];
            if (format == "json") {
                const QJsonObject o = QJsonDocument::fromJson(line).object();
                QCOMPARE(o.size(), 6);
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
                QVERIFY2(line.endsWith(',' + want[2].toUtf8() + ',' + want[3].toUtf8() + '\r'),
                         line);
            } else {
                QVERIFY2(line.startsWith(want[0].leftJustified(24).toUtf8() + ' ' +
                                         want[1].leftJustified(9).toUtf8() + ' ' +
                                         want[2].leftJustified(5).toUtf8() + ' ' +
                                         want[3].leftJustified(28).toUtf8() + ' '),
                         line);
            }
        }
        // Progress and warnings never reach stdout; --no-progress keeps stderr quiet.
        QCOMPARE(r.err, QByteArray());
        QCOMPARE(free.received(0), QByteArray("a.com\r\n"));
    }

    // A name that is not valid costs no traffic, and an unanswered one is never available.
    void exitStatus_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::newRow("all decided") << QStringList{"a.com", "A.COM."} << 0;
        QTest::newRow("one unknown") << QStringList{"a.com", "bad_name.com"} << 3;
        QTest::newRow("empty reply") << QStringList{"x.net"} << 3;
        QTest::newRow("refused connection") << QStringList{"x.info"} << 3;
        QTest::newRow("unknown option") << QStringList{"--bogus", "a.com"} << 2;
        QTest::newRow("bad format") << QStringList{"--format", "xml", "a.com"} << 2;
        QTest::newRow("bad method") << QStringList{"--method", "dns", "a.com"} << 2;
        QTest::newRow("bad jobs") << QStringList{"--jobs", "0", "a.com"} << 2;
        QTest::newRow("bad timeout") << QStringList{"--timeout", "-1", "a.com"} << 2;
        QTest::newRow("shard beyond N") << QStringList{"--shard", "3/2", "a.com"} << 2;
        QTest::newRow("shard without N") << QStringList{"--shard", "1", "a.com"} << 2;
        QTest::newRow("names and a list") << QStringList{"--list", "names.txt", "a.com"} << 2;
        QTest::newRow("list missing") << QStringList{"--list", "missing.txt"} << 1;
    }
    void exitStatus() {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        ScriptedPeer free(replyWith("No match for a.com\r\n"));
        ScriptedPeer empty(Script().readUntil("\r\n").close());
        table["com"] = whoisEntry(free.port());
        table["net"] = whoisEntry(empty.port());
        table["info"] = whoisEntry(ScriptedPeer::unusedPort());
        const ProgramRun r = check(QStringList{"--method", "whois", "--timeout", "10"} + args);
        QCOMPARE(r.exitCode, status);
        if (status == 2) {
            QCOMPARE(r.out, QByteArray());
            QVERIFY2(r.err.contains("namewick check: "), r.err);
        }
        if (status == 3) QVERIFY(!r.out.contains("available") || r.out.contains("a.com"));
        if (QByteArray("x.net x.info").contains(args.last().toUtf8()))
            QVERIFY2(r.out.contains(" unknown "), r.out);
    }

    void brokenRegistryFile() {
        writeFile("broken.json", "{\"com\": {\"whois\": 43}}");
        const ProgramRun r = run({"check", "--registries", path("broken.json"), "a.com"});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains("broken.json"), r.err);
        QCOMPARE(r.out, QByteArray());
    }

    // Lookups run at once, but the results leave in input order: slow and fast registries
    // interleaved come out as they went in.
    void inputOrderUnderConcurrency() {
        ScriptedPeer slow(replyWith("No match for it\r\n", 300));
        ScriptedPeer fast(replyWith("No match for it\r\n"));
        table["org"] = whoisEntry(slow.port());
        table["com"] = whoisEntry(fast.port());
        QByteArray input;
        QStringList names;
        for (int i = 0; i < 24; ++i) {
            names << QStringLiteral("n%1.%2").arg(i).arg(i % 3 == 0 ? "org" : "com");
            input += names.back().toUtf8() + '\n';
        }
        const ProgramRun r = check({"--method", "whois", "--jobs", "16", "--format", "csv"}, input);
        QCOMPARE(r.exitCode, 0);
        QList<QByteArray> lines = linesOf(r.out);
        lines.removeFirst();
        QCOMPARE(lines.size(), names.size());
        for (int i = 0; i < names.size(); ++i)
            QVERIFY2(lines[i].startsWith(names[i].toUtf8() + ','), lines[i]);
        QCOMPARE(slow.connections(), 8);
        QCOMPARE(fast.connections(), 16);
    }

    // Names from stdin or a file, expanded by prefixes and suffixes; blank lines and
    // comments are not names.
    void namesFromStdinAndList() {
        ScriptedPeer free(replyWith("No match for it\r\n"));
        table["com"] = whoisEntry(free.port());
        table["net"] = whoisEntry(free.port());
        const QByteArray names = "# mine\nalpha\r\n\nbeta\n";
        const QByteArray expected = "myalpha.com\nmyalpha.net\nmybeta.com\nmybeta.net\n";
        const QStringList args{"--method", "whois", "--format", "json",
                               "--prefix", "my",    "--suffix", ".com,.net"};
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
        for (int n = 1; n <= 4; ++n) {
            QList<QByteArray> seen;
            for (int k = 1; k <= n; ++k) {
                const ProgramRun r = check(
                    {"--format", "csv", "--shard", QStringLiteral("%1/%2").arg(k).arg(n)}, input);
                QCOMPARE(r.exitCode, 3); // "no registry service known" for every one
                QList<QByteArray> lines = linesOf(r.out);
                lines.removeFirst();
                for (const QByteArray& line : lines)
                    seen << line.left(line.indexOf(','));
            }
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
        const QStringList args = QStringList{"check", "--list", path("names.txt")} + dataArgs();
        const ProgramRun shown = run(args + QStringList{"--progress"});
        QCOMPARE(shown.exitCode, 3);
        QVERIFY2(shown.err.startsWith("\r\033[K["), shown.err);
        QVERIFY2(shown.err.contains(" / 50"), shown.err);
        QVERIFY(shown.err.endsWith("\r\033[K")); // the bar is gone at the end
        QCOMPARE(linesOf(shown.out).size(), 50);
        QVERIFY(!shown.out.contains('\033'));
        const ProgramRun quiet = run(args);
        QCOMPARE(quiet.err, QByteArray());
        QCOMPARE(quiet.out, shown.out);
    }

    // SIGINT or SIGTERM stops the run at once: the lines so far are complete, the status
    // tells which signal it was.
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
        start(process, QStringList{"check", "--method", "whois", "--timeout", "60", "--no-progress",
                                   "a.com", "b.net", "c.net", "d.com"} +
                           dataArgs());
        QVERIFY(process.waitForStarted());
        QByteArray out;
        while (!out.contains('\n') && process.waitForReadyRead(20000))
            out += process.readAllStandardOutput();
        QVERIFY2(out.startsWith("a.com "), out);
        QTRY_VERIFY(silent.connections() >= 1);
        QElapsedTimer stopping;
        stopping.start();
        ::kill(pid_t(process.processId()), signal);
        QVERIFY(process.waitForFinished(10000));
        QVERIFY(stopping.elapsed() < 5000); // not the 60 s time-out
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), status);
        out += process.readAllStandardOutput();
        QCOMPARE(linesOf(out).size(), 1);
        QVERIFY(out.endsWith('\n'));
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
        QVERIFY2(
            text.startsWith("candidate,ace,verdict,reason,via,server\r\na.com,a.com,available,"),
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
        QVERIFY(servers.writePage("rdap/held.com.json",
                                  R"({"objectClassName": "domain", "ldhName": "held.com",
                                      "status": ["redemption period"]})"));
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
        for (int i = 0; i < 3; ++i) {
            const QJsonObject o = QJsonDocument::fromJson(lines[i]).object();
            QCOMPARE(o["verdict"].toString(), verdicts[i]);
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
        QVERIFY(servers.writePage("dns.json", kBootstrapWithoutTestTlds));
        const ProgramRun r = run({"update-registries", "--url",
                                  QString::fromStdString(servers.httpsUrl("/dns.json")), "--cacert",
                                  servers.caCertificateFile()});
        QCOMPARE(r.exitCode, 0);
        QFile cached(path("cache/namewick/dns.json"));
        QVERIFY(cached.open(QIODevice::ReadOnly));
        QCOMPARE(cached.readAll(), QByteArray(kBootstrapWithoutTestTlds));
        const ProgramRun described = run({"registry", "example"});
        QVERIFY2(described.out.contains("cache"), described.out);

        const ProgramRun failed = run({"update-registries", "--url",
                                       QString::fromStdString(servers.httpsUrl("/missing.json")),
                                       "--cacert", servers.caCertificateFile()});
        QCOMPARE(failed.exitCode, 1);
        QVERIFY(!failed.err.isEmpty());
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
        QCOMPARE(run({"registry"}).exitCode, 2);
        // A name that could never be looked up is refused, not described as a TLD of its own.
        for (const char* invalid : {"not a domain", "", "a..b"})
            QCOMPARE(run({"registry", invalid}).exitCode, 2);
        // An IDN is described in the form it is asked in.
        const ProgramRun idn = run(QStringList{"registry", "fußball.de"} + dataArgs());
        QVERIFY2(idn.out.contains("xn--fuball-cta.de"), idn.out);
    }

    // update-registries asks IANA again about the TLDs whose answers the cache holds, also
    // when the bootstrap cannot be fetched (a closed loopback port here).
    void updateRegistriesRefreshesReferrals() {
        QDir().mkpath(path("cache/namewick"));
        writeFile("cache/namewick/iana-referrals.json",
                  R"({"zzzz": {"whois": "old.invalid", "asked": "2026-01-01T00:00:00Z"}})");
        ScriptedPeer iana(Script()
                              .readUntil("\r\n")
                              .send("domain:       ZZZZ\n"
                                    "whois:        whois.nic.zzzz\n")
                              .close());
        QProcessEnvironment env = headlessEnvironment(dir->path());
        env.insert("NAMEWICK_IANA_WHOIS", QStringLiteral("127.0.0.1:%1").arg(iana.port()));
        const ProgramRun r = runProgram(
            QStringLiteral(NAMEWICK_EXE),
            {"update-registries", "--url", "http://127.0.0.1:1/dns.json"}, env, dir->path(), {});
        QCOMPARE(r.exitCode, 1); // the bootstrap failed
        QVERIFY2(r.out.contains("asked IANA again about 1 TLD(s)"), r.out);
        QVERIFY(iana.waitFinished(1));
        QCOMPARE(iana.received(0), QByteArray("zzzz\r\n"));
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
        QCOMPARE(lines.first(),
                 QByteArray("tld\trdap\trdap from\twhois\twhois from\tnot-found text"));
        QVERIFY(lines.size() > 1400);
        QVERIFY2(lines.contains("co.za\t-\t-\t127.0.0.1:4343\t" + path("registries.json").toUtf8() +
                                "\tyes"),
                 all.out.left(2000));
        for (const QByteArray& line : lines)
            QCOMPARE(line.count('\t'), 5);
        QCOMPARE(run({"registry", "--all", "com"}).exitCode, 2);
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
        const ProgramRun r = run({command, "--help"});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.contains(mentions), r.out);
        QVERIFY2(r.out.contains("namewick " + command.toUtf8()), r.out);
        QVERIFY(!QDir(path("config")).exists()); // no settings file is read or made
    }
};

QTEST_MAIN(TestCheckCommand)
#include "tst_checkcommand.moc"
