// SPDX-License-Identifier: MIT
#include "ascii.h"
#include "classify.h"

#include <QtTest>

#include <string>
#include <vector>

namespace {
// Builds the reply in the form that Classify takes, one entry per array element.
TMemoLines lines(const QByteArrayList& list) {
    TMemoLines out;
    // The size is passed along with the pointer, so the length does not depend on a terminating
    // null, and bytes above 0x7F pass through without any text decoding.
    for (const QByteArray& line : list)
        out.Add(std::string_view(line.constData(), std::size_t(line.size())));
    return out;
}
} // namespace

// The replies go through Classify and ClassCode together, the fixed texts are checked per class,
// and the lower-casing that the search relies on is checked byte by byte.
class TestClassify : public QObject {
    Q_OBJECT
  private slots:
    void classify_data();
    void classify();
    void classTexts_data();
    void classTexts();
    void lowerCasingMapsOnlyAToZ();
};

// Texts are byte arrays rather than QString because some rows hold lone bytes such as 0xE9, which
// a conversion to UTF-8 would change. The codes are 1 for available, 2 for on hold and 3 for
// reserved.
void TestClassify::classify_data() {
    QTest::addColumn<QByteArrayList>("reply");
    QTest::addColumn<QByteArray>("noHit");
    QTest::addColumn<QByteArray>("onHold");
    QTest::addColumn<int>("code");
    const QByteArray noMatch("no match");
    const QByteArray onHold("on hold");

    // The marker is small and the reply has a capital N; the next row turns this round, so both
    // sides have to be lower-cased.
    QTest::newRow("no-hit, any case")
        << QByteArrayList{"Domain:", "No match for EXAMPLE.COM"} << noMatch << onHold << 1;
    QTest::newRow("marker in capitals")
        << QByteArrayList{"no match for x"} << QByteArray("NO MATCH") << onHold << 1;
    // The no-hit text wins even though the on-hold text stands before it in the line.
    QTest::newRow("both on one line")
        << QByteArrayList{"on hold, no match"} << noMatch << onHold << 1;
    // The first line alone would give 2. The whole reply must be searched for the no-hit text
    // before an on-hold match may decide.
    QTest::newRow("both, no-hit on a later line")
        << QByteArrayList{"Status: ON HOLD", "x", "no match"} << noMatch << onHold << 1;
    QTest::newRow("on hold only") << QByteArrayList{"Status: On Hold", "Registrar: x"} << noMatch
                                  << onHold << 2;
    // Reserved is what remains when neither text is found; no marker of its own is looked for.
    QTest::newRow("neither") << QByteArrayList{"Domain: example.com", "Status: active"} << noMatch
                             << onHold << 3;
    // A reply without lines falls into the same remainder, so an empty answer does not make a name
    // available.
    QTest::newRow("empty reply") << QByteArrayList{} << noMatch << onHold << 3;
    QTest::newRow("empty lines only") << QByteArrayList{"", ""} << noMatch << onHold << 3;
    // An ordinary substring search finds an empty text everywhere, which would make each reply
    // with a line a no-hit. An empty marker must therefore count as not found.
    QTest::newRow("empty no-hit text is never found")
        << QByteArrayList{"no match"} << QByteArray() << onHold << 3;
    // The empty no-hit text is passed over, and the on-hold text still gets its turn.
    QTest::newRow("empty no-hit text, on hold found")
        << QByteArrayList{"no match", "on hold"} << QByteArray() << onHold << 2;
    QTest::newRow("empty on-hold text is never found")
        << QByteArrayList{"on hold"} << noMatch << QByteArray() << 3;
    QTest::newRow("empty texts, empty reply")
        << QByteArrayList{} << QByteArray() << QByteArray() << 3;
    // Lines are searched one by one and not joined, so a marker cannot match across a line end.
    QTest::newRow("split over two lines")
        << QByteArrayList{"... no", "match ..."} << noMatch << onHold << 3;
    // The blank belongs to the marker and is not trimmed: "no match." has a full stop where the
    // marker wants a blank. The next row has the blank and matches.
    QTest::newRow("trailing blank not in reply")
        << QByteArrayList{"no match."} << QByteArray("no match ") << onHold << 3;
    QTest::newRow("trailing blank in reply")
        << QByteArrayList{"no match for x"} << QByteArray("no match ") << onHold << 1;
    // The star is an ordinary character, so "no*" needs a real star in the reply.
    QTest::newRow("no wildcards") << QByteArrayList{"no match"} << QByteArray("no*") << onHold << 3;
    // Word boundaries do not matter: "own match" is found in the middle of "unknown matchbox".
    QTest::newRow("inside a word")
        << QByteArrayList{"unknown matchbox"} << QByteArray("own match") << onHold << 1;
    // Accented capitals are not lower-cased: the marker matches only in its own case.
    QTest::newRow("accented capital vs small")
        << QByteArrayList{"CAF\xC9"} << QByteArray("caf\xE9") << onHold << 3;
    // "CAF" becomes "caf" and the byte 0xE9 is equal on both sides, so this matches although the
    // letters before it differ in case.
    QTest::newRow("accented, same case")
        << QByteArrayList{"CAF\xE9"} << QByteArray("caf\xE9") << onHold << 1;
    QTest::newRow("accented marker in capitals")
        << QByteArrayList{"caf\xE9"} << QByteArray("CAF\xC9") << onHold << 3;
    // The line ends one byte before the marker does; a search that ran past the end could report a
    // false match.
    QTest::newRow("byte beyond the text") << QByteArrayList{"no matc"} << noMatch << onHold << 3;
}

