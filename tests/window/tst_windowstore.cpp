// SPDX-License-Identifier: MIT
// The window's automatic runs and the store, on the offscreen platform: DNS first against a
// real NSD on loopback, every run recorded into the sandbox's SQLite file and shown again
// after a restart, the expiry column, "Retry unknown", "changed since last run", and a
// store that cannot be used.

#include "appfixture.h"

#include "automaticrun.h"
#include "nsdserver.h"
#include "registriespage.h"
#include "registryfiles.h"
#include "resultsmodel.h"
#include "scriptedpeer.h"
#include "store.h"

#include <QCheckBox>
#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>

#include <memory>

class TestWindowStore : public QObject {
    Q_OBJECT

    std::unique_ptr<TAppSandbox> box;
    std::unique_ptr<TForm1> form;

    void writeData(const QJsonObject& table) { box->writeRegistryData(table); }

    void openWindow(const QStringList& names) {
        box->writeNames(names);
        form = std::make_unique<TForm1>();
        form->show();
    }

    void restart() {
        QVERIFY(form->RunCloseSteps());
        form.reset();
        form = std::make_unique<TForm1>();
        form->show();
    }

    // DNS is asked only where a test gives its TLDs a server on loopback.
    void useAutomaticLookup(bool dns = false) {
        form->registriesPage->automaticCheckBox->setChecked(true);
        form->registriesPage->dnsCheckBox->setChecked(dns);
    }

    // The summary line each run ends with.
    std::vector<std::string> summaries;
    void followSummaries() {
        form->OnStatusShown = [this](const std::string& text, bool summary) {
            if (summary) summaries.push_back(text);
        };
    }

    void runAndWait(const std::function<void()>& start) {
        QSignalSpy ended(form->automaticRun.get(), &AutomaticRun::finished);
        start();
        QVERIFY(ended.count() == 1 || ended.wait(20000));
    }

    QString cell(int row, int column) const {
        return form->registriesPage->results()->index(row, column).data().toString();
    }
    QStringList column(int column) const {
        QStringList cells;
        for (int row = 0; row < form->registriesPage->results()->rowCount(); ++row)
            cells << cell(row, column);
        return cells;
    }
    QStringList shownDomains() const {
        const QAbstractItemModel* shown = form->registriesPage->resultsView->model();
        QStringList domains;
        for (int row = 0; row < shown->rowCount(); ++row)
            domains << shown->index(row, ResultsModel::Domain).data().toString();
        return domains;
    }

    QList<store::Record> storedHistory(const QString& ace) const {
        QString error;
        auto db = store::Store::open(box->storeFile(), &error);
        if (!db) qFatal("%s", qPrintable(error));
        return db->history(ace).value_or(QList<store::Record>());
    }

  private slots:
    void init() {
        box = std::make_unique<TAppSandbox>();
        writeData({});
        summaries.clear();
    }
    void cleanup() {
        form.reset();
        box.reset();
    }

    // A name the TLD's name servers delegate is reserved via dns without a registry query;
    // the others go to the registry. The table, the export and the report say so.
    void dnsFirst() {
        if (const QString missing = NsdServer::missingBinary(); !missing.isEmpty())
            QSKIP(qPrintable(missing));
        NsdServer nsd;
        nsd.addZone("com", NsdServer::zoneHead("com") + "taken IN NS ns1.example.net.\n");
        QVERIFY2(nsd.start(), qPrintable(nsd.error()));
        ScriptedPeer registry(replyWith("No match for free.com\r\n"));
        QJsonObject entry = whoisEntry(registry.port());
        entry["dns"] = QJsonArray{nsd.address()};
        writeData({{"com", entry}});
        openWindow({"taken.com", "free.com"});
        QVERIFY(form->registriesPage->dnsCheckBox->isChecked()); // on by default
        useAutomaticLookup(true);
        QVERIFY(form->registriesPage->options().dns);
        runAndWait([this] { form->btnGO->click(); });

        QCOMPARE(column(ResultsModel::Domain), (QStringList{"free.com", "taken.com"}));
        QCOMPARE(column(ResultsModel::VerdictColumn), (QStringList{"available", "reserved"}));
        QCOMPARE(column(ResultsModel::Via), (QStringList{"whois", "dns"}));
        QCOMPARE(registry.connections(), 1); // free.com only
        QCOMPARE(entriesOf(form->lbFound), std::vector<std::string>{"taken.com"});

        const QByteArray log = TAppSandbox::readFile(box->work() + "/log.txt");
        const qsizetype begin = log.indexOf("****:NBGN: taken.com");
        const QByteArray entryText = log.mid(begin, log.indexOf("****:NEND: taken.com") - begin);
        QVERIFY2(entryText.contains("asked: " + nsd.address().toUtf8()), entryText);
        QVERIFY2(entryText.contains("taken.com. NS ns1.example.net."), entryText);

        const QString csv = box->work() + "/table.csv";
        QCOMPARE(form->registriesPage->exportTable(csv), QString());
        QVERIFY2(TAppSandbox::readFile(csv).contains("taken.com,taken.com,reserved,delegated in "
                                                     "DNS (ns1.example.net),dns,"),
                 TAppSandbox::readFile(csv));

        // Stored only when changed: off is written, and read back.
        form->registriesPage->dnsCheckBox->setChecked(false);
        restart();
        QVERIFY(box->settingsText().contains("\"AutoLookupDns\"=\"0\""));
        QVERIFY(!form->registriesPage->dnsCheckBox->isChecked());
        QVERIFY(!form->registriesPage->options().dns);
    }

