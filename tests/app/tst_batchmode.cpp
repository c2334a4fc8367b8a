// SPDX-License-Identifier: MIT
// The program itself: --batch, its exit status and signals, and the other options, run as
// a child process with no display.

#include "appfixture.h"

#include "hostiletext.h"
#include "programrun.h"
#include "realservers.h"
#include "registryfiles.h"
#include "scriptedpeer.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <memory>

#include <signal.h>

using Script = ScriptedPeer::Script;

class TestBatchMode : public QObject {
    Q_OBJECT

    std::unique_ptr<TAppSandbox> box;
    QStringList childEnvironment; // more NAME=value settings for the child

    // No display and no platform chosen: --batch must manage without either.
    QProcessEnvironment environment() const {
        QProcessEnvironment env = headlessEnvironment(box->root());
        for (const QString& setting : childEnvironment)
            env.insert(setting.section('=', 0, 0), setting.section('=', 1));
        return env;
    }

    // Starts the program in the sandbox without waiting for it.
    void start(QProcess& process, const QStringList& args) {
        process.setProcessEnvironment(environment());
        process.setWorkingDirectory(box->work());
        process.start(QStringLiteral(NAMEWICK_EXE), args);
    }

    ProgramRun run(const QStringList& args) {
        return runProgram(QStringLiteral(NAMEWICK_EXE), args, environment(), box->work());
    }

  private slots:
    void init() { box = std::make_unique<TAppSandbox>(); }
    void cleanup() {
        box.reset();
        childEnvironment.clear();
    }

