// SPDX-License-Identifier: MIT
// Filing a candidate when the report cannot be written: the failure is told once a run,
// with the words of a list that cannot be saved, and the filing goes on.

#include "lookup.h"
#include "report.h"

#include <QtTest>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// The window as the checks see it: the result lists and the errors it was asked to show.
class TFakeHost : public TCheckHost {
  public:
    // The options are fixed: no texts, no lists, no names. The test hands its candidates directly
    // to FileCandidate, so it needs no list of names from the host.
    std::string PrefixText() const override { return {}; }
    std::string SuffixText() const override { return {}; }
    bool MultiplePrefixes() const override { return false; }
    bool MultipleSuffixes() const override { return false; }
    bool WebMethodSelected() const override { return false; }
    std::string WhoIsServerText() const override { return {}; }
    std::string GatewayText() const override { return {}; }
    // The two markers are the only texts that are not empty. The classes in this test are given
    // ready-made with each candidate.
    std::string NoHitText() const override { return "no match"; }
    std::string OnHoldText() const override { return "on hold"; }
    std::string CommandText() const override { return {}; }
    std::size_t NameCount() const override { return 0; }
    std::string NameAt(std::size_t) const override { return {}; }
    // Matters for the second run: the test expects one entry per class again, which would be two
    // if the results of the first run stayed.
    void ClearResults() override { FResults.clear(); }
    // The first result of a class creates its list; later ones keep the order in which they were
    // filed.
    void AddResult(CandidateClass cls, const std::string& candidate) override {
        FResults[cls].push_back(candidate);
    }
    // Uses find because operator[] would insert a list and cannot be called on a const map. A
    // class without results gives an empty list.
    std::vector<std::string> ResultEntries(CandidateClass cls) const override {
        const auto it = FResults.find(cls);
        return it == FResults.end() ? std::vector<std::string>() : it->second;
    }
    void SetInfoText(std::string_view text) override { FInfo.SetText(text); }
    const TMemoLines& InfoLines() const override { return FInfo; }
    void RepaintInfo() override {}
    void ShowStatus(const std::string&) override {}
    // Messages are collected and not cleared between runs, so their number shows how often the
    // user would have been told.
    void ShowError(const std::string& message) override { Errors.push_back(message); }
    void ShowSummary(const std::string&) override {}
    void SetBusyState() override {}
    void SetIdleState() override {}
    void DisableCancel() override {}

    std::vector<std::string> Errors;

  private:
    std::map<CandidateClass, std::vector<std::string>> FResults;
    TMemoLines FInfo;
};

} // namespace

// Each row runs in a temporary folder of its own, since the report has a relative name and would
// otherwise land in the folder the test was started from.
class TestLookup : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void cleanup();
    void unwritableReportIsToldOnceARun_data();
    void unwritableReportIsToldOnceARun();

  private:
    // Held by pointer so that init() can make a new folder for each row and cleanup() can remove
    // it.
    std::unique_ptr<QTemporaryDir> FDir;
    QString FOldDir;
};

// QtTest calls this before each row. The old folder is noted before the change, as cleanup() has
// to go back to it.
void TestLookup::init() {
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
    FOldDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(FDir->path()));
}

// Leaves the folder first and deletes it afterwards, so the process does not stand in a folder
// that is gone.
void TestLookup::cleanup() {
    QDir::setCurrent(FOldDir);
    FDir.reset();
}

// The rows make the write fail at different points: a folder in place of the file stops it from
// being created, while the full device can be opened but takes no bytes. The messages differ
// accordingly.
void TestLookup::unwritableReportIsToldOnceARun_data() {
    QTest::addColumn<QString>("report"); // what stands where the report goes
    QTest::addColumn<QString>("error");  // empty: none
    QTest::newRow("writable") << "nothing"
                              << "";
    QTest::newRow("a folder of its name") << "folder"
                                          << "Cannot create file log.txt";
    QTest::newRow("a full device") << "/dev/full"
                                   << "Stream write error";
}

void TestLookup::unwritableReportIsToldOnceARun() {
    QFETCH(QString, report);
    QFETCH(QString, error);
    // The full device is not there on each system; the row is skipped rather than failed without
    // it.
    if (report.startsWith("/dev/") && !QFile::exists(report))
        QSKIP("no full device on this system");
    // Host and state live across both runs, so anything left over from the first would show in the
    // second.
    TFakeHost host;
    TCheckState state;
    // A unique_ptr starts out null, so the list is supplied before the state is used.
    state.FCheckedNames = std::make_unique<TStringList>();
    const TMemoLines free{"No match for a.invalid"};
    const TMemoLines taken{"Domain Name: b.invalid"};
    // One run would not show whether the mark for "already told" is taken back. If it stayed set,
    // the second run would add no message.
    for (int run = 0; run < 2; ++run) {
        // The obstacle must be put in place after this call, or it could be removed with the old
        // report.
        BeginRun(host, state); // deletes the report of the run before
        if (report == u"folder")
            QVERIFY(QDir().mkdir(kReportFileName));
        else if (report.startsWith(u'/'))
            QVERIFY(QFile::link(report, kReportFileName));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // An empty return value is expected here even when the report fails: the failure goes to
        // the host and does not stop the filing.
        QVERIFY(FileCandidate(host, state,
                              {"a.invalid", CandidateClass::Available, &free, now, true, {}})
                    .empty());
        // This candidate has neither class nor reply, just a reason. It must end up among the
        // unknown names and in no result list.
        QVERIFY(FileCandidate(host, state,
                              {"c.invalid", std::nullopt, nullptr, now, true, "no answer in time"})
                    .empty());
        QVERIFY(FileCandidate(host, state,
                              {"b.invalid", CandidateClass::Reserved, &taken, now, true, {}})
                    .empty());
        // Ends the run before the checks, so a failure while closing the report would be counted
        // as well.
        EndRun(host, state, true);
        // Told once in each run, and the candidates were filed all the same.
        const std::vector<std::string> told(run + 1, error.toStdString());
        // Three candidates and the end of the run can each meet the failure, yet one message per
        // run is allowed: one in total after run 0, two after run 1.
        QCOMPARE(host.Errors, error.isEmpty() ? std::vector<std::string>() : told);
        QCOMPARE(state.reportFailed, !error.isEmpty());
        QCOMPARE(host.ResultEntries(CandidateClass::Available),
                 std::vector<std::string>{"a.invalid"});
        QCOMPARE(host.ResultEntries(CandidateClass::Reserved),
                 std::vector<std::string>{"b.invalid"});
        // One name in the second run too, so the unknown names also start afresh.
        QCOMPARE(state.unknownNames, std::vector<std::string>{"c.invalid"});
        if (error.isEmpty()) {
            QFile written(kReportFileName);
            QVERIFY(written.open(QIODevice::ReadOnly));
            const QByteArray bytes = written.readAll();
            // An entry of a filed candidate and the closing block for unknown names prove that the
            // report was written from the filing to the end.
            QVERIFY(bytes.contains("****:NBGN: a.invalid") && bytes.contains("****:UNKN: "));
        }
        // The folder has to go before the next round, where mkdir would fail on an existing one.
        if (report == u"folder") QVERIFY(QDir().rmdir(kReportFileName));
    }
}

QTEST_GUILESS_MAIN(TestLookup)
#include "tst_lookup.moc"
