// SPDX-License-Identifier: MIT
// Batch runs and quick checks of the window against scripted loopback servers.

#include "appfixture.h"

#include "regstrings.h"
#include "report.h"
#include "scriptedpeer.h"
#include "whoisclient.h"
#include "winsockoverride.h"

#include <QFileInfo>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStatusBar>

#include <memory>

using Entries = std::vector<std::string>;
using Script = ScriptedPeer::Script;

namespace {

Script answer(const QByteArray& reply) {
    return Script().readUntil("\r\n").send(reply).close();
}
const QByteArray kNoMatch = "No match for the name.\r\n";
const QByteArray kRecord = "Domain Name: REGISTERED\r\nRegistrar: Example\r\n";
const QByteArray kOnHold = "Status: ON HOLD\r\n";

QByteArray report() {
    return TAppSandbox::readFile(QString::fromUtf8(kReportFileName));
}

// A script that writes its arguments, one per line, to a file of its own in outDir.
QString makeRecorder(const QString& root, const QString& outDir) {
    QDir().mkpath(outDir);
    const QString script = root + "/record.sh";
    TAppSandbox::writeFile(script, "#!/bin/sh\nout=\"" + outDir.toUtf8() +
                                       "/$$\"\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done "
                                       "> \"$out.tmp\"\nmv \"$out.tmp\" \"$out\"\n");
    QFile::setPermissions(script,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return script;
}
// The argument lists the recorder wrote, once all count calls have finished.
QList<QStringList> recordedCalls(const QString& outDir) {
    QList<QStringList> calls;
    for (const QString& f : QDir(outDir).entryList(QDir::Files)) {
        if (f.endsWith(".tmp")) continue;
        calls << QString::fromUtf8(TAppSandbox::readFile(outDir + "/" + f))
                     .split('\n', Qt::SkipEmptyParts);
    }
    return calls;
}
// A double click as the mouse makes it: a click, then the second press.
void doubleClick(TListBox* list, int row) {
    const QPoint at = list->visualItemRect(list->item(row)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
}
int finishedCalls(const QString& outDir) {
    return int(QDir(outDir).entryList(QDir::Files).filter(QRegularExpression("^\\d+$")).size());
}
// A service lookup that cannot start, as on a system without a services database.
ws::HANDLE noServiceEntry(HWND, UINT, const char*, const char*, char*, int) {
    return 0;
}

int countLines(const QByteArray& text, const QByteArray& line) {
    int n = 0;
    for (const QByteArray& l : text.split('\n'))
        if (l == line + "\r") ++n;
    return n;
}

} // namespace

class TestBatch : public QObject {
    Q_OBJECT

    std::unique_ptr<TAppSandbox> box;
    std::unique_ptr<TForm1> form;
    std::vector<std::string> status;

    // Settings pointing at the peer, then the window opened on them.
    void open(const ScriptedPeer& peer, QStringList settings = {}, const QByteArray& names = {}) {
        settings << "\"URLWhoIs2\"=\"127.0.0.1:" + QString::number(peer.port()) + "\"";
        if (!settings.join(' ').contains("TimeOut")) settings << "\"TimeOut\"=\"20\"";
        box->writeSettings(settings);
        if (!names.isNull()) TAppSandbox::writeFile("list.txt", names);
        form = std::make_unique<TForm1>();
        QVERIFY(form->SettingsLoaded());
        form->OnStatusShown = [this](const std::string& text, bool) { status.push_back(text); };
    }
    std::string summary() const { return form->sb->currentMessage().toStdString(); }
    // Reads the query, then Cancel is clicked while the lookup waits: the click disables
    // the button at once and ends the lookup by closing its connection.
    Script cancelledByClick() {
        return Script()
            .readUntil("\r\n")
            .onMainThread([this] {
                QVERIFY(form->btnCancel->isEnabled());
                form->btnCancel->click();
                QVERIFY(!form->btnCancel->isEnabled());
                QVERIFY(!form->whois->HasSocket());
            })
            .silent();
    }

  private slots:
    void init() {
        box = std::make_unique<TAppSandbox>();
        status.clear();
    }
    void cleanup() {
        form.reset();
        box.reset();
    }

    // Two names, one free: the report holds the header, two entries and the summary.
    void twoNames() {
        ScriptedPeer peer;
        peer.addScript(answer(kNoMatch));
        peer.addScript(answer(kRecord));
        open(peer, {"\"DomainNameSuffix\"=\".com\""}, "alpha\r\nbeta\r\n");
        form->btnGO->click();
        QCOMPARE(peer.received(0), QByteArray("alpha.com\r\n"));
        QCOMPARE(peer.received(1), QByteArray("beta.com\r\n"));
        QCOMPARE(form->lbNotFound->Entries(), Entries({"alpha.com"}));
        QCOMPARE(form->lbOnHold->Entries(), Entries());
        QCOMPARE(form->lbFound->Entries(), Entries({"beta.com"}));
        QCOMPARE(summary(), std::string("2 names checked. 1 available, 0 on-hold and 1 reserved."));
        QCOMPARE(status.back(), summary());
        QVERIFY(form->btnViewLog->isEnabled());
        QVERIFY(!form->btnCancel->isEnabled());
        QVERIFY(form->btnGO->isEnabled());
        const QByteArray log = report();
        QVERIFY(log.startsWith("****:INFO: Namewick 3.0A Log File\r\n"));
        QCOMPARE(countLines(log, "****:INFO: Namewick 3.0A Log File"), 1);
        QCOMPARE(countLines(log, "****:NBGN: alpha.com"), 1);
        QCOMPARE(countLines(log, "****:NEND: beta.com"), 1);
        QCOMPARE(countLines(log, "****:STAT: AVAILABLE"), 1);
        QCOMPARE(countLines(log, "****:STAT: RESERVED"), 1);
        QCOMPARE(countLines(log, "No match for the name."), 1);
        QVERIFY(log.contains("****:CHKD: Names checked (2)\r\nalpha.com\r\nbeta.com\r\n"));
        QVERIFY(log.contains("****:AVAL: Available domain names (1)\r\nalpha.com\r\n"));
        QVERIFY(log.contains("****:RSVD: Reserved domain names (1)\r\nbeta.com\r\n"));
        // The information window holds the reply of the last lookup.
        QCOMPARE(form->MemoLines().Lines(),
                 Entries({"Domain Name: REGISTERED", "Registrar: Example"}));
    }

    void statusLineSequence() {
        ScriptedPeer peer;
        peer.addScript(answer(kRecord));
        open(peer, {"\"DomainNameSuffix\"=\".com\""}, "example\r\nother\r\nthird\r\n");
        form->btnGO->click();
        std::vector<std::string> first; // the first lookup, repeats folded
        for (const auto& s : status) {
            if (first.empty() || first.back() != s) first.push_back(s);
            if (s.empty()) break;
        }
        const std::string base = "1/3 : Looking up example.com";
        QCOMPARE(first, Entries({base, base + " (openning connection)", base + " (sending info)",
                                 base + " (receiving info)", base + " (closing connection)", ""}));
        QVERIFY(std::find(status.begin(), status.end(), "3/3 : Looking up third.com") !=
                status.end());
    }

    void emptyList() {
        ScriptedPeer peer;
        open(peer);
        form->btnGO->click();
        QCOMPARE(peer.connections(), 0);
        QVERIFY(!QFile::exists(QString::fromUtf8(kReportFileName)));
        QVERIFY(!form->btnViewLog->isEnabled());
        QCOMPARE(summary(), std::string("0 names checked. 0 available, 0 on-hold and 0 reserved."));
    }

    void resultListsAreEmptiedByARun() {
        ScriptedPeer peer;
        peer.addScript(answer(kOnHold));
        TAppSandbox::writeFile("onhold.txt", "old.org\r\n");
        TAppSandbox::writeFile("found.txt", "old.com\r\n");
        TAppSandbox::writeFile("notfound.txt", "old.net\r\n");
        open(peer, {}, "held.org\r\n");
        form->btnGO->click();
        QCOMPARE(form->lbOnHold->Entries(), Entries({"held.org"}));
        QCOMPARE(form->lbFound->Count(), 0);
        QCOMPARE(form->lbNotFound->Count(), 0);
        QCOMPARE(summary(), std::string("1 names checked. 0 available, 1 on-hold and 0 reserved."));
    }

    // The settings are read afresh for every candidate: a change during a run applies
    // from the next one on.
    void settingsChangedDuringRun() {
        ScriptedPeer second;
        second.addScript(answer(kNoMatch));
        ScriptedPeer first;
        first.addScript(answer(kRecord));
        open(first, {"\"DomainNameSuffix\"=\".com\""}, "a\r\nb\r\n");
        // The user edits the Settings page while the first lookup is closing.
        form->OnStatusShown = [this, &second](const std::string& text, bool) {
            if (text == "1/2 : Looking up a.com (closing connection)") {
                form->eSuffix->setText(".net");
                form->eWIS1->setText("127.0.0.1:" + QString::number(second.port()));
            }
        };
        form->btnGO->click();
        QCOMPARE(first.connections(), 1);
        QCOMPARE(first.received(0), QByteArray("a.com\r\n"));
        QCOMPARE(second.received(0), QByteArray("b.net\r\n"));
        QCOMPARE(form->lbFound->Entries(), Entries({"a.com"}));
        QCOMPARE(form->lbNotFound->Entries(), Entries({"b.net"}));
    }

    // Cancel while the third of five names waits for its reply.
    void cancelDuringThirdName() {
        ScriptedPeer peer;
        peer.addScript(answer(kNoMatch));
        peer.addScript(answer(kRecord));
        peer.addScript(cancelledByClick());
        open(peer, {}, "n1\r\nn2\r\nn3\r\nn4\r\nn5\r\n");
        form->btnGO->click();
        QCOMPARE(peer.connections(), 3);
        QCOMPARE(form->lbNotFound->Entries(), Entries({"n1"}));
        QCOMPARE(form->lbFound->Entries(), Entries({"n2"}));
        QCOMPARE(summary(), std::string("2 names checked. 1 available, 0 on-hold and 1 reserved."));
        const QByteArray log = report();
        QVERIFY(log.contains("****:CHKD: Names checked (2)\r\nn1\r\nn2\r\n"));
        QCOMPARE(countLines(log, "****:NBGN: n3"), 0);
        QVERIFY(!form->btnCancel->isEnabled());
        QVERIFY(form->FState.FCancelled);
    }

    // A run starts its report afresh: the old file is gone before the first lookup, so the
    // report of a second run holds one header and its own entries only.
    void runStartsAFreshReport() {
        ScriptedPeer peer;
        peer.addScript(answer(kRecord));
        TAppSandbox::writeFile(QString::fromUtf8(kReportFileName), "left over\r\n");
        open(peer, {}, "one.com\r\n");
        for (int run = 0; run < 2; ++run) {
            form->btnGO->click();
            const QByteArray log = report();
            QVERIFY(log.startsWith("****:INFO: Namewick 3.0A Log File\r\n"));
            QCOMPARE(countLines(log, "****:INFO: Namewick 3.0A Log File"), 1);
            QCOMPARE(countLines(log, "****:NBGN: one.com"), 1);
            QCOMPARE(countLines(log, "****:CHKD: Names checked (1)"), 1);
            QVERIFY(!log.contains("left over"));
        }
        QCOMPARE(peer.connections(), 2);
    }

    // WhoIsPort and WWWPort become the components' DefaultPort, which serves when the
    // server text names no port and the system has no service entry for it.
    void portSettingsServeWithoutServiceEntry_data() {
        QTest::addColumn<bool>("web");
        QTest::newRow("WhoIsPort") << false;
        QTest::newRow("WWWPort") << true;
    }
    void portSettingsServeWithoutServiceEntry() {
        QFETCH(bool, web);
        ScriptedPeer peer;
        peer.addScript(
            web ? Script().readUntil("\r\n\r\n").send("HTTP/1.1 200 OK\r\n\r\nNo match\r\n").close()
                : answer(kNoMatch));
        const WinsockOverride layer({{"WSAAsyncGetServByName", asProc(&noServiceEntry)}});
        const QString port = QString::number(peer.port());
        box->writeSettings({"\"URLWhoIs2\"=\"127.0.0.1\"", "\"URLWhoIs\"=\"http://127.0.0.1/w\"",
                            "\"ServerType\"=\"" + QString(web ? "1" : "2") + "\"",
                            "\"WhoIsPort\"=\"" + (web ? "1" : port) + "\"",
                            "\"WWWPort\"=\"" + (web ? port : "1") + "\"", "\"TimeOut\"=\"5\""});
        TAppSandbox::writeFile("list.txt", "port.com\r\n");
        form = std::make_unique<TForm1>();
        form->btnGO->click();
        QCOMPARE(peer.connections(), 1);
        QCOMPARE(form->lbNotFound->Entries(), Entries({"port.com"}));
    }

    // CheckName fixes the number of variants when a name starts, and builds every variant
    // from the texts as they are at that moment.
    void variantsFromTheCurrentTexts() {
        ScriptedPeer peer;
        peer.addScript(answer(kRecord));
        open(peer, {"\"MulPreSuf\"=\"S\"", "\"DomainNameSuffix\"=\".com,.net,.org\""},
             "example\r\n");
        form->OnStatusShown = [this](const std::string& text, bool) {
            if (text == "1-(1/3)/1 : Looking up example.com (closing connection)") {
                form->ePrefix->setText("my");
                form->eSuffix->setText(".info,.biz");
            }
        };
        form->btnGO->click();
        QCOMPARE(peer.connections(), 3);
        QVERIFY(peer.waitFinished(3));
        QCOMPARE(peer.received(1), QByteArray("myexample.biz\r\n"));
        QCOMPARE(peer.received(2), QByteArray("myexample\r\n"));
        QCOMPARE(form->lbFound->Entries(), Entries({"example.com", "myexample.biz", "myexample"}));
    }

    // Switching from the web method to the WHOIS method during a run changes the method
    // from the next candidate on.
    void methodSwitchedDuringRun() {
        ScriptedPeer whoisPeer;
        whoisPeer.addScript(answer(kNoMatch));
        ScriptedPeer web;
        web.addScript(
            Script().readUntil("\r\n\r\n").send("HTTP/1.1 200 OK\r\n\r\nRegistered\r\n").close());
        const QString gateway = "http://127.0.0.1:" + QString::number(web.port()) + "/w";
        open(whoisPeer, {"\"ServerType\"=\"1\"", "\"URLWhoIs\"=\"" + gateway + "\""},
             "a.com\r\nb.com\r\n");
        form->OnStatusShown = [this](const std::string& text, bool) {
            if (text == "1/2 : Looking up a.com (closing connection)")
                form->rbWhoIs->setChecked(true);
        };
        form->btnGO->click();
        QCOMPARE(web.connections(), 1);
        QCOMPARE(whoisPeer.connections(), 1);
        QCOMPARE(whoisPeer.received(0), QByteArray("b.com\r\n"));
        QCOMPARE(form->lbFound->Entries(), Entries({"a.com"}));
        QCOMPARE(form->lbNotFound->Entries(), Entries({"b.com"}));
    }

    // Cancelling during the second of three variants: the third is not looked up.
    void cancelDuringSecondVariant() {
        ScriptedPeer peer;
        peer.addScript(answer(kRecord));
        peer.addScript(
            Script().readUntil("\r\n").onMainThread([this] { form->btnCancel->click(); }).silent());
        open(peer, {"\"MulPreSuf\"=\"S\"", "\"DomainNameSuffix\"=\".com,.net,.org\""},
             "x\r\ny\r\n");
        form->btnGO->click();
        QCOMPARE(peer.connections(), 2);
        QCOMPARE(form->lbFound->Entries(), Entries({"x.com"}));
        QCOMPARE(form->FState.FVariantTag, std::string("-(2/3)"));
    }

    // A lookup that times out is filed as reserved but not counted or logged.
    void timedOutCandidate() {
        ScriptedPeer peer;
        peer.addScript(Script().readUntil("\r\n").silent());
        peer.addScript(answer(kNoMatch));
        open(peer, {"\"TimeOut\"=\"1\""}, "slow.com\r\nzfast.com\r\n");
        form->btnGO->click();
        QCOMPARE(form->lbFound->Entries(), Entries({"slow.com"}));
        QCOMPARE(form->lbNotFound->Entries(), Entries({"zfast.com"}));
        QCOMPARE(summary(), std::string("1 names checked. 1 available, 0 on-hold and 1 reserved."));
        const QByteArray log = report();
        QCOMPARE(countLines(log, "****:NBGN: slow.com"), 0);
        QVERIFY(log.contains("****:CHKD: Names checked (1)\r\nzfast.com\r\n"));
        QVERIFY(log.contains("****:RSVD: Reserved domain names (1)\r\nslow.com\r\n"));
    }

    void multipleSuffixes() {
        ScriptedPeer peer;
        peer.addScript(answer(kRecord));
        open(peer,
             {"\"MulPreSuf\"=\"S\"", "\"DomainNameSuffix\"=\".com,.net,.org\"",
              "\"DomainNamePrefix\"=\"my,the\""},
             "a\r\nb\r\n");
        form->btnGO->click();
        QCOMPARE(peer.connections(), 6);
        QVERIFY(peer.waitFinished(6));
        QStringList queries;
        for (int i = 0; i < 6; ++i)
            queries << QString::fromLatin1(peer.received(i));
        QCOMPARE(queries, QStringList({"mya.com\r\n", "mya.net\r\n", "mya.org\r\n", "myb.com\r\n",
                                       "myb.net\r\n", "myb.org\r\n"}));
        QCOMPARE(summary(), std::string("6 names checked. 0 available, 0 on-hold and 6 reserved."));
        QVERIFY(std::find(status.begin(), status.end(), "2-(3/3)/2 : Looking up myb.org") !=
                status.end());
    }

    // Reply lines: every kind of line break, a zero byte ends the text, and a line yields
    // at most 4,096 characters when read back.
    void replyLines() {
        ScriptedPeer peer;
        const QByteArray longLine(5000, 'x');
        peer.addScript(answer(QByteArray("l1\r\nl2\rl3\nNo Match\r\n") + longLine + "\r\n" +
                              QByteArray("\0hidden no match\r\n", 18)));
        open(peer, {}, "r.com\r\n");
        form->btnGO->click();
        QCOMPARE(form->MemoLines().Count(), std::size_t(5));
        QCOMPARE(form->MemoLines().Stored(4).size(), std::size_t(5000));
        QCOMPARE(form->lbNotFound->Entries(), Entries({"r.com"}));
        const QByteArray log = report();
        QVERIFY(log.contains("\r\n\r\nl1\r\nl2\r\nl3\r\nNo Match\r\n" + QByteArray(4096, 'x') +
                             "\r\n\r\n****:NEND: r.com\r\n"));
        QVERIFY(!log.contains("hidden"));
    }

    void quickChecks() {
        ScriptedPeer peer;
        peer.addScript(answer(kNoMatch));
        const QString outDir = box->root() + "/args";
        const QString recorder = makeRecorder(box->root(), outDir);
        open(peer, {"\"DomainNamePrefix\"=\"my\"", "\"DomainNameSuffix\"=\".com\""}, "example\r\n");
        form->eCommand->setText("\"" + recorder + "\"");
        form->lbFound->SetEntries({"example.com"});
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QVERIFY(!form->btnViewLog->isEnabled());
        doubleClick(form->lbFrom, 0);
        QCOMPARE(peer.received(0), QByteArray("myexample.com\r\n"));
        doubleClick(form->lbFound, 0);
        QVERIFY(peer.waitFinished(2));
        QCOMPARE(peer.received(1), QByteArray("example.com\r\n"));
        QCOMPARE(form->lbFrom->Entries(), Entries({"example"}));
        QCOMPARE(form->lbFound->Entries(), Entries({"example.com"}));
        QCOMPARE(form->lbNotFound->Count(), 0);
        QVERIFY(form->btnViewLog->isEnabled()); // the first quick check made the report
        QVERIFY(!form->btnCancel->isEnabled());
        const QByteArray log = report();
        QCOMPARE(countLines(log, "****:INFO: Namewick 3.0A Log File"), 1);
        QCOMPARE(countLines(log, "****:NBGN: myexample.com"), 1);
        QCOMPARE(countLines(log, "****:NBGN: example.com"), 1);
        QTRY_COMPARE(form->Memo1->toPlainText(), QStringLiteral("No match for the name."));
        // A run afterwards starts the command once; the quick checks started none.
        form->btnGO->click();
        QTRY_COMPARE(finishedCalls(outDir), 1);
        QCOMPARE(recordedCalls(outDir), QList<QStringList>({{"myexample.com", "1"}}));
    }

    // A double click checks the entry under the mouse, not the first one.
    void quickCheckOfTheClickedEntry() {
        ScriptedPeer peer;
        peer.addScript(answer(kNoMatch));
        open(peer, {"\"DomainNameSuffix\"=\".com\""}, "alpha\r\nbeta\r\ngamma\r\n");
        form->lbFound->SetEntries({"one.net", "two.net", "three.net"});
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        doubleClick(form->lbFrom, 1);
        doubleClick(form->lbFound, 2);
        QVERIFY(peer.waitFinished(2));
        QCOMPARE(peer.received(0), QByteArray("beta.com\r\n"));
        QCOMPARE(peer.received(1), QByteArray("three.net\r\n"));
    }

    // Cancel during a quick check ends its lookup at once, and no further variant runs.
    void cancelDuringQuickCheck() {
        ScriptedPeer peer;
        peer.addScript(cancelledByClick());
        open(peer,
             {"\"MulPreSuf\"=\"S\"", "\"DomainNameSuffix\"=\".com,.net\"", "\"TimeOut\"=\"3\""},
             "q\r\n");
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        doubleClick(form->lbFrom, 0);
        QCOMPARE(peer.connections(), 1);
        QVERIFY(!QFile::exists(QString::fromUtf8(kReportFileName)));
        QVERIFY(form->btnGO->isEnabled());
        QVERIFY(form->lbFrom->isEnabled());
        QVERIFY(!form->btnCancel->isEnabled());
    }

    // Closing the window during a quick check saves at once and ends the check; the state
    // the check uses is released only after it has returned.
    void closeDuringQuickCheck() {
        ScriptedPeer peer;
        peer.addScript(Script()
                           .readUntil("\r\n")
                           .onMainThread([this] {
                               QVERIFY(form->close());
                               QVERIFY(!form->whois->HasSocket()); // the lookup was ended
                               QVERIFY(form->FState.FCheckedNames);
                           })
                           .silent());
        open(peer, {"\"TimeOut\"=\"3\""}, "z.com\r\n");
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        doubleClick(form->lbFrom, 0);
        QCOMPARE(peer.connections(), 1);
        QVERIFY(!form->isVisible());
        QVERIFY(!form->FState.FCheckedNames);
        QCOMPARE(TAppSandbox::readFile("list.txt"), QByteArray("z.com\r\n"));
        QVERIFY(!QFile::exists(QString::fromUtf8(kReportFileName)));
    }

    // Enter on an entry of a list checks it as the double click does: the current entry.
    void enterStartsQuickCheck() {
        ScriptedPeer peer;
        peer.addScript(answer(kNoMatch));
        open(peer, {"\"DomainNameSuffix\"=\".com\""}, "a\r\nb\r\n");
        form->lbOnHold->SetEntries({"x.net", "y.net"});
        form->show();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        form->lbFrom->setFocus();
        form->lbFrom->setCurrentRow(1);
        QTest::keyClick(form->lbFrom, Qt::Key_Return);
        form->lbOnHold->setFocus();
        form->lbOnHold->setCurrentRow(1);
        QTest::keyClick(form->lbOnHold, Qt::Key_Enter, Qt::KeypadModifier);
        QVERIFY(peer.waitFinished(2));
        QCOMPARE(peer.received(0), QByteArray("b.com\r\n"));
        QCOMPARE(peer.received(1), QByteArray("y.net\r\n"));
        QCOMPARE(form->lbOnHold->Entries(), Entries({"x.net", "y.net"}));
    }

    // A quick check right after a cancelled run runs in full.
    void quickCheckAfterCancelledRun() {
        ScriptedPeer peer;
        peer.addScript(
            Script().readUntil("\r\n").onMainThread([this] { form->btnCancel->click(); }).silent());
        peer.addScript(answer(kRecord));
        open(peer, {"\"MulPreSuf\"=\"S\"", "\"DomainNameSuffix\"=\".com,.net\""}, "q\r\n");
        form->btnGO->click();
        QVERIFY(!QFile::exists(QString::fromUtf8(kReportFileName)));
        form->lbFrom->setCurrentRow(0);
        form->lbFromDblClick();
        QCOMPARE(peer.connections(), 3);
        const QByteArray log = report();
        QCOMPARE(countLines(log, "****:NBGN: q.com"), 1);
        QCOMPARE(countLines(log, "****:NBGN: q.net"), 1);
    }

    // The command gets exactly the candidate and the class code as two more arguments;
    // no shell sees the candidate.
    void postLookupCommand() {
        const QString outDir = box->root() + "/args";
        const QString recorder = makeRecorder(box->root(), outDir);
        // No blank in them: a name with a blank is never looked up.
        const Entries names = {
            "-dash", "a;b", "c|d", "e&f", "$(touch${IFS}pwned)", "`touch${IFS}pwned2`",
            "\"q\"", "'s'", "*"};
        QByteArray list;
        for (const auto& n : names)
            list += QByteArray::fromStdString(n) + "\r\n";
        ScriptedPeer peer;
        peer.addScript(answer(kNoMatch));
        peer.addScript(answer(kOnHold));
        peer.addScript(answer(kRecord));
        open(peer, {}, list);
        form->eCommand->setText("\"" + recorder + "\" --from namewick");
        form->btnGO->click();
        QCOMPARE(peer.connections(), int(names.size()));
        QTRY_COMPARE(finishedCalls(outDir), int(names.size()));
        QMap<QString, QStringList> calls; // candidate -> arguments
        for (const QStringList& args : recordedCalls(outDir)) {
            QCOMPARE(args.size(), 4);
            calls[args[2]] = args;
        }
        // The codes follow the lookup order, the sorted order of the names list.
        const Entries order = form->lbFrom->Entries();
        QCOMPARE(order.size(), names.size());
        for (std::size_t i = 0; i < order.size(); ++i) {
            const QString candidate = QString::fromStdString(order[i]);
            QVERIFY2(calls.contains(candidate), qPrintable(candidate));
            const QString code = i == 0 ? "1" : i == 1 ? "2" : "3";
            QCOMPARE(calls[candidate], QStringList({"--from", "namewick", candidate, code}));
        }
        QVERIFY(!QFile::exists("pwned"));
        QVERIFY(!QFile::exists("pwned2"));
    }

    // A candidate with a line break is never sent, nor filed or logged: in a list file it
    // would read back as two entries. The status line says why.
    void lineBreakInCandidate() {
        ScriptedPeer peer;
        peer.addScript(answer(kNoMatch));
        open(peer, {"\"DomainNameSuffix\"=hex(1):2e,63,6f,6d,0d,0a,65,76,69,6c,00"}, "name\r\n");
        form->btnGO->click();
        QCOMPARE(peer.connections(), 0);
        QCOMPARE(form->lbFound->Count() + form->lbNotFound->Count() + form->lbOnHold->Count(), 0);
        QVERIFY(!QFile::exists(QString::fromUtf8(kReportFileName)));
        QCOMPARE(summary(), std::string("0 names checked. 0 available, 0 on-hold and 0 reserved."));
        const std::string why = "1/1 : name.com\r\nevil: The name holds a line break or another "
                                "control character and is not looked up";
        QVERIFY(std::find(status.begin(), status.end(), why) != status.end());
    }

    // A lookup that fails is told: the status line shows the candidate and the error until
    // the next lookup starts, and the information window shows the same in place of the
    // previous reply. In a run it still counts as reserved (timedOutCandidate).
    void failedLookupIsShown_data() {
        QTest::addColumn<bool>("web");
        QTest::addColumn<QString>("server"); // "peer": the scripted peer, silent
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        const QString unused = "127.0.0.1:" + QString::number(ScriptedPeer::unusedPort());
        QTest::newRow("refused") << false << unused << "a.com"
                                 << "[10061] Connection refused";
        QTest::newRow("time-out") << false << "peer"
                                  << "a.com"
                                  << "Operation timed out";
        QTest::newRow("empty server") << false << ""
                                      << "a.com"
                                      << "Server property is required";
        QTest::newRow("blank in the name") << false << "peer"
                                           << "my name.com"
                                           << "The name holds a blank and is not looked up";
        QTest::newRow("gateway not http") << true << "ftp://gw.example/whois"
                                          << "a.com"
                                          << "Invalid URL";
        QTest::newRow("https gateway")
            << true << "HTTPS://gw.example/whois"
            << "a.com"
            << "The web method speaks plain HTTP only; for HTTPS registries use the automatic "
               "lookup (Registries page)";
    }
    void failedLookupIsShown() {
        QFETCH(bool, web);
        QFETCH(QString, server);
        QFETCH(QString, name);
        QFETCH(QString, message);
        ScriptedPeer peer;
        peer.addScript(Script().readUntil("\r\n").silent());
        open(peer, {"\"TimeOut\"=\"1\""}, name.toUtf8() + "\r\n");
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        const QString address =
            server == "peer" ? "127.0.0.1:" + QString::number(peer.port()) : server;
        (web ? form->eURL1 : form->eWIS1)->setText(address);
        (web ? form->rbWeb : form->rbWhoIs)->setChecked(true);
        QVERIFY(!form->Memo1->toPlainText().isEmpty()); // the welcome text
        form->lbFrom->setCurrentRow(0);
        form->lbFromDblClick();
        QCOMPARE(QString::fromStdString(summary()), "1/1 : " + name + ": " + message);
        QTRY_COMPARE(form->Memo1->toPlainText(), name + ": " + message); // with the next frame
        QCOMPARE(peer.connections(), server == "peer" && !name.contains(' ') ? 1 : 0);
        QVERIFY(!QFile::exists(QString::fromUtf8(kReportFileName)));
        // The next lookup starts with its own status line.
        ScriptedPeer next(answer(kNoMatch));
        form->eWIS1->setText("127.0.0.1:" + QString::number(next.port()));
        form->rbWhoIs->setChecked(true);
        form->lbFound->SetEntries({"b.com"});
        form->lbFound->setCurrentRow(0);
        status.clear();
        form->lbFoundDblClick();
        QCOMPARE(status.front(), std::string("1/1 : Looking up b.com"));
        QCOMPARE(summary(), std::string());
        QTRY_COMPARE(form->Memo1->toPlainText(), QStringLiteral("No match for the name."));
    }

    // The web method: the gateway address, "?" and the candidate; the body is the reply.
    void webMethod() {
        ScriptedPeer peer;
        const QByteArray body = "<p>No match for web.com</p>\r\n";
        peer.addScript(Script()
                           .readUntil("\r\n\r\n")
                           .send("HTTP/1.1 404 Not Found\r\nContent-Length: " +
                                 QByteArray::number(body.size()) + "\r\n\r\n" + body)
                           .close());
        const QString gateway =
            "http://127.0.0.1:" + QString::number(peer.port()) + "/cgi-bin/whois";
        open(peer, {"\"ServerType\"=\"1\"", "\"URLWhoIs\"=\"" + gateway + "\""}, "web.com\r\n");
        QVERIFY(form->rbWeb->isChecked());
        form->btnGO->click();
        QVERIFY(peer.received(0).startsWith("GET /cgi-bin/whois?web.com HTTP/1.1\r\n"));
        QCOMPARE(form->lbNotFound->Entries(), Entries({"web.com"}));
        QCOMPARE(form->MemoLines().Lines(), Entries({"<p>No match for web.com</p>"}));
    }

    void webMethodThroughProxy() {
        ScriptedPeer proxy;
        proxy.addScript(Script()
                            .readUntil("\r\n\r\n")
                            .send("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nno match\n")
                            .close());
        open(proxy,
             {"\"ServerType\"=\"1\"", "\"URLWhoIs\"=\"http://gw.invalid/whois\"",
              "\"WWWProxy\"=\"127.0.0.1:" + QString::number(proxy.port()) + "\""},
             "p.com\r\n");
        form->btnGO->click();
        QVERIFY(proxy.received(0).startsWith("GET http://gw.invalid/whois?p.com HTTP/1.1\r\n"
                                             "Host: gw.invalid\r\n"));
        QCOMPARE(form->lbNotFound->Entries(), Entries({"p.com"}));
    }

    // Cancel with the web method selected goes to the HTTP component and ends its wait.
    void cancelWebLookup() {
        ScriptedPeer peer;
        peer.addScript(Script()
                           .readUntil("\r\n\r\n")
                           .onMainThread([this] { form->btnCancel->click(); })
                           .silent());
        const QString gateway = "http://127.0.0.1:" + QString::number(peer.port()) + "/w";
        open(peer, {"\"ServerType\"=\"1\"", "\"URLWhoIs\"=\"" + gateway + "\""},
             "c1.com\r\nc2.com\r\n");
        form->btnGO->click();
        QCOMPARE(peer.connections(), 1);
        QCOMPARE(summary(), std::string("0 names checked. 0 available, 0 on-hold and 0 reserved."));
    }

    // A command that cannot be started changes nothing else.
    void commandThatCannotStart() {
        ScriptedPeer peer;
        peer.addScript(answer(kNoMatch));
        open(peer, {"\"Command\"=\"/nonexistent/notify --x\""}, "free.com\r\n");
        form->btnGO->click();
        QCOMPARE(form->lbNotFound->Entries(), Entries({"free.com"}));
        QVERIFY(box->errors.empty());
    }

    // A gateway address the component refuses fails every candidate: each counts as
    // reserved, no error box is shown.
    void invalidGateway() {
        ScriptedPeer peer;
        open(peer, {"\"ServerType\"=\"1\"", "\"URLWhoIs\"=\"ftp://gw.example/whois\""},
             "a.com\r\nb.com\r\n");
        form->btnGO->click();
        QCOMPARE(form->lbFound->Entries(), Entries({"a.com", "b.com"}));
        QCOMPARE(summary(), std::string("0 names checked. 0 available, 0 on-hold and 2 reserved."));
        QVERIFY(std::find(status.begin(), status.end(), "2/2 : b.com: Invalid URL") !=
                status.end());
        QCOMPARE(form->FState.failedLookups, std::size_t(2));
        QVERIFY(box->errors.empty());
    }

    // Cancel goes to the component the radio buttons select at the click: here the one
    // not in use, so the lookup runs to its end and then the run stops.
    void cancelGoesToSelectedComponent() {
        ScriptedPeer peer;
        peer.addScript(answer(kNoMatch));
        open(peer, {}, "one.com\r\ntwo.com\r\n");
        form->OnStatusShown = [this](const std::string& text, bool) {
            if (text == "1/2 : Looking up one.com (sending info)") {
                form->rbWeb->setChecked(true);
                form->btnCancel->click();
            }
        };
        form->btnGO->click();
        QCOMPARE(peer.connections(), 1);
        // The reply arrived, but a cancelled lookup is neither logged nor filed.
        QCOMPARE(form->MemoLines().Lines(), Entries({"No match for the name."}));
        QCOMPARE(form->lbNotFound->Count(), 0);
        QVERIFY(!QFile::exists(QString::fromUtf8(kReportFileName)));
    }

    // Closing the window during a run saves at once and ends the run; the state the run
    // uses is released only after it has returned.
    void closeDuringRun() {
        ScriptedPeer peer;
        peer.addScript(answer(kNoMatch));
        peer.addScript(
            Script().readUntil("\r\n").onMainThread([this] { QVERIFY(form->close()); }).silent());
        open(peer, {}, "first.com\r\nsecond.com\r\nthird.com\r\n");
        form->show();
        form->btnGO->click();
        QCOMPARE(peer.connections(), 2);
        QVERIFY(!form->isVisible());
        QVERIFY(!form->FState.FCheckedNames);
        QCOMPARE(TAppSandbox::readFile("notfound.txt"), QByteArray("first.com\r\n"));
        QCOMPARE(ReadRegString(kSettingsKey, "TimeOut", "<missing>"), std::string("20"));
        const QByteArray log = report();
        QVERIFY(log.contains("****:CHKD: Names checked (1)\r\nfirst.com\r\n"));
    }
};

QTEST_MAIN(TestBatch)
#include "tst_batch.moc"
