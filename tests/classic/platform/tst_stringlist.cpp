// SPDX-License-Identifier: MIT
#include "exception.h"
#include "stringlist.h"

#include <QtTest>

#include <csignal>
#include <memory>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>

namespace {

QByteArrayList entries(const TStringList& list) {
    QByteArrayList out;
    for (const std::string& s : list.Strings)
        out << QByteArray::fromStdString(s);
    return out;
}

QByteArray fileBytes(const QString& name) {
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeBytes(const QString& name, const QByteArray& bytes) {
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

class TestStringList : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void cleanup();

    void reading_data();
    void reading();
    void writing_data();
    void writing();
    void fileRoundTrip();
    void uniformLineEnd_data();
    void uniformLineEnd();
    void markedText_data();
    void markedText();
    void loadErrors_data();
    void loadErrors();
    void loadFailureKeepsTheEntries();
    void saveCannotCreate();
    void failedSaveKeepsTheOldFile();

  private:
    std::unique_ptr<QTemporaryDir> FDir;
    QString FOldDir;
};

void TestStringList::init() {
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
    FOldDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(FDir->path()));
}

void TestStringList::cleanup() {
    QDir::setCurrent(FOldDir);
    FDir.reset();
}

void TestStringList::reading_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArrayList>("lines");
    QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << QByteArrayList{"a", "b"};
    QTest::newRow("LF, no last line end") << QByteArray("a\nb") << QByteArrayList{"a", "b"};
    QTest::newRow("lone CR") << QByteArray("a\rb\r") << QByteArrayList{"a", "b"};
    QTest::newRow("empty line") << QByteArray("a\r\n\r\n") << QByteArrayList{"a", ""};
    QTest::newRow("empty line in the middle")
        << QByteArray("a\n\nb") << QByteArrayList{"a", "", "b"};
    QTest::newRow("CR, then CR LF") << QByteArray("a\r\r\nb") << QByteArrayList{"a", "", "b"};
    QTest::newRow("LF CR is two ends") << QByteArray("a\n\rb") << QByteArrayList{"a", "", "b"};
    QTest::newRow("text after the last end")
        << QByteArray("a\r\nlast") << QByteArrayList{"a", "last"};
    QTest::newRow("only a line end") << QByteArray("\r\n") << QByteArrayList{""};
    QTest::newRow("empty") << QByteArray() << QByteArrayList{};
    QTest::newRow("blanks kept") << QByteArray(" a \t\r\n") << QByteArrayList{" a \t"};
    QTest::newRow("zero byte ends the text")
        << QByteArray("a\r\nb\0c\r\nd", 9) << QByteArrayList{"a", "b"};
    QTest::newRow("zero byte first") << QByteArray("\0a\r\n", 4) << QByteArrayList{};
    QTest::newRow("high bytes") << QByteArray("caf\xE9\r\n") << QByteArrayList{"caf\xE9"};
}

void TestStringList::reading() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArrayList, lines);
    TStringList list;
    list.Add("old entry");
    list.SetText(std::string_view(text.constData(), std::size_t(text.size())));
    QCOMPARE(entries(list), lines);

    writeBytes("list.txt", text);
    TStringList loaded;
    loaded.Add("old entry");
    loaded.LoadFromFile("list.txt");
    QCOMPARE(entries(loaded), lines);
}

void TestStringList::writing_data() {
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("every entry ends") << QByteArrayList{"a", "b"} << QByteArray("a\r\nb\r\n");
    QTest::newRow("empty entry") << QByteArrayList{"a", "", "b"} << QByteArray("a\r\n\r\nb\r\n");
    QTest::newRow("only an empty entry") << QByteArrayList{""} << QByteArray("\r\n");
    QTest::newRow("empty list: empty file") << QByteArrayList{} << QByteArray();
}

void TestStringList::writing() {
    QFETCH(QByteArrayList, lines);
    QFETCH(QByteArray, text);
    TStringList list;
    for (const QByteArray& line : lines)
        list.Add(line.toStdString());
    QCOMPARE(QByteArray::fromStdString(list.Text()), text);
    list.SaveToFile("out.txt");
    QCOMPARE(fileBytes("out.txt"), text);
    QVERIFY(QFileInfo("out.txt").isFile());
}

void TestStringList::fileRoundTrip() {
    TStringList list;
    for (const char* s : {"example", "", "\tname", "b\xE9ta ", "z"})
        list.Add(s);
    list.SaveToFile("list.txt");
    TStringList back;
    back.LoadFromFile("list.txt");
    QCOMPARE(entries(back), entries(list));
    // Saving again replaces the file, never appends to it.
    back.Strings.resize(1);
    back.SaveToFile("list.txt");
    QCOMPARE(fileBytes("list.txt"), QByteArray("example\r\n"));
}

// The line end a rewritten file keeps: its own when all its lines end alike.
void TestStringList::uniformLineEnd_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("lineEnd");
    QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << QByteArray("\r\n");
    QTest::newRow("LF") << QByteArray("a\nb\n") << QByteArray("\n");
    QTest::newRow("LF, no last line end") << QByteArray("a\nb") << QByteArray("\n");
    QTest::newRow("lone CR") << QByteArray("a\rb\r") << QByteArray("\r");
    QTest::newRow("LF, then CR LF") << QByteArray("a\nb\r\n") << QByteArray("\r\n");
    QTest::newRow("LF CR is two ends") << QByteArray("a\n\rb") << QByteArray("\r\n");
    QTest::newRow("no line end") << QByteArray("a") << QByteArray("\r\n");
    QTest::newRow("empty") << QByteArray() << QByteArray("\r\n");
    QTest::newRow("past a zero byte nothing counts")
        << QByteArray("a\nb\0c\r\n", 7) << QByteArray("\n");
}

