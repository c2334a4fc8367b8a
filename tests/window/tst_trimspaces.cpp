// SPDX-License-Identifier: MIT
#include "trimspaces.h"

#include <QTest>

// Checks that TrimSpaces() strips blanks from both ends of a text and nothing else. Each row pairs
// an input with its expected result, compared byte for byte.
class TestTrimSpaces : public QObject {
    Q_OBJECT
  private slots:
    void trimSpaces_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("blanks around") << QByteArray("  example  ") << QByteArray("example");
        QTest::newRow("blanks only") << QByteArray("   ") << QByteArray("");
        QTest::newRow("empty") << QByteArray("") << QByteArray("");
        QTest::newRow("inner blanks stay") << QByteArray(" a b ") << QByteArray("a b");
        QTest::newRow("tab stays") << QByteArray("\texample ") << QByteArray("\texample");
        // Only the last blank goes; the tab shields the one before it.
        QTest::newRow("trailing tab stops the trim") << QByteArray(" x \t ") << QByteArray("x \t");
        // 0xA0 is the no-break space in Latin-1, yet it is kept.
        QTest::newRow("other bytes stay") << QByteArray("\xa0x\xa0") << QByteArray("\xa0x\xa0");
    }
    void trimSpaces() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, expected);
        const std::string result = TrimSpaces(text.toStdString());
        QCOMPARE(QByteArray::fromStdString(result), expected);
    }
};

QTEST_APPLESS_MAIN(TestTrimSpaces)
#include "tst_trimspaces.moc"
