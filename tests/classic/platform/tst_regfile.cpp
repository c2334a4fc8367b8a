// SPDX-License-Identifier: MIT
#include "exception.h"
#include "regfile.h"
#include "tempdir.h"

#include <QtTest>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

#include <memory>
#include <string>
#include <vector>

namespace {

// The copy goes by the array's length, so zero bytes inside registry data survive the trip in both
// directions.
std::string bytes(const QByteArray& a) {
    return a.toStdString();
}
// The length is passed along because value data usually ends in a zero byte; building from the
// pointer alone would stop at the first zero and hide it from a comparison.
QByteArray qbytes(const std::string& s) {
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

// A file that is missing or cannot be opened gives the same empty array as an empty file. Opened
// without text translation, so the CR LF pairs can be compared byte for byte.
QByteArray readFile(const QString& name) {
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces whatever the file held. The directory must exist already, which putStore() sees to; a
// short write counts as failure.
bool writeFile(const QString& name, const QByteArray& data) {
    QFile file(name);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// Every line of the file ends with CR LF: no lone CR or LF anywhere.
bool onlyCrLfLineEnds(const QByteArray& text) {
    // Each half of a pair looks for its partner. In "a\r\n" the CR at 1 finds the LF at 2, and the
    // LF finds the CR before it. The bounds tests make a CR at the very end and an LF at the very
    // start fail. Empty text passes, and so does a last line without any line end.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')) return false;
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
    }
    return true;
}

// Returns null both when the section is missing and when no item matches. The pointer leads into
// the document, so the document must outlive it. Items that are not values, such as kept unknown
// lines, are skipped before their name is looked at.
const TRegValue* findValue(const TRegDocument& document, std::string_view path,
                           std::string_view name) {
    if (const TRegSection* section = document.FindSection(path))
        for (const auto& item : section->Items)
            if (item.IsValue && sameRegName(item.Value.Name, name)) return &item.Value;
    return nullptr;
}

// Rewriting what was read must give what the first rewrite gave.
std::string rewrittenTwice(std::string_view text) {
    // Reads from the inside out: parse, format, parse, format. Callers compare the result with a
    // single parse and format, which demands a stable rewrite but not one equal to the input.
    return formatRegistryText(parseRegistryText(formatRegistryText(parseRegistryText(text))));
}

// Ends in a backslash and lacks the root, unlike kFullKey below. Tests open with this spelling and
// look the section up with the other, so they also cover the step from one to the other.
constexpr char kKey[] = "Software\\Quarn\\Namewick\\Parameters\\";
constexpr char kFullKey[] = "HKEY_CURRENT_USER\\Software\\Quarn\\Namewick\\Parameters";
// Being set turns this program into a writer process, see main(); its value is the number of the
// copy.
constexpr char kChildVariable[] = "NAMEWICK_REGISTRY_TEST_WRITER";
// Shared by the writer process and the test that counts its values afterwards, so both agree on
// the names to expect.
constexpr int kChildValues = 25;

} // namespace

Q_DECLARE_METATYPE(std::uint32_t)

class TestRegFile : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void cleanup();

    void parse_data();
    void parse();
    void truncatedFileReadsAsFarAsItGoes();
    void garbageNeverBreaksTheParser();
    void unknownLinesSurviveARewrite_data();
    void unknownLinesSurviveARewrite();
    void valuesRoundTrip_data();
    void valuesRoundTrip();
    void namesRoundTrip_data();
    void namesRoundTrip();
    void unwritableNamesAreRefused_data();
    void unwritableNamesAreRefused();
    void writtenFileIsRegedit4();
    void openCreatesTheKeyOnlyWhenAsked();
    void keyNamesIgnoreCase();
    void everyChangeReadsTheFileAfresh();
    void failedWriteKeepsTheFile();
    void storeThatIsADirectoryIsNotReplaced();
    void twoCopiesLoseNothing();
    void fileNameFollowsTheEnvironment();

  private:
    // Has to name the directory that isolateConfig() sets up, or the tests would look at a
    // different store from the one TRegKey uses. Needs FDir, so it may be called between init()
    // and cleanup().
    QString configHome() const { return FDir->path() + QStringLiteral("/config"); }
    QString storeFile() const { return configHome() + QStringLiteral("/namewick/user.reg"); }
    // Plants a store as if it had been there before the test. The directory is made first because
    // writeFile() does not create one.
    bool putStore(const QByteArray& text) {
        return QDir().mkpath(configHome() + QStringLiteral("/namewick")) &&
               writeFile(storeFile(), text);
    }
    // Replaced for each test function and each data row, so no row sees a store left by another.
    std::unique_ptr<TempWorkDir> FDir;
};

// Qt Test calls this before each test function and again before each row of its data. The empty
// writer selects the normal way of writing, which the tests that do not set their own rely on.
void TestRegFile::init() {
    FDir = std::make_unique<TempWorkDir>();
    QVERIFY(FDir->isValid());
    FDir->isolateConfig(); // configHome()
    setRegistryWriter({});
}

// A failed QCOMPARE returns from the test at once and skips any reset at its end. Clearing the
// writer here keeps a throwing one from reaching the next test.
void TestRegFile::cleanup() {
    setRegistryWriter({});
    FDir.reset();
}

void TestRegFile::parse_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("found");
    QTest::addColumn<std::uint32_t>("type");
    QTest::addColumn<QByteArray>("data");
    // Leaves the key A open at the end, so the body a row adds lands inside that key.
    const QByteArray head = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n";
    const QByteArray a = "HKEY_CURRENT_USER\\A";
    // Rows built here expect the value N in key A with exactly this type and data.
    const auto row = [&](const char* tag, const QByteArray& body, std::uint32_t type,
                         const QByteArray& data) {
        QTest::newRow(tag) << head + body << a << QByteArray("N") << true << type << data;
    };
    // Rows built here expect no value N in key A. The type and data are fillers, which parse()
    // does not compare when nothing is found.
    const auto none = [&](const char* tag, const QByteArray& body) {
        QTest::newRow(tag) << head + body << a << QByteArray("N") << false << REG_NONE
                           << QByteArray();
    };
    // Text data includes its closing zero, so "abc" is four bytes. The length is spelt out in
    // these rows because the zero would otherwise be lost.
    row("text", "\"N\"=\"abc\"\r\n", REG_SZ, QByteArray("abc\0", 4));
    // The file holds a\\b\"c between the quotes. The two escapes shrink to one character each,
    // giving five characters and the closing zero, six bytes.
    row("escapes", "\"N\"=\"a\\\\b\\\"c\"\r\n", REG_SZ, QByteArray("a\\b\"c\0", 6));
    // A backslash before anything but a quote or another backslash is kept, so \t here stays two
    // characters: seven for the text plus the zero.
    row("other backslash stands for itself", "\"N\"=\"C:\\temp\"\r\n", REG_SZ,
        QByteArray("C:\\temp\0", 8));
    row("empty text", "\"N\"=\"\"\r\n", REG_SZ, QByteArray("\0", 1));
    row("blanks around the equals sign", "\"N\" = \"x\"\r\n", REG_SZ, QByteArray("x\0", 2));
    row("raw CR inside a text", "\"N\"=\"a\rb\"\r\n", REG_SZ, QByteArray("a\rb\0", 4));
    // The digits are a number, while the data is its bytes with the lowest first: 0000003c becomes
    // 3c 00 00 00.
    row("dword", "\"N\"=dword:0000003c\r\n", REG_DWORD, QByteArray("\x3c\0\0\0", 4));
    row("binary", "\"N\"=hex:00,ff,10\r\n", REG_BINARY, QByteArray("\0\xff\x10", 3));
    row("empty binary", "\"N\"=hex:\r\n", REG_BINARY, QByteArray());
    // The number in brackets is the type, and the listed bytes are taken as they are. The zero in
    // the middle stays and none is added, so four bytes are listed and four come back.
    row("text as bytes", "\"N\"=hex(1):61,00,62,00\r\n", REG_SZ, QByteArray("a\0b\0", 4));
    row("expandable text", "\"N\"=hex(2):25,54,25,00\r\n", REG_EXPAND_SZ, QByteArray("%T%\0", 4));
    // The type in brackets is hexadecimal, so b is type 11. A type without a form of its own is
    // still read.
    row("other type", "\"N\"=hex(b):01\r\n", 11, QByteArray("\x01", 1));
    // The backslash joins the next line and its indentation is skipped: 61,62 and 63,64 make the
    // four bytes "abcd".
    row("continued list", "\"N\"=hex:61,62,\\\r\n  63,64\r\n", REG_BINARY, "abcd");
    // The text ends right after the backslash. The bytes read so far still make a value.
    row("continuation cut short", "\"N\"=hex:61,62,\\", REG_BINARY, "ab");
    // A key heading is not a continuation, so the list ends with its one byte instead of failing
    // on the bracket.
    row("continuation followed by a key", "\"N\"=hex:61,\\\r\n[HKEY_CURRENT_USER\\B]\r\n",
        REG_BINARY, "a");
    row("LF line ends", "\"M\"=\"m\"\n\"N\"=\"n\"\n", REG_SZ, QByteArray("n\0", 2));
    row("last line without its end", "\"N\"=\"abc\"", REG_SZ, QByteArray("abc\0", 4));
    // Names ignore case, so n is the same value as N and the lookup must give the later "2".
    row("later value of the same name wins", "\"N\"=\"1\"\r\n\"n\"=\"2\"\r\n", REG_SZ,
        QByteArray("2\0", 2));
    // The key is left for B and entered again in another spelling. What stands under the second
    // heading must be found through the same path as the first.
    row("key repeated further down",
        "\"X\"=\"1\"\r\n[HKEY_CURRENT_USER\\B]\r\n[hkey_current_user\\a]\r\n\"N\"=\"2\"\r\n",
        REG_SZ, QByteArray("2\0", 2));
    // Without its closing quote the value is dropped as a whole; a shortened "ab" must not pass
    // for the real data.
    none("cut inside a text", "\"N\"=\"ab");
    // A minus sign after the equals sign asks for removal in this format, so it must not be read
    // as data.
    none("removal of a value", "\"N\"=-\r\n");
    // Eight hex digits fill the 32 bits. A ninth makes the line invalid rather than cutting the
    // number down.
    none("dword of nine digits", "\"N\"=dword:123456789\r\n");
    none("bad hex digit", "\"N\"=hex:6g\r\n");
    none("hex list without commas", "\"N\"=hex:616263\r\n");
    none("text followed by more", "\"N\"=\"a\" x\r\n");
    // An unquoted @ stands for the value whose name is empty, hence the empty name in the lookup.
    QTest::newRow("default value") << head + "@=\"d\"\r\n"
                                   << a << QByteArray() << true << REG_SZ << QByteArray("d\0", 2);
    // The header line is not required for reading; keys and values count without it.
    QTest::newRow("no header") << QByteArray("[HKEY_CURRENT_USER\\A]\r\n\"N\"=\"x\"\r\n") << a
                               << QByteArray("N") << true << REG_SZ << QByteArray("x\0", 2);
    // The closing backslash is not part of the path, so the lookup without it must succeed.
    QTest::newRow("key path with trailing backslash")
        << QByteArray("REGEDIT4\r\n[HKEY_CURRENT_USER\\A\\]\r\n\"N\"=\"x\"\r\n") << a
        << QByteArray("N") << true << REG_SZ << QByteArray("x\0", 2);
    QTest::newRow("key names ignore case")
        << QByteArray("REGEDIT4\r\n[hkey_current_user\\sOfTwArE]\r\n\"N\"=\"x\"\r\n")
        << QByteArray("HKEY_CURRENT_USER\\Software") << QByteArray("N") << true << REG_SZ
        << QByteArray("x\0", 2);
    // There is no open key for this line to belong to, so it must not turn up in A.
    QTest::newRow("value before any key") << QByteArray("REGEDIT4\r\n\"N\"=\"x\"\r\n") << a
                                          << QByteArray("N") << false << REG_NONE << QByteArray();
    // The heading asks for removal. It must neither create A nor let the value below it slip into
    // A.
    QTest::newRow("removal of a key is no key")
        << QByteArray("REGEDIT4\r\n[-HKEY_CURRENT_USER\\A]\r\n\"N\"=\"x\"\r\n") << a
        << QByteArray("N") << false << REG_NONE << QByteArray();
}

