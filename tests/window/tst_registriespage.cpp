// SPDX-License-Identifier: MIT
// The Registries page and the window's automatic run on the offscreen platform: GO and the
// quick check against scripted WHOIS "registries" on loopback, cancel, the table with its
// filter, export and reply view, and the page's settings across a restart.

#include "appfixture.h"

#include "automaticrun.h"
#include "elidedlabel.h"
#include "realservers.h"
#include "registriespage.h"
#include "registryfiles.h"
#include "resultsmodel.h"
#include "scriptedpeer.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableView>

#include <memory>

using Script = ScriptedPeer::Script;

namespace {

registries::Result result(const QString& candidate, registries::Verdict verdict, const QString& via,
                          const QByteArray& reply) {
    registries::Result r;
    r.candidate = candidate;
    r.ace = candidate;
    r.verdict = verdict;
    r.reason = QStringLiteral("because");
    r.via = registries::viaNamed(via).value();
    r.server = QStringLiteral("whois.example");
    r.reply = reply;
    return r;
}

} // namespace

class TestRegistriesPage : public QObject {
    Q_OBJECT

    std::unique_ptr<TAppSandbox> box;
    std::unique_ptr<TForm1> form;

    void writeData(const QJsonObject& table) { box->writeRegistryData(table); }

    void openWindow(const QStringList& names) {
        box->writeNames(names);
        form = std::make_unique<TForm1>();
        form->show();
    }

    // The automatic lookup without DNS: the tests' TLDs have no name servers on loopback,
    // and no query may leave it. The test of the DNS stage gives them one.
    void useAutomaticLookup(bool dns = false) {
        form->registriesPage->automaticCheckBox->setChecked(true);
        form->registriesPage->dnsCheckBox->setChecked(dns);
    }

    QByteArray report() const { return TAppSandbox::readFile(box->work() + "/log.txt"); }

  private slots:
    void init() {
        box = std::make_unique<TAppSandbox>();
        writeData({});
    }
    void cleanup() {
        form.reset();
        box.reset();
    }

