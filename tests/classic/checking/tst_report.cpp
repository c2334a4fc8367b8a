// SPDX-License-Identifier: MIT
#include "report.h"

#include <QtTest>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace {

// A file that cannot be opened gives a text that no report contains, so a missing file is not
// mistaken for an empty one.
QByteArray fileBytes(const char* name = kReportFileName) {
    QFile file(QString::fromLatin1(name));
    if (!file.open(QIODevice::ReadOnly)) return "<missing>";
    return file.readAll();
}

// Month and day differ, which would reveal a swapped order, and the parts with one digit show the
// padding: 03/07/05 and 09:05:03.
const QDateTime kStart(QDate(2005, 3, 7), QTime(9, 5, 3));

// What WriteReportHeader makes of kStart with the default separators. Other tests put it before
// the blocks they expect, so they compare the file from its first byte.
const QByteArray kHeader("****:INFO: Namewick 3.0A Log File\r\n"
                         "****:PROG: Namewick\r\n"
                         "****:VERS: 3.0A\r\n"
                         "****:DATE: 03/07/05\r\n"
                         "****:TIME: 09:05:03\r\n"
                         "\r\n"
                         "\r\n");

// Files may not grow beyond a size while it is alive; a write past it fails with EFBIG.
class FileSizeLimit {
  public:
    // The signal is ignored before the limit is lowered, because by default SIGXFSZ ends the
    // process. With it ignored, the write returns an error that the code under test can report.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &FOld);
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = FOld;
        // Just the soft limit is lowered. The hard limit stays, so the destructor can raise the
        // soft one again without special rights.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Undoes the steps in the opposite order: the old limit comes back first, so there is no
    // moment with the low limit and the default signal action.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &FOld);
        std::signal(SIGXFSZ, FOldHandler);
    }
    // A copy would restore the limit a second time, possibly in the middle of another object's
    // life.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit FOld{};
    void (*FOldHandler)(int) = nullptr;
};

} // namespace

// The tests write real files and compare their bytes. init() and cleanup() give each row an empty
// folder, which the report's relative name requires.
class TestReport : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void cleanup();

    void header_data();
    void header();
    void headerReplacesAnOldFile();
    void separatorsOfFormats_data();
    void separatorsOfFormats();
    void separatorsOfLocales();
    void entry_data();
    void entry();
    void appendingNeedsTheFile();
    void wholeRun();
    void emptySummary();
    void unknownOfTheAutomaticLookup();
    void deleteReport();
    void failedWritesReturnFalse_data();
    void failedWritesReturnFalse();
    void failedWriteKeepsWhatWasWritten();

  private:
    std::unique_ptr<QTemporaryDir> FDir;
    QString FOldDir;
};

// The current folder is changed for the whole process, so the old one is kept for cleanup().
void TestReport::init() {
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
    FOldDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(FDir->path()));
}

// The folder is deleted after the process has left it.
void TestReport::cleanup() {
    QDir::setCurrent(FOldDir);
    FDir.reset();
}

// The order is month, day, two-digit year, whatever the separators are; a locale changes the
// characters between the parts but not their order.
void TestReport::header_data() {
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<char>("dateSeparator");
    QTest::addColumn<char>("timeSeparator");
    QTest::addColumn<QByteArray>("date");
    QTest::addColumn<QByteArray>("time");
    QTest::newRow("defaults") << kStart << '/' << ':' << QByteArray("03/07/05")
                              << QByteArray("09:05:03");
    // Both separators may be the same character.
    QTest::newRow("dots") << kStart << '.' << '.' << QByteArray("03.07.05")
                          << QByteArray("09.05.03");
    // 31 cannot be a month, so this fixes the order, and 23 shows that the hours run to 24 without
    // AM or PM.
    QTest::newRow("24-hour clock, new year")
        << QDateTime(QDate(2024, 12, 31), QTime(23, 59, 58)) << '-' << ':' << QByteArray("12-31-24")
        << QByteArray("23:59:58");
    // Midnight is written as 00, not 12 or 24, and 1999 is cut to 99.
    QTest::newRow("midnight") << QDateTime(QDate(1999, 1, 2), QTime(0, 0, 0)) << '/' << ':'
                              << QByteArray("01/02/99") << QByteArray("00:00:00");
}