void TestRegFile::parse() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, name);
    QFETCH(bool, found);
    QFETCH(std::uint32_t, type);
    QFETCH(QByteArray, data);
    const TRegDocument document = parseRegistryText(bytes(text));
    const TRegValue* value = findValue(document, bytes(path), bytes(name));
    // Presence is settled first; a mismatch returns here, and the data is looked at below only
    // when there is a value.
    QCOMPARE(value != nullptr, found);
    if (value) {
        QCOMPARE(value->Type, type);
        QCOMPARE(qbytes(value->Data), data);
    }
    // Runs for rows without a value too, so lines the parser could not use must also come out the
    // same on a second rewrite.
    const std::string once = formatRegistryText(document);
    QCOMPARE(rewrittenTwice(bytes(text)), once);
}

// Every value whose text lies wholly before the cut is read with its data, whatever the
// cut falls on; nothing fails.
void TestRegFile::truncatedFileReadsAsFarAsItGoes() {
    struct Sample {
        QByteArray line;
        const char* name;
        QByteArray data;
    };
    // One line for each way of writing a value: quoted with escapes, text as bytes, a number, a
    // list over two lines and plain text. The 24 bytes of "Blob" contain no zero, so that literal
    // needs no explicit length.
    const std::vector<Sample> samples = {
        {"\"Command\"=\"run \\\"x\\\"\"\r\n", "Command", QByteArray("run \"x\"\0", 8)},
        {"\"Note\"=hex(1):61,0d,0a,62,00\r\n", "Note", QByteArray("a\r\nb\0", 5)},
        {"\"Flags\"=dword:00000001\r\n", "Flags", QByteArray("\1\0\0\0", 4)},
        {"\"Blob\"=hex:01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,\\\r\n"
         "  17,18\r\n",
         "Blob",
         "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12"
         "\x13\x14\x15\x16\x17\x18"},
        {"\"TimeOut\"=\"120\"\r\n", "TimeOut", QByteArray("120\0", 4)},
    };
    QByteArray text = "REGEDIT4\r\n\r\n[" + QByteArray(kFullKey) + "]\r\n";
    // ends[i] is the offset just behind the CR LF of sample i, which makes it the shortest cut
    // that still holds the whole line.
    std::vector<qsizetype> ends;
    for (const auto& s : samples) {
        text += s.line;
        ends.push_back(text.size());
    }
    // Both ends are included: cut 0 parses empty text, and the last cut parses the complete file.
    for (qsizetype cut = 0; cut <= text.size(); ++cut) {
        const std::string prefix = bytes(text.left(cut));
        const TRegDocument document = parseRegistryText(prefix);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            // Samples the cut runs through are not judged. With a cut in the middle of the "Note"
            // line, ends[0] lies before it and "Command" must be there, while the other four are
            // skipped.
            if (ends[i] > cut) continue;
            const TRegValue* value = findValue(document, kFullKey, samples[i].name);
            // The message carries the offset, without which a failure in this loop could not be
            // placed.
            QVERIFY2(value, qPrintable(QStringLiteral("cut at %1").arg(cut)));
            QCOMPARE(qbytes(value->Data), samples[i].data);
        }
        // The half line at the end of the prefix goes through the rewrite as well and must settle
        // after the first one.
        QCOMPARE(rewrittenTwice(prefix), formatRegistryText(document));
    }
}