    void batchRun() {
        ScriptedPeer peer;
        peer.addScript(Script().readUntil("\r\n").send("No match for a.com\r\n").close());
        peer.addScript(Script().readUntil("\r\n").send("Registered\r\n").close());
        box->writeSettings({"\"URLWhoIs2\"=\"127.0.0.1:" + QString::number(peer.port()) + "\"",
                            "\"TimeOut\"=\"$14\"", "\"DomainNameSuffix\"=\".com\""});
        // Unsorted, LF line ends: nothing in a batch run changes the names, so their file is
        // left as it is.
        TAppSandbox::writeFile(box->work() + "/list.txt", "b\na\n");
        const ProgramRun r = run({"--batch"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QByteArray("2 names checked. 1 available, 0 on-hold and 1 reserved.\n"));
        QCOMPARE(TAppSandbox::readFile(box->work() + "/list.txt"), QByteArray("b\na\n"));
        QVERIFY(r.err.contains("1/2 : Looking up a.com (openning connection)\n"));
        QVERIFY(r.err.contains("2/2 : Looking up b.com (closing connection)\n"));
        QVERIFY(!r.err.contains("names checked"));
        QCOMPARE(TAppSandbox::readFile(box->work() + "/notfound.txt"), QByteArray("a.com\r\n"));
        QCOMPARE(TAppSandbox::readFile(box->work() + "/found.txt"), QByteArray("b.com\r\n"));
        QVERIFY(TAppSandbox::readFile(box->work() + "/log.txt").contains("****:NBGN: b.com\r\n"));
        // Closing stored the settings, numbers in plain decimal.
        QVERIFY(box->settingsText().contains("\"TimeOut\"=\"20\""));
    }

    // The one-server trap on stderr: once, before the lookups, which run as ever.
    void oneServerWarningOnStderr() {
        ScriptedPeer peer;
        peer.addScript(Script().readUntil("\r\n").send("No match for a.com\r\n").close());
        peer.addScript(Script().readUntil("\r\n").send("No match for b.de\r\n").close());
        const QString server = "127.0.0.1:" + QString::number(peer.port());
        box->writeSettings({"\"URLWhoIs2\"=\"" + server + "\"", "\"TimeOut\"=\"20\""});
        QDir().mkpath(box->config() + "/namewick");
        TAppSandbox::writeFile(box->config() + "/namewick/registries.json",
                               "{\"com\": {\"whois\": \"" + server.toUtf8() + "\"}}");
        TAppSandbox::writeFile(box->work() + "/list.txt", "a.com\nb.de\n");
        const ProgramRun r = run({"--batch"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QByteArray("2 names checked. 2 available, 0 on-hold and 0 reserved.\n"));
        const QByteArray warning = "1 candidate (.de) is of TLDs that " + server.toUtf8() +
                                   " does not serve, so its answers say nothing about them; tick "
                                   "the automatic lookup on the Registries page to ask each "
                                   "TLD's own registry; without the window: namewick --batch "
                                   "--automatic, or \"AutoLookup\"=\"1\" in the settings\n"
                                   "1/2 : Looking up a.com\n";
        QVERIFY2(r.err.contains(warning), r.err.constData());
        QCOMPARE(r.err.count("tick the automatic lookup"), 1);
        QVERIFY(!box->settingsText().contains("AutoLookup"));
    }

    // The report header of a real run gives the local date and time of its first lookup,
    // with the separators of the user's locale: here a zone fourteen hours ahead of UTC
    // and a locale that writes both with full stops.
    void reportHeaderInLocalTime() {
        ScriptedPeer peer(Script().readUntil("\r\n").send("No match\r\n").close());
        box->writeSettings({"\"URLWhoIs2\"=\"127.0.0.1:" + QString::number(peer.port()) + "\""});
        TAppSandbox::writeFile(box->work() + "/list.txt", "t.com\r\n");
        childEnvironment = {"TZ=NWK-14", "LC_ALL=fi_FI.UTF-8", "LANG=fi_FI.UTF-8"};
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(14 * 3600);
        const ProgramRun r = run({"--batch"});
        const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(14 * 3600);
        QCOMPARE(r.exitCode, 0);
        const QList<QByteArray> lines = TAppSandbox::readFile(box->work() + "/log.txt").split('\n');
        QVERIFY(lines.size() > 5);
        const QByteArray date = lines[3].trimmed();
        const QByteArray time = lines[4].trimmed();
        bool seen = false;
        // Whole seconds from the one the run started in: stepping from "before" itself
        // would miss the last second of a run that took over a second.
        for (QDateTime t = before.addMSecs(-before.time().msec()); t <= after && !seen;
             t = t.addSecs(1))
            seen = date == "****:DATE: " + t.toString("MM.dd.yy").toLatin1() &&
                   time == "****:TIME: " + t.toString("HH.mm.ss").toLatin1();
        QVERIFY2(seen, (date + " " + time).constData());
    }

    // A run that completed with a failed lookup: a line for it on stderr, the count, and
    // the status 3; the failed one still counts as reserved.
    void batchRunWithFailedLookups() {
        ScriptedPeer peer;
        peer.addScript(Script().readUntil("\r\n").send("No match\r\n").close());
        peer.addScript(Script().readUntil("\r\n").silent());
        box->writeSettings({"\"URLWhoIs2\"=\"127.0.0.1:" + QString::number(peer.port()) + "\"",
                            "\"TimeOut\"=\"1\""});
        TAppSandbox::writeFile(box->work() + "/list.txt", "a.com\r\nb.com\r\n");
        const ProgramRun r = run({"--batch"});
        QCOMPARE(r.exitCode, 3);
        QCOMPARE(r.out, QByteArray("1 names checked. 1 available, 0 on-hold and 1 reserved.\n"));
        QVERIFY(r.err.contains("\n2/2 : b.com: Operation timed out\n"));
        QVERIFY(!r.err.contains("a.com:"));
        QVERIFY(r.err.endsWith("\n1 lookup failed.\n"));
        QCOMPARE(TAppSandbox::readFile(box->work() + "/found.txt"), QByteArray("b.com\r\n"));
    }

    void settingsErrorAtStart() {
        box->writeSettings({"\"TimeOut\"=\"soon\""});
        TAppSandbox::writeFile(box->work() + "/list.txt", "x.com\r\n");
        const QByteArray before = box->settingsText();
        const ProgramRun r = run({"--batch"});
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.err.contains("'soon' is not a valid integer value."));
        QCOMPARE(r.out, QByteArray());
        QVERIFY(!QFile::exists(box->work() + "/log.txt"));
        QCOMPARE(box->settingsText(), before);
    }

    // The result lists are new after a run; every save is tried, each failure is told, and
    // any failure fails the run.
    void saveFailureAtClose_data() {
        QTest::addColumn<bool>("settingsFail");
        QTest::addColumn<bool>("listFails");
        QTest::newRow("settings") << true << false;
        QTest::newRow("a result list") << false << true;
        QTest::newRow("both") << true << true;
    }
    void saveFailureAtClose() {
        QFETCH(bool, settingsFail);
        QFETCH(bool, listFails);
        box->writeSettings(
            {"\"URLWhoIs2\"=\"127.0.0.1:" + QString::number(ScriptedPeer::unusedPort()) + "\"",
             "\"TimeOut\"=\"$14\""});
        // A folder in the way of the settings file's lock, or of the list file.
        if (settingsFail) QDir().mkpath(box->registryFile() + ".lock");
        if (listFails) QDir(box->work()).mkdir("found.txt");
        TAppSandbox::writeFile(box->work() + "/onhold.txt", "old.com\r\n");
        const ProgramRun r = run({"--batch"});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.out, QByteArray("0 names checked. 0 available, 0 on-hold and 0 reserved.\n"));
        QCOMPARE(r.err.contains("Failed to set data for 'Command'\n"), settingsFail);
        QCOMPARE(r.err.contains("Cannot create file found.txt."), listFails);
        QCOMPARE(box->settingsText().contains("\"TimeOut\"=\"20\""), !settingsFail);
        QCOMPARE(TAppSandbox::readFile(box->work() + "/onhold.txt"), QByteArray());
        QCOMPARE(TAppSandbox::readFile(box->work() + "/notfound.txt"), QByteArray());
    }