    // GO with the automatic lookup: lists, table, report, summary and command as a run of
    // the window's own, with unknown candidates apart.
    void runFillsListsTableReportAndSummary() {
        ScriptedPeer free(replyWith("No match for a.com\r\n"));
        ScriptedPeer taken(replyWith("Domain Name: b.net\r\nRegistrar: Example\r\n"));
        ScriptedPeer held(replyWith("Domain Name: c.org\r\nStatus: redemptionPeriod\r\n"));
        writeData({{"com", whoisEntry(free.port())},
                   {"net", whoisEntry(taken.port())},
                   {"org", whoisEntry(held.port())}});
        openWindow({"a.com", "b.net", "c.org", "bad_name.com"});
        useAutomaticLookup();
        form->eCommand->SetBytes("sh -c \"echo $0 $1 >> calls.txt\"");
        std::vector<std::string> summaries;
        std::vector<std::string> status;
        form->OnStatusShown = [&](const std::string& text, bool summary) {
            (summary ? summaries : status).push_back(text);
        };
        QSignalSpy ended(form->automaticRun.get(), &AutomaticRun::finished);

        form->btnGO->click();
        // GO has returned with the run still going: the window is busy, not blocked.
        QVERIFY(form->automaticRun->isRunning());
        QVERIFY(form->btnCancel->isEnabled());
        QVERIFY(!form->btnGO->isEnabled());
        QVERIFY(ended.wait(20000));

        QCOMPARE(entriesOf(form->lbNotFound), std::vector<std::string>{"a.com"});
        QCOMPARE(entriesOf(form->lbFound), std::vector<std::string>{"b.net"});
        QCOMPARE(entriesOf(form->lbOnHold), std::vector<std::string>{"c.org"});
        QCOMPARE(summaries,
                 std::vector<std::string>{
                     "3 names checked. 1 available, 1 on-hold and 1 reserved; 1 unknown."});
        QVERIFY(form->btnGO->isEnabled());
        QVERIFY(!form->btnCancel->isEnabled());
        QVERIFY(form->btnViewLog->isEnabled());
        QCOMPARE(form->registriesPage->progressBar->text(), QStringLiteral("idle"));

        const ResultsModel* table = form->registriesPage->results();
        QCOMPARE(table->rowCount(), 4);
        int unknownRow = -1;
        for (int row = 0; row < 4; ++row)
            if (table->index(row, ResultsModel::VerdictColumn).data().toString() == "unknown")
                unknownRow = row;
        QVERIFY(unknownRow >= 0);
        QCOMPARE(table->index(unknownRow, ResultsModel::Domain).data().toString(), "bad_name.com");
        QVERIFY(table->index(unknownRow, 0).data(Qt::BackgroundRole).isValid());
        QVERIFY(!table->index((unknownRow + 1) % 4, 0).data(Qt::BackgroundRole).isValid());

        const QByteArray log = report();
        QVERIFY2(log.contains("****:NBGN: a.com\r\n****:STAT: AVAILABLE\r\n\r\n"
                              "No match for a.com\r\n\r\n****:NEND: a.com\r\n"),
                 log);
        QVERIFY(log.contains("****:NBGN: b.net\r\n****:STAT: RESERVED\r\n"));
        QVERIFY(log.contains("****:NBGN: c.org\r\n****:STAT: ON-HOLD\r\n"));
        // The unknown one has its entry with the reason, and the summary's closing block.
        const qsizetype unknownEntry =
            log.indexOf("****:NBGN: bad_name.com\r\n****:STAT: UNKNOWN\r\n\r\n");
        QVERIFY2(unknownEntry >= 0, log);
        QVERIFY(log.indexOf("\r\n\r\n****:NEND: bad_name.com\r\n", unknownEntry) > unknownEntry);
        QVERIFY(log.contains("****:CHKD: Names checked (3)\r\n"));
        QVERIFY(log.contains("****:RSVD: Reserved domain names (1)\r\nb.net\r\n"));
        QVERIFY2(log.endsWith("****:RSVD: Reserved domain names (1)\r\nb.net\r\n\r\n\r\n"
                              "****:UNKN: Unknown domain names (1)\r\nbad_name.com\r\n\r\n"),
                 log);
        // The status line told it by name, with its reason.
        QVERIFY(std::any_of(status.begin(), status.end(), [](const std::string& text) {
            return text.rfind("unknown: bad_name.com: ", 0) == 0 && text.size() > 23;
        }));

        // The command runs detached, once per candidate, unknown with the code 4.
        const auto calls = [this] {
            QList<QByteArray> lines = TAppSandbox::readFile(box->work() + "/calls.txt").split('\n');
            lines.removeAll(QByteArray());
            std::sort(lines.begin(), lines.end());
            return lines;
        };
        QTRY_COMPARE(calls(),
                     (QList<QByteArray>{"a.com 1", "b.net 3", "bad_name.com 4", "c.org 2"}));
    }

    // An empty list: the run ends at once with the usual summary and no report.
    void emptyList() {
        openWindow({});
        useAutomaticLookup();
        std::vector<std::string> summaries;
        std::vector<std::string> status;
        form->OnStatusShown = [&](const std::string& text, bool summary) {
            (summary ? summaries : status).push_back(text);
        };
        QSignalSpy ended(form->automaticRun.get(), &AutomaticRun::finished);
        form->btnGO->click();
        QVERIFY(ended.count() == 1 || ended.wait(5000));
        QCOMPARE(summaries, std::vector<std::string>{
                                "0 names checked. 0 available, 0 on-hold and 0 reserved."});
        QVERIFY(form->btnGO->isEnabled());
        QVERIFY(!form->btnViewLog->isEnabled());
        QVERIFY(!QFile::exists(box->work() + "/log.txt"));
    }

