// SPDX-License-Identifier: MIT
#include "headerlist.h"

#include "exception.h"
#include "msgwindow.h"

#include <QtTest>

#include <string>

namespace {

QByteArray bytes(const std::string& s) {
    return QByteArray::fromStdString(s);
}

TmsHeaders headers(const QByteArrayList& lines) {
    TmsHeaders list;
    for (const QByteArray& line : lines)
        list.Add(line.toStdString());
    return list;
}

// Lines of soft-broken text followed by one closing line: the paragraph they make.
TStringList paragraphLines(int softLines, int lastLineLength) {
    TStringList lines;
    for (int i = 0; i < softLines; ++i)
        lines.Add(std::string(254, 'x') + "=");
    lines.Add(std::string(std::size_t(lastLineLength), 'y'));
    return lines;
}

// A window that counts the messages it was sent; posting one and seeing it delivered
// during a call shows that the call let pending messages run.
struct CountingWindow {
    CountingWindow()
        : handle(AllocateHWnd([this](UINT, WPARAM, LPARAM) {
              ++delivered;
              return LRESULT(0);
          })) {}
    ~CountingWindow() { DeallocateHWnd(handle); }
    CountingWindow(const CountingWindow&) = delete;
    CountingWindow& operator=(const CountingWindow&) = delete;
    int delivered = 0;
    HWND handle;
};

} // namespace

class TestHeaderList : public QObject {
    Q_OBJECT
  private slots:
    void fieldValue_data();
    void fieldValue();
    void fieldValueRaisesDecoderErrors();
    void decodeEncodedWords_data();
    void decodeEncodedWords();
    void base64_data();
    void base64();
    void base64InvalidCharacter_data();
    void base64InvalidCharacter();
    void quotedPrintable_data();
    void quotedPrintable();
    void decodeLine_data();
    void decodeLine();
    void decodeParagraphs_data();
    void decodeParagraphs();
    void paragraphTooLarge_data();
    void paragraphTooLarge();
    void decodersLetMessagesRun();
};

void TestHeaderList::fieldValue_data() {
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("value");
    const QByteArrayList response{"HTTP/1.1 200 OK", "Content-Length: 42",
                                  "Content-Type: text/plain", ""};
    QTest::newRow("length") << response << QByteArray("Content-Length") << QByteArray("42");
    QTest::newRow("name in other case")
        << response << QByteArray("content-LENGTH") << QByteArray("42");
    QTest::newRow("name with its colon")
        << response << QByteArray("Content-Length:") << QByteArray("42");
    QTest::newRow("closing empty entry continues")
        << response << QByteArray("Content-Type") << QByteArray("text/plain ");
    QTest::newRow("missing field") << response << QByteArray("Transfer-Encoding") << QByteArray();
    QTest::newRow("empty list") << QByteArrayList{} << QByteArray("Content-Length") << QByteArray();
    QTest::newRow("no blank after the colon")
        << QByteArrayList{"Content-Length:42"} << QByteArray("Content-Length") << QByteArray("42");
    QTest::newRow("continuation without colon")
        << QByteArrayList{"X-Note: first", "second", "Date: today"} << QByteArray("X-Note")
        << QByteArray("first second");
    QTest::newRow("folded lines may hold a colon")
        << QByteArrayList{"X-Note: a", "\tb: c", "  d  ", "Next: x"} << QByteArray("X-Note")
        << QByteArray("a b: c d");
    QTest::newRow("continues to the end of the list")
        << QByteArrayList{"A: 1", "two", "three"} << QByteArray("A") << QByteArray("1 two three");
    QTest::newRow("first of two") << QByteArrayList{"A: 1", "A: 2"} << QByteArray("A")
                                  << QByteArray("1");
    QTest::newRow("a longer name is another field")
        << QByteArrayList{"Content-Length-Extra: 5", "Content-Length: 7"}
        << QByteArray("Content-Length") << QByteArray("7");
    QTest::newRow("controls trimmed")
        << QByteArrayList{QByteArray("A:\t\x01 x \x1f\r")} << QByteArray("A") << QByteArray("x");
    QTest::newRow("value after the first colon")
        << QByteArrayList{"Date: 12:30:00"} << QByteArray("Date") << QByteArray("12:30:00");
    QTest::newRow("encoded word decoded") << QByteArrayList{"Subject: =?us-ascii?B?bm8gbWF0Y2g=?="}
                                          << QByteArray("Subject") << QByteArray("no match");
    QTest::newRow("value cut to 255") << QByteArrayList{"X-Long: " + QByteArray(300, 'a')}
                                      << QByteArray("X-Long") << QByteArray(255, 'a');
    // These two are returned as found: not decoded, not cut.
    QTest::newRow("content type as found")
        << QByteArrayList{"Content-Type: =?x?B?YQ==?= " + QByteArray(300, 'c')}
        << QByteArray("content-type") << "=?x?B?YQ==?= " + QByteArray(300, 'c');
    QTest::newRow("X-UIDL as found")
        << QByteArrayList{"X-UIDL: =?x?Q?a_b?=" + QByteArray(300, 'u')} << QByteArray("X-UIDL:")
        << "=?x?Q?a_b?=" + QByteArray(300, 'u');
}

