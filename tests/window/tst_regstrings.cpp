// SPDX-License-Identifier: MIT
#include "exception.h"
#include "regfile.h"
#include "regstrings.h"
#include "settings.h"
#include "tempdir.h"

#include <QtTest>

#include <QFile>

#include <memory>
#include <string>

namespace {

// Checks text values written to and read from a registry kept as a REGEDIT4 text file, and the
// conversions between setting texts and their modes or server types. The registry tests run
// against a fresh config folder set up by init(): they plant a store through putStore() or let
// WriteRegString() make one, then look at the result through ReadRegString(), TRegKey or the raw
// file. Data-driven tests take their rows from the slot of the same name ending in _data. The
// registry writer is shared state outside the fixture, so it is reset around each test.
constexpr char kFullKey[] = "HKEY_CURRENT_USER\\Software\\Quarn\\Namewick\\Parameters";

// A file that cannot be opened gives the same empty array as an empty file, so callers that must
// tell them apart need a second check.
QByteArray readFile(const QString& name) {
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// WriteOnly truncates, so old content is replaced. A short write counts as failure, and the file
// is closed on return, before the code under test opens it.
bool writeFile(const QString& name, const QByteArray& data) {
    QFile file(name);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

std::string bytes(const QByteArray& a) {
    return a.toStdString();
}
QByteArray qbytes(const std::string& s) {
    // The explicit size keeps zero bytes inside and at the end; the pointer alone would stop at
    // the first one.
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

// The message of the registry error the call raises, or "" when it raises none.
template <class F> QByteArray registryError(F&& call) {
    try {
        call();
    } catch (const ERegistryException& error) {
        // Only registry errors are caught. Any other exception leaves the helper and fails the
        // test, so callers also check the type of the error.
        return qbytes(error.Message());
    }
    return QByteArray();
}

} // namespace

class TestRegStrings : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void cleanup();

    void missingValueGivesTheDefaultAndCreatesTheKey();
    void read_data();
    void read();
    void otherTypesAreRefused_data();
    void otherTypesAreRefused();
    void unreadableStoreIsReported();
    void writeStoresTheTextAndOneZero_data();
    void writeStoresTheTextAndOneZero();
    void failedWriteKeepsTheOldFile_data();
    void failedWriteKeepsTheOldFile();
    void garbageStoreStillOpens();
    void multipleModeFromText_data();
    void multipleModeFromText();
    void multipleModeToText_data();
    void multipleModeToText();
    void serverTypeFromText_data();
    void serverTypeFromText();

  private:
    QString configHome() const { return FDir->path() + QStringLiteral("/config"); }
    QString storeFile() const { return configHome() + QStringLiteral("/namewick/user.reg"); }
    bool putStore(const QByteArray& text) {
        // The folder has to exist first, because opening a file for writing does not create its
        // parents.
        return QDir().mkpath(configHome() + QStringLiteral("/namewick")) &&
               writeFile(storeFile(), text);
    }
    bool putValues(const QByteArray& lines) {
        // Puts the lines under the key that kSettingsKey names. Each line must bring its own CR
        // LF.
        return putStore("REGEDIT4\r\n\r\n[" + QByteArray(kFullKey) + "]\r\n" + lines);
    }
    std::unique_ptr<TempWorkDir> FDir;
};

// QtTest calls this before each test function and again before each data row, so no row sees the
// store of another.
void TestRegStrings::init() {
    FDir = std::make_unique<TempWorkDir>();
    QVERIFY(FDir->isValid());
    FDir->isolateConfig(); // configHome()
    setRegistryWriter({});
}

void TestRegStrings::cleanup() {
    // A failed QVERIFY or QCOMPARE returns from the test at once and skips any reset there, so a
    // throwing writer is removed here too.
    setRegistryWriter({});
    FDir.reset();
}

void TestRegStrings::missingValueGivesTheDefaultAndCreatesTheKey() {
    QCOMPARE(ReadRegString(kSettingsKey, kValueTextNoMatch, kDefaultTextNoMatch),
             std::string("no match"));
    // The trailing backslash of the constant names the same key, written without it.
    QCOMPARE(readFile(storeFile()), QByteArray("REGEDIT4\r\n\r\n[") + kFullKey + "]\r\n");
    // A stored empty text is a value in its own right: the read gives "", not the default.
    WriteRegString(kSettingsKey, kValueTextNoMatch, "");
    QCOMPARE(ReadRegString(kSettingsKey, kValueTextNoMatch, kDefaultTextNoMatch), std::string());
}

void TestRegStrings::read_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("text") << QByteArray("\"V\"=\"abc\"") << QByteArray("abc");
    QTest::newRow("empty text") << QByteArray("\"V\"=\"\"") << QByteArray();
    QTest::newRow("leading blank kept") << QByteArray("\"V\"=\" 120\"") << QByteArray(" 120");
    // Type 1 is REG_SZ. The bytes are a, b, zero, c, zero, so the text ends after "ab" although
    // the data goes on.
    QTest::newRow("up to the first zero byte")
        << QByteArray("\"V\"=hex(1):61,62,00,63,00") << QByteArray("ab");
    QTest::newRow("no zero byte at all") << QByteArray("\"V\"=hex(1):61,62") << QByteArray("ab");
    QTest::newRow("zero size text") << QByteArray("\"V\"=hex(1):") << QByteArray();
    QTest::newRow("expandable, not expanded")
        << QByteArray("\"V\"=hex(2):25,54,45,4d,50,25,00") << QByteArray("%TEMP%");
    // Plain hex is binary, which is refused when it holds data; with no bytes it reads as empty
    // text, not as the default.
    QTest::newRow("zero size of another type") << QByteArray("\"V\"=hex:") << QByteArray();
    QTest::newRow("name in other case") << QByteArray("\"v\"=\"x\"") << QByteArray("x");
}

void TestRegStrings::read() {
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, text);
    QVERIFY(putValues(line + "\r\n"));
    // No row expects "default", so a value that was not found cannot pass for one that was read.
    QCOMPARE(qbytes(ReadRegString(kSettingsKey, "V", "default")), text);
}

