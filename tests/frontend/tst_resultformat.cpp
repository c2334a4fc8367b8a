// SPDX-License-Identifier: MIT
// The three result formats byte for byte: what scripts read from `namewick check` and
// from the Registries page's export.

#include "hostiletext.h"
#include "resultformat.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using registries::Result;
using registries::Verdict;

namespace {

// Argument order matters: all but the verdict are strings, so two swapped ones still compile. via
// must be a name viaNamed() knows, because value() needs a result to unwrap; the empty name counts
// as known and the invalid-name row relies on it. Expiry, registrar, events, stage and release
// stay unset here, and the tests that need them set them on the returned copy.
Result result(const QString& candidate, const QString& ace, Verdict verdict, const QString& reason,
              const QString& via, const QString& server) {
    Result r;
    r.candidate = candidate;
    r.ace = ace;
    r.verdict = verdict;
    r.reason = reason;
    r.via = registries::viaNamed(via).value();
    r.server = server;
    return r;
}

} // namespace

// Qt Test runs each private slot as a test and, before a slot X, calls X_data() to fill its table;
// the two are matched by name, so their order in the class is free. The expected output is written
// out as literals, not built by the formatter's own helpers, so a change to a format shows up here
// as a failing row. A new or moved field touches the text, CSV and JSON rows and headers()
// together.
class TestResultFormat : public QObject {
    Q_OBJECT

  private slots:
    // Rows for lines(). Each sample result goes through several formats, so one input shows how
    // the formats differ in padding, quoting and escaping.
    void lines_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<Result>("result");
        QTest::addColumn<QByteArray>("line");
        const Result available = result("example.com", "example.com", Verdict::Available,
                                        "not found", "whois", "whois.example");
        // The candidate and its ASCII form differ, which shows that the text line prints the name
        // as it was given while CSV and JSON carry both. The reason holds quotes and a comma to
        // force CSV quoting.
        const Result idn =
            result("bücher.de", "xn--bcher-kva.de", Verdict::OnHold,
                   "status \"redemption period\", pending", "rdap", "https://rdap.example/");
        // Empty ace, via and server: text has to fill the missing columns with blanks so that the
        // reason stays aligned, and CSV has to keep their commas.
        const Result invalid =
            result("bad\tname\x1b[2J", "", Verdict::Unknown, "not a valid domain name", "", "");
        // The server name has 41 characters, more than its column holds, and the reason carries a
        // CR LF that must not break the output line.
        const Result multiline = result("a.org", "a.org", Verdict::Reserved, "line one\r\nline two",
                                        "whois", "whois.a-very-long-server-name.example.org");

        // The text columns are 24 characters for the name, 9 for the verdict, 5 for via and 28 for
        // the server, each followed by one space. "example.com" has 11 characters, so 13 blanks
        // pad it and one more separates it from the verdict.
        QTest::newRow("text") << "text" << available
                              << QByteArray("example.com              available whois "
                                            "whois.example                not found\n");
        // Padding counts characters, not bytes: "bücher.de" is 9 characters but 10 bytes in UTF-8,
        // and the verdict still starts at column 25.
        QTest::newRow("text, IDN as given")
            << "text" << idn
            << QByteArray("bücher.de                on hold   rdap  "
                          "https://rdap.example/        status "
                          "\"redemption period\", pending\n");
        // Nothing the input holds reaches a terminal as a control character.
        QTest::newRow("text, control characters")
            << "text" << invalid
            << "bad\\x09name\\x1b[2J" + QByteArray(7, ' ') + "unknown" +
                   QByteArray(3 + 6 + 29, ' ') + "not a valid domain name\n";
        // A value that is too long is never cut: the server is followed by its single space and
        // the reason simply starts further right.
        QTest::newRow("text, long server pushes the reason")
            << "text" << multiline
            << QByteArray("a.org                    reserved  whois "
                          "whois.a-very-long-server-name.example.org line one\\x0d\\x0aline two\n");