// Random text made of the format's own characters: the parser reads all of it and a
// rewrite is stable.
void TestRegFile::garbageNeverBreaksTheParser() {
    // The line end is listed twice to make short lines more frequent. The draw below uses sizeof
    // minus one so that the literal's closing zero is not among the choices.
    static constexpr char alphabet[] = "[]\"\\@=:,()-hexdword(1)0123456789abcdefHKEY_ \t\r\n\r\n";
    // A fixed seed gives the same texts on each run, so a failing round can be repeated.
    QRandomGenerator random(20240601);
    for (int round = 0; round < 3000; ++round) {
        // Odd rounds begin inside an open key, where value lines have a place to go; even rounds
        // begin with nothing, not even a header.
        std::string text = round % 2 ? "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n" : "";
        const int length = random.bounded(120);
        // About one character in eight is an arbitrary byte from 0 to 255, zero included. The rest
        // come from the alphabet, which makes near misses of real syntax likely.
        for (int i = 0; i < length; ++i)
            text += random.bounded(8) == 0
                        ? static_cast<char>(random.bounded(256))
                        : alphabet[random.bounded(static_cast<int>(sizeof(alphabet) - 1))];
        const TRegDocument document = parseRegistryText(text);
        QCOMPARE(rewrittenTwice(text), formatRegistryText(document));
    }
}