void TestRegStrings::otherTypesAreRefused_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("dword") << QByteArray("\"TimeOut\"=dword:00000078");
    // These bytes spell "120" with its closing zero, so the refusal must come from the type and
    // not from the content.
    QTest::newRow("binary") << QByteArray("\"TimeOut\"=hex:31,32,30,00");
    QTest::newRow("list of texts") << QByteArray("\"TimeOut\"=hex(7):31,00,00");
}

void TestRegStrings::otherTypesAreRefused() {
    QFETCH(QByteArray, line);
    QVERIFY(putValues(line + "\r\n"));
    QCOMPARE(registryError([] { ReadRegString(kSettingsKey, kValueTimeOut, kDefaultTimeOut); }),
             QByteArray("Invalid data type for 'TimeOut'"));
}

// Taking an unreadable store for an empty one would show defaults and then overwrite the
// real settings at close.
void TestRegStrings::unreadableStoreIsReported() {
    // A directory in the place of the store file exists but cannot be opened as a file, which sets
    // it apart from a store that is merely missing.
    QVERIFY(QDir().mkpath(storeFile()));
    QCOMPARE(registryError([] { ReadRegString(kSettingsKey, kValueCommand, kDefaultCommand); }),
             QByteArray("Failed to get data for 'Command'"));
    QCOMPARE(registryError([] { WriteRegString(kSettingsKey, kValueCommand, "x"); }),
             QByteArray("Failed to set data for 'Command'"));
    // The failed write must not have replaced the directory either.
    QVERIFY(QFileInfo(storeFile()).isDir());
}

void TestRegStrings::writeStoresTheTextAndOneZero_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("readBack");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("command") << QByteArray("notify.sh --all") << QByteArray("notify.sh --all");
    QTest::newRow("quotes and backslashes")
        << QByteArray("\"C:\\a b\\\" \\") << QByteArray("\"C:\\a b\\\" \\");
    QTest::newRow("line breaks") << QByteArray("one\r\ntwo\nthree\r")
                                 << QByteArray("one\r\ntwo\nthree\r");
    // The first two bytes are a UTF-8 pair, the last is not valid UTF-8 on its own; both must come
    // back unchanged, without any decoding.
    QTest::newRow("non-ASCII") << QByteArray("\xc3\xa9t\xe9") << QByteArray("\xc3\xa9t\xe9");
    // The length is given because the literal holds a zero. All five bytes are stored, but reading
    // stops at the zero and gives "ab".
    QTest::newRow("zero byte inside") << QByteArray("ab\0cd", 5) << QByteArray("ab");
}