void TestReport::header() {
    QFETCH(QDateTime, start);
    QFETCH(char, dateSeparator);
    QFETCH(char, timeSeparator);
    QFETCH(QByteArray, date);
    QFETCH(QByteArray, time);
    // The result can be tested like a bool, true for success. Where the reason matters, other
    // tests read its Error() text.
    QVERIFY(WriteReportHeader(start, TDateTimeSeparators{dateSeparator, timeSeparator}));
    // Lines end in CR LF on each platform, and two empty lines close the header.
    QCOMPARE(fileBytes(), "****:INFO: Namewick 3.0A Log File\r\n"
                          "****:PROG: Namewick\r\n"
                          "****:VERS: 3.0A\r\n"
                          "****:DATE: " +
                              date +
                              "\r\n"
                              "****:TIME: " +
                              time + "\r\n\r\n\r\n");
}

// The old file, at 5000 bytes, is longer than the header. If it were overwritten without being
// emptied, x characters would remain behind it.
void TestReport::headerReplacesAnOldFile() {
    QFile old(kReportFileName);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(5000, 'x'));
    // Closing flushes the buffered bytes, so the old content is really on disk before the header
    // replaces it.
    old.close();
    QVERIFY(WriteReportHeader(kStart, TDateTimeSeparators{}));
    QCOMPARE(fileBytes(), kHeader);
}

// The separator is found by reading the format text. Letters, blanks and quoted parts do not
// qualify, and '/' and ':' stand in when nothing does.
void TestReport::separatorsOfFormats_data() {
    QTest::addColumn<QString>("dateFormat");
    QTest::addColumn<QString>("timeFormat");
    QTest::addColumn<char>("date");
    QTest::addColumn<char>("time");
    QTest::newRow("slash, colon") << "M/d/yy"
                                  << "h:mm AP" << '/' << ':';
    QTest::newRow("dots") << "dd.MM.yy"
                          << "H.mm" << '.' << '.';
    QTest::newRow("dash") << "yyyy-MM-dd"
                          << "HH:mm" << '-' << ':';
    // Neither format has punctuation, just letters and blanks, so both separators are the
    // fallbacks.
    QTest::newRow("none: the fallbacks") << "d MMM yyyy"
                                         << "HH mm" << '/' << ':';
    // The quoted dot comes first but is literal text, so the search goes on to '/'. The time
    // format has only blanks outside its quotes and falls back to ':'.
    QTest::newRow("quoted text skipped") << "yyyy'.'MM/dd"
                                         << "HH 'h' mm" << '/' << ':';
    // A separator is a single char in the report, which these characters would not fit into; they
    // are skipped, and the fallbacks are used.
    QTest::newRow("non-ASCII punctuation skipped") << QString::fromUtf8("yyyy\u3001MM\u3001dd")
                                                   << QString::fromUtf8("HH\u2236mm") << '/' << ':';
    QTest::newRow("empty formats") << ""
                                   << "" << '/' << ':';
}

void TestReport::separatorsOfFormats() {
    QFETCH(QString, dateFormat);
    QFETCH(QString, timeFormat);
    QFETCH(char, date);
    QFETCH(char, time);
    const TDateTimeSeparators s = SeparatorsOfFormats(dateFormat, timeFormat);
    QCOMPARE(s.Date, date);
    QCOMPARE(s.Time, time);
}

// What the user's locale says becomes the header's separators.
void TestReport::separatorsOfLocales() {
    const TDateTimeSeparators german =
        SeparatorsOfLocale(QLocale(QLocale::German, QLocale::Germany));
    QCOMPARE(german.Date, '.');
    QCOMPARE(german.Time, ':');
    const TDateTimeSeparators us =
        SeparatorsOfLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    QCOMPARE(us.Date, '/');
    QCOMPARE(us.Time, ':');
    const TDateTimeSeparators dutch =
        SeparatorsOfLocale(QLocale(QLocale::Dutch, QLocale::Netherlands));
    // For Dutch only the date is compared; it adds the dash to the dot and slash above.
    QCOMPARE(dutch.Date, '-');
}