    // A report that cannot be written is said once, as a list that cannot be saved is,
    // and fails the run; the lookups and their lists go on.
    void reportFailure() {
        ScriptedPeer peer(Script().readUntil("\r\n").send("No match for it\r\n").close());
        box->writeSettings({"\"URLWhoIs2\"=\"127.0.0.1:" + QString::number(peer.port()) + "\"",
                            "\"DomainNameSuffix\"=\".com\""});
        TAppSandbox::writeFile(box->work() + "/list.txt", "a\nb\n");
        QVERIFY(QDir(box->work()).mkdir("log.txt"));
        const ProgramRun r = run({"--batch"});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.out, QByteArray("2 names checked. 2 available, 0 on-hold and 0 reserved.\n"));
        QCOMPARE(r.err.count("namewick: error: Cannot create file log.txt.\n"), 1);
        QCOMPARE(TAppSandbox::readFile(box->work() + "/notfound.txt"),
                 QByteArray("a.com\r\nb.com\r\n"));
    }

    // A second run in the same working folder does not start while the first one runs;
    // the first one's report and lists are its own.
    void secondRunInTheSameFolder() {
        ScriptedPeer peer(Script().readUntil("\r\n").waitMs(1500).send("No match\r\n").close());
        box->writeSettings({"\"URLWhoIs2\"=\"127.0.0.1:" + QString::number(peer.port()) + "\""});
        TAppSandbox::writeFile(box->work() + "/list.txt", "first\r\n");
        QProcess firstRun;
        start(firstRun, {"--batch"});
        QTRY_COMPARE_WITH_TIMEOUT(peer.connections(), 1, 10000); // the first run is looking up
        const QByteArray busy = "Another run of Namewick is using the folder " +
                                QDir::toNativeSeparators(box->work()).toLocal8Bit() + ".\n";
        // The window takes the same step before it opens, and shows the text in its box.
        const ProgramRun second = run({"--batch"});
        QCOMPARE(second.exitCode, 1);
        QVERIFY2(second.err.endsWith(busy), second.err.constData());
        QCOMPARE(second.out, QByteArray());
        QVERIFY(firstRun.waitForFinished(20000));
        QCOMPARE(firstRun.exitCode(), 0);
        QCOMPARE(firstRun.readAllStandardOutput(),
                 QByteArray("1 names checked. 1 available, 0 on-hold and 0 reserved.\n"));
        QCOMPARE(peer.connections(), 1);
        QCOMPARE(TAppSandbox::readFile(box->work() + "/log.txt").count("****:NBGN: "), 1);
        // The folder is free again once the run has ended.
        QCOMPARE(run({"--batch"}).exitCode, 0);
    }

    // A run that was killed leaves its lock behind; the next run takes it over.
    void lockOfAKilledRunIsTakenOver() {
        ScriptedPeer peer(Script().readUntil("\r\n").silent());
        box->writeSettings({"\"URLWhoIs2\"=\"127.0.0.1:" + QString::number(peer.port()) + "\"",
                            "\"TimeOut\"=\"1\""});
        TAppSandbox::writeFile(box->work() + "/list.txt", "x\r\n");
        QProcess killed;
        start(killed, {"--batch"});
        QTRY_COMPARE_WITH_TIMEOUT(peer.connections(), 1, 10000);
        killed.kill();
        QVERIFY(killed.waitForFinished());
        const ProgramRun next = run({"--batch"});
        QCOMPARE(next.exitCode, 3); // it ran: its lookup timed out
        QCOMPARE(next.out, QByteArray("0 names checked. 0 available, 0 on-hold and 1 reserved.\n"));
    }

    // Control characters of a name are escaped on the terminal, in every line that names
    // it; the list file keeps the bytes.
    void controlCharactersAreEscaped() {
        box->writeSettings(
            {"\"URLWhoIs2\"=\"127.0.0.1:" + QString::number(ScriptedPeer::unusedPort()) + "\""});
        const QByteArray names = "\x1b[2Jred\x07\r\n";
        TAppSandbox::writeFile(box->work() + "/list.txt", names);
        const ProgramRun r = run({"--batch"});
        QCOMPARE(r.exitCode, 3); // such a name is not looked up
        QVERIFY2(r.err.contains("1/1 : Looking up \\x1b[2Jred\\x07\n"), r.err.constData());
        QVERIFY2(r.err.contains("1/1 : \\x1b[2Jred\\x07: The name holds"), r.err.constData());
        QVERIFY(!r.err.contains('\x1b'));
        QVERIFY(!r.err.contains('\x07'));
        QCOMPARE(TAppSandbox::readFile(box->work() + "/list.txt"), names);
    }

    // The web method against a real web server, directly and through a real proxy: the
    // page body alone is classified, reported and filed, as a WHOIS reply would be.
    void webBatchRun_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("viaProxy");
        QTest::newRow("length, direct") << "/lookup" << false;
        QTest::newRow("chunked, direct") << "/chunked" << false;
        QTest::newRow("length, through the proxy") << "/lookup" << true;
        QTest::newRow("chunked, through the proxy") << "/chunked" << true;
    }
    void webBatchRun() {
        QFETCH(QString, path);
        QFETCH(bool, viaProxy);
        if (const QString missing = RealServers::missingBinaries(); !missing.isEmpty())
            QSKIP(qPrintable(missing));
        RealServers servers;
        QVERIFY2(servers.start().web != 0, qPrintable(servers.error()));
        QVERIFY(servers.writePage("records/a.com", "Domain a.com\r\nNo match for a.com\r\n"));
        QVERIFY(servers.writePage("records/c.com", "Domain c.com\r\nStatus: ON HOLD\r\n"));
        // b.com has no record: the gateway's 404 page is its reply.

        QStringList settings{
            "\"ServerType\"=\"1\"", "\"TimeOut\"=\"20\"", "\"DomainNameSuffix\"=\".com\"",
            "\"URLWhoIs\"=\"" + QString::fromStdString(servers.webUrl(path.toStdString())) + "\""};
        if (viaProxy)
            settings << "\"WWWProxy\"=\"" + QString::fromStdString(servers.proxyAddress()) + "\"";
        box->writeSettings(settings);
        TAppSandbox::writeFile(box->work() + "/list.txt", "a\r\nb\r\nc\r\n");

        const ProgramRun r = run({"--batch"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QByteArray("3 names checked. 1 available, 1 on-hold and 1 reserved.\n"));
        QCOMPARE(TAppSandbox::readFile(box->work() + "/notfound.txt"), QByteArray("a.com\r\n"));
        QCOMPARE(TAppSandbox::readFile(box->work() + "/onhold.txt"), QByteArray("c.com\r\n"));
        QCOMPARE(TAppSandbox::readFile(box->work() + "/found.txt"), QByteArray("b.com\r\n"));
        const QByteArray log = TAppSandbox::readFile(box->work() + "/log.txt");
        QVERIFY(log.contains("****:NBGN: a.com\r\n****:STAT: AVAILABLE\r\n\r\n"
                             "Domain a.com\r\nNo match for a.com\r\n\r\n****:NEND: a.com\r\n"));
        QVERIFY(log.contains("****:NBGN: b.com\r\n****:STAT: RESERVED\r\n\r\n404 Not Found\r\n"));
        // Neither status lines nor header lines reach the report, nor any chunk framing.
        QVERIFY(!log.contains("HTTP/1."));
        QVERIFY(!log.contains("Content-"));
        QVERIFY(r.err.contains("1/3 : Looking up a.com (sending info)\n"));
    }

    // The automatic lookup switched on, .com sent to peer and .net to silent; a cached
    // bootstrap newer than the bundled one gives neither RDAP.
    void writeAutomaticLookup(const ScriptedPeer& peer, const ScriptedPeer& silent,
                              const QByteArray& names) {
        box->writeSettings(
            {"\"AutoLookup\"=\"1\"", "\"AutoLookupDns\"=\"0\"", "\"AutoLookupTimeOut\"=\"60\""});
        QDir().mkpath(box->config() + "/namewick");
        TAppSandbox::writeFile(box->config() + "/namewick/registries.json",
                               QJsonDocument(QJsonObject{{"com", whoisEntry(peer.port())},
                                                         {"net", whoisEntry(silent.port())}})
                                   .toJson());
        QDir().mkpath(box->root() + "/cache/namewick");
        TAppSandbox::writeFile(box->root() + "/cache/namewick/dns.json", kBootstrapWithoutTestTlds);
        TAppSandbox::writeFile(box->work() + "/list.txt", names);
    }

    // With the automatic lookup, --batch waits for the run on the event loop and ends with
    // the summary; an unknown candidate is a failed lookup, and a name without a TLD is
    // told as check tells it.
    void batchRunWithAutomaticLookup() {
        ScriptedPeer peer(Script().readUntil("\r\n").send("No match for a.com\r\n").close());
        ScriptedPeer silent(Script().readUntil("\r\n").silent());
        writeAutomaticLookup(peer, silent, "a.com\r\nbad_name.com\r\nalpha\r\n");
        const ProgramRun r = run({"--batch"});
        QCOMPARE(r.exitCode, 3);
        QCOMPARE(
            r.out,
            QByteArray("1 names checked. 1 available, 0 on-hold and 0 reserved; 2 unknown.\n"));
        QVERIFY2(r.err.endsWith("\n2 lookups failed.\n"), r.err.constData());
        QVERIFY2(r.err.contains("\nunknown: alpha: no TLD: add a TLD, or a suffix such as .com "
                                "(the Suffix box; DomainNameSuffix in the settings for "
                                "--batch)\n"),
                 r.err.constData());
        // The unknown candidate on stderr, once, with its reason.
        QCOMPARE(r.err.count("\nunknown: bad_name.com: "), 1);
        QVERIFY(r.err.indexOf('\n', r.err.indexOf("\nunknown: bad_name.com: ") + 1) >
                r.err.indexOf("\nunknown: bad_name.com: ") + 24);
        QCOMPARE(TAppSandbox::readFile(box->work() + "/notfound.txt"), QByteArray("a.com\r\n"));
        QCOMPARE(TAppSandbox::readFile(box->work() + "/found.txt"), QByteArray());
        QVERIFY(TAppSandbox::readFile(box->work() + "/log.txt").contains("****:NBGN: a.com\r\n"));
        QVERIFY(box->settingsText().contains("\"AutoLookup\"=\"1\""));
    }

    // A broken IANA referral cache stops no automatic run, not even of names that never
    // need IANA: it is set aside, and .com is asked as ever.
    void batchRunBesideABrokenReferralCache() {
        ScriptedPeer peer(Script().readUntil("\r\n").send("No match for a.com\r\n").close());
        ScriptedPeer silent(Script().readUntil("\r\n").silent());
        writeAutomaticLookup(peer, silent, "a.com\r\n");
        TAppSandbox::writeFile(box->root() + "/cache/namewick/iana-referrals.json", "{\"zzzz\": ");
        const ProgramRun r = run({"--batch"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QByteArray("1 names checked. 1 available, 0 on-hold and 0 reserved.\n"));
        QCOMPARE(TAppSandbox::readFile(box->work() + "/notfound.txt"), QByteArray("a.com\r\n"));
    }

    // A registry table that does not load stops the automatic run before it asks anything:
    // said on stderr, and the run ends as a failure, not as a run of no names.
    void brokenRegistryTableFailsTheRun() {
        ScriptedPeer peer(Script().readUntil("\r\n").send("No match for a.com\r\n").close());
        ScriptedPeer silent(Script().readUntil("\r\n").silent());
        writeAutomaticLookup(peer, silent, "a.com\r\n");
        TAppSandbox::writeFile(box->config() + "/namewick/registries.json", "{\"com\": ");
        const ProgramRun r = run({"--batch"});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains("registries.json"), r.err.constData());
        QCOMPARE(peer.connections(), 0);
    }

    // A server's words in a status line and a file's words in an error reach stderr as
    // every subcommand shows them: C1 controls, the reordering marks and the separators
    // escaped like the C0 ones, letters of any script as they are.
    void hostileTextIsInert_data() {
        QTest::addColumn<bool>("inTable"); // the text in a key of the user's table: an error
        QTest::newRow("a server's refusal") << false;
        QTest::newRow("a table file's key") << true;
    }
    void hostileTextIsInert() {
        QFETCH(bool, inTable);
        ScriptedPeer peer(
            Script().readUntil("\r\n").send("Access denied " + hostileText() + "\r\n").close());
        ScriptedPeer silent(Script().readUntil("\r\n").silent());
        writeAutomaticLookup(peer, silent, "a.com\r\n");
        if (inTable)
            TAppSandbox::writeFile(box->config() + "/namewick/registries.json",
                                   "{\"" + hostileText() + "\": {}}");
        const ProgramRun r = run({"--batch"});
        QVERIFY2(r.exitCode >= 0, r.err.constData()); // it ended, and on its own
        QVERIFY2(terminalHazard(r.err).isEmpty(), qPrintable(terminalHazard(r.err)));
        const QByteArray line =
            inTable ? "namewick: error: " : "unknown: a.com: refused: Access denied ";
        QVERIFY2(r.err.contains(line), r.err.constData());
        QVERIFY2(r.err.contains(hostileTextShown()), r.err.constData());
    }

    // Ctrl+C cancels an automatic run at once, as the Cancel button does: b.com, decided
    // while it waits its turn behind a.net, is filed all the same, a.net nowhere, and the
    // summary says the run was cancelled.
    void signalCancelsAutomaticRun() {
        ScriptedPeer peer(Script().readUntil("\r\n").send("No match for b.com\r\n").close());
        ScriptedPeer silent(Script().readUntil("\r\n").silent());
        writeAutomaticLookup(peer, silent, "b.com\r\na.net\r\n");
        QProcess process;
        process.setProcessEnvironment(environment());
        process.setWorkingDirectory(box->work());
        process.start(QStringLiteral(NAMEWICK_EXE), {"--batch"});
        QVERIFY(process.waitForStarted());
        QVERIFY(peer.waitFinished(1, 20000));
        QTRY_COMPARE(silent.connections(), 1);
        // The status line says what holds b.com back.
        process.setReadChannel(QProcess::StandardError);
        QByteArray err;
        while (
            !err.contains("Automatic lookup: 0 of 2 done, waiting for a.net, 1 result ready\n") &&
            process.waitForReadyRead(10000))
            err += process.readAllStandardError();
        QVERIFY2(err.contains("waiting for a.net, 1 result ready"), err.constData());
        ::kill(pid_t(process.processId()), SIGINT);
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitCode(), 130);
        QCOMPARE(process.readAllStandardOutput(),
                 QByteArray("1 names checked. 1 available, 0 on-hold and 0 reserved. Cancelled: 1 "
                            "not checked.\n"));
        QCOMPARE(TAppSandbox::readFile(box->work() + "/notfound.txt"), QByteArray("b.com\r\n"));
        const QByteArray log = TAppSandbox::readFile(box->work() + "/log.txt");
        QVERIFY2(log.contains("****:NEND: b.com\r\n") && !log.contains("a.net"), log);
    }

    // --automatic asks each TLD's own registry in this run, settings or not, and leaves the
    // stored setting as it was.
    void automaticForOneRun() {
        ScriptedPeer peer(Script().readUntil("\r\n").send("No match for a.com\r\n").close());
        ScriptedPeer silent(Script().readUntil("\r\n").silent());
        writeAutomaticLookup(peer, silent, "a.com\r\n");
        box->writeSettings(
            {"\"AutoLookup\"=\"0\"", "\"AutoLookupDns\"=\"0\"",
             "\"URLWhoIs2\"=\"127.0.0.1:" + QString::number(ScriptedPeer::unusedPort()) + "\""});
        const ProgramRun r = run({"--batch", "--automatic"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QByteArray("1 names checked. 1 available, 0 on-hold and 0 reserved.\n"));
        QCOMPARE(peer.connections(), 1);
        QVERIFY2(box->settingsText().contains("\"AutoLookup\"=\"0\""), box->settingsText());
    }

    // What a one-shot command maps, from the dynamic loader's own account: a subcommand of
    // either program loads no widgets and no platform plugin, and a WHOIS check loads no TLS
    // (the backend, libssl and the CA folder come with the first HTTPS lookup), nor the
    // session bus.
    void loadsOnlyWhatItNeeds_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("args"); // PORT: the WHOIS peer's, REGISTRIES: its file
        QTest::addColumn<QStringList>("unloaded");
        const QStringList noWindow = {"libQt6Widgets", "libQt6Gui", "libqxcb", "libQt6XcbQpa"};
        const QStringList noTls = {"libssl", "libqopensslbackend", "libqcertonlybackend"};
        // The session bus only for a desktop alert, from its own module.
        const QStringList noBus = {"libQt6DBus", "libdbus-1"};
        const QStringList check = {"check",        "--no-dns",   "--no-progress",
                                   "--registries", "REGISTRIES", "free.nwtest"};
        QTest::newRow("namewick check --help")
            << NAMEWICK_EXE << QStringList{"check", "--help"} << noWindow + noBus;
        QTest::newRow("namewick --help") << NAMEWICK_EXE << QStringList{"--help"} << noWindow;
        QTest::newRow("namewick check, WHOIS") << NAMEWICK_EXE << check << noWindow + noTls + noBus;
        QTest::newRow("namewick-cli check, WHOIS") << NAMEWICK_CLI_EXE << check << noTls + noBus;
    }
    void loadsOnlyWhatItNeeds() {
        QFETCH(QString, program);
        QFETCH(QStringList, args);
        QFETCH(QStringList, unloaded);
        ScriptedPeer peer(Script().readUntil("\r\n").send("No match for free.nwtest\r\n").close());
        const QString registries = box->root() + "/registries.json";
        TAppSandbox::writeFile(
            registries, "{\"nwtest\": {\"whois\": \"127.0.0.1:" + QByteArray::number(peer.port()) +
                            "\", \"notFound\": [\"No match for\"]}}");
        args.replaceInStrings(QStringLiteral("REGISTRIES"), registries);
        QProcessEnvironment env = environment();
        const QString trace = box->root() + "/ld";
        env.insert("LD_DEBUG", "files");
        env.insert("LD_DEBUG_OUTPUT", trace); // trace.<pid>
        const ProgramRun r = runProgram(program, args, env, box->work());
        QCOMPARE(r.exitCode, 0);
        if (args.contains("check") && !args.contains("--help"))
            QVERIFY2(r.out.contains("free.nwtest") && r.out.contains("available"), r.out);
        const QStringList traces = QDir(box->root()).entryList({"ld.*"}, QDir::Files);
        QCOMPARE(traces.size(), 1); // one process: nothing started beside or after it
        QFile file(box->root() + u'/' + traces.first());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray loaded = file.readAll();
        QVERIFY2(loaded.contains("libQt6Core"), loaded.left(400)); // the trace is the program's
        for (const QString& library : unloaded)
            QVERIFY2(!loaded.contains(library.toUtf8()), qPrintable(library + " loaded"));
    }

    // --help, --version and a usage error are answered before anything needs a display.
    void commandLine_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err"); // a part of stderr
        QTest::newRow("--help") << QStringList{"--help"} << 0
                                << QByteArray("  3    the run completed") << QByteArray();
        QTest::newRow("--version")
            << QStringList{"--version"} << 0 << QByteArray("Namewick 3.0A\n") << QByteArray();
        QTest::newRow("the window without a display")
            << QStringList{} << 1 << QByteArray()
            << QByteArray("namewick: error: no display to show the window on");
        QTest::newRow("unknown option")
            << QStringList{"--bogus"} << 2 << QByteArray()
            << QByteArray("namewick: error: unknown option --bogus\nUsage: namewick [--batch");
        QTest::newRow("unknown option after --batch")
            << QStringList{"--batch", "list.txt"} << 2 << QByteArray()
            << QByteArray("unknown option list.txt\n");
        QTest::newRow("--automatic without --batch")
            << QStringList{"--automatic"} << 2 << QByteArray()
            << QByteArray("namewick: error: --automatic goes with --batch\n");
    }
    void commandLine() {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        const ProgramRun r = run(args);
        QCOMPARE(r.exitCode, exitCode);
        if (exitCode == 0)
            QVERIFY2(r.out.contains(out), r.out.constData());
        else
            QCOMPARE(r.out, QByteArray());
        QVERIFY2(r.err.contains(err), r.err.constData());
        if (exitCode == 0) QCOMPARE(r.err, QByteArray());
        QVERIFY(!QFile::exists(box->registryFile()));
        QVERIFY(!QFile::exists(box->work() + "/log.txt"));
    }

    // A Qt option is no usage error.
    void qtOptionPassesThrough() {
        const ProgramRun r = run({"-platform", "offscreen", "--batch"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QByteArray("0 names checked. 0 available, 0 on-hold and 0 reserved.\n"));
    }

    // The window as the X server has it: the title is the caption alone (Qt appends an
    // application display name to every title when one is set), and the icon comes with
    // every size, so a desktop at any scale picks a sharp one.
    void windowOnTheDisplay() {
        const QString xvfb = QStandardPaths::findExecutable("Xvfb");
        const QString xprop = QStandardPaths::findExecutable("xprop");
        const QString xwininfo = QStandardPaths::findExecutable("xwininfo");
        if (xvfb.isEmpty() || xprop.isEmpty() || xwininfo.isEmpty())
            QSKIP("Xvfb, xprop or xwininfo is missing (scripts/deps.sh installs them)");
        QProcess server;
        server.start(xvfb, {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "800x600x24"});
        QVERIFY(server.waitForStarted());
        QByteArray number;
        while (!number.contains('\n') && server.waitForReadyRead(10000))
            number += server.readAllStandardOutput();
        QVERIFY2(number.contains('\n'), server.readAllStandardError().constData());
        const QString display = ":" + QString::fromLatin1(number.trimmed());
        const auto ask = [&](const QString& tool, QStringList args) {
            QProcess p;
            p.start(tool, QStringList{"-display", display} + args);
            p.waitForFinished(10000);
            return p.readAllStandardOutput();
        };

        QProcess program;
        QProcessEnvironment env = environment();
        env.insert("DISPLAY", display);
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(box->work());
        program.start(QStringLiteral(NAMEWICK_EXE), QStringList{});
        QVERIFY(program.waitForStarted());
        // The main window is the one of our class that has the window's size.
        QByteArray window;
        for (int i = 0; i < 100 && window.isEmpty(); ++i) {
            for (const QByteArray& line : ask(xwininfo, {"-root", "-tree"}).split('\n'))
                if (line.contains("(\"namewick\" ") && line.contains(" 532x427+")) window = line;
            if (window.isEmpty()) QTest::qWait(100);
        }
        const QByteArray id = window.trimmed().split(' ').value(0);
        const QByteArray title =
            ask(xprop, {"-id", QString::fromLatin1(id), "_NET_WM_NAME", "WM_NAME"});
        const QByteArray icon =
            ask(xprop, {"-len", "100000000", "-id", QString::fromLatin1(id), "_NET_WM_ICON"});
        program.terminate();
        program.waitForFinished(10000);
        server.terminate();
        server.waitForFinished(10000);

        QVERIFY2(!id.isEmpty(), window.constData());
        QCOMPARE(title, QByteArray("_NET_WM_NAME(UTF8_STRING) = \"Namewick 3.0A\"\n"
                                   "WM_NAME(STRING) = \"Namewick 3.0A\"\n"));
        for (int size : {16, 24, 32, 48, 64, 128, 256})
            QVERIFY2(icon.contains(QStringLiteral("Icon (%1 x %1):").arg(size).toLatin1()),
                     qPrintable(QString::number(size)));
    }

    // Starts --batch over three names whose second one waits on a silent server; returns
    // once that wait has begun.
    void startStalledBatch(QProcess& process, ScriptedPeer& peer) {
        peer.addScript(Script().readUntil("\r\n").send("No match\r\n").close());
        peer.addScript(Script().readUntil("\r\n").silent());
        box->writeSettings({"\"URLWhoIs2\"=\"127.0.0.1:" + QString::number(peer.port()) + "\"",
                            "\"TimeOut\"=\"$3C\""});
        TAppSandbox::writeFile(box->work() + "/list.txt", "a.com\r\nb.com\r\nc.com\r\n");
        process.setProcessEnvironment(environment());
        process.setWorkingDirectory(box->work());
        process.start(QStringLiteral(NAMEWICK_EXE), {"--batch"});
        QVERIFY(process.waitForStarted());
        QByteArray err;
        while (!err.contains("2/3 : Looking up b.com (sending info)\n") &&
               process.state() == QProcess::Running) {
            process.waitForReadyRead(1000);
            err += process.readAllStandardError();
        }
        QVERIFY2(process.state() == QProcess::Running, err.constData());
    }

    // Ctrl+C and SIGTERM cancel the run as the Cancel button does: the summary is
    // appended, lists and settings are stored, and the status tells which signal it was.
    void signalCancelsRun_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("SIGINT") << int(SIGINT) << 130;
        QTest::newRow("SIGTERM") << int(SIGTERM) << 143;
    }
    void signalCancelsRun() {
        QFETCH(int, signal);
        QFETCH(int, exitCode);
        ScriptedPeer peer;
        QProcess process;
        startStalledBatch(process, peer);
        if (QTest::currentTestFailed()) return;
        ::kill(pid_t(process.processId()), signal);
        QVERIFY(process.waitForFinished(20000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), exitCode);
        QCOMPARE(process.readAllStandardOutput(),
                 QByteArray("1 names checked. 1 available, 0 on-hold and 0 reserved.\n"));
        QCOMPARE(peer.connections(), 2);
        QCOMPARE(TAppSandbox::readFile(box->work() + "/notfound.txt"), QByteArray("a.com\r\n"));
        QCOMPARE(TAppSandbox::readFile(box->work() + "/found.txt"), QByteArray());
        QVERIFY(TAppSandbox::readFile(box->work() + "/log.txt")
                    .contains("****:CHKD: Names checked (1)\r\na.com\r\n"));
        QVERIFY(box->settingsText().contains("\"TimeOut\"=\"60\""));
    }

    // SIGTERM and Ctrl+C close the shown window as its close button does: the close's
    // steps run (the settings stored in their own form, every list written), the folder's
    // lock is released, and the program ends as a close ends it.
    void signalClosesTheWindow_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    void signalClosesTheWindow() {
        QFETCH(int, signal);
        box->writeSettings({"\"TimeOut\"=\"$14\""});
        TAppSandbox::writeFile(box->work() + "/list.txt", "b.com\r\na.com\r\n");
        QProcess process;
        QProcessEnvironment env = environment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(box->work());
        process.start(QStringLiteral(NAMEWICK_EXE), QStringList{});
        QVERIFY(process.waitForStarted());
        const auto pid = pid_t(process.processId());
        // The window is up once the signal has a handler: the caught set of the process.
        const auto catches = [pid, signal] {
            QFile status(QStringLiteral("/proc/%1/status").arg(pid));
            if (!status.open(QIODevice::ReadOnly)) return false;
            for (const QByteArray& line : status.readAll().split('\n'))
                if (line.startsWith("SigCgt:"))
                    return ((line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1) !=
                           0;
            return false;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(catches(), "the window never takes the signal", 10000);
        QVERIFY(QFile::exists(box->work() + "/.namewick.lock"));
        ::kill(pid, signal);
        QVERIFY(process.waitForFinished(20000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        for (const char* list : {"notfound.txt", "found.txt", "onhold.txt"})
            QVERIFY2(QFile::exists(box->work() + '/' + list), list);
        QCOMPARE(TAppSandbox::readFile(box->work() + "/list.txt"),
                 QByteArray("a.com\r\nb.com\r\n"));
        QVERIFY(box->settingsText().contains("\"TimeOut\"=\"20\""));
        QVERIFY(!QFile::exists(box->work() + "/.namewick.lock"));
    }

    // A second signal ends the program at once, storing nothing. Both arrive while the
    // program is stopped, so the second is handled before the first can take effect.
    void secondSignalEndsAtOnce() {
        ScriptedPeer peer;
        QProcess process;
        startStalledBatch(process, peer);
        if (QTest::currentTestFailed()) return;
        const auto pid = pid_t(process.processId());
        const QByteArray settings = box->settingsText();
        ::kill(pid, SIGSTOP);
        ::kill(pid, SIGINT);
        ::kill(pid, SIGTERM);
        ::kill(pid, SIGCONT);
        QVERIFY(process.waitForFinished(20000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        // Whichever of the two was taken second gives the status.
        QVERIFY2(process.exitCode() == 130 || process.exitCode() == 143,
                 qPrintable(QString::number(process.exitCode())));
        QCOMPARE(process.readAllStandardOutput(), QByteArray());
        QVERIFY(!QFile::exists(box->work() + "/notfound.txt"));
        QCOMPARE(box->settingsText(), settings);
    }
};

QTEST_MAIN(TestBatchMode)
#include "tst_batchmode.moc"