void TestRegStrings::writeStoresTheTextAndOneZero() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, readBack);
    // Gives the write under test an older value to replace; the later write to another value must
    // leave it alone.
    WriteRegString(kSettingsKey, kValueCommand, "first");
    WriteRegString(kSettingsKey, kValueCommand, bytes(text));
    WriteRegString(kSettingsKey, kValueTextOnHold, "next");
    TRegKey key;
    QCOMPARE(key.Open(kSettingsKey, false), TRegStatus::Ok);
    std::uint32_t type = REG_NONE;
    std::string data;
    // Fetches the raw type and bytes, which ReadRegString() would cut at the first zero.
    QCOMPARE(key.QueryValue(kValueCommand, type, data), TRegStatus::Ok);
    QCOMPARE(type, REG_SZ);
    // One zero is added whatever the text holds: empty text is stored as one byte, "ab\0cd" as
    // six.
    QCOMPARE(qbytes(data), text + QByteArray(1, '\0'));
    QCOMPARE(qbytes(ReadRegString(kSettingsKey, kValueCommand, "default")), readBack);
    QCOMPARE(ReadRegString(kSettingsKey, kValueTextOnHold, "default"), std::string("next"));
}

void TestRegStrings::failedWriteKeepsTheOldFile_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("config folder is a regular file") << QStringLiteral("file");
    QTest::newRow("store is a directory") << QStringLiteral("directory");
    QTest::newRow("the write fails") << QStringLiteral("writer");
}

void TestRegStrings::failedWriteKeepsTheOldFile() {
    QFETCH(QString, how);
    QString keep; // what must stay as it was
    if (how == QLatin1String("file")) {
        keep = configHome();
        // rmdir() removes only an empty folder, so this also checks that nothing has been stored
        // yet. The plain file put in its place leaves nowhere to create the store's folder.
        QVERIFY(QDir().rmdir(keep)); // the fixture made it, empty
        QVERIFY(writeFile(keep, "not a folder"));
    } else if (how == QLatin1String("directory")) {
        keep = storeFile();
        QVERIFY(QDir().mkpath(keep));
    } else {
        keep = storeFile();
        // Goes through the normal writer, so there is an old file to lose once the throwing one is
        // set.
        WriteRegString(kSettingsKey, kValueCommand, "old");
        setRegistryWriter(
            [](const std::string&, std::string_view) { throw EWriteError("Stream write error"); });
    }
    const QByteArray before = readFile(keep);
    QCOMPARE(registryError([] { WriteRegString(kSettingsKey, kValueCommand, "new"); }),
             QByteArray("Failed to set data for 'Command'"));
    QCOMPARE(readFile(keep), before);
    // For the directory case readFile() is expected to give nothing both times, so this check is
    // the one that counts there.
    QCOMPARE(QFileInfo(keep).isDir(), how == QLatin1String("directory"));
    // Reading can write as well, since it creates a missing key, so the throwing writer is removed
    // before the read below.
    setRegistryWriter({});
    if (how == QLatin1String("writer"))
        QCOMPARE(ReadRegString(kSettingsKey, kValueCommand, ""), std::string("old"));
}

