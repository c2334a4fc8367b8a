// SPDX-License-Identifier: MIT
#include "exception.h"
#include "stringtable.h"

#include <QtTest>

#include <stdexcept>
#include <string>

class TestErrorText : public QObject {
    Q_OBJECT
  private slots:
    void cleanup();

    void errorBoxText_data();
    void errorBoxText();
    void guardedHandlers_data();
    void guardedHandlers();
    void failingPresenterIsSurvived();
    void loadStr_data();
    void loadStr();
};

void TestErrorText::cleanup() {
    setErrorPresenter({});
}

void TestErrorText::errorBoxText_data() {
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("letter") << QByteArray("Invalid URL") << QByteArray("Invalid URL.");
    QTest::newRow("digit") << QByteArray("Error #57009") << QByteArray("Error #57009.");
    QTest::newRow("full stop kept")
        << QByteArray("Permission denied.") << QByteArray("Permission denied.");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    // Only characters that sort after "." get the stop: "/" does, "-" "," ")" and the
    // blank do not.
    QTest::newRow("slash") << QByteArray("path a/") << QByteArray("path a/.");
    QTest::newRow("question mark") << QByteArray("Really?") << QByteArray("Really?.");
    QTest::newRow("dash") << QByteArray("range 1-") << QByteArray("range 1-");
    QTest::newRow("comma") << QByteArray("a,") << QByteArray("a,");
    QTest::newRow("parenthesis") << QByteArray("(10061)") << QByteArray("(10061)");
    QTest::newRow("blank") << QByteArray("ends with blank ") << QByteArray("ends with blank ");
    QTest::newRow("high byte sorts after") << QByteArray("caf\xE9") << QByteArray("caf\xE9.");
}

void TestErrorText::errorBoxText() {
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, text);
    QCOMPARE(QByteArray::fromStdString(::errorBoxText(message.toStdString())), text);
}

void TestErrorText::guardedHandlers_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("shown");
    QTest::newRow("own exception") << 0 << QByteArray("Invalid Character.");
    QTest::newRow("standard exception") << 1 << QByteArray("bad thing.");
    QTest::newRow("anything else") << 2 << QByteArray("Unknown error.");
}

// An exception from a handler never leaves guarded(): it reaches the presenter as the
// text of the error box.
void TestErrorText::guardedHandlers() {
    QFETCH(int, kind);
    QFETCH(QByteArray, shown);
    QByteArrayList boxes;
    setErrorPresenter([&](const std::string& text) { boxes << QByteArray::fromStdString(text); });
    guarded([&] {
        if (kind == 0) throw EInOutError("Invalid Character");
        if (kind == 1) throw std::runtime_error("bad thing");
        throw 42;
    });
    QCOMPARE(boxes, QByteArrayList{shown});

    boxes.clear();
    guarded([] {});
    QVERIFY(boxes.isEmpty());
}

void TestErrorText::failingPresenterIsSurvived() {
    int calls = 0;
    setErrorPresenter([&](const std::string&) {
        ++calls;
        throw std::runtime_error("presenter broke");
    });
    guarded([] { throw Exception("first"); });
    guarded([] { throw Exception("second"); });
    QCOMPARE(calls, 2);
}

void TestErrorText::loadStr_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<bool>("known");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("no error") << 10000 << true << QByteArray("[0] No Error");
    QTest::newRow("refused") << 10061 << true << QByteArray("[10061] Connection refused");
    QTest::newRow("host not found") << 11001 << true << QByteArray("[11001] Host not found");
    QTest::newRow("first own") << 57000 << true << QByteArray("Operation timed out");
    QTest::newRow("invalid URL") << 57007 << true << QByteArray("Invalid URL");
    QTest::newRow("last") << 57012 << true << QByteArray("Winsock not found");
    QTest::newRow("gap") << 57009 << false << QByteArray("Error #57009");
    QTest::newRow("unknown socket error") << 10001 << false << QByteArray("Error #10001");
    QTest::newRow("beyond the table") << 99999 << false << QByteArray("Error #99999");
    QTest::newRow("before the table") << 0 << false << QByteArray("Error #0");
    QTest::newRow("negative") << -5 << false << QByteArray("Error #-5");
}

void TestErrorText::loadStr() {
    QFETCH(int, id);
    QFETCH(bool, known);
    QFETCH(QByteArray, text);
    QCOMPARE(HasStr(id), known);
    QCOMPARE(QByteArray::fromStdString(LoadStr(id)), text);
}

QTEST_GUILESS_MAIN(TestErrorText)
#include "tst_errortext.moc"