    // A broken user file is an error box naming it; nothing is asked, the window is idle.
    void brokenRegistryFile() {
        openWindow({"a.com"});
        TAppSandbox::writeFile(box->config() + "/namewick/registries.json", "{\"com\": [}");
        useAutomaticLookup();
        form->btnGO->click();
        QCOMPARE(box->errors.size(), std::size_t(1));
        QVERIFY2(box->errors[0].find("registries.json") != std::string::npos,
                 box->errors[0].c_str());
        QVERIFY(!form->automaticRun->isRunning());
        QVERIFY(form->btnGO->isEnabled());
        QVERIFY(entriesOf(form->lbFound).empty());
    }

    // A double click checks one entry: shown and reported, filed nowhere.
    void quickCheck() {
        ScriptedPeer free(replyWith("No match for it\r\n"));
        writeData({{"com", whoisEntry(free.port())}, {"net", whoisEntry(free.port())}});
        openWindow({"a"});
        useAutomaticLookup();
        form->ePrefix->SetBytes("my,the");
        form->eSuffix->SetBytes(".com,.net");
        form->cbMulSuf->setChecked(true); // every suffix, the first prefix
        form->eCommand->SetBytes("sh -c \"echo $0 >> calls.txt\"");
        QSignalSpy ended(form->automaticRun.get(), &AutomaticRun::finished);
        form->lbFrom->setCurrentRow(0);
        form->lbFromDblClick();
        QVERIFY(ended.wait(20000));
        const QByteArray log = report();
        QVERIFY(log.contains("****:NBGN: mya.com\r\n****:STAT: AVAILABLE\r\n"));
        QVERIFY(log.contains("****:NBGN: mya.net\r\n****:STAT: AVAILABLE\r\n"));
        QVERIFY(!log.contains("thea"));
        QCOMPARE(free.connections(), 2);
        QVERIFY(entriesOf(form->lbNotFound).empty());
        QCOMPARE(form->InfoLines().Lines(), std::vector<std::string>{"No match for it"});
        QVERIFY(form->btnGO->isEnabled());
        QTest::qWait(200);
        QVERIFY(!QFile::exists(box->work() + "/calls.txt"));
    }

    // Cancel stops at once: the silent registry is not waited for.
    void cancel() {
        ScriptedPeer silent(Script().readUntil("\r\n").silent());
        QJsonObject entry = whoisEntry(silent.port());
        writeData({{"com", entry}});
        openWindow({"a.com", "b.com", "c.com"});
        useAutomaticLookup();
        form->registriesPage->timeoutSpinBox->setValue(60);
        std::vector<std::string> summaries;
        std::vector<std::string> status;
        form->OnStatusShown = [&](const std::string& text, bool summary) {
            (summary ? summaries : status).push_back(text);
        };
        QSignalSpy ended(form->automaticRun.get(), &AutomaticRun::finished);
        form->btnGO->click();
        QTRY_VERIFY(silent.connections() >= 1);
        QElapsedTimer stopping;
        stopping.start();
        form->btnCancel->click();
        QVERIFY(ended.count() == 1 || ended.wait(5000));
        QVERIFY(stopping.elapsed() < 5000);
        QVERIFY(!form->automaticRun->isRunning());
        QVERIFY(form->btnGO->isEnabled());
        QCOMPARE(summaries, std::vector<std::string>{"0 names checked. 0 available, 0 on-hold and "
                                                     "0 reserved. Cancelled: 3 not checked."});
        QVERIFY(entriesOf(form->lbFound).empty());
        QVERIFY(!QFile::exists(box->work() + "/log.txt"));
    }