// Each row is one line without its line end. The test puts it both before the first key and
// between two values.
void TestRegFile::unknownLinesSurviveARewrite_data() {
    QTest::addColumn<QByteArray>("kept");
    QTest::newRow("comment") << QByteArray("; written by hand");
    QTest::newRow("words") << QByteArray("this is no registry line");
    // The length of eight keeps the zero byte in the row; without it the line would end after its
    // first byte.
    QTest::newRow("binary junk") << QByteArray("\x01\0\xff junk", 8);
    QTest::newRow("unclosed text") << QByteArray("\"Broken\"=\"no end");
    QTest::newRow("bad hex") << QByteArray("\"Broken\"=hex:zz,yy");
    // Unlike an ordinary heading this must not end the key it stands in: "After" follows it and
    // still has to be read from that key.
    QTest::newRow("removal of a key") << QByteArray("[-HKEY_CURRENT_USER\\Old]");
    QTest::newRow("lone bracket") << QByteArray("[");
    // Its continuation must not swallow the value line after it.
    QTest::newRow("bad list ending in a continuation") << QByteArray("\"Broken\"=hex:zz,\\");
    // The backslash is plain text here, since the line is no list. It must not pull the next line
    // in.
    QTest::newRow("line ending in a backslash") << QByteArray("what\\");
    // Looks like the second line of a continued list, but no list comes before it.
    QTest::newRow("hex digits alone") << QByteArray("61,62");
}

// Lines the store does not understand stay where they were, before the first key and
// inside one, and the values around them keep reading back.
void TestRegFile::unknownLinesSurviveARewrite() {
    QFETCH(QByteArray, kept);
    const QByteArray text = "REGEDIT4\r\n" + kept + "\r\n\r\n[" + kFullKey +
                            "]\r\n\"Keep\"=\"yes\"\r\n" + kept + "\r\n\"After\"=\"too\"\r\n";
    QVERIFY(putStore(text));
    TRegKey key;
    QCOMPARE(key.Open(kKey, false), TRegStatus::Ok);
    // Two changes in a row send the kept lines through two rewrites, the second starting from the
    // result of the first.
    QCOMPARE(key.SetValue("New", REG_SZ, std::string("v\0", 2)), TRegStatus::Ok);
    QCOMPARE(key.SetValue("Newer", REG_BINARY, "\x01\x02"), TRegStatus::Ok);
    const QByteArray after = readFile(storeFile());
    // The line end is part of what is counted, so in the row with a lone bracket the key's own
    // heading does not match. Two means one copy at each place, neither lost nor doubled.
    QCOMPARE(after.count(kept + "\r\n"), 2);
    // "Keep" and "After" stand on either side of the kept line, so a line that swallowed its
    // neighbour or closed the key would show here.
    for (const auto& [name, data] :
         {std::pair{"Keep", std::string("yes\0", 4)}, std::pair{"After", std::string("too\0", 4)},
          std::pair{"New", std::string("v\0", 2)}, std::pair{"Newer", std::string("\x01\x02")}}) {
        std::uint32_t type = REG_NONE;
        std::string read;
        QCOMPARE(key.QueryValue(name, type, read), TRegStatus::Ok);
        QCOMPARE(qbytes(read), qbytes(data));
    }
}