void TestHeaderList::fieldValue() {
    QFETCH(QByteArrayList, lines);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, value);
    QCOMPARE(bytes(headers(lines).FieldValue(name.toStdString())), value);
}

void TestHeaderList::fieldValueRaisesDecoderErrors() {
    const TmsHeaders list = headers({"Transfer-Encoding: =?x?B?Y2h*bmtlZA==?="});
    try {
        list.FieldValue("Transfer-Encoding");
        QFAIL("no error raised");
    } catch (const EInOutError& e) {
        QCOMPARE(QByteArray::fromStdString(e.Message()), QByteArray("Invalid Character"));
    }
}

void TestHeaderList::decodeEncodedWords_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("decoded");
    QTest::newRow("base64") << QByteArray("=?us-ascii?B?bm8gbWF0Y2g=?=") << QByteArray("no match");
    QTest::newRow("quoted-printable") << QByteArray("=?latin1?Q?caf=E9?=") << QByteArray("caf\xE9");
    QTest::newRow("small q, underscore") << QByteArray("=?x?q?a_b?=") << QByteArray("a b");
    QTest::newRow("small b") << QByteArray("=?x?b?YQ==?=") << QByteArray("a");
    QTest::newRow("plain text") << QByteArray("chunked") << QByteArray("chunked");
    QTest::newRow("plain underscore stays") << QByteArray("a_b") << QByteArray("a_b");
    QTest::newRow("no end marker") << QByteArray("abc =?x?B?YQ==") << QByteArray("abc =?x?B?YQ==");
    QTest::newRow("opening only") << QByteArray("=?") << QByteArray("=?");
    QTest::newRow("text before kept") << QByteArray("pre =?x?Q?a?=") << QByteArray("pre a");
    QTest::newRow("blanks after a word vanish")
        << QByteArray("=?x?Q?a?=   tail ") << QByteArray("atail");
    QTest::newRow("two words joined") << QByteArray("=?x?Q?a?= =?y?B?Yg==?=") << QByteArray("ab");
    // The "?" behind the letter may be followed by "=", which is no end marker.
    QTest::newRow("encoded text begins with =") << QByteArray("=?x?Q?=41=42?=") << QByteArray("AB");
    QTest::newRow("underscores everywhere once a word is decoded")
        << QByteArray("a_b =?x?Q?c?=") << QByteArray("a b c");
    QTest::newRow("decoded text decoded again")
        << QByteArray("=?u?B?PT94P1E/QT89?=") << QByteArray("A"); // "=?x?Q?A?="
    QTest::newRow("lone = decodes to nothing") << QByteArray("[=?x?Q?=?=]") << QByteArray("[]");
    QTest::newRow("input cut to 255") << QByteArray(300, 'z') << QByteArray(255, 'z');
    // The cut comes first: a word that reaches beyond it has lost its end marker.
    QTest::newRow("input cut before decoding")
        << QByteArray(250, 'p') + "=?x?Q?abcdefgh?=" << QByteArray(250, 'p') + "=?x?Q";
    // No decoding is known for another letter: the word stays as it came, and the words
    // after it are still decoded.
    QTest::newRow("unknown letter kept")
        << QByteArray("=?x?X?abc?= =?x?Q?d?=") << QByteArray("=?x?X?abc?= d");
    QTest::newRow("no letter kept") << QByteArray("=?abc?=") << QByteArray("=?abc?=");
    QTest::newRow("empty word kept") << QByteArray("x=?\?=") << QByteArray("x=?\?=");
}