    // Cancel while results wait behind a silent registry's candidate: every result decided
    // by then is filed, the cut-short ones are shown as interrupted and filed nowhere, and
    // the summary adds up and says the run was cancelled.
    void cancelKeepsDecidedResults() {
        ScriptedPeer silent(Script().readUntil("\r\n").silent());
        ScriptedPeer free(replyWith("No match for it\r\n"));
        ScriptedPeer taken(replyWith("Domain Name: c.org\r\n"));
        writeData({{"net", whoisEntry(silent.port())},
                   {"com", whoisEntry(free.port())},
                   {"org", whoisEntry(taken.port())}});
        openWindow({"0slow.net", "a.com", "b.com", "c.org", "bad_name.com"}); // sorted: it is first
        useAutomaticLookup();
        form->registriesPage->timeoutSpinBox->setValue(60);
        std::vector<std::string> summaries;
        form->OnStatusShown = [&](const std::string& text, bool summary) {
            if (summary) summaries.push_back(text);
        };
        QSignalSpy ended(form->automaticRun.get(), &AutomaticRun::finished);
        form->btnGO->click();
        // The run is on this thread's event loop: the peers are asked without blocking it.
        QTRY_VERIFY(free.waitFinished(2, 0) && taken.waitFinished(1, 0));
        QCOMPARE(silent.connections(), 1);
        form->btnCancel->click();
        QVERIFY(ended.count() == 1 || ended.wait(5000));
        QCOMPARE(entriesOf(form->lbNotFound), (std::vector<std::string>{"a.com", "b.com"}));
        QCOMPARE(entriesOf(form->lbFound), std::vector<std::string>{"c.org"});
        QCOMPARE(summaries, std::vector<std::string>{"3 names checked. 2 available, 0 on-hold and "
                                                     "1 reserved; 1 unknown. Cancelled: 1 not "
                                                     "checked."});
        const ResultsModel* table = form->registriesPage->results();
        QCOMPARE(table->rowCount(), 5);
        QCOMPARE(table->result(0).candidate, QStringLiteral("0slow.net"));
        QCOMPARE(table->result(0).reason, QStringLiteral("interrupted before an answer came"));
        const QByteArray log = report();
        QVERIFY2(log.contains("****:NBGN: b.com\r\n****:STAT: AVAILABLE\r\n"), log);
        QVERIFY2(!log.contains("0slow.net"), log);
    }

    // A first start (nothing stored) turns the automatic lookup on, and its first close
    // stores that beside the window's own values.
    void firstStartAsksEachRegistry() {
        openWindow({});
        QVERIFY(form->registriesPage->automaticCheckBox->isChecked());
        QVERIFY(form->RunCloseSteps());
        const QByteArray first = box->settingsText();
        QVERIFY2(first.contains("\"AutoLookup\"=\"1\"\r\n"), first.constData());
        QVERIFY(first.contains("\"ServerType\"=\"2\""));
        form.reset();
        openWindow({});
        QVERIFY(form->registriesPage->automaticCheckBox->isChecked());
    }

    // The page's values survive a restart; a settings file without them keeps the
    // window's own method, and a user who never touches the page keeps the file as the
    // window's own values alone make it.
    void settingsAcrossRestart() {
        box->writeSettings({"\"ServerType\"=\"2\""});
        openWindow({});
        QVERIFY(!form->registriesPage->automaticCheckBox->isChecked());
        QVERIFY(form->RunCloseSteps());
        const QByteArray untouched = box->settingsText();
        QVERIFY(!untouched.contains("AutoLookup"));
        QVERIFY(untouched.contains("\"ServerType\"=\"2\""));
        form.reset();

        openWindow({});
        RegistriesPage* page = form->registriesPage;
        QVERIFY(!page->automaticCheckBox->isChecked());
        page->automaticCheckBox->setChecked(true);
        page->jobsSpinBox->setValue(7);
        page->perServerSpinBox->setValue(3);
        page->timeoutSpinBox->setValue(42);
        QVERIFY(form->RunCloseSteps());
        form.reset();

        openWindow({});
        page = form->registriesPage;
        QVERIFY(page->automaticCheckBox->isChecked());
        QCOMPARE(page->jobsSpinBox->value(), 7);
        QCOMPARE(page->perServerSpinBox->value(), 3);
        QCOMPARE(page->timeoutSpinBox->value(), 42);
        QCOMPARE(page->options().timeoutMs, 42000);
        // Turned off again, the stored value says so.
        page->automaticCheckBox->setChecked(false);
        QVERIFY(form->RunCloseSteps());
        QVERIFY(box->settingsText().contains("\"AutoLookup\"=\"0\""));
    }