// Each block is the exact text an entry adds: an empty line, the opening mark, the status, the
// reply between empty lines, the closing mark and an empty line.
void TestReport::entry_data() {
    QTest::addColumn<int>("cls");
    QTest::addColumn<QByteArray>("candidate");
    QTest::addColumn<QByteArrayList>("reply");
    QTest::addColumn<QByteArray>("block");
    // An empty line and leading blanks within the reply are kept, and the name in the marks is
    // spelled as the candidate, not as the server's capitals.
    QTest::newRow("available") << int(CandidateClass::Available) << QByteArray("myexample.com")
                               << QByteArrayList{"No match for \"MYEXAMPLE.COM\".", "",
                                                 "  >>> Last update <<<"}
                               << QByteArray("\r\n"
                                             "****:NBGN: myexample.com\r\n"
                                             "****:STAT: AVAILABLE\r\n"
                                             "\r\n"
                                             "No match for \"MYEXAMPLE.COM\".\r\n"
                                             "\r\n"
                                             "  >>> Last update <<<\r\n"
                                             "\r\n"
                                             "****:NEND: myexample.com\r\n"
                                             "\r\n");
    QTest::newRow("on hold") << int(CandidateClass::OnHold) << QByteArray("a.net")
                             << QByteArrayList{"Status: ON HOLD"}
                             << QByteArray("\r\n****:NBGN: a.net\r\n****:STAT: ON-HOLD\r\n\r\n"
                                           "Status: ON HOLD\r\n\r\n****:NEND: a.net\r\n\r\n");
    // STAT and NEND are separated by exactly two empty lines.
    QTest::newRow("empty reply") << int(CandidateClass::Reserved) << QByteArray("b.org")
                                 << QByteArrayList{}
                                 << QByteArray("\r\n****:NBGN: b.org\r\n****:STAT: RESERVED\r\n"
                                               "\r\n\r\n****:NEND: b.org\r\n\r\n");
    // The byte 0xDF is not valid UTF-8 in this place, so the row fails if the reply passes through
    // a decoding. The literal is split before the "e" because C++ would otherwise read it as a
    // further hex digit of the escape.
    QTest::newRow("bytes as the server sent them")
        << int(CandidateClass::Reserved) << QByteArray("c.de")
        << QByteArrayList{"Stra\xDF"
                          "e",
                          "TAB\there"}
        << QByteArray("\r\n****:NBGN: c.de\r\n****:STAT: RESERVED\r\n\r\n"
                      "Stra\xDF"
                      "e\r\nTAB\there\r\n\r\n****:NEND: c.de\r\n\r\n");
}

void TestReport::entry() {
    QFETCH(int, cls);
    QFETCH(QByteArray, candidate);
    QFETCH(QByteArrayList, reply);
    QFETCH(QByteArray, block);
    TMemoLines lines;
    // Lines are added with their length, as raw bytes.
    for (const QByteArray& line : reply)
        lines.Add(std::string_view(line.constData(), std::size_t(line.size())));
    // The header must come first, since appending does not create the file.
    QVERIFY(WriteReportHeader(kStart, TDateTimeSeparators{}));
    QVERIFY(AppendReportEntry(candidate.toStdString(), CandidateClass(cls), lines));
    // Comparing the whole file shows that the entry was put at the end and left the header
    // untouched.
    QCOMPARE(fileBytes(), kHeader + block);
}

// Appending never creates the file: the header is written only by its own writer.
void TestReport::appendingNeedsTheFile() {
    QVERIFY(!ReportExists());
    QVERIFY(!AppendReportEntry("example.com", CandidateClass::Available, {"no match"}));
    QVERIFY(!AppendReportSummary({}, {}, {}, {}));
    QVERIFY(!ReportExists());
    // ReportExists() is also false for a folder of that name, so this second question makes sure
    // that nothing at all was created.
    QVERIFY(!QFile::exists(kReportFileName));
}