void TestRegFile::valuesRoundTrip_data() {
    QTest::addColumn<std::uint32_t>("type");
    QTest::addColumn<QByteArray>("data");
    // Adds the closing zero that stored text normally has. Rows about text without one are written
    // out below.
    const auto sz = [](const char* tag, const QByteArray& text) {
        QTest::newRow(tag) << REG_SZ << text + QByteArray(1, '\0');
    };
    sz("plain", "hello");
    sz("quotes", "say \"hi\"");
    sz("backslashes", "C:\\dir\\\\x");
    // Written without an escape, the last backslash would take the closing quote with it.
    sz("ends with a backslash", "C:\\dir\\");
    sz("backslash before a quote", "a\\\"b");
    // In this and the next two rows the text contains line-end characters. Written raw they would
    // split the value's line or leave a lone CR or LF, which the test checks for.
    sz("CR", "a\rb");
    sz("LF", "a\nb");
    sz("CR LF at the end", "line\r\n");
    sz("zero byte inside", QByteArray("a\0b", 3));
    sz("empty", "");
    sz("non-ASCII bytes", "\xe4\xf6\xfc \xc3\xa9 \xff");
    sz("tab and DEL", "\t\x7f");
    sz("looks like a key", "[HKEY_CURRENT_USER\\X]");
    sz("looks like a value", "\"x\"=\"y\"");
    sz("looks like hex", "hex:61,62");
    sz("long text", QByteArray(5000, 'x'));
    // The quoted form gives back a closing zero, as parse_data() shows, so these three bytes need
    // another form to return unchanged. The same goes for the next row, which has no bytes at all.
    QTest::newRow("text without its zero") << REG_SZ << QByteArray("abc");
    QTest::newRow("no bytes at all") << REG_SZ << QByteArray();
    QTest::newRow("expandable") << REG_EXPAND_SZ << QByteArray("%TEMP%\0", 7);
    // Two rounds of all 256 byte values make 512 bytes, enough to need continued lines.
    QByteArray all;
    for (int round = 0; round < 2; ++round)
        for (int b = 0; b < 256; ++b)
            all += static_cast<char>(b);
    QTest::newRow("every byte, many lines") << REG_BINARY << all;
    QTest::newRow("dword") << REG_DWORD << QByteArray("\x78\x56\x34\x12", 4);
    // The dword form always stands for four bytes, so three bytes of this type have to be stored
    // differently and still keep the type.
    QTest::newRow("dword of three bytes") << REG_DWORD << QByteArray("\1\2\3", 3);
    QTest::newRow("list of texts") << REG_MULTI_SZ << QByteArray("a\0b\0\0", 5);
    // The type is a plain 32-bit number to the store and must come back even when it has no name.
    QTest::newRow("unknown type") << std::uint32_t(0x12345678) << QByteArray("xyz");
}

// A value stored and read back is the same value, and it never disturbs its neighbours
// or the file's line structure.
void TestRegFile::valuesRoundTrip() {
    QFETCH(std::uint32_t, type);
    QFETCH(QByteArray, data);
    TRegKey key;
    QCOMPARE(key.Open(kKey, true), TRegStatus::Ok);
    // The neighbours are stored before and after the value under test, so damage to the line above
    // or below it would be noticed.
    QCOMPARE(key.SetValue("Before", REG_SZ, std::string("b\0", 2)), TRegStatus::Ok);
    QCOMPARE(key.SetValue("Value", type, bytes(data)), TRegStatus::Ok);
    QCOMPARE(key.SetValue("After", REG_SZ, std::string("a\0", 2)), TRegStatus::Ok);

    // Checked twice: here through the key, and further down by parsing the file itself.
    std::uint32_t readType = REG_NONE;
    std::string read;
    QCOMPARE(key.QueryValue("Value", readType, read), TRegStatus::Ok);
    QCOMPARE(readType, type);
    QCOMPARE(qbytes(read), data);

    const QByteArray file = readFile(storeFile());
    QVERIFY(onlyCrLfLineEnds(file));
    const TRegDocument document = parseRegistryText(bytes(file));
    const TRegSection* section = document.FindSection(kFullKey);
    QVERIFY(section);
    // Exactly three items, all of them values. A value that spilled onto a second line would leave
    // an extra item behind, even if all three could still be read.
    QCOMPARE(section->Items.size(), std::size_t(3));
    for (const auto& item : section->Items)
        QVERIFY(item.IsValue);
    QCOMPARE(qbytes(findValue(document, kFullKey, "Before")->Data), QByteArray("b\0", 2));
    QCOMPARE(qbytes(findValue(document, kFullKey, "After")->Data), QByteArray("a\0", 2));
}