    // "Update registry data" fetches a newer bootstrap into the cache and shows its date.
    void updateRegistryData() {
        if (const QString missing = RealServers::missingBinaries(); !missing.isEmpty())
            QSKIP(qPrintable(missing));
        RealServers servers;
        servers.enableHttps();
        QVERIFY2(servers.start().https != 0, qPrintable(servers.error()));
        // Yesterday's: the cached copy of the sandbox is dated ahead of the clock, which no
        // honest copy is, so it does not stand in the way.
        const QString yesterday = QDateTime::currentDateTimeUtc().addDays(-1).toString(Qt::ISODate);
        QByteArray newer = kBootstrapWithoutTestTlds;
        newer.replace("2099-01-01T00:00:00Z", yesterday.toUtf8());
        QVERIFY(servers.writePage("dns.json", newer));
        openWindow({});
        RegistriesPage* page = form->registriesPage;
        QVERIFY2(page->dataLabel->text().contains("2099-01-01"),
                 qPrintable(page->dataLabel->text()));
        page->bootstrapUrl = QUrl(QString::fromStdString(servers.httpsUrl("/dns.json")));
        page->bootstrapCaCertFile = servers.caCertificateFile();
        page->updateDataButton->click();
        QVERIFY(!page->updateDataButton->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(page->updateDataButton->isEnabled(), 20000);
        QVERIFY2(page->dataLabel->text().contains(yesterday), qPrintable(page->dataLabel->text()));
        QCOMPARE(TAppSandbox::readFile(box->root() + "/cache/namewick/dns.json"), newer);
    }

    // The table opens in a resizable window of its own with every column whole; the main
    // window keeps its size, and the progress bar says when nothing runs.
    void resultsWindow() {
        openWindow({});
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        const QSize windowSize = form->size();
        RegistriesPage* page = form->registriesPage;
        QCOMPARE(page->progressBar->text(), QStringLiteral("idle"));
        QVERIFY(!page->resultsWindow->isVisible());
        QCOMPARE(page->resultsView->window(), page->resultsWindow);
        QCOMPARE(page->filterEdit->window(), page->resultsWindow);
        page->clearResults(2);
        QVERIFY(page->progressBar->text() != QStringLiteral("idle"));
        page->addResult({result("a-rather-long-candidate-name.example",
                                registries::Verdict::Unknown, "whois", ""),
                         {},
                         {}});
        page->addResult({result("b.example", registries::Verdict::Reserved, "rdap",
                                "{\"objectClassName\":\"domain\"}"),
                         {},
                         {}});
        page->showResultsButton->click();
        QVERIFY(QTest::qWaitForWindowExposed(page->resultsWindow));
        QVERIFY(page->resultsWindow->isWindow());
        QVERIFY(page->resultsWindow->minimumSize() != page->resultsWindow->maximumSize());
        page->resultsWindow->resize(900, 500);
        QTRY_COMPARE(page->resultsWindow->size(), QSize(900, 500));
        const QAbstractItemModel* shown = page->resultsView->model();
        const QFontMetrics metrics = page->resultsView->fontMetrics();
        for (int column = 0; column < ResultsModel::ColumnCount; ++column)
            for (int row = 0; row < shown->rowCount(); ++row) {
                const QString text = shown->index(row, column).data().toString();
                QVERIFY2(metrics.horizontalAdvance(text) < page->resultsView->columnWidth(column),
                         qPrintable(text));
            }
        QCOMPARE(form->size(), windowSize);
        // The same filter, reply view and export as before.
        page->filterEdit->setText("b.ex");
        QCOMPARE(page->resultsView->model()->rowCount(), 1);
        emit page->resultsView->doubleClicked(page->resultsView->model()->index(0, 0));
        // The table's window keeps the keys the click gave it, as where the display does not
        // move them to a window that appears.
        page->resultsWindow->activateWindow();
        QVERIFY(page->replyDialog->isVisible());
        QVERIFY(page->replyView->toPlainText().contains("objectClassName"));
        // Still the reply takes the keys, and Esc closes it, as it would any dialog.
        QTRY_COMPARE(QApplication::focusWidget(), page->replyView);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!page->replyDialog->isVisible());
    }