void TestHeaderList::decodeEncodedWords() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, decoded);
    QCOMPARE(bytes(DecodeEncodedWords(text.toStdString())), decoded);
}

void TestHeaderList::base64_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("maxLength");
    QTest::addColumn<QByteArray>("decoded");
    QTest::newRow("two pads") << QByteArray("b24gaG9sZA==") << 255 << QByteArray("on hold");
    QTest::newRow("one pad") << QByteArray("bm8gbWF0Y2g=") << 255 << QByteArray("no match");
    QTest::newRow("no pad") << QByteArray("YWJj") << 255 << QByteArray("abc");
    QTest::newRow("empty") << QByteArray() << 255 << QByteArray();
    QTest::newRow("whole alphabet")
        << QByteArray("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4v"
                      "MDEyMzQ1Njc4OTo7PD0+P0BBQkNERUZHSElKS0xNTk9QUVJTVFVWV1hZWltcXV5f"
                      "YGFiY2RlZmdoaWprbG1ub3BxcnN0dXZ3eHl6e3x9fn+AgYKDhIWGh4iJiouMjY6P"
                      "kJGSk5SVlpeYmZqbnJ2en6ChoqOkpaanqKmqq6ytrq+wsbKztLW2t7i5uru8vb6/"
                      "wMHCw8TFxsfIycrLzM3Oz9DR0tPU1dbX2Nna29zd3t/g4eLj5OXm5+jp6uvs7e7v"
                      "8PHy8/T19vf4+fr7/P3+/w==")
        << 256 << [] {
               QByteArray all;
               for (int c = 0; c < 256; ++c)
                   all += char(c);
               return all;
           }();
    QTest::newRow("zero byte") << QByteArray("AA==") << 255 << QByteArray(1, '\0');
    QTest::newRow("capped") << QByteArray("YWJj") << 2 << QByteArray("ab");
    QTest::newRow("capped at zero") << QByteArray("YWJj") << 0 << QByteArray();
    // The pad bytes are never made, so a cap keeps every real byte up to it.
    QTest::newRow("capped, padded") << QByteArray("YWJjZA==") << 3 << QByteArray("abc");
    QTest::newRow("missing pad") << QByteArray("YWJjZA") << 255 << QByteArray("abcd");
    QTest::newRow("missing one pad") << QByteArray("YWJjZGU") << 255 << QByteArray("abcde");
    QTest::newRow("short pad") << QByteArray("YWJjZA=") << 255 << QByteArray("abcd");
    QTest::newRow("too many pads") << QByteArray("YWJjZA====") << 255 << QByteArray("abcd");
    QTest::newRow("lone last character") << QByteArray("YWJjZ") << 255 << QByteArray("abc");
    QTest::newRow("pads only") << QByteArray("====") << 255 << QByteArray();
}

void TestHeaderList::base64() {
    QFETCH(QByteArray, text);
    QFETCH(int, maxLength);
    QFETCH(QByteArray, decoded);
    QCOMPARE(bytes(Base64Decode(text.toStdString(), std::size_t(maxLength))), decoded);
}