        // Every record has the 13 fields of the header. After the server come seven that are empty
        // here, from expires to release_certainty, hence the seven commas before CR LF.
        QTest::newRow("csv") << "csv" << available
                             << QByteArray("example.com,example.com,available,not found,whois,"
                                           "whois.example,,,,,,,\r\n");
        // A field with a quote or comma is enclosed in quotes and its inner quotes are doubled.
        // Other fields stay bare, even "on hold" with its blank.
        QTest::newRow("csv, quotes and commas")
            << "csv" << idn
            << QByteArray("bücher.de,xn--bcher-kva.de,on hold,\"status \"\"redemption "
                          "period\"\", pending\",rdap,https://rdap.example/,,,,,,,\r\n");
        // The line break is escaped before the field is written, so no quotes are needed and each
        // record stays on one physical line, even for tools that split on line ends.
        QTest::newRow("csv, line break in a field")
            << "csv" << multiline
            << QByteArray("a.org,a.org,reserved,line one\\x0d\\x0aline two,whois,"
                          "whois.a-very-long-server-name.example.org,,,,,,,\r\n");
        // Nine commas follow the reason: via and server are empty too, besides the seven detail
        // fields.
        QTest::newRow("csv, empty fields")
            << "csv" << invalid
            << QByteArray("bad\\x09name\\x1b[2J,,unknown,not a valid domain name,,,,,,,,,\r\n");

        // Keys come in alphabetical order, as QJsonObject keeps them. Unset details are null and
        // events is an empty object, so a reader finds the same keys whether or not the registry
        // gave details.
        QTest::newRow("json")
            << "json" << available
            << QByteArray("{\"ace\":\"example.com\",\"candidate\":\"example.com\",\"events\":{},"
                          "\"expires\":null,\"reason\":\"not "
                          "found\",\"registrar\":null,\"release_certainty\":null,\"releases\":null,"
                          "\"server\":"
                          "\"whois.example\",\"stage\":null,\"verdict\":\"available\",\"via\":"
                          "\"whois\"}\n");
        // ace, server and via are empty strings here, not null. The tab and the escape character
        // use JSON's own escapes, which a parser turns back into the original characters; the \x09
        // of the text format is only for display.
        QTest::newRow("json, escapes")
            << "json" << invalid
            << QByteArray("{\"ace\":\"\",\"candidate\":\"bad\\tname\\u001b[2J\",\"events\":{},"
                          "\"expires\":null,\"reason\":\"not a valid domain name\",\"registrar\":"
                          "null,\"release_certainty\":null,\"releases\":null,\"server\":\"\","
                          "\"stage\":null,\"verdict\":\"unknown\",\"via\":\"\"}\n");
        QTest::newRow("json, line break stays on one line")
            << "json" << multiline
            << QByteArray(
                   "{\"ace\":\"a.org\",\"candidate\":\"a.org\",\"events\":{},\"expires\":"
                   "null,\"reason\":\"line one\\r\\nline "
                   "two\",\"registrar\":null,\"release_certainty\":null,\"releases\":null,"
                   "\"server\":"
                   "\"whois.a-very-long-server-name.example.org\",\"stage\":null,\"verdict\":"
                   "\"reserved\","
                   "\"via\":\"whois\"}\n");

        // The registry's details, and a result taken from the store.
        Result detailed = result("b.net", "b.net", Verdict::Reserved, "registered", "rdap",
                                 "https://rdap.example/");
        detailed.expires = "2031-08-13T04:00:00Z";
        detailed.registrar = "Example, Inc.";
        detailed.events = {{"expiration", "2031-08-13T04:00:00Z"},
                           {"registration", "2001-08-13T04:00:00Z"}};
        // Text shortens the expiry to its date and leaves out registrar and events; CSV and JSON
        // keep the full timestamp.
        QTest::newRow("text, expiry date")
            << "text" << detailed
            << QByteArray("b.net                    reserved  rdap  https://rdap.example/        "
                          "registered, expires 2031-08-13\n");
        // The events share one field as name=time pairs joined by semicolons, which need no
        // quoting. The registrar is quoted because of its comma.
        QTest::newRow("csv, details")
            << "csv" << detailed
            << QByteArray("b.net,b.net,reserved,registered,rdap,https://rdap.example/,"
                          "2031-08-13T04:00:00Z,\"Example, Inc.\",expiration=2031-08-13T04:00:00Z;"
                          "registration=2001-08-13T04:00:00Z,,,,\r\n");
        QTest::newRow("json, details")
            << "json" << detailed
            << QByteArray("{\"ace\":\"b.net\",\"candidate\":\"b.net\",\"events\":{\"expiration\":"
                          "\"2031-08-13T04:00:00Z\",\"registration\":\"2001-08-13T04:00:00Z\"},"
                          "\"expires\":\"2031-08-13T04:00:00Z\",\"reason\":\"registered\","
                          "\"registrar\":\"Example, Inc.\",\"release_certainty\":null,\"releases\":"
                          "null,\"server\":\"https://rdap.example/"
                          "\",\"stage\":null,\"verdict\":\"reserved\",\"via\":\"rdap\"}\n");