// Follows the order of a real run: delete the old report, write the header, add the entries, close
// with the summary.
void TestReport::wholeRun() {
    DeleteReport();
    QVERIFY(!ReportExists());
    QVERIFY(WriteReportHeader(kStart, TDateTimeSeparators{}));
    QVERIFY(ReportExists());
    QVERIFY(AppendReportEntry("one.com", CandidateClass::Available, {"No match for one.com"}));
    QVERIFY(AppendReportEntry("two.com", CandidateClass::Reserved, {"Domain: two.com"}));
    // The lists are the checked, available, on-hold and reserved names. The summary writes them as
    // given and does not compare them with the entries: three.com is listed though it has no
    // entry.
    QVERIFY(AppendReportSummary({"one.com", "two.com"}, {"one.com"}, {}, {"two.com", "three.com"}));
    // The number in each heading is the length of its list. A list without names keeps its heading
    // with (0), and an empty line stands before and after each block.
    QCOMPARE(fileBytes(), kHeader + "\r\n****:NBGN: one.com\r\n****:STAT: AVAILABLE\r\n\r\n"
                                    "No match for one.com\r\n\r\n****:NEND: one.com\r\n\r\n"
                                    "\r\n****:NBGN: two.com\r\n****:STAT: RESERVED\r\n\r\n"
                                    "Domain: two.com\r\n\r\n****:NEND: two.com\r\n\r\n"
                                    "\r\n"
                                    "****:CHKD: Names checked (2)\r\n"
                                    "one.com\r\n"
                                    "two.com\r\n"
                                    "\r\n"
                                    "\r\n"
                                    "****:AVAL: Available domain names (1)\r\n"
                                    "one.com\r\n"
                                    "\r\n"
                                    "\r\n"
                                    "****:HOLD: Domain names on hold (0)\r\n"
                                    "\r\n"
                                    "\r\n"
                                    "****:RSVD: Reserved domain names (2)\r\n"
                                    "two.com\r\n"
                                    "three.com\r\n"
                                    "\r\n");
}

void TestReport::emptySummary() {
    QVERIFY(WriteReportHeader(kStart, TDateTimeSeparators{}));
    // Twelve equal names count as 12, so repeated names are not merged, and the number has two
    // digits.
    std::vector<std::string> twelve(12, "x.com");
    QVERIFY(AppendReportSummary({}, {}, {}, {}));
    // A second summary is appended behind the first; it does not replace it.
    QVERIFY(AppendReportSummary(twelve, {}, {}, {}));
    const QByteArray bytes = fileBytes();
    // Just the start is compared, up to the second count. The twelve names after it do not matter
    // here.
    QVERIFY(bytes.startsWith(kHeader + "\r\n****:CHKD: Names checked (0)\r\n\r\n\r\n"
                                       "****:AVAL: Available domain names (0)\r\n\r\n\r\n"
                                       "****:HOLD: Domain names on hold (0)\r\n\r\n\r\n"
                                       "****:RSVD: Reserved domain names (0)\r\n\r\n"
                                       "\r\n****:CHKD: Names checked (12)\r\n"));
}

// The automatic lookup's unknown candidates: an entry with the reason (and the reply when
// there is one), and a closing block after the reserved names.
void TestReport::unknownOfTheAutomaticLookup() {
    QVERIFY(WriteReportHeader(kStart, TDateTimeSeparators{}));
    // The reason must stay on one line, so CR and LF each become a blank: "time\r\nfrom" turns
    // into "time", two blanks and "from". With an empty reply nothing follows the reason but the
    // closing part.
    QVERIFY(AppendReportUnknownEntry("a.example", "no answer in time\r\nfrom x", {}));
    // When there is a reply, an empty line separates it from the reason.
    QVERIFY(AppendReportUnknownEntry("b.example", "the reply is cut off", {"Domain:", "Stat"}));
    const std::vector<std::string> unknown{"a.example", "b.example"};
    // The unknown names are the last, optional argument, so the file name has to be spelled out to
    // reach it. Calls without it write no such block, as the other summaries show.
    QVERIFY(AppendReportSummary({}, {}, {}, {"c.example"}, kReportFileName, &unknown));
    QCOMPARE(fileBytes(), kHeader + "\r\n****:NBGN: a.example\r\n****:STAT: UNKNOWN\r\n\r\n"
                                    "no answer in time  from x\r\n\r\n****:NEND: a.example\r\n\r\n"
                                    "\r\n****:NBGN: b.example\r\n****:STAT: UNKNOWN\r\n\r\n"
                                    "the reply is cut off\r\n\r\nDomain:\r\nStat\r\n\r\n"
                                    "****:NEND: b.example\r\n\r\n"
                                    "\r\n****:CHKD: Names checked (0)\r\n\r\n\r\n"
                                    "****:AVAL: Available domain names (0)\r\n\r\n\r\n"
                                    "****:HOLD: Domain names on hold (0)\r\n\r\n\r\n"
                                    "****:RSVD: Reserved domain names (1)\r\nc.example\r\n"
                                    "\r\n\r\n"
                                    "****:UNKN: Unknown domain names (2)\r\n"
                                    "a.example\r\nb.example\r\n"
                                    "\r\n");
}