void TestHeaderList::base64InvalidCharacter_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("star") << QByteArray("bm*=");
    QTest::newRow("blank") << QByteArray("YW Jj");
    QTest::newRow("line break") << QByteArray("YWJj\r\n");
    QTest::newRow("high byte") << QByteArray("YWJ\xC3");
    QTest::newRow("zero byte") << QByteArray("YW\0Jj", 5);
    QTest::newRow("url-safe alphabet") << QByteArray("YW-_");
    QTest::newRow("pad before the end") << QByteArray("YW=j");
    QTest::newRow("pad between groups") << QByteArray("YQ==YQ==");
    QTest::newRow("beyond the cap") << QByteArray("YWJj*");
}

void TestHeaderList::base64InvalidCharacter() {
    QFETCH(QByteArray, text);
    try {
        Base64Decode(text.toStdString(), 2);
        QFAIL("no error raised");
    } catch (const EInOutError& e) {
        QCOMPARE(QByteArray::fromStdString(e.Message()), QByteArray("Invalid Character"));
    }
}

void TestHeaderList::quotedPrintable_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("maxLength");
    QTest::addColumn<QByteArray>("decoded");
    QTest::newRow("escape") << QByteArray("caf=E9") << 255 << QByteArray("caf\xE9");
    QTest::newRow("small hex digits") << QByteArray("caf=e9") << 255 << QByteArray("caf\xE9");
    QTest::newRow("underscore stays") << QByteArray("a_b") << 255 << QByteArray("a_b");
    QTest::newRow("soft break at the end") << QByteArray("abc=") << 255 << QByteArray("abc");
    QTest::newRow("lone =: nothing") << QByteArray("=") << 255 << QByteArray();
    QTest::newRow("empty") << QByteArray() << 255 << QByteArray();
    QTest::newRow("first line only") << QByteArray("a=0D=0Ab") << 255 << QByteArray("a");
    QTest::newRow("CR alone ends the line") << QByteArray("a=0Db") << 255 << QByteArray("a");
    QTest::newRow("zero byte ends the text") << QByteArray("ab=00cd") << 255 << QByteArray("ab");
    QTest::newRow("zero byte first") << QByteArray("=00cd") << 255 << QByteArray();
    QTest::newRow("end-of-text byte kept") << QByteArray("a=1A") << 255 << QByteArray("a\x1A");
    QTest::newRow("capped") << QByteArray("abcdef") << 3 << QByteArray("abc");
    // An escaped "=" at the end is data, not a soft line break.
    QTest::newRow("escaped = at the end") << QByteArray("a=3D") << 255 << QByteArray("a=");
}

void TestHeaderList::quotedPrintable() {
    QFETCH(QByteArray, text);
    QFETCH(int, maxLength);
    QFETCH(QByteArray, decoded);
    QCOMPARE(bytes(QuotedPrintableDecode(text.toStdString(), std::size_t(maxLength))), decoded);
}

void TestHeaderList::decodeLine_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("decoded");
    QTest::newRow("escape and non-hex") << QByteArray("a=3Db=ZZ") << QByteArray("a=b=ZZ");
    QTest::newRow("scan goes on after the byte") << QByteArray("=3D41") << QByteArray("=41");
    QTest::newRow("= before an escape") << QByteArray("==41") << QByteArray("=A");
    QTest::newRow("lone =") << QByteArray("=") << QByteArray("=");
    QTest::newRow("last character never escapes") << QByteArray("a=") << QByteArray("a=");
    QTest::newRow("one digit left") << QByteArray("x=4") << QByteArray("x\x04");
    QTest::newRow("half hex") << QByteArray("=4G") << QByteArray("=4G");
    QTest::newRow("sign is no digit") << QByteArray("=+1") << QByteArray("=+1");
    QTest::newRow("zero byte") << QByteArray("=00") << QByteArray(1, '\0');
    QTest::newRow("high byte") << QByteArray("=fF") << QByteArray("\xFF");
    QTest::newRow("cut to 255") << QByteArray(253, 'k') + "=41" << QByteArray(253, 'k') + "\x04";
}