    // A run is recorded into the store; after a restart the table shows it again, expiry
    // dates, stages and releases included, and a row still opens its whole reply.
    void runRecordedAndShownAfterRestart() {
        // Lapsed: a gTLD's registrar may delete it today, and it is released 35 days later.
        ScriptedPeer taken(replyWith("Domain Name: b.net\r\nRegistry Expiry Date: "
                                     "2020-05-06T07:08:09Z\r\nRegistrar: Example\r\n"));
        const QString releases =
            QDateTime::currentDateTimeUtc().addDays(35).date().toString(u"yyyy-MM-dd");
        ScriptedPeer free(replyWith("No match for a.com\r\n"));
        writeData({{"com", whoisEntry(free.port())}, {"net", whoisEntry(taken.port())}});
        openWindow({"b.net", "a.com", "bad_name.com"});
        QVERIFY2(!QFile::exists(box->storeFile()), "made by the first automatic run");
        useAutomaticLookup();
        runAndWait([this] { form->btnGO->click(); });
        QCOMPARE(column(ResultsModel::Expires), (QStringList{"", "2020-05-06", ""}));
        QCOMPARE(column(ResultsModel::Stage), (QStringList{"released", "expired", ""}));
        QCOMPARE(column(ResultsModel::Releases), (QStringList{"", releases, ""}));
        // The reply of this session comes from the spool, not from the model.
        form->registriesPage->resultsView->sortByColumn(-1, Qt::AscendingOrder);
        QVERIFY(form->registriesPage->replyText(1).contains("Registrar: Example"));

        restart();
        const QList<store::Record> history = storedHistory("b.net");
        QCOMPARE(history.size(), 1);
        QCOMPARE(history[0].expires, QString("2020-05-06T07:08:09Z"));
        QCOMPARE(history[0].stage, QString("expired"));
        QCOMPARE(column(ResultsModel::Domain), (QStringList{"a.com", "b.net", "bad_name.com"}));
        QCOMPARE(column(ResultsModel::VerdictColumn),
                 (QStringList{"available", "reserved", "unknown"}));
        QCOMPARE(column(ResultsModel::Expires), (QStringList{"", "2020-05-06", ""}));
        QCOMPARE(column(ResultsModel::Stage), (QStringList{"released", "expired", ""}));
        QCOMPARE(column(ResultsModel::Releases), (QStringList{"", releases, ""}));
        QVERIFY(form->registriesPage->replyText(1).contains("expires: 2020-05-06T07:08:09Z"));
        // The whole reply, from the store.
        QVERIFY2(form->registriesPage->replyText(1).contains("Registrar: Example"),
                 qPrintable(form->registriesPage->replyText(1)));
        QCOMPARE(taken.connections(), 1); // shown from the store, not asked again
    }

    // "Retry unknown" asks the unknown rows again, in place; the others are not asked, the
    // lists keep what they had, and the retried result is the one shown after a restart.
    void retryUnknown() {
        ScriptedPeer free(replyWith("No match for it\r\n"));
        writeData({{"com", whoisEntry(free.port())}}); // .net: no registry known yet
        openWindow({"a.com", "b.net", "c.com"});
        useAutomaticLookup();
        followSummaries();
        runAndWait([this] { form->btnGO->click(); });
        QCOMPARE(column(ResultsModel::VerdictColumn),
                 (QStringList{"available", "unknown", "available"}));
        QCOMPARE(free.connections(), 2);

        writeData({{"com", whoisEntry(free.port())}, {"net", whoisEntry(free.port())}});
        runAndWait([this] { form->registriesPage->retryButton->click(); });
        // The summary of the run shown: the retried name is unknown no longer.
        QCOMPARE(summaries,
                 (std::vector<std::string>{
                     "2 names checked. 2 available, 0 on-hold and 0 reserved; 1 unknown.",
                     "3 names checked. 3 available, 0 on-hold and 0 reserved."}));
        QCOMPARE(column(ResultsModel::Domain), (QStringList{"a.com", "b.net", "c.com"}));
        QCOMPARE(column(ResultsModel::VerdictColumn),
                 (QStringList{"available", "available", "available"}));
        QCOMPARE(free.connections(), 3); // b.net alone
        QCOMPARE(entriesOf(form->lbNotFound),
                 (std::vector<std::string>{"a.com", "c.com", "b.net"}));

        restart(); // the writer has committed the last rows once the window is closed
        QCOMPARE(storedHistory("b.net").size(), 2);
        QCOMPARE(column(ResultsModel::Domain), (QStringList{"a.com", "b.net", "c.com"}));
        QCOMPARE(column(ResultsModel::VerdictColumn),
                 (QStringList{"available", "available", "available"}));
        // Nothing left to retry: no run starts.
        QSignalSpy started(form->automaticRun.get(), &AutomaticRun::retryStarted);
        form->registriesPage->retryButton->click();
        QCOMPARE(started.count(), 0);
    }

