// SPDX-License-Identifier: MIT
// The three result formats byte for byte: what scripts read from `namewick check` and
// from the Registries page's export.

#include "resultformat.h"

#include <QTest>

using registries::Result;
using registries::Verdict;

namespace {

// The arguments follow the CSV column order. Five of the six are strings, so swapping two of them
// still compiles and only shows up as a wrong line.
Result result(const QString& candidate, const QString& ace, Verdict verdict, const QString& reason,
              const QString& via, const QString& server) {
    Result r;
    r.candidate = candidate;
    r.ace = ace;
    r.verdict = verdict;
    r.reason = reason;
    r.via = via;
    r.server = server;
    return r;
}

} // namespace

// Qt Test pairs each test with the function of the same name ending in _data and runs it once per
// row.
class TestResultFormat : public QObject {
    Q_OBJECT

  private slots:
    void lines_data() {
        // Column names and types must match the QFETCH calls in lines().
        QTest::addColumn<QString>("format");
        QTest::addColumn<Result>("result");
        QTest::addColumn<QByteArray>("line");
        const Result available = result("example.com", "example.com", Verdict::Available,
                                        "not found", "whois", "whois.example");
        // The reason holds both quotes and a comma, to force CSV quoting. The two-byte ü shows
        // that padding counts characters: 9 of them plus 16 spaces fill the same 25 columns as
        // example.com plus 14.
        const Result idn =
            result("bücher.de", "xn--bcher-kva.de", Verdict::OnHold,
                   "status \"redemption period\", pending", "rdap", "https://rdap.example/");
        // The tab and the escape character come out differently per format: question marks in
        // text, unchanged in CSV, escaped in JSON.
        const Result invalid =
            result("bad\tname\x1b[2J", "", Verdict::Unknown, "not a valid domain name", "", "");
        // The server name has 41 characters, more than the 29 columns the text format gives it.
        const Result multiline = result("a.org", "a.org", Verdict::Reserved, "line one\r\nline two",
                                        "whois", "whois.a-very-long-server-name.example.org");

        // The columns take 25, 10, 6 and 29 characters including the gap, and the reason ends the
        // line unpadded.
        QTest::newRow("text") << "text" << available
                              << QByteArray("example.com              available whois "
                                            "whois.example                not found\n");
        QTest::newRow("text, IDN as given")
            << "text" << idn
            << QByteArray("bücher.de                on hold   rdap  "
                          "https://rdap.example/        status "
                          "\"redemption period\", pending\n");
        // Nothing the input holds reaches a terminal as a control character.
        QTest::newRow("text, control characters")
            << "text" << invalid
            << "bad?name?[2J" + QByteArray(13, ' ') + "unknown" + QByteArray(3 + 6 + 29, ' ') +
                   "not a valid domain name\n";
        // An overlong server is not cut; one space still parts it from the reason. The carriage
        // return and the line feed each become a question mark, which keeps the result on one
        // line.
        QTest::newRow("text, long server pushes the reason")
            << "text" << multiline
            << QByteArray("a.org                    reserved  whois "
                          "whois.a-very-long-server-name.example.org line one??line two\n");

        QTest::newRow("csv") << "csv" << available
                             << QByteArray("example.com,example.com,available,not found,whois,"
                                           "whois.example\r\n");
        // A field with a comma or a quote is enclosed in quotes, and each quote inside it is
        // doubled.
        QTest::newRow("csv, quotes and commas")
            << "csv" << idn
            << QByteArray("bücher.de,xn--bcher-kva.de,on hold,\"status \"\"redemption "
                          "period\"\", pending\",rdap,https://rdap.example/\r\n");
        // The break is kept as it is inside the quotes, so one record can span two lines and a
        // reader must not simply split at line ends.
        QTest::newRow("csv, line break in a field")
            << "csv" << multiline
            << QByteArray("a.org,a.org,reserved,\"line one\r\nline two\",whois,"
                          "whois.a-very-long-server-name.example.org\r\n");
        // Empty fields keep their commas, so the record still has six columns.
        QTest::newRow("csv, empty fields")
            << "csv" << invalid
            << QByteArray("bad\tname\x1b[2J,,unknown,not a valid domain name,,\r\n");

        // Keys stand in alphabetical order, and each object ends with a single line feed, unlike
        // the CRLF of CSV.
        QTest::newRow("json")
            << "json" << available
            << QByteArray("{\"ace\":\"example.com\",\"candidate\":\"example.com\",\"reason\":"
                          "\"not found\",\"server\":\"whois.example\",\"verdict\":\"available\","
                          "\"via\":\"whois\"}\n");
        // Empty values stay in the object as empty strings, so a reader finds the same six keys
        // for an invalid name.
        QTest::newRow("json, escapes")
            << "json" << invalid
            << QByteArray("{\"ace\":\"\",\"candidate\":\"bad\\tname\\u001b[2J\",\"reason\":"
                          "\"not a valid domain name\",\"server\":\"\",\"verdict\":\"unknown\","
                          "\"via\":\"\"}\n");
        QTest::newRow("json, line break stays on one line")
            << "json" << multiline
            << QByteArray("{\"ace\":\"a.org\",\"candidate\":\"a.org\",\"reason\":\"line one\\r\\n"
                          "line two\",\"server\":\"whois.a-very-long-server-name.example.org\","
                          "\"verdict\":\"reserved\",\"via\":\"whois\"}\n");
    }
    void lines() {
        QFETCH(QString, format);
        QFETCH(Result, result);
        QFETCH(QByteArray, line);
        const auto f = resultFormatNamed(format);
        // Checked before the dereference below, so a misspelt format name fails the row cleanly.
        QVERIFY(f);
        QCOMPARE(formatResult(*f, result), line);
    }