void TestClassify::classify() {
    QFETCH(QByteArrayList, reply);
    QFETCH(QByteArray, noHit);
    QFETCH(QByteArray, onHold);
    QFETCH(int, code);
    // The markers are copied as raw bytes, so the accented ones reach the search unchanged.
    const CandidateClass cls = Classify(lines(reply), noHit.toStdString(), onHold.toStdString());
    QCOMPARE(ClassCode(cls), code);
}

// These texts go into the report, so their exact bytes matter. The headings end in a blank, which
// separates them from what is put after them.
void TestClassify::classTexts_data() {
    QTest::addColumn<int>("cls");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QByteArray>("heading");
    QTest::newRow("available") << int(CandidateClass::Available) << 1
                               << QByteArray("****:STAT: AVAILABLE")
                               << QByteArray("****:AVAL: Available domain names ");
    QTest::newRow("on hold") << int(CandidateClass::OnHold) << 2 << QByteArray("****:STAT: ON-HOLD")
                             << QByteArray("****:HOLD: Domain names on hold ");
    QTest::newRow("reserved") << int(CandidateClass::Reserved) << 3
                              << QByteArray("****:STAT: RESERVED")
                              << QByteArray("****:RSVD: Reserved domain names ");
}

void TestClassify::classTexts() {
    QFETCH(int, cls);
    QFETCH(int, code);
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, heading);
    // The class travels through the table as an int and is cast back here.
    const auto c = CandidateClass(cls);
    QCOMPARE(ClassCode(c), code);
    QCOMPARE(QByteArray(ReportStatusLine(c)), status);
    QCOMPARE(QByteArray(SummaryHeading(c)), heading);
}

// Every byte but A to Z stays, the bytes of accented letters included.
void TestClassify::lowerCasingMapsOnlyAToZ() {
    // Holds the bytes 1 to 255, so the byte c stands at index c - 1; the null byte is left out.
    std::string all;
    for (int c = 1; c < 256; ++c)
        all += static_cast<char>(c);
    const std::string lower = asciiLower(all);
    // Checked first, because the loop below indexes lower by the length of the input.
    QCOMPARE(lower.size(), all.size());
    for (int c = 1; c < 256; ++c) {
        // In ASCII a small letter lies 32 above its capital: 'A' is 65 and becomes 97, while '['
        // at 91, just after 'Z', stays.
        const int expected = (c >= 'A' && c <= 'Z') ? c + 32 : c;
        // The cast is needed where char is signed: the byte 0xC9 would otherwise compare as -55
        // instead of 201.
        QCOMPARE(static_cast<unsigned char>(lower[std::size_t(c - 1)]), expected);
    }
}

QTEST_GUILESS_MAIN(TestClassify)
#include "tst_classify.moc"
