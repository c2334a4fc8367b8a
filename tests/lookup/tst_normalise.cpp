// SPDX-License-Identifier: MIT
#include "normalise.h"

#include <QtTest>

using registries::normalise;

// Tables of typed names are run through normalise(), which gives back either an ASCII name with
// its TLD or an error text. One table holds names that must come through and the other names that
// must be turned away, each with the text expected. Qt Test fills a table first and then calls the
// matching body once per row, with QFETCH reading the columns by name. Rows share no state, so a
// new case is one more row in the table that fits its outcome.
class TestNormalise : public QObject {
    Q_OBJECT
  private slots:
    // Qt Test finds a table by name, the test's name plus _data. Rename one without the other and
    // the body's QFETCH finds no column.
    void registrable_data();
    void registrable();
    void refused_data();
    void refused();
};

void TestNormalise::registrable_data() {
    QTest::addColumn<QString>("candidate");
    QTest::addColumn<QString>("ace");
    QTest::addColumn<QString>("tld");
    QTest::newRow("plain") << "example.com"
                           << "example.com"
                           << "com";
    QTest::newRow("trimmed, one trailing dot, lower-cased") << "  Example.COM.\t"
                                                            << "example.com"
                                                            << "com";
    // Non-transitional: ß and final sigma stay, they are not mapped to ss and σ.
    QTest::newRow("sharp s stays") << QString::fromUtf8("fußball.de") << "xn--fuball-cta.de"
                                   << "de";
    QTest::newRow("final sigma stays") << QString::fromUtf8("βόλος.gr") << "xn--nxasmm1c.gr"
                                       << "gr";
    // Upper case is lowered before the conversion; its own A-label would be another name.
    QTest::newRow("upper-case umlauts") << QString::fromUtf8("Ä-Ü.de") << "xn----zfa7e.de"
                                        << "de";
    // The ACE form is accepted as input and gives what the "sharp s stays" row gives, so both
    // spellings lead to one name.
    QTest::newRow("A-label kept") << "xn--fuball-cta.de"
                                  << "xn--fuball-cta.de"
                                  << "de";
    // The TLD is expected in its ACE form too, xn--p1ai and not рф.
    QTest::newRow("IDN TLD") << QString::fromUtf8("пример.рф") << "xn--e1afmkfd.xn--p1ai"
                             << "xn--p1ai";
    // The suffix here is co.uk, yet tld is the last label, uk.
    QTest::newRow("below a second-level suffix") << "example.co.uk"
                                                 << "example.co.uk"
                                                 << "uk";
    // A host name all the same: that no registry registers it is the registry rules' to say.
    QTest::newRow("hyphens in 3 and 4, no A-label") << "Ab--cd.com"
                                                    << "ab--cd.com"
                                                    << "com";
    QTest::newRow("unlisted TLD still routes") << "example.zzzz"
                                               << "example.zzzz"
                                               << "zzzz";
}

void TestNormalise::registrable() {
    QFETCH(QString, candidate);
    QFETCH(QString, ace);
    QFETCH(QString, tld);
    const registries::NormalisedName name = normalise(candidate);
    // A failed QCOMPARE ends the row, so an unexpected refusal shows its error text instead of an
    // empty ace.
    QCOMPARE(name.error, QString());
    QCOMPARE(name.ace, ace);
    QCOMPARE(name.tld, tld);
}

void TestNormalise::refused_data() {
    QTest::addColumn<QString>("candidate");
    QTest::addColumn<QString>("error");
    const QString invalid = QStringLiteral("not a valid domain name");
    QTest::newRow("empty") << "" << invalid;
    QTest::newRow("blank") << "   " << invalid;
    QTest::newRow("two trailing dots") << "example.com.." << invalid;
    QTest::newRow("empty label") << "example..com" << invalid;
    QTest::newRow("space inside") << "exa mple.com" << invalid;
    QTest::newRow("underscore") << "exa_mple.com" << invalid;
    QTest::newRow("leading hyphen") << "-example.com" << invalid;
    QTest::newRow("trailing hyphen") << "example-.com" << invalid;
    // One more than the 63 bytes DNS allows in a label.
    QTest::newRow("label of 64") << QString(64, u'a') + ".com" << invalid;
    // Three labels of 63 with their dots make 192, then 58 and ".com" bring it to 254, one over
    // the limit of 253. Each label is within its own limit, so the total alone is at fault.
    QTest::newRow("name of 254") << (QString(63, u'a') + '.').repeated(3) + QString(58, u'b') +
                                        ".com"
                                 << invalid;
    QTest::newRow("broken punycode") << "xn--zz.com" << invalid;
    // Qt's own conversion lets a joiner through outside the context IDNA2008 allows.
    QTest::newRow("zero-width joiner") << QString::fromUtf8("a\u200db.com") << invalid;
    QTest::newRow("one unlisted label") << "localhost" << invalid;
    // Not "a host name: check 0.1".
    QTest::newRow("IPv4 address") << "127.0.0.1"
                                  << "an IP address, not a domain name";
    QTest::newRow("digits for a TLD") << "example.123" << invalid;
    QTest::newRow("URL") << "http://example.com/" << invalid;
    // Nothing after a control character may be cut off and the rest asked.
    QTest::newRow("NUL inside") << QStringLiteral("foo.com") + QChar(0) + QStringLiteral(".de")
                                << invalid;
    // The NUL is appended as a QChar because a plain char literal turned into a QString ends at
    // its first NUL.
    QTest::newRow("NUL at the end") << QStringLiteral("foo.com") + QChar(0) << invalid;
    QTest::newRow("tab inside") << "foo\t.com" << invalid;
    QTest::newRow("escape") << "foo\x1b[2J.com" << invalid;
    QTest::newRow("DEL") << "foo\x7f.com" << invalid;
    QTest::newRow("C1 control") << QString::fromUtf8("foo\u0085.com") << invalid;
    // A listed suffix gets a message of its own, while the unlisted single label localhost is
    // simply invalid.
    QTest::newRow("TLD alone") << "com"
                               << "com is a public suffix: check a name below it";
    QTest::newRow("second-level suffix") << "co.uk"
                                         << "co.uk is a public suffix: check a name below it";
    QTest::newRow("host name") << "www.example.com"
                               << "a host name, not a registrable domain: check example.com";
    // The suffix takes two labels here, so the name to check has three: example.co.uk, not co.uk.
    QTest::newRow("host below co.uk")
        << "mail.example.co.uk"
        << "a host name, not a registrable domain: check example.co.uk";
}

void TestNormalise::refused() {
    QFETCH(QString, candidate);
    QFETCH(QString, error);
    // The error alone is compared; ace and tld of a refused name are not pinned down here.
    QCOMPARE(normalise(candidate).error, error);
}

QTEST_GUILESS_MAIN(TestNormalise)
#include "tst_normalise.moc"