    // After a restart the table shows the last run and the lists what they held: a retry
    // there sums up what the lists hold, and a name still unknown stays counted once.
    void retryAfterRestartAddsUp() {
        ScriptedPeer free(replyWith("No match for it\r\n"));
        writeData({{"com", whoisEntry(free.port())}}); // .net and .org: no registry known
        openWindow({"a.com", "b.net", "c.com", "d.org"});
        useAutomaticLookup();
        runAndWait([this] { form->btnGO->click(); });
        restart();
        followSummaries();
        writeData({{"com", whoisEntry(free.port())}, {"net", whoisEntry(free.port())}});
        runAndWait([this] { form->registriesPage->retryButton->click(); });
        QCOMPARE(column(ResultsModel::VerdictColumn),
                 (QStringList{"available", "available", "available", "unknown"}));
        QCOMPARE(entriesOf(form->lbNotFound),
                 (std::vector<std::string>{"a.com", "c.com", "b.net"}));
        QCOMPARE(summaries, std::vector<std::string>{"3 names checked. 3 available, 0 on-hold "
                                                     "and 0 reserved; 1 unknown."});
    }

    // "Changed since last run" keeps the rows whose verdict differs from the name's result
    // before the run, at once and after a restart.
    void changedSinceLastRun() {
        ScriptedPeer free(replyWith("No match for it\r\n"));
        ScriptedPeer taken(replyWith("Registered\r\n"));
        QJsonObject takenEntry = whoisEntry(taken.port());
        takenEntry["registered"] = QJsonArray{"Registered"};
        writeData({{"com", whoisEntry(free.port())}, {"net", takenEntry}});
        openWindow({"a.com", "b.net", "c.com"});
        useAutomaticLookup();
        runAndWait([this] { form->btnGO->click(); });
        RegistriesPage* page = form->registriesPage;
        page->changedCheckBox->setChecked(true);
        QCOMPARE(shownDomains(), QStringList()); // a first result is no change

        // .com now answers taken: a.com and c.com changed, b.net did not.
        writeData({{"com", takenEntry}, {"net", takenEntry}});
        runAndWait([this] { form->btnGO->click(); });
        QCOMPARE(shownDomains(), (QStringList{"a.com", "c.com"}));
        page->changedCheckBox->setChecked(false);
        QCOMPARE(shownDomains(), (QStringList{"a.com", "b.net", "c.com"}));

        restart();
        form->registriesPage->changedCheckBox->setChecked(true);
        QCOMPARE(shownDomains(), (QStringList{"a.com", "c.com"}));
    }

    // A store that cannot be used is told once on the status line; the run goes on and
    // files every result.
    void storeThatCannotBeUsed() {
        QDir().mkpath(box->data());
        TAppSandbox::writeFile(box->data() + "/namewick", "a file where the folder should be");
        ScriptedPeer free(replyWith("No match for it\r\n"));
        writeData({{"com", whoisEntry(free.port())}});
        openWindow({"a.com", "b.com"});
        useAutomaticLookup();
        std::vector<std::string> told;
        form->OnStatusShown = [&](const std::string& text, bool) {
            if (text.find("not recorded") != std::string::npos &&
                text.find("Automatic lookup") == std::string::npos)
                told.push_back(text);
        };
        runAndWait([this] { form->btnGO->click(); });
        QCOMPARE(told.size(), std::size_t(1));
        QVERIFY2(told[0].find(box->storeFile().toStdString()) != std::string::npos,
                 told[0].c_str());
        QCOMPARE(entriesOf(form->lbNotFound), (std::vector<std::string>{"a.com", "b.com"}));
        QCOMPARE(column(ResultsModel::VerdictColumn), (QStringList{"available", "available"}));
    }
};

QTEST_MAIN(TestWindowStore)
#include "tst_windowstore.moc"
