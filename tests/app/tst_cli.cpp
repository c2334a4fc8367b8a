// SPDX-License-Identifier: MIT
// The program itself: --batch and --help, run as a child process with no display.

#include "appfixture.h"

#include "scriptedpeer.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <memory>

using Script = ScriptedPeer::Script;

namespace {

// A normal exit keeps the child's own code, -1 stays when the child did not finish in time or
// never started, and -2 marks a crash. Tests that expect a failure ask for a code above 0, so
// neither marker passes as an orderly refusal.
struct TRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

} // namespace

// The sandbox is made anew for each test, so settings and lists must be written into it before
// run() starts the child there.
class TestCli : public QObject {
    Q_OBJECT

    std::unique_ptr<TAppSandbox> box;

    // platform: the Qt platform to give the child, or empty for none.
    TRun run(const QStringList& args, const QString& platform = {}) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // No display and no platform chosen: --batch must manage without either.
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(QString::fromLatin1(name));
        // This has to follow the removal loop, which would otherwise drop the chosen platform
        // again.
        if (!platform.isEmpty()) env.insert("QT_QPA_PLATFORM", platform);
        env.insert("XDG_CONFIG_HOME", box->config());
        process.setProcessEnvironment(env);
        // Relative names such as list.txt and found.txt resolve here, which is where the tests put
        // and look for them.
        process.setWorkingDirectory(box->work());
        process.start(QStringLiteral(NAMEWICK_EXE), args);
        TRun result;
        // The wait blocks without running this thread's event loop, so a scripted peer cannot rely
        // on that loop to answer the child.
        if (!process.waitForFinished(60000)) {
            process.kill();
            // Waits for the killed child to end, so that the QProcess is not destroyed while it
            // still runs.
            process.waitForFinished();
            return result;
        }
        // QProcess gives a meaningful exit code only after a normal exit.
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
        result.out = process.readAllStandardOutput();
        result.err = process.readAllStandardError();
        return result;
    }

private slots:
    void init() { box = std::make_unique<TAppSandbox>(); }
    void cleanup() { box.reset(); }

    void batchRun() {
        ScriptedPeer peer;
        // The replies are queued in the order of list.txt: the first serves a.com and the second
        // b.com.
        peer.addScript(Script().readUntil("\r\n").send("No match for a.com\r\n").close());
        peer.addScript(Script().readUntil("\r\n").send("Registered\r\n").close());
        // The suffix turns the entry a into a.com. The time-out is given in hexadecimal, $14 being
        // 16 + 4 = 20, which lets the last check see it rewritten as decimal.
        box->writeSettings({"\"URLWhoIs2\"=\"127.0.0.1:" + QString::number(peer.port()) + "\"",
                            "\"TimeOut\"=\"$14\"", "\"DomainNameSuffix\"=\".com\""});
        TAppSandbox::writeFile(box->work() + "/list.txt", "a\r\nb\r\n");
        const TRun r = run({"--batch"});
        QCOMPARE(r.exitCode, 0);
        // Comparing the whole output shows that standard output holds the summary alone, while
        // progress goes to standard error.
        QCOMPARE(r.out, QByteArray("2 names checked. 1 available, 0 on-hold and 1 reserved.\n"));
        QVERIFY(r.err.contains("1/2 : Looking up a.com (openning connection)\n"));
        QVERIFY(r.err.contains("2/2 : Looking up b.com (closing connection)\n"));
        QVERIFY(!r.err.contains("names checked"));
        QCOMPARE(TAppSandbox::readFile(box->work() + "/notfound.txt"), QByteArray("a.com\r\n"));
        QCOMPARE(TAppSandbox::readFile(box->work() + "/found.txt"), QByteArray("b.com\r\n"));
        QVERIFY(TAppSandbox::readFile(box->work() + "/log.txt").contains("****:NBGN: b.com\r\n"));
        // Closing stored the settings, numbers in plain decimal.
        QVERIFY(box->settingsText().contains("\"TimeOut\"=\"20\""));
    }

    // Every verdict, even all reserved through failures, is a completed run.
    void batchRunWithFailedLookups() {
        box->writeSettings(
            {"\"URLWhoIs2\"=\"127.0.0.1:" + QString::number(ScriptedPeer::unusedPort()) + "\"",
             "\"TimeOut\"=\"5\""});
        TAppSandbox::writeFile(box->work() + "/list.txt", "x.com\r\n");
        const TRun r = run({"--batch"});
        QCOMPARE(r.exitCode, 0);
        // The failed lookup counts as reserved but not as checked, hence 0 names beside 1
        // reserved.
        QCOMPARE(r.out, QByteArray("0 names checked. 0 available, 0 on-hold and 1 reserved.\n"));
    }

    void settingsErrorAtStart() {
        box->writeSettings({"\"TimeOut\"=\"soon\""});
        TAppSandbox::writeFile(box->work() + "/list.txt", "x.com\r\n");
        // Taken before the run, to prove that a refused start leaves the settings text unchanged.
        const QByteArray before = box->settingsText();
        const TRun r = run({"--batch"});
        QVERIFY(r.exitCode > 0);
        QVERIFY(r.err.contains("'soon' is not a valid integer value."));
        QCOMPARE(r.out, QByteArray());
        QVERIFY(!QFile::exists(box->work() + "/log.txt"));
        QCOMPARE(box->settingsText(), before);
    }

    // The result lists are new after a run; one that cannot be stored fails the close.
    void saveFailureAtClose() {
        box->writeSettings(
            {"\"URLWhoIs2\"=\"127.0.0.1:" + QString::number(ScriptedPeer::unusedPort()) + "\""});
        // A directory of that name keeps the program from writing its result file there. No
        // list.txt is written, so all counts stay 0 and only the save can fail.
        QDir(box->work()).mkdir("found.txt");
        const TRun r = run({"--batch"});
        QVERIFY(r.exitCode > 0);
        QVERIFY(r.err.contains("found.txt"));
        QCOMPARE(r.out, QByteArray("0 names checked. 0 available, 0 on-hold and 0 reserved.\n"));
    }

    void help() {
        const TRun r = run({"--help"});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.out.contains("--batch"));
        // Asking for help must not leave a settings file behind.
        QVERIFY(!QFile::exists(box->registryFile()));
    }

    void unknownOption() {
        // The offscreen platform needs no display, so the child can set up a GUI here although
        // run() removed the display variables.
        const TRun r = run({"--bogus"}, "offscreen");
        QVERIFY(r.exitCode > 0);
        QVERIFY(r.err.contains("--bogus"));
    }
};

QTEST_MAIN(TestCli)
#include "tst_cli.moc"
