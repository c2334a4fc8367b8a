// SPDX-License-Identifier: MIT
#include "fields.h"

#include <QtTest>

#include <string>

// CountFields and GetField are tested apart and then against each other, since a loop from 1 to
// the count must reach each field of a text.
class TestFields : public QObject {
    Q_OBJECT
  private slots:
    void countFields_data();
    void countFields();
    void getField_data();
    void getField();
    void fieldsRebuildTheText_data();
    void fieldsRebuildTheText();
};

// The count is the number of separators plus one, except for an empty text, which has none.
void TestFields::countFields_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("separator");
    QTest::addColumn<int>("count");
    // No text means 0 fields, not one empty field. A caller that loops to the count then does
    // nothing.
    QTest::newRow("empty text") << QByteArray() << QByteArray(",") << 0;
    QTest::newRow("one field") << QByteArray("a") << QByteArray(",") << 1;
    QTest::newRow("two fields") << QByteArray("a,b") << QByteArray(",") << 2;
    // A separator at the end still opens a field after it, so "a," has the fields "a" and "".
    QTest::newRow("trailing comma") << QByteArray("a,") << QByteArray(",") << 2;
    QTest::newRow("lone comma") << QByteArray(",") << QByteArray(",") << 2;
    // Separators next to each other are not merged: two commas bound three empty fields.
    QTest::newRow("empty fields") << QByteArray(",,") << QByteArray(",") << 3;
    // Only the comma splits; the blank stays as part of the second field.
    QTest::newRow("blank is no separator") << QByteArray(".com, .net") << QByteArray(",") << 2;
    // The counting marks what it found; a marker already in the text must not count.
    QTest::newRow("text holds the marker") << QByteArray("#,#") << QByteArray(",") << 2;
    QTest::newRow("hash separator") << QByteArray("a#b#c") << QByteArray("#") << 3;
    // The stars are plain text here, and the one "#" between them gives two fields.
    QTest::newRow("hash separator, star in text") << QByteArray("*#*") << QByteArray("#") << 2;
    // The separator counts as a whole. Counting each colon alone would give 5 instead of 3.
    QTest::newRow("two-character separator") << QByteArray("a::b::c") << QByteArray("::") << 3;
    // Would be found again at the same place for ever if the marker were "#".
    QTest::newRow("separator begins with hash") << QByteArray("a#xb#xc") << QByteArray("#x") << 3;
    // An empty separator splits nothing, so a text that is not empty is one field.
    QTest::newRow("empty separator") << QByteArray("abc") << QByteArray() << 1;
}

void TestFields::countFields() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, separator);
    QFETCH(int, count);
    QCOMPARE(CountFields(text.toStdString(), separator.toStdString()), count);
}

// Fields are numbered from 1. A number outside the range gives an empty result rather than an
// error, so a missing field and an empty one look the same, and CountFields is needed to tell them
// apart.
void TestFields::getField_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("separator");
    QTest::addColumn<int>("n");
    QTest::addColumn<QByteArray>("field");
    QTest::newRow("a,b,c 1") << QByteArray("a,b,c") << QByteArray(",") << 1 << QByteArray("a");
    QTest::newRow("a,b,c 2") << QByteArray("a,b,c") << QByteArray(",") << 2 << QByteArray("b");
    QTest::newRow("a,b,c 3") << QByteArray("a,b,c") << QByteArray(",") << 3 << QByteArray("c");
    // One past the last field gives nothing; in particular it does not repeat "c".
    QTest::newRow("a,b,c 4") << QByteArray("a,b,c") << QByteArray(",") << 4 << QByteArray();
    QTest::newRow("a,b,c 9") << QByteArray("a,b,c") << QByteArray(",") << 9 << QByteArray();
    // Field 3 exists here and is empty, while in "a,b,c" field 4 does not exist. Both return the
    // same.
    QTest::newRow("a,b, 3") << QByteArray("a,b,") << QByteArray(",") << 3 << QByteArray();
    QTest::newRow("a,b, 2") << QByteArray("a,b,") << QByteArray(",") << 2 << QByteArray("b");
    QTest::newRow("a, 1") << QByteArray("a,") << QByteArray(",") << 1 << QByteArray("a");
    QTest::newRow("abc 1") << QByteArray("abc") << QByteArray(",") << 1 << QByteArray("abc");
    // Without a separator the whole text is field 1, and it must not be returned again for field
    // 2.
    QTest::newRow("abc 2") << QByteArray("abc") << QByteArray(",") << 2 << QByteArray();
    QTest::newRow("empty 1") << QByteArray() << QByteArray(",") << 1 << QByteArray();
    QTest::newRow("empty 2") << QByteArray() << QByteArray(",") << 2 << QByteArray();
    QTest::newRow("empty middle") << QByteArray("a,,b") << QByteArray(",") << 2 << QByteArray();
    // The empty field keeps its number, so "b" is field 3 and not 2.
    QTest::newRow("after empty") << QByteArray("a,,b") << QByteArray(",") << 3 << QByteArray("b");
    QTest::newRow("leading comma") << QByteArray(",a") << QByteArray(",") << 1 << QByteArray();
    // GetField does not trim. The blank after the comma is returned with the field, which the
    // rebuilding of the text below depends on.
    QTest::newRow("blank kept") << QByteArray(".com, .net") << QByteArray(",") << 2
                                << QByteArray(" .net");
    // 0 lies below the first field and is not taken as 1.
    QTest::newRow("field 0") << QByteArray("a,b") << QByteArray(",") << 0 << QByteArray();
    QTest::newRow("two-character separator")
        << QByteArray("a::b::c") << QByteArray("::") << 2 << QByteArray("b");
    // As in the counting, the whole text is field 1, its comma included.
    QTest::newRow("empty separator") << QByteArray("a,b") << QByteArray() << 1 << QByteArray("a,b");
}

void TestFields::getField() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, separator);
    QFETCH(int, n);
    QFETCH(QByteArray, field);
    QCOMPARE(QByteArray::fromStdString(GetField(text.toStdString(), separator.toStdString(), n)),
             field);
}

// The two helpers must agree: the counted fields, joined again, give the text back.
void TestFields::fieldsRebuildTheText_data() {
    // The text serves as its own row name and as the expected result. Empty fields at the start,
    // in the middle and at the end are covered, as well as blanks and the characters "#" and "*".
    QTest::addColumn<QByteArray>("text");
    for (const char* text :
         {"a", "a,b", ",", ",,", "a,", ",a", ".com,.net,.org", "x,,y,", " , ", "#,*,#"})
        QTest::newRow(text) << QByteArray(text);
}

void TestFields::fieldsRebuildTheText() {
    QFETCH(QByteArray, text);
    const std::string t = text.toStdString();
    // The count bounds the loop. Too low a count would lose the end of the text, too high a one
    // would add commas.
    const int n = CountFields(t, ",");
    std::string joined;
    for (int k = 1; k <= n; ++k) {
        // The separator goes between fields, so none comes before the first. For "a," the count is
        // 2, and "a" + "," + "" gives the text back.
        if (k > 1) joined += ',';
        joined += GetField(t, ",", k);
    }
    QCOMPARE(QByteArray::fromStdString(joined), text);
    // The field after the counted ones must be empty, or the count would have missed some text.
    QCOMPARE(QByteArray::fromStdString(GetField(t, ",", n + 1)), QByteArray());
}

QTEST_GUILESS_MAIN(TestFields)
#include "tst_fields.moc"