    // The registry data line is cut in the middle, never at its end, and whole as its
    // tool tip, however long; the window does not grow for it.
    void registryDataLineIsNeverCut() {
        openWindow({});
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        const QSize windowSize = form->size();
        form->PageControl1->setCurrentWidget(form->registriesPage);
        ElidedLabel* label = form->registriesPage->dataLabel;
        QVERIFY(label->text().startsWith("Registry data: "));
        QCOMPARE(label->toolTip(), label->text());
        const QString text = "Registry data: RDAP bootstrap of 2099-01-01 (" + QString(200, u'x') +
                             "/cache/namewick/dns.json)";
        label->setFullText(text);
        QCoreApplication::processEvents();
        QCOMPARE(form->size(), windowSize);
        QCOMPARE(label->text(), text);
        QCOMPARE(label->toolTip(), text);
        const QString shown = label->shownText();
        QVERIFY2(shown.contains(QChar(0x2026)), qPrintable(shown));
        QVERIFY2(shown.startsWith("Registry data: RDAP") && shown.endsWith("dns.json)"),
                 qPrintable(shown));
        QVERIFY(label->fontMetrics().horizontalAdvance(shown) <= label->contentsRect().width());
    }

    // Export writes the rows as the table shows them; a double click shows the whole reply.
    void tableFilterExportAndReply() {
        openWindow({});
        RegistriesPage* page = form->registriesPage;
        page->clearResults(3);
        page->addResult(
            {result("b.net", registries::Verdict::Reserved, "whois", "Domain Name: b.net\r\n"),
             {},
             {}});
        page->addResult({result("a,\"x\".com", registries::Verdict::Unknown, "", ""), {}, {}});
        page->addResult(
            {result("c.net", registries::Verdict::Available, "whois", "No match\r\n"), {}, {}});

        page->filterEdit->setText("NET");
        page->resultsView->sortByColumn(ResultsModel::Domain, Qt::DescendingOrder);
        const QString csv = box->work() + "/table.csv";
        QCOMPARE(page->exportTable(csv), QString());
        QCOMPARE(TAppSandbox::readFile(csv),
                 QByteArray("candidate,ace,verdict,reason,via,server,expires,registrar,events,"
                            "stored,stage,releases,release_certainty\r\n"
                            "c.net,c.net,available,because,whois,whois.example,,,,,,,\r\n"
                            "b.net,b.net,reserved,because,whois,whois.example,,,,,,,\r\n"));
        page->filterEdit->clear();
        page->resultsView->sortByColumn(ResultsModel::VerdictColumn, Qt::AscendingOrder);
        const QString json = box->work() + "/table.json";
        QCOMPARE(page->exportTable(json), QString());
        const QList<QByteArray> lines = TAppSandbox::readFile(json).split('\n');
        QCOMPARE(lines.size(), 4);
        QCOMPARE(QJsonDocument::fromJson(lines[0]).object()["candidate"].toString(), "c.net");
        QCOMPARE(QJsonDocument::fromJson(lines[2]).object()["candidate"].toString(), "a,\"x\".com");
        QVERIFY(!page->exportTable(box->work() + "/missing/folder/t.csv").isEmpty());

        const QModelIndex row = page->resultsView->model()->index(1, 0); // b.net, reserved
        emit page->resultsView->doubleClicked(row);
        QVERIFY(page->replyDialog->isVisible());
        QVERIFY2(page->replyView->toPlainText().contains("Domain Name: b.net"),
                 qPrintable(page->replyView->toPlainText()));
        QVERIFY(page->replyView->toPlainText().startsWith("b.net: reserved, because"));
    }
};

QTEST_MAIN(TestRegistriesPage)
#include "tst_registriespage.moc"