void TestReport::deleteReport() {
    DeleteReport(); // no file: nothing happens
    QVERIFY(WriteReportHeader(kStart, TDateTimeSeparators{}));
    QVERIFY(ReportExists());
    DeleteReport();
    QVERIFY(!ReportExists());
    QVERIFY(!QFile::exists(kReportFileName));
    // A folder of that name cannot be removed this way; the error is ignored.
    QVERIFY(QDir().mkdir(kReportFileName));
    DeleteReport();
    // A folder with the report's name does not count as a report, though it stands in the way of
    // one.
    QVERIFY(!ReportExists());
    QVERIFY(!WriteReportHeader(kStart, TDateTimeSeparators{}));
}

// The two appending functions share one expected message. It differs from the header's when the
// file cannot be opened, since the header creates the file and appending opens it.
void TestReport::failedWritesReturnFalse_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("created"); // the header's error
    QTest::addColumn<QString>("appended");
    // Writing to the full device fails; a name below a regular file cannot be created.
    QTest::newRow("device full") << "/dev/full"
                                 << "Stream write error"
                                 << "Stream write error";
    QTest::newRow("parent is a file") << "plain/log.txt"
                                      << "Cannot create file plain/log.txt"
                                      << "Cannot open file plain/log.txt";
}

void TestReport::failedWritesReturnFalse() {
    QFETCH(QString, fileName);
    QFETCH(QString, created);
    QFETCH(QString, appended);
    if (fileName.startsWith("/dev/") && !QFile::exists(fileName))
        QSKIP("no full device on this system");
    // Makes an empty regular file, so that "plain/log.txt" asks for a file below something that is
    // not a folder.
    QFile plain("plain");
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    const std::string name = fileName.toStdString();
    // Each call is given the name explicitly in place of the default report name.
    QCOMPARE(WriteReportHeader(kStart, TDateTimeSeparators{}, name).Error(), created.toStdString());
    QCOMPARE(AppendReportEntry("a.com", CandidateClass::Available, {"no match"}, name).Error(),
             appended.toStdString());
    QCOMPARE(AppendReportSummary({"a.com"}, {"a.com"}, {}, {}, name).Error(),
             appended.toStdString());
    // The failed calls must not have written into the file that stood in for the folder.
    QCOMPARE(QFileInfo("plain").size(), 0);
}

// The report is appended to: an entry that cannot be written whole keeps the blocks before
// it and the part of it that reached the file, and the caller learns of the failure.
void TestReport::failedWriteKeepsWhatWasWritten() {
    QVERIFY(WriteReportHeader(kStart, TDateTimeSeparators{}));
    QVERIFY(AppendReportEntry("one.com", CandidateClass::Available, {"no match"}));
    // Taken before the failure, as the yardstick for what has to survive.
    const QByteArray before = fileBytes();
    // 100 lines of 60 bytes make at least 6000 bytes, far more than the 20 that the limit leaves
    // free.
    TMemoLines reply;
    for (int i = 0; i < 100; ++i)
        reply.Add(std::string(60, 'r'));
    {
        // The limit covers the whole process, so it is confined to this block and lifted at its
        // end.
        FileSizeLimit limit(static_cast<rlim_t>(before.size() + 20));
        QVERIFY(!AppendReportEntry("two.com", CandidateClass::Reserved, reply));
        // The entry has already used up the 20 bytes, so the summary cannot add a single one and
        // has to fail as well.
        QVERIFY(!AppendReportSummary({"one.com"}, {"one.com"}, {}, {}));
    }
    const QByteArray after = fileBytes();
    // The 20 bytes that fitted are still there; the file is not cut back to its state before the
    // failed entry.
    QCOMPARE(after.size(), before.size() + 20);
    QVERIFY(after.startsWith(before));
    // The part that fits is CR LF, the 11 bytes of the mark with its blank, and the 7 bytes of the
    // name: 2 + 11 + 7 = 20. It breaks off just before the line end.
    QCOMPARE(after.mid(before.size()), QByteArray("\r\n****:NBGN: two.com"));
    // Later blocks go on normally once the file can grow again.
    QVERIFY(AppendReportSummary({}, {}, {}, {}));
    // The new block begins directly after the torn entry. An earlier failure does not block later
    // writes.
    QVERIFY(fileBytes().startsWith(after + "\r\n****:CHKD: Names checked (0)\r\n"));
}

// No window is needed for these file tests, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestReport)
#include "tst_report.moc"
