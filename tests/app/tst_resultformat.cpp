// SPDX-License-Identifier: MIT
// The three result formats byte for byte: what scripts read from `namewick check` and
// from the Registries page's export.

#include "resultformat.h"

#include <QTest>

using registries::Result;
using registries::Verdict;

namespace {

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

class TestResultFormat : public QObject {
    Q_OBJECT

  private slots:
    void lines_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<Result>("result");
        QTest::addColumn<QByteArray>("line");
        const Result available = result("example.com", "example.com", Verdict::Available,
                                        "not found", "whois", "whois.example");
        const Result idn =
            result("bücher.de", "xn--bcher-kva.de", Verdict::OnHold,
                   "status \"redemption period\", pending", "rdap", "https://rdap.example/");
        const Result invalid =
            result("bad\tname\x1b[2J", "", Verdict::Unknown, "not a valid domain name", "", "");
        const Result multiline = result("a.org", "a.org", Verdict::Reserved, "line one\r\nline two",
                                        "whois", "whois.a-very-long-server-name.example.org");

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
        QTest::newRow("text, long server pushes the reason")
            << "text" << multiline
            << QByteArray("a.org                    reserved  whois "
                          "whois.a-very-long-server-name.example.org line one??line two\n");

        QTest::newRow("csv") << "csv" << available
                             << QByteArray("example.com,example.com,available,not found,whois,"
                                           "whois.example,,,,\r\n");
        QTest::newRow("csv, quotes and commas")
            << "csv" << idn
            << QByteArray("bücher.de,xn--bcher-kva.de,on hold,\"status \"\"redemption "
                          "period\"\", pending\",rdap,https://rdap.example/,,,,\r\n");
        QTest::newRow("csv, line break in a field")
            << "csv" << multiline
            << QByteArray("a.org,a.org,reserved,\"line one\r\nline two\",whois,"
                          "whois.a-very-long-server-name.example.org,,,,\r\n");
        QTest::newRow("csv, empty fields")
            << "csv" << invalid
            << QByteArray("bad\tname\x1b[2J,,unknown,not a valid domain name,,,,,,\r\n");

        QTest::newRow("json")
            << "json" << available
            << QByteArray("{\"ace\":\"example.com\",\"candidate\":\"example.com\",\"events\":{},"
                          "\"expires\":null,\"reason\":\"not found\",\"registrar\":null,\"server\":"
                          "\"whois.example\",\"verdict\":\"available\",\"via\":\"whois\"}\n");
        QTest::newRow("json, escapes")
            << "json" << invalid
            << QByteArray("{\"ace\":\"\",\"candidate\":\"bad\\tname\\u001b[2J\",\"events\":{},"
                          "\"expires\":null,\"reason\":\"not a valid domain name\",\"registrar\":"
                          "null,\"server\":\"\",\"verdict\":\"unknown\",\"via\":\"\"}\n");
        QTest::newRow("json, line break stays on one line")
            << "json" << multiline
            << QByteArray("{\"ace\":\"a.org\",\"candidate\":\"a.org\",\"events\":{},\"expires\":"
                          "null,\"reason\":\"line one\\r\\nline two\",\"registrar\":null,\"server\":"
                          "\"whois.a-very-long-server-name.example.org\",\"verdict\":\"reserved\","
                          "\"via\":\"whois\"}\n");

        // The registry's details, and a result taken from the store.
        Result detailed = result("b.net", "b.net", Verdict::Reserved, "registered", "rdap",
                                 "https://rdap.example/");
        detailed.expires = "2031-08-13T04:00:00Z";
        detailed.registrar = "Example, Inc.";
        detailed.events = {{"expiration", "2031-08-13T04:00:00Z"},
                           {"registration", "2001-08-13T04:00:00Z"}};
        QTest::newRow("text, expiry date")
            << "text" << detailed
            << QByteArray("b.net                    reserved  rdap  https://rdap.example/        "
                          "registered, expires 2031-08-13\n");
        QTest::newRow("csv, details")
            << "csv" << detailed
            << QByteArray("b.net,b.net,reserved,registered,rdap,https://rdap.example/,"
                          "2031-08-13T04:00:00Z,\"Example, Inc.\",expiration=2031-08-13T04:00:00Z;"
                          "registration=2001-08-13T04:00:00Z,\r\n");
        QTest::newRow("json, details")
            << "json" << detailed
            << QByteArray("{\"ace\":\"b.net\",\"candidate\":\"b.net\",\"events\":{\"expiration\":"
                          "\"2031-08-13T04:00:00Z\",\"registration\":\"2001-08-13T04:00:00Z\"},"
                          "\"expires\":\"2031-08-13T04:00:00Z\",\"reason\":\"registered\","
                          "\"registrar\":\"Example, Inc.\",\"server\":\"https://rdap.example/\","
                          "\"verdict\":\"reserved\",\"via\":\"rdap\"}\n");
    }

    // A stored result says when it was checked, in every format.
    void storedResult_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("text") << "text"
                              << QByteArray("a.com                    available whois "
                                            "whois.example                (stored "
                                            "2026-01-02T03:04:05Z) not found\n");
        QTest::newRow("csv") << "csv"
                             << QByteArray("a.com,a.com,available,not found,whois,whois.example,,,,"
                                           "2026-01-02T03:04:05Z\r\n");
        QTest::newRow("json") << "json"
                              << QByteArray("{\"ace\":\"a.com\",\"candidate\":\"a.com\",\"events\":{},"
                                            "\"expires\":null,\"reason\":\"not found\",\"registrar\":"
                                            "null,\"server\":\"whois.example\",\"stored\":"
                                            "\"2026-01-02T03:04:05Z\",\"verdict\":\"available\","
                                            "\"via\":\"whois\"}\n");
    }
    void storedResult() {
        QFETCH(QString, format);
        QFETCH(QByteArray, line);
        const Result r =
            result("a.com", "a.com", Verdict::Available, "not found", "whois", "whois.example");
        QCOMPARE(formatResult(*resultFormatNamed(format), r, "2026-01-02T03:04:05Z"), line);
    }
    void lines() {
        QFETCH(QString, format);
        QFETCH(Result, result);
        QFETCH(QByteArray, line);
        const auto f = resultFormatNamed(format);
        QVERIFY(f);
        QCOMPARE(formatResult(*f, result), line);
    }

    void headers() {
        QCOMPARE(resultHeader(ResultFormat::Csv),
                 QByteArray("candidate,ace,verdict,reason,via,server,expires,registrar,events,"
                            "stored\r\n"));
        QCOMPARE(resultHeader(ResultFormat::Text), QByteArray());
        QCOMPARE(resultHeader(ResultFormat::Json), QByteArray());
        QVERIFY(!resultFormatNamed("xml"));
        QVERIFY(!resultFormatNamed("CSV"));
    }
};

QTEST_MAIN(TestResultFormat)
#include "tst_resultformat.moc"
