// SPDX-License-Identifier: MIT
// The pure parts of exploring names: the pattern syntax (faults with their columns, counts,
// first and last names), the hints and the closing summary.

#include "exploreoptions.h"
#include "hints.h"
#include "namepattern.h"
#include "namevariants.h"
#include "runsummary.h"
#include "stackedsources.h"

#include <QBuffer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

using registries::Verdict;

namespace {

// Stops at the first false from next(), which a pausing source also gives for "not yet", so this
// suits sources that have their names ready. The limit is tested before next() is called, so no
// name beyond it is drawn from the source.
QStringList drain(registries::CandidateSource& source, int limit = 1 << 20) {
    QStringList out;
    for (QString c; out.size() < limit && source.next(c);)
        out << c;
    return out;
}

// A pipe: its next line comes a turn of the event loop after each "not yet", with a
// wake-up.
class PipeSource : public registries::CandidateSource {
  public:
    explicit PipeSource(QStringList list) : names(std::move(list)) {}
    // False has two meanings that atEnd() tells apart: the list is used up, or the next name is
    // still on its way. A list of two names therefore answers false, "first", false, "second",
    // false.
    bool next(QString& candidate) override {
        if (names.isEmpty()) return false;
        if (!arrived) {
            // A zero timer fires when control is back in the event loop, so a caller that keeps
            // calling next() without running one gets nothing. The lambda holds this, so the
            // source must outlive the pending turn.
            QTimer::singleShot(0, [this] {
                arrived = true;
                if (wake) wake();
            });
            return false;
        }
        // Clearing the flag makes the next name wait for a turn of its own.
        arrived = false;
        candidate = names.takeFirst();
        return true;
    }
    // True as soon as the last name has been handed out, without a further pause.
    bool atEnd() const override { return names.isEmpty(); }
    void setWakeUp(std::function<void()> wakeUp) override { wake = std::move(wakeUp); }

  private:
    QStringList names;
    bool arrived = false;
    std::function<void()> wake;
};

} // namespace

// The tests call the functions directly, without a child process, and share no state: each builds
// its own pattern, source or tally. Most come in pairs, a _data function with the rows and a
// function that runs once for each.
class TestExplore : public QObject {
    Q_OBJECT

