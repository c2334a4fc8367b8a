// SPDX-License-Identifier: MIT
#include "exception.h"
#include "integertext.h"

#include <QtTest>

#include <climits>
#include <string>

class TestIntegerText : public QObject {
    Q_OBJECT
  private slots:
    void strToInt_data();
    void strToInt();
    void intToStrRoundTrips_data();
    void intToStrRoundTrips();
};

void TestIntegerText::strToInt_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("value");
    const auto ok = [](const char* row, QByteArray text, int value) {
        QTest::newRow(row) << text << true << value;
    };
    const auto bad = [](const char* row, QByteArray text) {
        QTest::newRow(row) << text << false << 0;
    };
    ok("plain", "120", 120);
    ok("leading blank", " 120", 120);
    ok("several leading blanks", "   7", 7);
    ok("plus", "+5", 5);
    ok("minus", "-5", -5);
    ok("blank then sign", "  -42", -42);
    ok("leading zeros", "000120", 120);
    ok("many leading zeros", "0000000000000000000042", 42);
    ok("zero", "0", 0);
    ok("minus zero", "-0", 0);
    ok("hex", "$3C", 60);
    ok("hex lower case", "$3c", 60);
    ok("hex 78", "$78", 120);
    ok("negative hex", "-$10", -16);
    ok("largest", "2147483647", INT_MAX);
    ok("smallest", "-2147483648", INT_MIN);
    ok("hex largest positive", "$7FFFFFFF", INT_MAX);
    ok("hex top bit wraps", "$80000000", INT_MIN);
    ok("hex all ones wraps", "$FFFFFFFF", -1);
    ok("hex leading zeros", "$000000000010", 16);
    ok("negated wrapped hex", "-$FFFFFFFF", 1);
    bad("empty", "");
    bad("blank only", " ");
    bad("sign only", "-");
    bad("dollar only", "$");
    bad("sign and dollar only", "+$");
    bad("letter after digits", "12a");
    bad("trailing blank", "120 ");
    bad("blank after sign", "- 5");
    bad("two signs", "+-5");
    bad("one past largest", "2147483648");
    bad("one past smallest", "-2147483649");
    bad("far too large", "99999999999999999999999999");
    bad("hex too large", "$100000000");
    bad("hex with bad digit", "$3G");
    bad("C hex prefix", "0x10");
    bad("upper C hex prefix", "0X10");
    bad("tab is no blank", "\t5");
    bad("decimal point", "1.5");
    bad("zero byte inside", QByteArray("12\0"
                                       "3",
                                       4));
}

void TestIntegerText::strToInt() {
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    QFETCH(int, value);
    const std::string s = text.toStdString();
    int tried = 12345;
    QCOMPARE(TryStrToInt(s, tried), valid);
    if (valid) {
        QCOMPARE(tried, value);
        QCOMPARE(StrToInt(s), value);
        return;
    }
    QCOMPARE(tried, 12345); // left alone on failure
    try {
        StrToInt(s);
        QFAIL("no conversion error");
    } catch (const EConvertError& error) {
        QCOMPARE(error.Message(), "'" + s + "' is not a valid integer value");
    }
}

void TestIntegerText::intToStrRoundTrips_data() {
    QTest::addColumn<int>("value");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("zero") << 0 << QByteArray("0");
    QTest::newRow("time-out") << 120 << QByteArray("120");
    QTest::newRow("negative") << -5 << QByteArray("-5");
    QTest::newRow("largest") << INT_MAX << QByteArray("2147483647");
    QTest::newRow("smallest") << INT_MIN << QByteArray("-2147483648");
}

void TestIntegerText::intToStrRoundTrips() {
    QFETCH(int, value);
    QFETCH(QByteArray, text);
    QCOMPARE(IntToStr(value), text.toStdString());
    QCOMPARE(StrToInt(IntToStr(value)), value);
}

QTEST_GUILESS_MAIN(TestIntegerText)
#include "tst_integertext.moc"
