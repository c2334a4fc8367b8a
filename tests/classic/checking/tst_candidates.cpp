// SPDX-License-Identifier: MIT
#include "candidates.h"

#include <QtTest>

#include <string>

namespace {

// The candidates of a name and their tags, as a run builds them one at a time.
QStringList expand(TExpansionMode mode, const std::string& name, const std::string& prefix,
                   const std::string& suffix, QStringList* tags = nullptr) {
    // Collects the candidates in the order of k, so the tables can compare whole lists, position
    // by position.
    QStringList candidates;
    // The count depends on the mode and the two texts. It can be 0, as when prefixes are to vary
    // and the prefix text is empty; the loop then does not run, and candidates and tags both stay
    // empty.
    const int n = VariantCount(mode, prefix, suffix);
    // Variants are numbered from 1, and the last is n itself.
    for (int k = 1; k <= n; ++k) {
        candidates << QString::fromStdString(Variant(mode, name, prefix, suffix, k));
        // A single candidate gets no tag, which is why the rows of that mode expect an empty tag
        // list. The null check lets a caller leave the tags out.
        if (tags && mode != TExpansionMode::Single)
            *tags << QString::fromStdString(VariantTag(k, n));
    }
    return candidates;
}

} // namespace

// QtTest pairs the slots by name: mode_data() fills the table for mode(), expansion_data() the one
// for expansion(), and the test slot then runs once per row.
class TestCandidates : public QObject {
    Q_OBJECT
  private slots:
    void mode_data();
    void mode();
    void expansion_data();
    void expansion();
};

// The expected mode is stored as an int, so the test has to cast the result of ExpansionMode
// before comparing.
void TestCandidates::mode_data() {
    QTest::addColumn<bool>("multiplePrefixes");
    QTest::addColumn<bool>("multipleSuffixes");
    QTest::addColumn<int>("mode");
    QTest::newRow("neither") << false << false << int(TExpansionMode::Single);
    QTest::newRow("prefixes") << true << false << int(TExpansionMode::MultiplePrefixes);
    QTest::newRow("suffixes") << false << true << int(TExpansionMode::MultipleSuffixes);
    // With both choices on, one of them must win: prefixes vary and the suffix stays fixed. There
    // is no mode that crosses the two lists.
    QTest::newRow("both: prefixes first") << true << true << int(TExpansionMode::MultiplePrefixes);
}

void TestCandidates::mode() {
    QFETCH(bool, multiplePrefixes);
    QFETCH(bool, multipleSuffixes);
    QFETCH(int, mode);
    QCOMPARE(int(ExpansionMode(multiplePrefixes, multipleSuffixes)), mode);
}