        // The life stage and the release, and the stage an available name needs not say.
        Result dropping = result("c.uk", "c.uk", Verdict::OnHold, "pending delete", "rdap",
                                 "https://rdap.example/");
        dropping.expires = "2026-10-01T15:30:00Z";
        dropping.stage = "pending delete";
        dropping.releases = "2027-01-04T15:30:00Z";
        dropping.releaseCertainty = "exact";
        // The expiry is cut to its date, but the release keeps its time of day, followed by the
        // certainty in brackets.
        QTest::newRow("text, stage and release")
            << "text" << dropping
            << QByteArray("c.uk                     on hold   rdap  https://rdap.example/        "
                          "pending delete, expires 2026-10-01, stage pending delete, releases "
                          "2027-01-04T15:30:00Z (exact)\n");
        // The three empty fields between expires and stage are registrar, events and stored.
        QTest::newRow("csv, stage and release")
            << "csv" << dropping
            << QByteArray("c.uk,c.uk,on hold,pending delete,rdap,https://rdap.example/,"
                          "2026-10-01T15:30:00Z,,,,pending delete,2027-01-04T15:30:00Z,exact\r\n");
        QTest::newRow("json, stage and release")
            << "json" << dropping
            << QByteArray(
                   "{\"ace\":\"c.uk\",\"candidate\":\"c.uk\",\"events\":{},\"expires\":"
                   "\"2026-10-01T15:30:00Z\",\"reason\":\"pending delete\",\"registrar\":"
                   "null,\"release_certainty\":\"exact\",\"releases\":"
                   "\"2027-01-04T15:30:00Z\",\"server\":\"https://rdap.example/\","
                   "\"stage\":\"pending delete\",\"verdict\":\"on hold\",\"via\":\"rdap\"}\n");
        Result released = available;
        released.stage = "released";
        // Only the text line drops this stage, since "available" already says it; the expected
        // line equals the one for the same result without a stage.
        QTest::newRow("text, released goes unsaid")
            << "text" << released
            << QByteArray("example.com              available whois whois.example                "
                          "not found\n");
        // CSV still carries the stage, so a script need not derive it from the verdict. Four empty
        // fields stand before it: expires, registrar, events and stored.
        QTest::newRow("csv, released")
            << "csv" << released
            << QByteArray("example.com,example.com,available,not found,whois,whois.example,,,,,"
                          "released,,\r\n");
    }

    // A stored result says when it was checked, in every format.
    void storedResult_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("line");
        // The stored time goes in brackets between the server column and the reason, so the fixed
        // columns stay where they are.
        QTest::newRow("text") << "text"
                              << QByteArray("a.com                    available whois "
                                            "whois.example                (stored "
                                            "2026-01-02T03:04:05Z) not found\n");
        QTest::newRow("csv") << "csv"
                             << QByteArray("a.com,a.com,available,not found,whois,whois.example,,,,"
                                           "2026-01-02T03:04:05Z,,,\r\n");
        // The "stored" key exists only when a time is passed; the rows in lines_data() have no
        // such key, not even as null.
        QTest::newRow("json") << "json"
                              << QByteArray(
                                     "{\"ace\":\"a.com\",\"candidate\":\"a.com\",\"events\":{},"
                                     "\"expires\":null,\"reason\":\"not found\",\"registrar\":"
                                     "null,\"release_certainty\":null,\"releases\":null,\"server\":"
                                     "\"whois.example\",\"stage\":null,\"stored\":"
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
        // This local hides the helper function result() for the rest of the body.
        QFETCH(Result, result);
        QFETCH(QByteArray, line);
        const auto f = resultFormatNamed(format);
        // A failed QVERIFY returns from the test, so f is dereferenced below only if the name was
        // recognised.
        QVERIFY(f);
        QCOMPARE(formatResult(*f, result), line);
    }

    // A server's words reach a terminal or a spreadsheet only as text: every control,
    // reordering or line-breaking character escaped, a formula start neutralised; JSON keeps
    // the exact text.
    void serverText_data() {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("csv");
        // Each row gives the raw reason, then what text and CSV must show for it. The two differ
        // only where CSV has to defuse a formula or add quotes.
        const auto row = [](const char* name, const QString& reason, const char* text,
                            const char* csv) {
            QTest::newRow(name) << reason << QByteArray(text) << QByteArray(csv);
        };
        row("OSC 52 clipboard write", "\x1b]52;c;ZWNobyBoaQ==\x07", "\\x1b]52;c;ZWNobyBoaQ==\\x07",
            "\\x1b]52;c;ZWNobyBoaQ==\\x07");
        // Backslashes already in the input are not doubled, so the displayed form cannot be turned
        // back into the original with certainty. JSON is the format for that.
        row("OSC 8 link", "\x1b]8;;http://x.invalid\x1b\\a\x1b]8;;\x1b\\",
            "\\x1b]8;;http://x.invalid\\x1b\\a\\x1b]8;;\\x1b\\",
            "\\x1b]8;;http://x.invalid\\x1b\\a\\x1b]8;;\\x1b\\");
        row("CR overwrites the line", "taken\rfree", "taken\\x0dfree", "taken\\x0dfree");
        row("C1 CSI and DEL", QStringLiteral("a\u009b2Jb\u007f"), "a\\x9b2Jb\\x7f",
            "a\\x9b2Jb\\x7f");
        row("next line", QStringLiteral("a\u0085b"), "a\\x85b", "a\\x85b");
        row("right-to-left override", QStringLiteral("moc.\u202eevil"), "moc.\\u202eevil",
            "moc.\\u202eevil");
        row("isolates and separators", QStringLiteral("\u2066a\u2069\u2028b\u2029\u202a"),
            "\\u2066a\\u2069\\u2028b\\u2029\\u202a", "\\u2066a\\u2069\\u2028b\\u2029\\u202a");
        row("direction marks", QStringLiteral("\u200ea\u200fb\u061c"), "\\u200ea\\u200fb\\u061c",
            "\\u200ea\\u200fb\\u061c");
        // The apostrophe goes in front first and the CSV quoting wraps the whole, so a spreadsheet
        // that has undone the quotes still finds the apostrophe before the equals sign. Text is
        // left as it is, since a terminal evaluates no formulas.
        row("formula", "=HYPERLINK(\"http://x.invalid\")", "=HYPERLINK(\"http://x.invalid\")",
            "\"'=HYPERLINK(\"\"http://x.invalid\"\")\"");
        row("plus", "+1+2", "+1+2", "'+1+2");
        row("minus", "-2+3", "-2+3", "'-2+3");
        row("at", "@SUM(A1)", "@SUM(A1)", "'@SUM(A1)");
        // The first character is judged as it came in, not as it is shown: the escaped field
        // starts with a backslash, yet the leading tab still earns the apostrophe. The same holds
        // for CR below.
        row("tab first", "\t=1", "\\x09=1", "'\\x09=1");
        row("CR first", "\r=1", "\\x0d=1", "'\\x0d=1");
        // The counterpart to the rows above: ordinary punctuation must pass through without
        // escapes, apostrophe or quotes.
        row("plain words stay", "not found (404): IANA Reserved", "not found (404): IANA Reserved",
            "not found (404): IANA Reserved");
    }
    void serverText() {
        QFETCH(QString, reason);
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, csv);
        // The same words serve as reason and server, so one result tests both columns a server can
        // influence.
        const Result r = result("a.com", "a.com", Verdict::Unknown, reason, "rdap", reason);
        const QByteArray textLine = formatResult(ResultFormat::Text, r);
        // The blank in front of the text is part of the check: an apostrophe or quote added before
        // the reason would make it fail.
        QVERIFY2(textLine.endsWith(' ' + text + '\n'), textLine);
        QCOMPARE(textLine.count(text), 2); // the server column too
        QCOMPARE(formatResult(ResultFormat::Csv, r),
                 "a.com,a.com,unknown," + csv + ",rdap," + csv + ",,,,,,,\r\n");
        const QJsonObject json =
            QJsonDocument::fromJson(formatResult(ResultFormat::Json, r)).object();
        // Compared with the raw reason, not the escaped one: after parsing, nothing may be lost or
        // added.
        QCOMPARE(json["reason"].toString(), reason);
        QCOMPARE(json["server"].toString(), reason);
    }

    // The one rule every printer of the program shows text by: each hostile piece escaped
    // from text and from UTF-8 bytes alike, and kept exact but inert in a JSON line.
    void printable_data() {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QByteArray>("shown");
        // The pieces have to be valid UTF-8. printable() also decodes them to a QString, which
        // replaces bad bytes before printableText() could show them; such bytes have their own
        // rows in printableBytes_data().
        for (const HostilePiece& piece : hostilePieces())
            QTest::newRow(piece.name) << piece.raw << piece.shown;
        QTest::newRow("all in one") << hostileText() << hostileTextShown();
    }
    void printable() {
        QFETCH(QByteArray, raw);
        QFETCH(QByteArray, shown);
        // The same piece goes in once as UTF-16 text and once as bytes, and both functions must
        // agree on the result, so a caller may use whichever fits its data.
        QCOMPARE(printableText(QString::fromUtf8(raw)).toUtf8(), shown);
        QCOMPARE(printableUtf8(raw), shown);
        QByteArray line;
        appendJsonLine(line, QJsonObject{{"text", QString::fromUtf8(raw)}});
        QVERIFY(line.endsWith('\n'));
        // Without its final line end the output holds no other, so a reader can take one JSON
        // object per line.
        QVERIFY(!line.chopped(1).contains('\n'));
        // Valid JSON is not enough here: the standard demands escapes only below U+0020 and for
        // the quote and backslash, so DEL, C1 characters and direction marks could legally stand
        // raw. terminalHazard() must return an empty text, and what it returns otherwise becomes
        // the failure message.
        QVERIFY2(terminalHazard(line).isEmpty(), qPrintable(terminalHazard(line)));
        QCOMPARE(QJsonDocument::fromJson(line).object()["text"].toString(), QString::fromUtf8(raw));
    }

    // Bytes that are no UTF-8 are shown byte by byte: a lone C1 byte never reaches a
    // terminal that reads another encoding.
    void printableBytes_data() {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QByteArray>("shown");
        // The literal is split because a \x escape takes every hex digit that follows: in one
        // piece the 2 would be read as part of the number.
        QTest::newRow("a lone CSI byte") << QByteArray("a\x9b"
                                                       "2J")
                                         << QByteArray("a\\x9b2J");
        QTest::newRow("Latin-1") << QByteArray("caf\xe9") << QByteArray("caf\\xe9");
        // 0xE2 announces three bytes and only two are there. Both are shown, so nothing is
        // silently swallowed at the end of the input.
        QTest::newRow("cut short") << QByteArray("x\xe2\x80") << QByteArray("x\\xe2\\x80");
        // Decoded loosely these two bytes give 0x2F, a slash, but UTF-8 allows only the shortest
        // form, so they count as invalid.
        QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << QByteArray("\\xc0\\xaf");
        // The pattern would decode to U+D800, a UTF-16 surrogate, which UTF-8 may not encode.
        QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << QByteArray("\\xed\\xa0\\x80");
        // This would decode to U+110000, one past the last code point.
        QTest::newRow("beyond U+10FFFF")
            << QByteArray("\xf4\x90\x80\x80") << QByteArray("\\xf4\\x90\\x80\\x80");
        // A valid four-byte sequence, U+1F600, comes out unchanged: the checks above must not
        // catch proper characters outside the 16-bit range.
        QTest::newRow("four bytes pass")
            << QByteArray("\xf0\x9f\x98\x80") << QByteArray("\xf0\x9f\x98\x80");
    }
    void printableBytes() {
        QFETCH(QByteArray, raw);
        QFETCH(QByteArray, shown);
        QCOMPARE(printableUtf8(raw), shown);
    }

    void progress_data() {
        QTest::addColumn<quint64>("done");
        QTest::addColumn<quint64>("total");
        QTest::addColumn<double>("perSecond");
        QTest::addColumn<qint64>("retryWaitMs");
        QTest::addColumn<quint64>("held");
        QTest::addColumn<QString>("waitingFor");
        QTest::addColumn<QString>("text");
        // 990 candidates left at 2.0 per second take 495 s, that is 8 min 15 s. The casts are
        // needed because Qt Test checks each value's type against its column, and a plain 0 is an
        // int.
        QTest::newRow("minutes") << quint64(10) << quint64(1000) << 2.0 << qint64(0) << quint64(0)
                                 << QString() << "10 / 1000, 2.0/s, 8 min 15 s left";
        // Work still waits: at least a second, never "0 s left".
        QTest::newRow("nearly done") << quint64(999) << quint64(1000) << 500.0 << qint64(0)
                                     << quint64(0) << QString() << "999 / 1000, 500.0/s, 1 s left";
        // The last candidate's retry waits for its server: not sooner than that.
        QTest::newRow("a retry waits")
            << quint64(999) << quint64(1000) << 500.0 << qint64(29001) << quint64(0) << QString()
            << "999 / 1000, 500.0/s, 30 s left";
        // With nothing left the time is dropped altogether.
        QTest::newRow("done") << quint64(1000) << quint64(1000) << 500.0 << qint64(0) << quint64(0)
                              << QString() << "1000 / 1000, 500.0/s";
        // A total of 0 means the number is not known, so there is neither a "/ total" nor an
        // estimate of the time left.
        QTest::newRow("no total") << quint64(5) << quint64(0) << 1.0 << qint64(0) << quint64(0)
                                  << QString() << "5 done, 1.0/s";
        // Results held behind a slow one are decided work: not left, and said once they
        // have waited a while (the name as safely as a result line shows it).
        QTest::newRow("held, not for long")
            << quint64(0) << quint64(1000) << 10.0 << qint64(0) << quint64(400) << QString()
            << "0 / 1000, 10.0/s, 1 min 0 s left";
        // 41 in total less 40 held leaves one to decide: 1 / 40.0 s, shown as the minimum of 1 s.
        // Counting the held ones as left would give 2 s.
        QTest::newRow("held behind a slow one")
            << quint64(0) << quint64(41) << 40.0 << qint64(0) << quint64(40) << "slowname.com"
            << "0 / 41, 40.0/s, 1 s left, waiting for slowname.com, 40 results "
               "ready";
        // One result takes the singular. The name is escaped like any other text, and the waiting
        // part appears even when the total is unknown.
        QTest::newRow("one held") << quint64(3) << quint64(0) << 1.0 << qint64(0) << quint64(1)
                                  << "a\x1b[2J.com"
                                  << "3 done, 1.0/s, waiting for a\\x1b[2J.com, 1 result ready";
    }
    void progress() {
        QFETCH(quint64, done);
        QFETCH(quint64, total);
        QFETCH(double, perSecond);
        QFETCH(qint64, retryWaitMs);
        QFETCH(quint64, held);
        QFETCH(QString, waitingFor);
        QFETCH(QString, text);
        registries::Progress p;
        p.done = done;
        p.total = total;
        p.perSecond = perSecond;
        p.retryWaitMs = retryWaitMs;
        p.held = held;
        p.waitingFor = waitingFor;
        QCOMPARE(progressText(p), text);
    }

    void headers() {
        // This order is what the CSV rows above are counted against; scripts may depend on it by
        // position as well as by name.
        QCOMPARE(resultHeader(ResultFormat::Csv),
                 QByteArray("candidate,ace,verdict,reason,via,server,expires,registrar,events,"
                            "stored,stage,releases,release_certainty\r\n"));
        // Text and JSON have no header, so their first output line is already a result.
        QCOMPARE(resultHeader(ResultFormat::Text), QByteArray());
        QCOMPARE(resultHeader(ResultFormat::Json), QByteArray());
        QVERIFY(!resultFormatNamed("xml"));
        // Format names are matched exactly, upper and lower case included.
        QVERIFY(!resultFormatNamed("CSV"));
    }
};

// Supplies main() and runs the slots. The class is declared in a .cpp, so its moc output has to be
// included after it for the Q_OBJECT parts to be compiled.
QTEST_MAIN(TestResultFormat)
#include "tst_resultformat.moc"