void TestStringList::uniformLineEnd() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, lineEnd);
    const std::string_view end =
        ::uniformLineEnd(std::string_view(text.constData(), std::size_t(text.size())));
    QCOMPARE(QByteArray(end.data(), qsizetype(end.size())), lineEnd);
}

void TestStringList::markedText_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<int>("zeroLine");
    QTest::newRow("UTF-8 mark") << QByteArray("\xEF\xBB\xBF"
                                              "caf\xC3\xA9\r\nb\r\n")
                                << QByteArrayList{"caf\xC3\xA9", "b"} << 0;
    QTest::newRow("UTF-16 LE") << QByteArray("\xFF\xFE"
                                             "a\0\r\0\n\0\xE9\0\n\0",
                                             12)
                               << QByteArrayList{"a", "\xC3\xA9"} << 0;
    QTest::newRow("UTF-16 BE") << QByteArray("\xFE\xFF"
                                             "\0a\0\r\0\n\0b",
                                             10)
                               << QByteArrayList{"a", "b"} << 0;
    QTest::newRow("mark not at the start")
        << QByteArray("a\r\n\xFF\xFE") << QByteArrayList{"a", "\xFF\xFE"} << 0;
    QTest::newRow("zero byte in line 3")
        << QByteArray("a\r\nb\nc\0d\r\ne", 11) << QByteArrayList{"a", "b", "c"} << 3;
    QTest::newRow("zero byte after a lone CR")
        << QByteArray("a\r\r\n\0", 5) << QByteArrayList{"a", ""} << 3;
    QTest::newRow("zero byte first") << QByteArray("\0a", 2) << QByteArrayList{} << 1;
}

// A text saved with a byte-order mark reads as its encoding; a zero byte ends the entries
// and its line is told.
void TestStringList::markedText() {
    QFETCH(QByteArray, file);
    QFETCH(QByteArrayList, lines);
    QFETCH(int, zeroLine);
    writeBytes("list.txt", file);
    TStringList list;
    QCOMPARE(list.LoadFromFile("list.txt"), std::size_t(zeroLine));
    QCOMPARE(entries(list), lines);
}

void TestStringList::loadErrors_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing file") << "missing.txt"
                                  << "Cannot open file missing.txt";
    QTest::newRow("dangling link") << "dangling"
                                   << "Cannot open file dangling";
    QTest::newRow("a folder") << "folder"
                              << "File folder is not a regular file";
    QTest::newRow("a FIFO") << "fifo"
                            << "File fifo is not a regular file";
    QTest::newRow("a link to a device") << "zero"
                                        << "File zero is not a regular file";
    QTest::newRow("beyond the size limit") << "huge.txt"
                                           << "File huge.txt exceeds the size limit of 64 MiB";
}

// Only a regular file within the limit is read; nothing else blocks, floods memory or
// changes the list.
void TestStringList::loadErrors() {
    QFETCH(QString, name);
    QFETCH(QString, message);
    QVERIFY(QDir().mkdir("folder"));
    QCOMPARE(::mkfifo("fifo", 0600), 0);
    QVERIFY(QFile::link("/dev/zero", "zero"));
    QVERIFY(QFile::link("nowhere", "dangling"));
    QFile huge("huge.txt");
    QVERIFY(huge.open(QIODevice::WriteOnly));
    QVERIFY(huge.resize(qint64(kMaxListFileBytes) + 1)); // sparse: costs no disk
    huge.close();
    TStringList list;
    list.Add("kept");
    try {
        list.LoadFromFile(name.toStdString());
        QFAIL("no error raised");
    } catch (const EFOpenError& e) {
        QCOMPARE(QString::fromStdString(e.Message()), message);
    }
    QCOMPARE(entries(list), QByteArrayList{"kept"});
}

void TestStringList::loadFailureKeepsTheEntries() {
    TStringList list;
    list.Add("kept");
    QVERIFY_THROWS_EXCEPTION(EFOpenError, list.LoadFromFile("missing.txt"));
    QCOMPARE(entries(list), QByteArrayList{"kept"});
}

void TestStringList::saveCannotCreate() {
    writeBytes("plain", "x");
    TStringList list;
    list.Add("a");
    try {
        list.SaveToFile("plain/list.txt");
        QFAIL("no error raised");
    } catch (const EFCreateError& e) {
        QCOMPARE(QByteArray::fromStdString(e.Message()),
                 QByteArray("Cannot create file plain/list.txt"));
    }
    QCOMPARE(fileBytes("plain"), QByteArray("x"));
}

// A save that fails half-way (here: the file may not grow beyond a few bytes) raises the
// write error and leaves the previous file whole, with no temporary file left behind.
void TestStringList::failedSaveKeepsTheOldFile() {
    writeBytes("list.txt", "old\r\nlist\r\n");
    TStringList list;
    for (int i = 0; i < 200; ++i)
        list.Add("entry " + std::to_string(i));

    rlimit old{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 64;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool raised = false;
    QByteArray message;
    try {
        list.SaveToFile("list.txt");
    } catch (const EWriteError& e) {
        raised = true;
        message = QByteArray::fromStdString(e.Message());
    } catch (const Exception& e) {
        message = QByteArray::fromStdString(e.Message());
    }
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY2(raised, message.constData());
    QCOMPARE(message, QByteArray("Stream write error"));
    QCOMPARE(fileBytes("list.txt"), QByteArray("old\r\nlist\r\n"));
    QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden), QStringList{"list.txt"});
}

QTEST_GUILESS_MAIN(TestStringList)
#include "tst_stringlist.moc"