// The rows give the raw texts of prefix and suffix, commas included. A row with n candidates
// expects n tags, except in single mode, where it expects none.
void TestCandidates::expansion_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QStringList>("candidates");
    QTest::addColumn<QStringList>("tags");
    const int single = int(TExpansionMode::Single);
    const int prefixes = int(TExpansionMode::MultiplePrefixes);
    const int suffixes = int(TExpansionMode::MultipleSuffixes);

    QTest::newRow("single") << single << "example"
                            << "my"
                            << ".com" << QStringList{"myexample.com"} << QStringList{};
    // Lists are cut to their first field here: "a" from "a,b" and ".com" from ".com,.net" give
    // "aexample.com".
    QTest::newRow("single uses the first fields")
        << single << "example"
        << "a,b"
        << ".com,.net" << QStringList{"aexample.com"} << QStringList{};
    // Empty texts add nothing but do not cancel the candidate. In the two list modes an empty text
    // of the varying kind gives no candidate at all.
    QTest::newRow("single, no texts") << single << "example"
                                      << ""
                                      << "" << QStringList{"example"} << QStringList{};
    // An empty name is not refused: "my" + "" + ".com" gives "my.com".
    QTest::newRow("single, empty name") << single << ""
                                        << "my"
                                        << ".com" << QStringList{"my.com"} << QStringList{};
    // Three suffix fields make n = 3, and the tags count k from 1 to 3 as "-(k/n)".
    QTest::newRow("suffixes") << suffixes << "example"
                              << ""
                              << ".com,.net,.org"
                              << QStringList{"example.com", "example.net", "example.org"}
                              << QStringList{"-(1/3)", "-(2/3)", "-(3/3)"};
    // The list that does not vary is held at its first field, so "the" is not used and the count
    // is 2, not 4.
    QTest::newRow("suffixes with the first prefix")
        << suffixes << "example"
        << "my,the"
        << ".com,.net" << QStringList{"myexample.com", "myexample.net"}
        << QStringList{"-(1/2)", "-(2/2)"};
    // The comma at the end opens a second, empty field. It counts, so k = 2 yields the bare name
    // "example" with its own tag.
    QTest::newRow("suffix text ends in a comma")
        << suffixes << "example"
        << ""
        << ".com," << QStringList{"example.com", "example"} << QStringList{"-(1/2)", "-(2/2)"};
    // Splitting at the comma leaves " .com " and " .net "; the blanks at both ends must go, or
    // they would end up inside the candidates.
    QTest::newRow("blanks around the suffix fields are dropped")
        << suffixes << "example"
        << ""
        << " .com , .net " << QStringList{"example.com", "example.net"}
        << QStringList{"-(1/2)", "-(2/2)"};
    // Dropping the blanks applies to the fixed side too: the first suffix is " .com " and still
    // joins as ".com".
    QTest::newRow("blanks around the prefix fields are dropped")
        << prefixes << "example"
        << "my , the"
        << " .com ,.net" << QStringList{"myexample.com", "theexample.com"}
        << QStringList{"-(1/2)", "-(2/2)"};
    // Only the space character is dropped at the ends of a field; a tab is kept and becomes part
    // of the candidate.
    QTest::newRow("a tab is no blank") << single << "example"
                                       << ""
                                       << "\t.com" << QStringList{"example\t.com"} << QStringList{};
    QTest::newRow("prefixes with the first suffix")
        << prefixes << "example"
        << "my,the"
        << ".com,.net" << QStringList{"myexample.com", "theexample.com"}
        << QStringList{"-(1/2)", "-(2/2)"};
    // An empty text has no fields, so the count is 0 although a suffix is given. An empty field
    // within a list, as after a last comma, does count.
    QTest::newRow("prefixes, empty prefix text") << prefixes << "example"
                                                 << ""
                                                 << ".com" << QStringList{} << QStringList{};
    QTest::newRow("suffixes, empty suffix text") << suffixes << "example"
                                                 << "my"
                                                 << "" << QStringList{} << QStringList{};
    // The count reaches two digits, which shows that the tags are not padded: "-(1/10)", not
    // "-(01/10)".
    QTest::newRow("ten suffixes") << suffixes << "n"
                                  << ""
                                  << "0,1,2,3,4,5,6,7,8,9"
                                  << QStringList{"n0", "n1", "n2", "n3", "n4",
                                                 "n5", "n6", "n7", "n8", "n9"}
                                  << QStringList{"-(1/10)", "-(2/10)", "-(3/10)", "-(4/10)",
                                                 "-(5/10)", "-(6/10)", "-(7/10)", "-(8/10)",
                                                 "-(9/10)", "-(10/10)"};
}

// The first comparison also fills madeTags through the pointer, so it must come before the
// comparison of the tags. If it fails, QCOMPARE leaves the slot and the tags are not looked at.
void TestCandidates::expansion() {
    QFETCH(int, mode);
    QFETCH(QString, name);
    QFETCH(QString, prefix);
    QFETCH(QString, suffix);
    QFETCH(QStringList, candidates);
    QFETCH(QStringList, tags);
    QStringList madeTags;
    QCOMPARE(expand(TExpansionMode(mode), name.toStdString(), prefix.toStdString(),
                    suffix.toStdString(), &madeTags),
             candidates);
    QCOMPARE(madeTags, tags);
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestCandidates)
#include "tst_candidates.moc"