void TestRegFile::namesRoundTrip_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("default value") << QByteArray();
    // Must stay apart from the default value, which the file writes as a bare @. In quotes it is
    // an ordinary name.
    QTest::newRow("at sign") << QByteArray("@");
    QTest::newRow("quotes") << QByteArray("a \"quoted\" name");
    QTest::newRow("backslash") << QByteArray("back\\slash");
    QTest::newRow("ends with a backslash") << QByteArray("trailing\\");
    // The first equals sign belongs to the name, so the parser has to find the closing quote
    // before it looks for the separator.
    QTest::newRow("equals sign") << QByteArray("a=b");
    QTest::newRow("non-ASCII") << QByteArray("\xe4\xf6\xfc");
    QTest::newRow("brackets") << QByteArray("[x]");
}

void TestRegFile::namesRoundTrip() {
    QFETCH(QByteArray, name);
    TRegKey key;
    QCOMPARE(key.Open(kKey, true), TRegStatus::Ok);
    // Stored first, so the name under test must be item 1. That checks the order of the items and
    // that the two names were not taken for one.
    QCOMPARE(key.SetValue("Other", REG_SZ, std::string("o\0", 2)), TRegStatus::Ok);
    QCOMPARE(key.SetValue(bytes(name), REG_SZ, std::string("v\0", 2)), TRegStatus::Ok);
    const TRegDocument document = parseRegistryText(bytes(readFile(storeFile())));
    const TRegSection* section = document.FindSection(kFullKey);
    QVERIFY(section);
    QCOMPARE(section->Items.size(), std::size_t(2));
    QCOMPARE(qbytes(section->Items[1].Value.Name), name);
    QCOMPARE(qbytes(section->Items[1].Value.Data), QByteArray("v\0", 2));
    QCOMPARE(qbytes(section->Items[0].Value.Name), QByteArray("Other"));
}

// A line end or a zero byte in a name is refused outright, whereas the same bytes in value data
// are accepted.
void TestRegFile::unwritableNamesAreRefused_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("LF") << QByteArray("a\nb");
    QTest::newRow("CR") << QByteArray("a\rb");
    QTest::newRow("zero byte") << QByteArray("a\0b", 3);
}

void TestRegFile::unwritableNamesAreRefused() {
    QFETCH(QByteArray, name);
    TRegKey key;
    QCOMPARE(key.Open(kKey, true), TRegStatus::Ok);
    // Taken after Open() has created the key, so there is a real file to compare with and not just
    // an empty result.
    const QByteArray before = readFile(storeFile());
    QCOMPARE(key.SetValue(bytes(name), REG_SZ, std::string("v\0", 2)), TRegStatus::BadName);
    QCOMPARE(readFile(storeFile()), before);
    TRegKey bad;
    // The same rule holds for a key path. The attempt to create it must leave neither an open key
    // nor a changed file.
    QCOMPARE(bad.Open("Software\\" + bytes(name), true), TRegStatus::BadName);
    QVERIFY(!bad.IsOpen());
    QCOMPARE(readFile(storeFile()), before);
}

void TestRegFile::writtenFileIsRegedit4() {
    TRegKey key;
    QCOMPARE(key.Open(kKey, true), TRegStatus::Ok);
    // The root has been put in front and the trailing backslash of kKey is gone.
    QCOMPARE(key.Path(), std::string(kFullKey));
    QCOMPARE(key.SetValue("Command", REG_SZ, std::string("\0", 1)), TRegStatus::Ok);
    QCOMPARE(key.SetValue("TimeOut", REG_SZ, std::string("120\0", 4)), TRegStatus::Ok);
    // The zero in the middle cannot stand between quotes, so this text is written as a list of
    // bytes under type 1, its closing zero included.
    QCOMPARE(key.SetValue("Note", REG_SZ, std::string("a\0b\0", 4)), TRegStatus::Ok);
    QCOMPARE(key.SetValue("Path", REG_EXPAND_SZ, std::string("%TEMP%\0", 7)), TRegStatus::Ok);
    QCOMPARE(key.SetValue("Flags", REG_DWORD, std::string("\1\0\0\0", 4)), TRegStatus::Ok);
    QCOMPARE(key.SetValue("Raw", REG_BINARY, "\xde\xad"), TRegStatus::Ok);
    // Fixes the exact layout: a blank line after the header, values in the order they were set,
    // hex in lower case, and quoted text without its closing zero.
    QCOMPARE(readFile(storeFile()),
             QByteArray("REGEDIT4\r\n"
                        "\r\n"
                        "[HKEY_CURRENT_USER\\Software\\Quarn\\Namewick\\Parameters]\r\n"
                        "\"Command\"=\"\"\r\n"
                        "\"TimeOut\"=\"120\"\r\n"
                        "\"Note\"=hex(1):61,00,62,00\r\n"
                        "\"Path\"=hex(2):25,54,45,4d,50,25,00\r\n"
                        "\"Flags\"=dword:00000001\r\n"
                        "\"Raw\"=hex:de,ad\r\n"));
}