  private slots:
    void patternNames_data() {
        // first and last pin down the order as well as the content: shorter names come before
        // longer ones, and names of one length follow code point order.
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<quint64>("count");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::newRow("literal") << "name" << quint64(1) << "name"
                                 << "name";
        QTest::newRow("upper case folds") << "NaMe" << quint64(1) << "name"
                                          << "name";
        QTest::newRow("letters") << "get\\l{3}" << quint64(17576) << "getaaa"
                                 << "getzzz";
        QTest::newRow("digits") << "\\d\\d" << quint64(100) << "00"
                                << "99";
        // Ten digits and 26 letters make 36, the digits first because their code points are lower.
        QTest::newRow("either") << "?" << quint64(36) << "0"
                                << "z";
        // A hyphen at the end of a set stands for itself, so the set is a, b, c, 9 and "-". The
        // hyphen has the lowest code point and therefore leads.
        QTest::newRow("set with range") << "[a-c9-]x" << quint64(5) << "-x"
                                        << "cx";
        QTest::newRow("set repeats merge") << "[aab]" << quint64(2) << "a"
                                           << "b";
        QTest::newRow("escape in set") << "[\\dx]" << quint64(11) << "0"
                                       << "x";
        QTest::newRow("shorter first") << "\\l{1,2}" << quint64(26 + 676) << "a"
                                       << "zz";
        QTest::newRow("optional part") << "go[0-9]{0,1}" << quint64(11) << "go"
                                       << "go9";
        // Zero repeats would give an empty name, which is left out of the count too: 2 and not 3.
        QTest::newRow("all optional skips the empty name") << "x{0,2}" << quint64(2) << "x"
                                                           << "xx";
        // The two runs of t add up to 0 to 6 letters, so 7 starts times 10 digits make 70 names.
        // Counting each pair of repeats separately would give 4 * 4 * 10 = 160.
        QTest::newRow("repeats that meet make a name once")
            << "t{0,3}t{0,3}\\d" << quint64(70) << "0"
            << "tttttt9";
        // Both parts draw on the same two letters, so what matters is the total length: 2, 3 or 4
        // letters give 4, 8 and 16 names.
        QTest::newRow("repeats of one set") << "[ab]{1,2}[ab]{1,2}" << quint64(4 + 8 + 16) << "aa"
                                            << "bbbb";
        // Sets with nothing in common cannot make a name twice, so the counts multiply: (2 + 4) *
        // (1 + 2) = 18.
        QTest::newRow("repeats of other sets") << "[ab]{1,2}[01]{0,1}" << quint64(18) << "a"
                                               << "bb1";
        // Each written many times: every way of counting repeats is not walked.
        QTest::newRow("one letter's repeats, 8 times")
            << QString("t{0,8}").repeated(8) << quint64(64) << "t" << QString(64, u't');
        // Four choices for each of 20 items are 4^20, about a million million ways, yet they make
        // just the 60 names of 1 to 60 letters. A walk over the ways would not finish in a test's
        // time.
        QTest::newRow("one letter's repeats, 20 times")
            << QString("a{0,3}").repeated(20) << quint64(60) << "a" << QString(60, u'a');
        QTest::newRow("dots are text") << "a\\d.com" << quint64(10) << "a0.com"
                                       << "a9.com";
        QTest::newRow("idn letters") << "bücher\\d" << quint64(10) << "bücher0"
                                     << "bücher9";
    }
    void patternNames() {
        QFETCH(QString, pattern);
        QFETCH(quint64, count);
        QFETCH(QString, first);
        QFETCH(QString, last);
        PatternError error;
        const auto parsed = NamePattern::parse(pattern, &error);
        QVERIFY2(parsed, qPrintable(error.message));
        QCOMPARE(parsed->count(), count);
        PatternSource source(*parsed);
        // The source must announce the same number it then delivers, which the drained list
        // confirms below.
        QCOMPARE(source.total(), std::optional<quint64>(count));
        const QStringList names = drain(source);
        QCOMPARE(quint64(names.size()), count);
        QCOMPARE(names.first(), first);
        QCOMPARE(names.last(), last);
        // A set drops repeats, so equal sizes mean that no name came twice.
        QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), names.size());
        QString more;
        QVERIFY(!source.next(more)); // and stays at its end
    }

    // A huge pattern is counted, not made: its first names come at once.
    void hugePatternIsLazy() {
        const auto parsed = NamePattern::parse(QStringLiteral("\\l{13}?{20}"), nullptr);
        QVERIFY(parsed);
        bool saturated = false;
        // 26^13 is about 2.5e18, and one more factor of 36 is already beyond 64 bits. The count
        // then stays at the largest value and the flag says that it is not exact.
        QCOMPARE(parsed->count(&saturated), std::numeric_limits<quint64>::max());
        QVERIFY(saturated);
        PatternSource source(*parsed);
        // A source whose count does not fit gives no total at all, so the largest value cannot be
        // taken for a real number of names.
        QCOMPARE(source.total(), std::nullopt);
        // The limit of 3 ends the walk. The last place changes first, and its characters start
        // with the digits.
        QCOMPARE(drain(source, 3), (QStringList{QString(13, u'a') + QString(20, u'0'),
                                                QString(13, u'a') + QString(19, u'0') + u'1',
                                                QString(13, u'a') + QString(19, u'0') + u'2'}));
        const auto big = NamePattern::parse(QStringLiteral("\\l{5}"), nullptr);
        QCOMPARE(big->count(), quint64(11881376));
        // Its names of more than one way too, and in order.
        const auto ways =
            NamePattern::parse(QStringLiteral("[ab]{0,63}a{0,63}[ab]{0,63}b{0,63}"), nullptr);
        QVERIFY(ways);
        QCOMPARE(ways->count(&saturated), std::numeric_limits<quint64>::max());
        QVERIFY(saturated);
        PatternSource many(*ways);
        // The four items can make any string of a and b up to 126 letters long, most of them in
        // many ways. The start of the list must still be the plain sequence by length, with
        // nothing repeated.
        QCOMPARE(drain(many, 7), (QStringList{"a", "b", "aa", "ab", "ba", "bb", "aaa"}));
    }

    // Names that more than one way of counting repeats makes: exactly what every way
    // makes, each once, shortest first and then in code point order.
    void patternMakesEveryNameOnce_data() {
        QTest::addColumn<QString>("pattern");
        // The closing "a" is fixed, so the empty name cannot arise here, while the parts before it
        // overlap in both letters.
        QTest::newRow("overlapping sets") << "[ab]{0,2}a{0,3}[ab]{0,1}b{0,2}a";
        QTest::newRow("optional parts within optional parts") << "t{0,3}[st]{0,2}t{1,2}s{0,2}";
        QTest::newRow("the same letters apart") << "a{0,2}b{0,1}a{0,2}b{0,1}a{0,2}";
        QTest::newRow("digits and letters") << "?{0,1}\\d{0,2}[0-9a]{0,1}-{0,1}";
        // "x--x" arises in two ways: both hyphens from the first run, or one from each run with
        // the optional x left out.
        QTest::newRow("fixed parts between") << "x-{0,2}x{0,1}-{0,1}x";
        // Together the two runs of t reach 70, more than the 63 that a single item may repeat, so
        // they cannot be treated as one item t{0,70}.
        QTest::newRow("neighbours too long to be one") << "t{0,40}t{0,30}[st]{0,1}";
        // With a fixed start and end and one varying item no name has two ways: 3 + 9 + 27 = 39
        // names.
        QTest::newRow("one item varies") << "ab[0-2]{1,3}c";
    }
    // The expected list is built by brute force from the parsed items, independently of how
    // PatternSource walks them. The cost grows with the number of names, so the rows have to stay
    // small.
    void patternMakesEveryNameOnce() {
        QFETCH(QString, pattern);
        const auto parsed = NamePattern::parse(pattern, nullptr);
        QVERIFY(parsed);
        // Every way, the slow way: each count of each item, each character.
        QSet<QString> every{QString()};
        // After each item, every holds all beginnings that the items so far can make. It starts
        // with the empty string, as a start from an empty set would leave nothing to extend.
        for (const NamePattern::Item& item : parsed->items()) {
            QSet<QString> longer;
            for (const QString& start : std::as_const(every)) {
                QStringList made{start};
                // At step n, made holds start with n more characters of the item. For [0-2]{1,3}
                // step 0 adds nothing, since it is below the minimum, and steps 1 to 3 add 3, 9
                // and 27 strings.
                for (int n = 0; n <= item.max; ++n) {
                    if (n >= item.min)
                        for (const QString& m : std::as_const(made))
                            longer.insert(m);
                    QStringList next;
                    for (const QString& m : std::as_const(made))
                        for (QChar c : item.chars)
                            next << m + c;
                    made = next;
                }
            }
            every = longer;
        }
        // A pattern whose parts are all optional makes the empty string here, but the source does
        // not give it as a name.
        every.remove(QString());
        QStringList expected(every.begin(), every.end());
        // The set has no order of its own, so the order promised by the source is laid down here:
        // length first, then the characters.
        std::sort(expected.begin(), expected.end(), [](const QString& a, const QString& b) {
            return a.size() != b.size() ? a.size() < b.size() : a < b;
        });
        PatternSource source(*parsed);
        QCOMPARE(source.total(), std::optional<quint64>(quint64(expected.size())));
        QCOMPARE(drain(source), expected);
    }

    // Names of some lengths only: those of the whole walk of that length, in its order.
    void patternKeepsLengths_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QList<int>>("lengths");
        // The parts reach at most 3 + 3 + 1 = 7 letters, so the lengths asked for include the
        // longest one, and those between them must be skipped.
        QTest::newRow("many ways") << "[ab]{0,3}a{0,3}b{0,1}" << QList<int>{2, 4, 7};
        QTest::newRow("one way") << "x\\d{0,3}" << QList<int>{1, 3};
        // The pattern makes 1 to 6 letters. Length 0 would be the empty name, which is not made,
        // and 7 is just past the end, so the result is empty.
        QTest::newRow("none it has") << "t{0,3}[st]{0,3}" << QList<int>{0, 7, 253};
        QTest::newRow("fixed") << "\\l{3}" << QList<int>{2};
    }
    void patternKeepsLengths() {
        QFETCH(QString, pattern);
        QFETCH(QList<int>, lengths);
        const auto parsed = NamePattern::parse(pattern, nullptr);
        QVERIFY(parsed);
        // The full walk, filtered by length afterwards, is the yardstick for the source that skips
        // lengths by itself.
        PatternSource all(*parsed);
        PatternLengths kept;
        for (int n : lengths)
            kept.set(std::size_t(n));
        QStringList expected;
        for (const QString& name : drain(all))
            if (kept[std::size_t(name.size())]) expected << name;
        PatternSource some(*parsed);
        // The lengths are set before the first name is drawn. From then on the source gives no
        // total, even where the pattern alone has an exact count.
        some.keepLengths(kept);
        QCOMPARE(some.total(), std::nullopt);
        QCOMPARE(drain(some), expected);
    }

    void patternFaults_data() {
        // Columns count from 1. An unclosed set or repeat is reported where it opens, as in
        // "ab[cd", where the bracket is in column 3.
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("words");
        QTest::newRow("empty") << "" << 1 << "empty";
        QTest::newRow("open set") << "ab[cd" << 3 << "never closed";
        QTest::newRow("empty set") << "a[]" << 2 << "empty set";
        QTest::newRow("backward range") << "x[z-a]" << 3 << "no range";
        // Both ends of a range must be of one kind; a range from a digit to a letter is refused
        // although the code points are in ascending order.
        QTest::newRow("range across kinds") << "[0-z]" << 2 << "no range";
        QTest::newRow("stray bracket") << "ab]" << 3 << "without";
        QTest::newRow("repeat of nothing") << "{2}a" << 1 << "item before";
        // A repeat belongs to the item before it, and the first repeat has already used that up,
        // so the second opening brace, in column 5, is the culprit.
        QTest::newRow("repeat twice") << "a{2}{3}" << 5 << "item before";
        QTest::newRow("open repeat") << "a{2" << 2 << "never closed";
        QTest::newRow("bad repeat") << "a{x}" << 2 << "{m,n}";
        QTest::newRow("reversed repeat") << "a{3,1}" << 2 << "{m,n}";
        // 63 is the longest a DNS label can be, so no repeat may ask for more.
        QTest::newRow("too long a repeat") << "a{64}" << 2 << "63";
        QTest::newRow("unknown escape") << "ab\\w" << 3 << "unknown escape";
        QTest::newRow("escape at the end") << "ab\\" << 3 << "at the end";
        QTest::newRow("space") << "a b" << 2 << "cannot be in a domain name";
        QTest::newRow("dot in a set") << "[a.]" << 3 << "cannot be in a set";
        // Four times 63 is 252, x makes 253, which still fits, and y is one too many. The four
        // repeats take 20 columns, which puts y in column 22.
        QTest::newRow("longer than a domain name")
            << "?{63}?{63}?{63}?{63}xy" << 22 << "longer than 253 characters";
        // The largest count of a repeat is what matters: 3 * 63 + 60 + 3 = 252, and up to two y
        // make 254, though none at all would fit. The column is that of the y, not of its braces.
        QTest::newRow("longer by a repeat") << "?{63}?{63}?{63}?{60}x{3}y{0,2}" << 25 << "253";
    }
    void patternFaults() {
        QFETCH(QString, pattern);
        QFETCH(int, column);
        QFETCH(QString, words);
        PatternError error;
        // The pattern must be refused as a whole, and the error must be filled in for the checks
        // that follow.
        QVERIFY(!NamePattern::parse(pattern, &error));
        QCOMPARE(error.column, column);
        QVERIFY2(error.message.contains(words), qPrintable(error.message));
    }

    void hints_data() {
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<QString>("hint");
        const QString ip = QStringLiteral("an IP address, not a domain name");
        const QString noTld = QStringLiteral("no TLD: add a TLD or --suffix/--tld");
        QTest::newRow("IPv4") << "127.0.0.1" << ip;
        // Spaces around the text and a dot after it do not hide an address.
        QTest::newRow("IPv4 with a dot after") << " 10.1.2.3. " << ip;
        QTest::newRow("IPv6") << "::1" << ip;
        QTest::newRow("IPv6 in brackets") << "[2001:db8::1]" << ip;
        QTest::newRow("digits of a name") << "123.com"
                                          << "";
        QTest::newRow("not four numbers") << "1.2.3"
                                          << "";
        // 300 is too large for a part of an IPv4 address, so there is no address hint; the text
        // has dots, so there is no hint about a missing TLD either.
        QTest::newRow("out of range is a name's business") << "300.1.1.1"
                                                           << "";
        QTest::newRow("bare name") << "example" << noTld;
        // A dot at the very end does not count as having a TLD.
        QTest::newRow("bare name with its dot") << "example." << noTld;
        QTest::newRow("a domain") << "example.com"
                                  << "";
        QTest::newRow("an IDN") << "bücher.de"
                                << "";
        // A pasted web address: the host is the name meant.
        QTest::newRow("URL") << "https://foo.com/path"
                             << "a web address, not a domain name: check foo.com";
        QTest::newRow("URL with user, port, query")
            << "http://me@shop.example.org:8080/a?b=c#d"
            << "a web address, not a domain name: check shop.example.org";
        QTest::newRow("URL of an IDN") << "https://bücher.de/"
                                       << "a web address, not a domain name: check bücher.de";
        QTest::newRow("no scheme") << "foo.com/path"
                                   << "a web address, not a domain name: check foo.com";
        // The host is examined after the URL is taken apart, and an address there brings the
        // address hint, not the advice to check a host.
        QTest::newRow("URL of an IP address") << "http://[2001:db8::1]:80/x" << ip;
        // "foo" before the slash has no dot and so is not taken for a host; what remains is the
        // hint about the missing TLD.
        QTest::newRow("slash without a host") << "foo/bar" << noTld;
    }
    void hints() {
        QFETCH(QString, candidate);
        QFETCH(QString, hint);
        QCOMPARE(candidateHint(candidate), hint);
    }

    void warnings_data() {
        QTest::addColumn<QStringList>("suffixes");
        QTest::addColumn<bool>("tld");
        QTest::addColumn<QString>("warning");
        QTest::newRow("no dot") << QStringList{"com"} << false << "--suffix \"com\" has no dot";
        // The suffix without a dot is named even when it is not the first in the list.
        QTest::newRow("the second without") << QStringList{".net", "org"} << false << "\"org\"";
        QTest::newRow("with dots") << QStringList{".com", ".net"} << false << "";
        // With --tld the suffix comes before a TLD and is part of the label, so it needs no dot.
        QTest::newRow("before --tld") << QStringList{"hq"} << true << "";
        QTest::newRow("none") << QStringList{} << false << "";
    }
    void warnings() {
        QFETCH(QStringList, suffixes);
        QFETCH(bool, tld);
        QFETCH(QString, warning);
        const QString got = suffixWarning(suffixes, tld);
        // Every string contains the empty one, so the check after this would pass for an unwanted
        // warning. Comparing emptiness first closes that gap.
        QCOMPARE(got.isEmpty(), warning.isEmpty());
        QVERIFY2(got.contains(warning), qPrintable(got));
        // A dot at the end does not hide the TLD, and a TLD with nothing before it does not count
        // as a name with one.
        QVERIFY(hasTld("example.com") && hasTld("example.com.") && !hasTld("example") &&
                !hasTld(".com"));
    }

    // A dry run lists what a pipe brings, not what came before its first pause.
    void dryRunWaitsForThePipe() {
        // This source answers "not yet" even before its first name, so a dry run that stopped at
        // the first false would list nothing. The timer behind it needs an event loop, which
        // dryRun() must therefore run while it waits.
        PipeSource pipe({"a.invalid", "b.invalid", "c.invalid"});
        QBuffer out;
        QVERIFY(out.open(QIODevice::WriteOnly));
        ExploreSetup setup;
        setup.quiet = true;
        QCOMPARE(dryRun(pipe, out, setup), 0);
        QCOMPARE(out.data(), QByteArray("a.invalid\nb.invalid\nc.invalid\n"));
    }

    // --vary: what each kind of name gives, the name itself first and each form once.
    void variants_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("hacks");
        // The TLD list has both cat and at, but "cat" as a whole leaves nothing before the dot, so
        // c.at is the one hack.
        QTest::newRow("one word") << "cat" << QStringList{"cat", "cats", "getcat", "cathq"}
                                  << QStringList{"c.at"};
        QTest::newRow("plural of -y, -x, -ch")
            << "city" << QStringList{"city", "cities", "getcity", "cityhq"} << QStringList{};
        // The y follows a vowel, so a plain s is added, unlike the "cities" of the row before.
        QTest::newRow("plural after a vowel's y")
            << "day" << QStringList{"day", "days", "getday", "dayhq"} << QStringList{};
        QTest::newRow("box") << "box" << QStringList{"box", "boxes", "getbox", "boxhq"}
                             << QStringList{};
        // A word ending in s mostly has no plural; its end may well be a TLD.
        QTest::newRow("domain hack")
            << "delicious" << QStringList{"delicious", "getdelicious", "delicioushq"}
            << QStringList{"delicio.us"};
        // Two words: joined, hyphenated; the add-ons and hacks take the joined form.
        QTest::newRow("two words with a space")
            << "big cat" << QStringList{"bigcat", "big-cat", "bigcats", "getbigcat", "bigcathq"}
            << QStringList{"big.cat", "bigc.at"};
        // A hyphen separates words just as a space does, so this row expects exactly what "big
        // cat" gives. The hacks follow the order of the TLD list: cat gives big.cat, then at gives
        // bigc.at.
        QTest::newRow("two words with a hyphen")
            << "big-cat" << QStringList{"bigcat", "big-cat", "bigcats", "getbigcat", "bigcathq"}
            << QStringList{"big.cat", "bigc.at"};
        // A name given with its TLD keeps it behind every variant.
        QTest::newRow("name with a TLD")
            << "cat.io" << QStringList{"cat.io", "cats.io", "getcat.io", "cathq.io"}
            << QStringList{"c.at"};
        // The whole name is never a hack, and no hack leaves a label ending in a hyphen.
        QTest::newRow("no hack of the whole name or after a hyphen")
            << "go-at" << QStringList{"goat", "go-at", "goats", "getgoat", "goathq"}
            << QStringList{"go.at"};
        // The name equals a TLD of the list, and a hack needs at least one character before the
        // dot.
        QTest::newRow("the TLD itself")
            << "at" << QStringList{"at", "ats", "getat", "athq"} << QStringList{};
    }
    void variants() {
        QFETCH(QString, name);
        QFETCH(QStringList, names);
        QFETCH(QStringList, hacks);
        // The first list goes before the name and the second behind it: "get" makes getcat and
        // "hq" makes cathq.
        const VariantLists lists{{"get"}, {"hq"}};
        const NameVariants v = nameVariants(name, lists, {"cat", "at", "us"});
        QCOMPARE(v.names, names);
        QCOMPARE(v.hacks, hacks);
    }

    // The varied source: each name's variants with their TLDs, then its hacks as they are,
    // name after name, and a pipe's names as they arrive.
    void variedSource() {
        // Puts .com and .net behind each variant of one name. The varied source calls it with the
        // variants and not with the hacks, which already end in a TLD.
        const auto expand =
            [](QStringList variants) -> std::unique_ptr<registries::CandidateSource> {
            return std::make_unique<ExpandedSource>(
                std::make_unique<registries::ListSource>(std::move(variants)), QString(),
                QStringLiteral(".com,.net"));
        };
        VariedSource source(std::make_unique<PipeSource>(QStringList{"plus", "cat"}),
                            VariantLists{{}, {"hq"}}, {"us", "at"}, expand);
        QStringList out;
        QEventLoop wait;
        source.setWakeUp([&wait] { wait.quit(); });
        // A false from next() is either the end or a pause, and atEnd() decides before the loop
        // goes to sleep; after the last name no wake-up would come to end exec(). The pipe's timer
        // fires only inside exec(), so its wake-up cannot slip by before the wait begins.
        for (QString c;;) {
            if (source.next(c))
                out << c;
            else if (source.atEnd())
                break;
            else
                wait.exec();
        }
        // "plus" ends in s and gets no plural, so it gives two variants with two TLDs each and the
        // hack pl.us. "cat" gives three variants, six names, and c.at. A name's hacks come before
        // the next name's variants.
        QCOMPARE(out, (QStringList{"plus.com", "plus.net", "plushq.com", "plushq.net", "pl.us",
                                   "cat.com", "cat.net", "cats.com", "cats.net", "cathq.com",
                                   "cathq.net", "c.at"}));
    }

    void summary_data() {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<bool>("interrupted");
        QTest::addColumn<int>("cutShort"); // candidates the interrupt left without an answer
        QTest::addColumn<QString>("text");
        // 192000 ms are 192 s, or 3 min 12 s, and 248 + 28 + 324 make the 600 checked.
        QTest::newRow("minutes") << qint64(192000) << false << 0
                                 << "600 checked in 3 min 12 s: 248 available, 28 on hold, 324 "
                                    "reserved, 0 unknown";
        QTest::newRow("seconds, cut short")
            << qint64(12400) << true << 0
            << "600 checked in 12 s (interrupted): 248 available, 28 on hold, 324 reserved, 0 "
               "unknown";
        // Those still asked are no checked candidates, nor unknown ones: counted apart.
        QTest::newRow("cut short while asking")
            << qint64(12400) << true << 2
            << "600 checked in 12 s (interrupted): 248 available, 28 on hold, 324 reserved, 0 "
               "unknown; 2 interrupted";
        // 3900 s are 65 minutes. From an hour on the seconds are left out and the minutes have two
        // digits.
        QTest::newRow("hours") << qint64(3900000) << false << 0
                               << "600 checked in 1 h 05 min: 248 available, 28 on hold, 324 "
                                  "reserved, 0 unknown";
    }
    void summary() {
        QFETCH(qint64, ms);
        QFETCH(bool, interrupted);
        QFETCH(int, cutShort);
        QFETCH(QString, text);
        Tally t;
        // A result marked as interrupted goes to a count of its own, whatever verdict it carries.
        // With two of them the text still says 600 checked and 0 unknown.
        registries::Result cut;
        cut.interrupted = true;
        for (int i = 0; i < cutShort; ++i)
            t.add(cut);
        for (int i = 0; i < 248; ++i)
            t.add(Verdict::Available);
        for (int i = 0; i < 28; ++i)
            t.add(Verdict::OnHold);
        for (int i = 0; i < 324; ++i)
            t.add(Verdict::Reserved);
        QCOMPARE(summaryText(t, ms, interrupted), text);
    }

    void onlyVerdicts() {
        QString error;
        // Case and the space after the comma do not matter.
        const auto v = verdictsNamed(QStringLiteral("available, On-Hold"), &error);
        QVERIFY(v);
        QCOMPARE(*v, (QSet<Verdict>{Verdict::Available, Verdict::OnHold}));
        // One unknown word refuses the whole list, although "available" before it is valid, and
        // the message quotes that word.
        QVERIFY(!verdictsNamed(QStringLiteral("available,free"), &error));
        QVERIFY2(error.contains("\"free\""), qPrintable(error));
    }
};

// These tests need an event loop for timers but no display, so a core application is enough. The
// .moc file below is needed because the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestExplore)
#include "tst_explore.moc"
