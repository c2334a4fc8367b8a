// SPDX-License-Identifier: MIT
// The registry rules as a table: each rule with a name just inside it and one just outside,
// on rules a user file gives (so that the table's edges are the test's own) and on the
// bundled ones; then the loader's refusals of rules that are not what they should be.

#include "normalise.h"
#include "registrable.h"
#include "registriesfixture.h"

#include <QtTest>

using namespace registries;

namespace {

// Rules of the test's own, under TLDs no registry has.
const char* const userRules = R"({
    "rules": {
        "zzlen": {"minLength": 3, "maxLength": 5, "_source": "zzlen policy 2026"},
        "zznum": {"allNumeric": false, "leadingDigit": false},
        "zzidn": {"idn": {"scripts": ["Cyrillic"], "ranges": ["00e0-00e4"]}},
        "zzascii": {"idn": false},
        "zzsld": {"onlyBelow": ["co", "org"]},
        "co.za": {"minLength": 2},
        "zzres": {"reserved": ["nic", "example"]},
        "zzhyph": {"reservedHyphens": true}
    }
})";

} // namespace

class TestRegistrable : public QObject {
    Q_OBJECT
  private slots:
    void rules_data();
    void rules();
    void userRulesOverrideFieldByField();
    void badRules_data();
    void badRules();
};

void TestRegistrable::rules_data() {
    QTest::addColumn<QString>("candidate");
    QTest::addColumn<QString>("broken"); // what the reason says; empty: registrable
    const QString ok;
    // Lengths count the characters of the label, an IDN's by its U-label.
    QTest::newRow("3 of at least 3") << "abc.zzlen" << ok;
    QTest::newRow("2 of at least 3") << "ab.zzlen"
                                     << "a label under .zzlen has at least 3";
    QTest::newRow("5 of at most 5") << "abcde.zzlen" << ok;
    QTest::newRow("6 of at most 5") << "abcdef.zzlen"
                                    << "a label under .zzlen has at most 5";
    QTest::newRow("IDN of 3 characters, 10 in ACE")
        << QString::fromUtf8("äöü.zzlen") << ok; // xn--4ca0bs
    QTest::newRow("IDN of 2 characters")
        << QString::fromUtf8("äö.zzlen") << "has at least 3 characters (zzlen policy 2026)";
    // Digits.
    QTest::newRow("digits and a letter") << "a123.zznum" << ok;
    QTest::newRow("digits only") << "123.zznum"
                                 << "a label of digits only";
    QTest::newRow("a digit after a letter") << "a1.zznum" << ok;
    QTest::newRow("a leading digit") << "1a.zznum"
                                     << "does not start with a digit";
    // IDN characters: of the scripts, in the ranges, else not.
    QTest::newRow("Cyrillic") << QString::fromUtf8("пример.zzidn") << ok;
    QTest::newRow("end of the range") << QString::fromUtf8("bä.zzidn") << ok; // U+00E4
    QTest::newRow("just past the range")
        << QString::fromUtf8("bå.zzidn") << "\"å\" (U+00E5) is not a character of the IDN table";
    QTest::newRow("another script") << QString::fromUtf8("αβ.zzidn") << "(U+03B1)";
    QTest::newRow("ASCII under an IDN rule") << "plain.zzidn" << ok;
    QTest::newRow("ASCII where IDN is not sold") << "plain.zzascii" << ok;
    QTest::newRow("IDN where IDN is not sold")
        << QString::fromUtf8("bä.zzascii") << "IDN labels are not registered under .zzascii";
    // Second-level suffixes: only names below them are sold; their own rules hold there.
    QTest::newRow("right below the TLD")
        << "ab.zzsld"
        << "registered only below its second-level suffixes (co.zzsld, org.zzsld)";
    QTest::newRow("long enough below a suffix") << "ab.co.za" << ok;
    QTest::newRow("too short below a suffix") << "a.co.za"
                                              << "under .co.za has at least 2";
    // Withheld labels, whole labels only.
    QTest::newRow("withheld") << "nic.zzres"
                              << "\"nic\" is withheld from registration under .zzres";
    QTest::newRow("longer than a withheld one") << "nics.zzres" << ok;
    // Hyphens in the third and fourth place: for A-labels only, everywhere ("*"), unless a
    // key says otherwise.
    QTest::newRow("hyphens in 3 and 4") << "ab--c.zzlen"
                                        << "\"--\" in the third and fourth place";
    QTest::newRow("hyphens in 2 and 3") << "a--bc.zzlen" << ok;
    QTest::newRow("hyphens in 3 and 4, allowed here") << "ab--c.zzhyph" << ok;
    QTest::newRow("an A-label") << "xn--4ca0bs.zzlen" << ok;
    // The bundled rules, each near its edge.
    QTest::newRow(".za right below the TLD") << "example.za"
                                             << "only below its second-level";
    QTest::newRow(".za below co.za") << "example.co.za" << ok;
    QTest::newRow(".eu of 2") << "ab.eu" << ok;
    QTest::newRow(".eu of 1") << "a.eu"
                              << "a label under .eu has at least 2 characters (EURid";
    QTest::newRow(".de Latin") << QString::fromUtf8("straße.de") << ok;
    QTest::newRow(".de Greek") << QString::fromUtf8("αβγ.de") << "IDN table of .de (Latin)";
    QTest::newRow(".xyz withheld") << "nic.xyz"
                                   << "\"nic\" is withheld";
    QTest::newRow(".xyz not withheld") << "nico.xyz" << ok;
    QTest::newRow("hyphens everywhere") << "ab--cd.com"
                                        << "(RFC 5891";
    QTest::newRow("no rule of its own") << "a.com" << ok;
}