void TestRegFile::openCreatesTheKeyOnlyWhenAsked() {
    TRegKey key;
    // Asking without permission to create must not leave a file behind, not even an empty one.
    QCOMPARE(key.Open(kKey, false), TRegStatus::NotFound);
    QVERIFY(!key.IsOpen());
    QVERIFY(!QFile::exists(storeFile()));
    QCOMPARE(key.Open(kKey, true), TRegStatus::Ok);
    QVERIFY(key.IsOpen());
    QVERIFY(!key.ValueExists("Command"));
    TRegValueInfo info;
    QCOMPARE(key.GetValueInfo("Command", info), TRegStatus::NotFound);
    // The new key is in the file at once, before it holds any value.
    QVERIFY(parseRegistryText(bytes(readFile(storeFile()))).FindSection(kFullKey));
    // A key above an existing one exists without a section of its own.
    TRegKey parent;
    // Nothing in the file names this key. It exists because the path of the stored key runs
    // through it.
    QCOMPARE(parent.Open("Software\\Quarn", false), TRegStatus::Ok);
    const QByteArray before = readFile(storeFile());
    // Permission to create makes no difference for a key that exists already, so no empty section
    // is added for it.
    QCOMPARE(parent.Open("Software\\Quarn", true), TRegStatus::Ok);
    QCOMPARE(readFile(storeFile()), before);
    key.Close();
    QCOMPARE(key.SetValue("X", REG_SZ, "x"), TRegStatus::NotOpen);
}

void TestRegFile::keyNamesIgnoreCase() {
    QVERIFY(putStore("REGEDIT4\r\n\r\n[hkey_current_user\\SOFTWARE\\quarn\\NameWick\\"
                     "parameters]\r\n\"Command\"=\"x\"\r\n"));
    TRegKey key;
    // With creation allowed, a lookup that minded case would add a second section; the file
    // comparison at the end would show it.
    QCOMPARE(key.Open(kKey, true), TRegStatus::Ok);
    TRegValueInfo info;
    QCOMPARE(key.GetValueInfo("COMMAND", info), TRegStatus::Ok);
    QCOMPARE(info.Type, REG_SZ);
    // The size counts the closing zero: one character and the zero make two.
    QCOMPARE(info.DataSize, std::size_t(2));
    QCOMPARE(key.SetValue("command", REG_SZ, std::string("y\0", 2)), TRegStatus::Ok);
    // Still one key and one value, spelt as they were.
    QCOMPARE(readFile(storeFile()),
             QByteArray("REGEDIT4\r\n\r\n[hkey_current_user\\SOFTWARE\\quarn\\NameWick\\"
                        "parameters]\r\n\"Command\"=\"y\"\r\n"));
}

// Another copy may change the file between two calls; each call works on what is there.
void TestRegFile::everyChangeReadsTheFileAfresh() {
    TRegKey key;
    QCOMPARE(key.Open(kKey, true), TRegStatus::Ok);
    QCOMPARE(key.SetValue("Mine", REG_SZ, std::string("1\0", 2)), TRegStatus::Ok);
    // The added line falls into this key because its section is the last in the file.
    QVERIFY(writeFile(storeFile(), readFile(storeFile()) + "\"Theirs\"=\"2\"\r\n"));
    QVERIFY(key.ValueExists("Theirs"));
    // A change built on a remembered document would write the file without "Theirs". The two
    // checks below need the file to be read again before the change.
    QCOMPARE(key.SetValue("Later", REG_SZ, std::string("3\0", 2)), TRegStatus::Ok);
    QVERIFY(key.ValueExists("Mine"));
    QVERIFY(key.ValueExists("Theirs"));
    // The other copy removed the whole key: the next value brings it back.
    QVERIFY(writeFile(storeFile(), "REGEDIT4\r\n"));
    // The key object is still open although its section is gone. Asking for a value then simply
    // finds none.
    QVERIFY(!key.ValueExists("Mine"));
    QCOMPARE(key.SetValue("Again", REG_SZ, std::string("4\0", 2)), TRegStatus::Ok);
    QVERIFY(key.ValueExists("Again"));
}