    void progress_data() {
        // The values in the rows are cast because Qt Test requires the exact column type; a plain
        // int would be rejected at run time.
        QTest::addColumn<quint64>("done");
        QTest::addColumn<quint64>("total");
        QTest::addColumn<double>("perSecond");
        QTest::addColumn<QString>("text");
        // 990 remain at 2 per second, which is 495 seconds or 8 min 15 s.
        QTest::newRow("minutes") << quint64(10) << quint64(1000) << 2.0
                                 << "10 / 1000, 2.0/s, 8 min 15 s left";
        // Work still waits: at least a second, never "0 s left".
        QTest::newRow("nearly done") << quint64(999) << quint64(1000) << 500.0
                                     << "999 / 1000, 500.0/s, 1 s left";
        // With nothing left to do, the remaining time is dropped.
        QTest::newRow("done") << quint64(1000) << quint64(1000) << 500.0 << "1000 / 1000, 500.0/s";
        // A total of 0 stands for an unknown amount, so neither a total nor a remaining time is
        // shown.
        QTest::newRow("no total") << quint64(5) << quint64(0) << 1.0 << "5 done, 1.0/s";
    }
    void progress() {
        QFETCH(quint64, done);
        QFETCH(quint64, total);
        QFETCH(double, perSecond);
        QFETCH(QString, text);
        registries::Progress p;
        p.done = done;
        p.total = total;
        p.perSecond = perSecond;
        QCOMPARE(progressText(p), text);
    }

    void headers() {
        // Only CSV has a header line; text and JSON output starts directly with the first result.
        QCOMPARE(resultHeader(ResultFormat::Csv),
                 QByteArray("candidate,ace,verdict,reason,via,server\r\n"));
        QCOMPARE(resultHeader(ResultFormat::Text), QByteArray());
        QCOMPARE(resultHeader(ResultFormat::Json), QByteArray());
        // An unknown name yields no format instead of a default, and the match is case-sensitive.
        QVERIFY(!resultFormatNamed("xml"));
        QVERIFY(!resultFormatNamed("CSV"));
    }
};

QTEST_MAIN(TestResultFormat)
#include "tst_resultformat.moc"
