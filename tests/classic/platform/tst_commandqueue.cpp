// SPDX-License-Identifier: MIT
#include "commandqueue.h"

#include <QtTest>

#include <memory>
#include <string>
#include <vector>

using Words = std::vector<std::string>;
Q_DECLARE_METATYPE(Words)

class TestCommandQueue : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> FDir;

    QString path(const QString& name) const { return FDir->filePath(name); }
    int started() const {
        return int(QDir(FDir->path()).entryList({QStringLiteral("started.*")}, QDir::Files).size());
    }
    void release(int i) const {
        QFile go(path("go." + QString::number(i)));
        QVERIFY(go.open(QIODevice::WriteOnly));
    }

  private slots:
    void init() { FDir = std::make_unique<QTemporaryDir>(); }
    void cleanup() {
        // Every command still held ends, so nothing outlives the test.
        for (int i = 0; i < 64; ++i)
            release(i);
        QTRY_COMPARE(TCommandQueue::Instance().Running(), std::size_t(0));
        FDir.reset();
    }

    void words_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<Words>("words");
        QTest::newRow("blanks separate") << QByteArray(" a\tb \n c\r\n") << Words{"a", "b", "c"};
        QTest::newRow("quotes group") << QByteArray("\"two words\" x") << Words{"two words", "x"};
        QTest::newRow("quotes inside a word") << QByteArray("a\"b c\"d") << Words{"ab cd"};
        QTest::newRow("three quotes are one")
            << QByteArray("say \"\"\"hi\"\"\"") << Words{"say", "\"hi\""};
        QTest::newRow("empty quotes give no word") << QByteArray("a \"\" b") << Words{"a", "b"};
        QTest::newRow("shell characters are plain")
            << QByteArray("; | & $(x) 'y'") << Words{";", "|", "&", "$(x)", "'y'"};
        QTest::newRow("bytes of any encoding")
            << QByteArray("\xff \xfe\xe9") << Words{"\xff", "\xfe\xe9"};
        QTest::newRow("nothing") << QByteArray("  ") << Words{};
    }
    void words() {
        QFETCH(QByteArray, text);
        QFETCH(Words, words);
        QCOMPARE(splitCommandWords(std::string_view(text.constData(), std::size_t(text.size()))),
                 words);
    }

    // At most kMaxRunningCommands run at once; the rest wait, start in order as places
    // free up, and none is dropped.
    void boundedAndInOrder() {
        TCommandQueue& queue = TCommandQueue::Instance();
        const int max = int(TCommandQueue::kMaxRunningCommands);
        const int total = 3 * max;
        // Each command says it started, then waits for its own go file.
        const std::string script = "touch \"$0/started.$1\"; while [ ! -e \"$0/go.$1\" ]; do "
                                   "sleep 0.02; done";
        for (int i = 0; i < total; ++i)
            queue.Start({"sh", "-c", script, FDir->path().toStdString(), std::to_string(i)});
        QTRY_COMPARE(started(), max);
        QCOMPARE(queue.Running(), std::size_t(max));
        QCOMPARE(queue.Waiting(), std::size_t(total - max));
        for (int i = 0; i < max; ++i)
            QVERIFY(QFile::exists(path("started." + QString::number(i))));

        // One place frees up: the next in line, and only it, starts.
        release(0);
        QTRY_VERIFY(QFile::exists(path("started." + QString::number(max))));
        QCOMPARE(queue.Waiting(), std::size_t(total - max - 1));
        QTest::qWait(200);
        QCOMPARE(started(), max + 1);

        for (int i = 1; i < total; ++i)
            release(i);
        queue.WaitUntilAllStarted();
        QCOMPARE(queue.Waiting(), std::size_t(0));
        QTRY_COMPARE(started(), total);
        QTRY_COMPARE(queue.Running(), std::size_t(0));
    }

    // A program that cannot start takes no place.
    void missingProgramTakesNoPlace() {
        TCommandQueue& queue = TCommandQueue::Instance();
        for (std::size_t i = 0; i < 2 * TCommandQueue::kMaxRunningCommands; ++i)
            queue.Start({"/nonexistent/program", "x"});
        QCOMPARE(queue.Running(), std::size_t(0));
        QCOMPARE(queue.Waiting(), std::size_t(0));
    }
};

QTEST_GUILESS_MAIN(TestCommandQueue)
#include "tst_commandqueue.moc"