void TestRegFile::failedWriteKeepsTheFile() {
    TRegKey key;
    QCOMPARE(key.Open(kKey, true), TRegStatus::Ok);
    QCOMPARE(key.SetValue("Command", REG_SZ, std::string("old\0", 4)), TRegStatus::Ok);
    const QByteArray before = readFile(storeFile());
    // Stands in for a failing disk. The exception must be turned into a status inside SetValue()
    // and not reach the caller.
    setRegistryWriter(
        [](const std::string&, std::string_view) { throw EWriteError("Stream write error"); });
    QCOMPARE(key.SetValue("Command", REG_SZ, std::string("new\0", 4)), TRegStatus::CannotWrite);
    // Storing what is stored already needs no write and cannot fail.
    QCOMPARE(key.SetValue("Command", REG_SZ, std::string("old\0", 4)), TRegStatus::Ok);
    setRegistryWriter({});
    QCOMPARE(readFile(storeFile()), before);
}

// A store that is there but cannot be read is never taken for an empty one.
void TestRegFile::storeThatIsADirectoryIsNotReplaced() {
    // Makes a directory under the store's own name, so something is there that cannot be read as a
    // file.
    QVERIFY(QDir().mkpath(storeFile()));
    TRegKey key;
    // Creation is allowed here and still must not happen: the answer is a read error, not a fresh
    // store.
    QCOMPARE(key.Open(kKey, true), TRegStatus::CannotRead);
    QVERIFY(QFileInfo(storeFile()).isDir());
}

// Several copies changing the file at once: the lock keeps every value of every copy.
void TestRegFile::twoCopiesLoseNothing() {
    constexpr int copies = 4;
    // Held by pointer because a QProcess cannot be copied or moved. If a check below fails,
    // destroying the objects ends the children still running.
    std::vector<std::unique_ptr<QProcess>> children;
    for (int c = 0; c < copies; ++c) {
        auto child = std::make_unique<QProcess>();
        // The children find the store through the environment, so they must inherit this process's
        // settings to work on the same file.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kChildVariable), QString::number(c));
        child->setProcessEnvironment(environment);
        child->setProcessChannelMode(QProcess::ForwardedChannels);
        // Starts this same program again, and all copies are started before any is waited for.
        // Waiting inside this loop would run them one after another and leave the lock untested.
        child->start(QCoreApplication::applicationFilePath(), {});
        children.push_back(std::move(child));
    }
    for (auto& child : children) {
        QVERIFY(child->waitForFinished(120000));
        // Comes before the exit code, which means something only after a normal exit. Code 1 then
        // stands for a failed Open() and 2 for a failed SetValue().
        QCOMPARE(child->exitStatus(), QProcess::NormalExit);
        QCOMPARE(child->exitCode(), 0);
    }
    TRegKey key;
    QCOMPARE(key.Open(kKey, false), TRegStatus::Ok);
    // Four copies with 25 values each: all 100 names must be there, from v0_0 to v3_24.
    for (int c = 0; c < copies; ++c)
        for (int i = 0; i < kChildValues; ++i)
            QVERIFY(key.ValueExists("v" + std::to_string(c) + "_" + std::to_string(i)));
}

void TestRegFile::fileNameFollowsTheEnvironment() {
    // Changed for the whole process below, so the old value is kept and put back at the end.
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", "/home/someone");
    qputenv("XDG_CONFIG_HOME", "/tmp/cfg");
    QCOMPARE(settingsFileName(), std::string("/tmp/cfg/namewick/user.reg"));
    // Set but empty counts as not set; otherwise the name would begin at the root directory.
    qputenv("XDG_CONFIG_HOME", "");
    QCOMPARE(settingsFileName(), std::string("/home/someone/.config/namewick/user.reg"));
    qunsetenv("XDG_CONFIG_HOME");
    QCOMPARE(settingsFileName(), std::string("/home/someone/.config/namewick/user.reg"));
    qputenv("HOME", home);
}

// One copy of the program in the concurrency test: stores its values one by one.
static int runWriterChild(int copy) {
    for (int i = 0; i < kChildValues; ++i) {
        // A new key object for each value, so opening and creating also compete with the other
        // copies, not just storing.
        TRegKey key;
        if (key.Open(kKey, true) != TRegStatus::Ok) return 1;
        // The copy's number keeps the names apart: copy 2 stores its eighth value as v2_7. A
        // missing name therefore tells whose change was lost.
        const std::string name = "v" + std::to_string(copy) + "_" + std::to_string(i);
        if (key.SetValue(name, REG_SZ, name + '\0') != TRegStatus::Ok) return 2;
    }
    return 0;
}

int main(int argc, char** argv) {
    // Has to come before the tests, or each child would run them and start children of its own.
    // The test is for being set and not for the value, since the first copy has number 0.
    if (qEnvironmentVariableIsSet(kChildVariable))
        return runWriterChild(qEnvironmentVariableIntValue(kChildVariable));
    QCoreApplication app(argc, argv);
    TestRegFile test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_regfile.moc"