void TestHeaderList::decodeLine() {
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, decoded);
    TMemoryStream stream;
    TStringList lines;
    const TQuotedPrintable qp(stream, lines);
    QCOMPARE(bytes(qp.DecodeLine(line.toStdString())), decoded);
}

void TestHeaderList::decodeParagraphs_data() {
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<QByteArray>("stream");
    QTest::newRow("two paragraphs") << QByteArrayList{"ab", "cd"} << QByteArray("ab\r\ncd\r\n");
    QTest::newRow("soft break joins") << QByteArrayList{"ab=", "cd"} << QByteArray("abcd\r\n");
    QTest::newRow("soft break on the last line") << QByteArrayList{"ab="} << QByteArray("ab");
    QTest::newRow("empty line") << QByteArrayList{"a", "", "b"} << QByteArray("a\r\n\r\nb\r\n");
    QTest::newRow("end-of-text byte: no line break") << QByteArrayList{"a=1A", "b"}
                                                     << QByteArray("a\x1A"
                                                                   "b\r\n");
    QTest::newRow("escaped = ends the paragraph")
        << QByteArrayList{"a=3D", "b"} << QByteArray("a=\r\nb\r\n");
    QTest::newRow("line cut to 255")
        << QByteArrayList{QByteArray(300, 'x')} << QByteArray(255, 'x') + "\r\n";
    QTest::newRow("no lines") << QByteArrayList{} << QByteArray();
}

void TestHeaderList::decodeParagraphs() {
    QFETCH(QByteArrayList, lines);
    QFETCH(QByteArray, stream);
    TStringList list;
    for (const QByteArray& line : lines)
        list.Add(line.toStdString());
    TMemoryStream out;
    TQuotedPrintable(out, list).Decode();
    QCOMPARE(bytes(out.Data()), stream);
}

void TestHeaderList::paragraphTooLarge_data() {
    QTest::addColumn<int>("lastLineLength");
    QTest::addColumn<bool>("tooLarge");
    // 96 soft lines give 24384 bytes; the closing line and its CR LF bring the paragraph
    // to 24574 (fits) or 24575 bytes (does not).
    QTest::newRow("24574 bytes") << 188 << false;
    QTest::newRow("24575 bytes") << 189 << true;
}

void TestHeaderList::paragraphTooLarge() {
    QFETCH(int, lastLineLength);
    QFETCH(bool, tooLarge);
    const TStringList lines = paragraphLines(96, lastLineLength);
    TMemoryStream out;
    TQuotedPrintable qp(out, lines);
    if (!tooLarge) {
        qp.Decode();
        QCOMPARE(out.Size(), std::size_t(24574));
        return;
    }
    try {
        qp.Decode();
        QFAIL("no error raised");
    } catch (const Exception& e) {
        QCOMPARE(QByteArray::fromStdString(e.Message()), QByteArray("Paragraph is too large"));
    }
    QCOMPARE(out.Size(), std::size_t(0));
}

// Both decoders serve the event loop: a message posted before the call is delivered by it.
void TestHeaderList::decodersLetMessagesRun() {
    CountingWindow window;
    QVERIFY(PostMessage(window.handle, WM_USER, 0, 0));
    Base64Decode("YWJj", 255);
    QCOMPARE(window.delivered, 1);

    QVERIFY(PostMessage(window.handle, WM_USER, 0, 0));
    TStringList lines;
    lines.Add("a");
    TMemoryStream out;
    TQuotedPrintable(out, lines).Decode();
    QCOMPARE(window.delivered, 2);
}

QTEST_GUILESS_MAIN(TestHeaderList)
#include "tst_headerlist.moc"