void TestRegistrable::rules() {
    QFETCH(QString, candidate);
    QFETCH(QString, broken);
    IsolatedXdg xdg;
    const QString file = xdg.write(QStringLiteral("rules.json"), userRules);
    const RegistryData data = loadData({file, {}});
    const NormalisedName name = normalise(candidate);
    QVERIFY2(name.error.isEmpty(), qPrintable(name.error));
    const QString why = notRegistrable(data, name.ace);
    if (broken.isEmpty()) {
        QVERIFY2(why.isEmpty(), qPrintable(why));
        return;
    }
    QVERIFY2(why.startsWith(QStringLiteral("not registrable: ")), qPrintable(why));
    QVERIFY2(why.contains(broken), qPrintable(why));
    QVERIFY2(why.endsWith(u')'), qPrintable(why)); // the source, always
}

// A user's field replaces the bundled one and leaves the entry's others as they are; the
// "*" entry too.
void TestRegistrable::userRulesOverrideFieldByField() {
    IsolatedXdg xdg;
    const QString file =
        xdg.write(QStringLiteral("rules.json"),
                  R"({"rules": {"eu": {"minLength": 1}, "*": {"reservedHyphens": true}}})");
    const RegistryData data = loadData({file, {}});
    QCOMPARE(notRegistrable(data, u"a.eu"), QString());
    const QString greek = notRegistrable(data, normalise(QString::fromUtf8("αβ.eu")).ace);
    QVERIFY2(greek.contains(QStringLiteral("IDN table of .eu (Latin) (EURid")), qPrintable(greek));
    QCOMPARE(notRegistrable(data, u"ab--cd.com"), QString());
    // The fields a user file changes are named as its own.
    QVERIFY2(greek.endsWith(file + QStringLiteral(" for minLength)")), qPrintable(greek));
    QVERIFY(!notRegistrable(loadData(), u"ab--cd.com").isEmpty());
}

void TestRegistrable::badRules_data() {
    QTest::addColumn<QByteArray>("rules");
    QTest::addColumn<QString>("message");
    QTest::newRow("length 0")
        << QByteArray(R"({"zz": {"minLength": 0}})")
        << "rules: \"zz\": field \"minLength\": not a whole number from 1 to 63";
    QTest::newRow("unknown script") << QByteArray(R"({"zz": {"idn": {"scripts": ["Klingon"]}}})")
                                    << "\"Klingon\" is not a script this table knows";
    QTest::newRow("bad range") << QByteArray(R"({"zz": {"idn": {"ranges": ["00e5-00e0"]}}})")
                               << "\"00e5-00e0\" is not a code point range";
    QTest::newRow("idn true") << QByteArray(R"({"zz": {"idn": true}})")
                              << "false, or an object of scripts and ranges";
    QTest::newRow("unknown field")
        << QByteArray(R"({"zz": {"minLen": 2}})") << "field \"minLen\": not a known field";
    QTest::newRow("upper-case label")
        << QByteArray(R"({"zz": {"reserved": ["NIC"]}})") << "not an array of lower-case labels";
    QTest::newRow("Unicode key") << QByteArray(R"({"рф": {"minLength": 2}})")
                                 << "not a TLD or suffix in lower-case A-labels";
}

void TestRegistrable::badRules() {
    QFETCH(QByteArray, rules);
    QFETCH(QString, message);
    IsolatedXdg xdg;
    const QString file = xdg.write(QStringLiteral("rules.json"), "{\"rules\": " + rules + "}");
    QString error;
    QVERIFY(!RegistryData::load({file, {}}, &error));
    QVERIFY2(error.startsWith(file + QStringLiteral(": rules: ")), qPrintable(error));
    QVERIFY2(error.contains(message), qPrintable(error));
}

QTEST_GUILESS_MAIN(TestRegistrable)
#include "tst_registrable.moc"