// Neither a file of junk nor one cut short in the middle of a value takes the program
// down: what can be read is read, the rest is kept.
void TestRegStrings::garbageStoreStillOpens() {
    QByteArray junk; // every byte but the line ends, which a rewrite writes as CR LF
    // 37 is odd, so i * 37 runs through all 256 byte values before repeating: 0, 37, 74 and so on.
    // 512 steps give each twice, and without CR and LF 508 bytes remain.
    for (int i = 0; i < 512; ++i)
        if (const char c = static_cast<char>((i * 37) & 0xFF); c != '\r' && c != '\n') junk += c;
    // The junk stands before the key where the header would be, and the last value lacks its
    // closing quote.
    QVERIFY(putStore(junk + "\r\n[" + kFullKey + "]\r\n\"TimeOut\"=\"60\"\r\n\"Command\"=\"ru"));
    QCOMPARE(ReadRegString(kSettingsKey, kValueTimeOut, kDefaultTimeOut), std::string("60"));
    // The cut value counts as missing, so the default comes back and not "ru".
    QCOMPARE(ReadRegString(kSettingsKey, kValueCommand, "none"), std::string("none"));
    WriteRegString(kSettingsKey, kValueCommand, "run");
    QCOMPARE(ReadRegString(kSettingsKey, kValueCommand, "none"), std::string("run"));
    // The write above must carry the unreadable bytes over into the new file.
    QVERIFY(readFile(storeFile()).contains(junk));
}

void TestRegStrings::multipleModeFromText_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("known");
    QTest::addColumn<bool>("prefixes");
    QTest::addColumn<bool>("suffixes");
    // Both flags are false here as for an unknown text; only Known tells the two apart.
    QTest::newRow("N") << QByteArray("N") << true << false << false;
    QTest::newRow("P") << QByteArray("P") << true << true << false;
    QTest::newRow("S") << QByteArray("S") << true << false << true;
    QTest::newRow("Suffixes: first character counts")
        << QByteArray("Suffixes") << true << false << true;
    QTest::newRow("Prefixes") << QByteArray("Prefixes") << true << true << false;
    // The match is case-sensitive, and blanks are not skipped.
    QTest::newRow("lower-case s") << QByteArray("s") << false << false << false;
    QTest::newRow("X") << QByteArray("X") << false << false << false;
    QTest::newRow("empty") << QByteArray() << false << false << false;
    QTest::newRow("leading blank") << QByteArray(" P") << false << false << false;
}

void TestRegStrings::multipleModeFromText() {
    QFETCH(QByteArray, text);
    QFETCH(bool, known);
    QFETCH(bool, prefixes);
    QFETCH(bool, suffixes);
    const TMultipleMode mode = MulPreSufFromText(bytes(text));
    QCOMPARE(mode.Known, known);
    QCOMPARE(mode.Prefixes, prefixes);
    QCOMPARE(mode.Suffixes, suffixes);
}

void TestRegStrings::multipleModeToText_data() {
    QTest::addColumn<bool>("prefixes");
    QTest::addColumn<bool>("suffixes");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("neither") << false << false << QByteArray("N");
    QTest::newRow("prefixes") << true << false << QByteArray("P");
    QTest::newRow("suffixes") << false << true << QByteArray("S");
    // The text holds one letter, so the suffix flag is lost: "P" reads back as prefixes only.
    QTest::newRow("both: prefixes first") << true << true << QByteArray("P");
}

void TestRegStrings::multipleModeToText() {
    QFETCH(bool, prefixes);
    QFETCH(bool, suffixes);
    QFETCH(QByteArray, text);
    QCOMPARE(qbytes(MulPreSufToText(prefixes, suffixes)), text);
}

void TestRegStrings::serverTypeFromText_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("type");
    // The enum travels through the table as int, which QtTest can store and print as it is.
    const int web = static_cast<int>(TServerType::Web);
    const int whois = static_cast<int>(TServerType::WhoIs);
    const int unknown = static_cast<int>(TServerType::Unknown);
    QTest::newRow("1") << QByteArray("1") << web;
    QTest::newRow("2") << QByteArray("2") << whois;
    QTest::newRow("3") << QByteArray("3") << unknown;
    QTest::newRow("1 with a leading blank") << QByteArray(" 1") << unknown;
    QTest::newRow("1 with a trailing blank") << QByteArray("1 ") << unknown;
    // The whole text must match, unlike the modes above, where the first character decides.
    QTest::newRow("12") << QByteArray("12") << unknown;
    QTest::newRow("empty") << QByteArray() << unknown;
}

void TestRegStrings::serverTypeFromText() {
    QFETCH(QByteArray, text);
    QFETCH(int, type);
    QCOMPARE(static_cast<int>(ServerTypeFromText(bytes(text))), type);
}

QTEST_GUILESS_MAIN(TestRegStrings)
#include "tst_regstrings.moc"
