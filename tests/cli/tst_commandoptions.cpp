// SPDX-License-Identifier: MIT
// How a subcommand reads the options it declares: an option is read when it is given or has
// a default value, in the order listed, into its typed field; the first value refused gives
// the usage error, with the one message of its reader; a bare --store is the default store.

#include "commandoptions.h"

#include <QCommandLineParser>
#include <QTest>

namespace {

// Each field starts at a value that shows whether a reader wrote to it: jobs starts at 0, below
// its least of 1, and retries at -1, below its least of 0. dns starts true because its flag,
// --no-dns, clears it.
struct Fields {
    int jobs = 0;
    int retries = -1;
    qint64 due = -1;
    int timeoutMs = 0;
    bool quiet = false;
    bool dns = true;
    std::optional<QString> store;

    // Puts every field in one string, so a single compare covers them all and a failure shows the
    // whole state. The bools print as 0 or 1. The quotes tell a store given as an empty string
    // ('') from no store at all (none). The store goes in last because chained arg() calls would
    // also replace a place marker inside text already inserted.
    QString text() const {
        return QStringLiteral("jobs=%1 retries=%2 due=%3 timeout=%4 quiet=%5 dns=%6 store=%7")
            .arg(jobs)
            .arg(retries)
            .arg(due)
            .arg(timeoutMs)
            .arg(quiet)
            .arg(dns)
            .arg(store ? u'\'' + *store + u'\'' : QStringLiteral("none"));
    }
};

// The readers write into f while the command is parsed, so f must outlive that call. The order of
// this list is part of what is tested: jobs stands before --timeout, and the row with two refused
// values relies on it. Only due has its default written here.
CommandOptions optionsOf(Fields& f) {
    return {
        {"jobs", QStringLiteral("Lookups."), "N", reader::wholeNumber(f.jobs, 1)},
        {"retries", QStringLiteral("Attempts."), "N", reader::wholeNumber(f.retries, 0, 100)},
        {"due", QStringLiteral("Age."), "TIME", reader::duration(f.due), "24h"},
        timeoutOption(f.timeoutMs),
        {"quiet", QStringLiteral("Quiet."), reader::flag(f.quiet)},
        {"no-dns", QStringLiteral("No DNS."), reader::flag(f.dns, false)},
        storeOption(f.store),
    };
}

} // namespace

// Qt Test runs each slot once for every row that the slot of the same name ending in _data adds,
// so the two names must stay paired.
class TestCommandOptions : public QObject {
    Q_OBJECT

  private slots:
    void parse_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("fields"); // when there is no error
        QTest::addColumn<QStringList>("positional");
        // The outcome when no option is given: due is 86400, as its default of 24h is read like a
        // given value (24 * 3600 seconds), and the other fields keep their starting values.
        const QString untouched =
            QStringLiteral("jobs=0 retries=-1 due=86400 timeout=0 quiet=0 dns=1 store=none");
        QTest::newRow("only the default read")
            << QStringList{} << QString() << untouched << QStringList{};
        // The limits themselves are accepted: 1 for jobs and 100 for retries. A time-out of 0.0001
        // seconds is 0.1 ms, which must become 1 and not fall to 0.
        QTest::newRow("each given")
            << QStringList{"--jobs",  "1",        "--retries", "100",    "--due",   "90s",
                           "--quiet", "--no-dns", "--timeout", "0.0001", "--store", "x/y.sqlite"}
            << QString()
            << QStringLiteral(
                   "jobs=1 retries=100 due=90 timeout=1 quiet=1 dns=0 store='x/y.sqlite'")
            << QStringList{};
        // The word after --store stays a positional argument here, while x/y.sqlite in the row
        // above is taken as the value. The store is then set but empty, not none.
        QTest::newRow("a bare --store before a name")
            << QStringList{"--store", "a.invalid"} << QString()
            << QStringLiteral("jobs=0 retries=-1 due=86400 timeout=0 quiet=0 dns=1 store=''")
            << QStringList{"a.invalid"};
        QTest::newRow("a count below its least")
            << QStringList{"--jobs", "0"}
            << QStringLiteral("--jobs needs a whole number of 1 or more, not \"0\"") << QString()
            << QStringList{};
        QTest::newRow("a count above its most")
            << QStringList{"--retries", "101"}
            << QStringLiteral("--retries needs a whole number from 0 to 100, not \"101\"")
            << QString() << QStringList{};
        QTest::newRow("no duration")
            << QStringList{"--due", "3x"}
            << QStringLiteral("--due needs a time such as 24h or 7d, not \"3x\"") << QString()
            << QStringList{};
        // One second more than a day (86400). The reader has one message for both ends of its
        // range, so the text speaks only of the lower one.
        QTest::newRow("a time-out over a day")
            << QStringList{"--timeout", "86401"}
            << QStringLiteral("--timeout needs a number of seconds above 0, not \"86401\"")
            << QString() << QStringList{};
        // The time-out comes first on the command line, yet jobs is reported: values are read in
        // the order of optionsOf, not in the order typed.
        QTest::newRow("two refused: the first listed")
            << QStringList{"--timeout", "x", "--jobs", "0"}
            << QStringLiteral("--jobs needs a whole number of 1 or more, not \"0\"") << QString()
            << QStringList{};
        QTest::newRow("unknown option")
            << QStringList{"--bogus"} << QStringLiteral("unknown option --bogus") << QString()
            << QStringList{};
        // What the parser refuses, in the program's words, the first refused in order.
        QTest::newRow("a letter left out")
            << QStringList{"--jbos", "2"}
            << QStringLiteral("unknown option --jbos; did you mean --jobs?") << QString()
            << QStringList{};
        // Unknown options go by the order typed, unlike refused values: --quite comes before
        // --bogus, so it alone is reported.
        QTest::newRow("a slip after a good option")
            << QStringList{"--jobs", "2", "--quite", "--bogus"}
            << QStringLiteral("unknown option --quite; did you mean --quiet?") << QString()
            << QStringList{};
        QTest::newRow("a word cut short")
            << QStringList{"--retr", "1"}
            << QStringLiteral("unknown option --retr; did you mean --retries?") << QString()
            << QStringList{};
        QTest::newRow("capitals") << QStringList{"--Quiet"}
                                  << QStringLiteral("unknown option --Quiet; did you mean --quiet?")
                                  << QString() << QStringList{};
        QTest::newRow("one dash") << QStringList{"-timeout", "3"}
                                  << QStringLiteral(
                                         "unknown option -timeout; did you mean --timeout?")
                                  << QString() << QStringList{};
        QTest::newRow("a value that looks like an option is the value")
            << QStringList{"--store", "x/y.sqlite", "--due", "1h", "--jobs", "2", "--bogus"}
            << QStringLiteral("unknown option --bogus") << QString() << QStringList{};
        // The hint repeats the command line with -- put in before the name, ready to be typed
        // again.
        QTest::newRow("a name with a dash first")
            << QStringList{"a.invalid", "-bad-.com"}
            << QStringLiteral("'-bad-.com' is a name, not an option: use -- before names that "
                              "start with - ('namewick test a.invalid -- -bad-.com')")
            << QString() << QStringList{};
        // With this many words before the name, the hint puts ... in their place and keeps only
        // the part that matters, from -- on.
        QTest::newRow("a name with a dash first after a long line")
            << QStringList{"--store", "x/y.sqlite", "--due",    "1h",        "--jobs",
                           "2",       "--quiet",    "--no-dns", "a.invalid", "--bad.com"}
            << QStringLiteral("'--bad.com' is a name, not an option: use -- before names that "
                              "start with - ('namewick test ... -- --bad.com')")
            << QString() << QStringList{};
        // After -- even --bogus is a name, so there is no error and the options are as if none
        // were given.
        QTest::newRow("the same after --") << QStringList{"--", "-bad-.com", "--bogus"} << QString()
                                           << untouched << QStringList{"-bad-.com", "--bogus"};
        // The default of due does not stand in for a missing value once the option is typed. TIME
        // is the value name declared in optionsOf.
        QTest::newRow("no value at the end")
            << QStringList{"--quiet", "--due"} << QStringLiteral("--due needs a value (TIME)")
            << QString() << QStringList{};
        QTest::newRow("a value for a flag")
            << QStringList{"--quiet=yes"} << QStringLiteral("--quiet takes no value") << QString()
            << QStringList{};
    }
    void parse() {
        QFETCH(QStringList, args);
        QFETCH(QString, error);
        QFETCH(QString, fields);
        QFETCH(QStringList, positional);
        Fields f;
        QCommandLineParser parser;
        // The command's own word leads the list, where QCommandLineParser expects the program
        // name, so it is not among the positional arguments compared below.
        QCOMPARE(parseCommand(parser, QStringLiteral("test"), optionsOf(f),
                              QStringList{QStringLiteral("test")} + args),
                 error);
        // Rows with an error leave the last two columns empty, and fields read before the refusal
        // may already have changed, so nothing more is compared.
        if (!error.isEmpty()) return;
        QCOMPARE(f.text(), fields);
        QCOMPARE(parser.positionalArguments(), positional);
    }

    // A slip is offered its word; a different word, or a cut that begins two, is not.
    void nearestWord_data() {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("nearest");
        // Counted as single-letter replacements this swap is two edits, yet it must still find its
        // word, unlike the two letters left out of frmt below.
        QTest::newRow("swapped") << "fromat"
                                 << "format";
        QTest::newRow("one edit in a short word") << "fomat"
                                                  << "format";
        QTest::newRow("two edits in a short word") << "frmt"
                                                   << "";
        // A swap (kc for ck) and a lost i: a long word is allowed more slips than a short one.
        QTest::newRow("two edits in a long word") << "skip-chekced-withn"
                                                  << "skip-checked-within";
        QTest::newRow("the nearer of two") << "no-dn"
                                           << "no-dns";
        // Four letters are missing, more than the edits a short word is allowed, so it is found as
        // the beginning of a word. no-progress only contains it.
        QTest::newRow("cut short, one word") << "prog"
                                             << "progress";
        // Both dns-rate and dns-server begin this way, so neither is offered.
        QTest::newRow("cut short, two words") << "dns-"
                                              << "";
        // Only format begins with fo, but two letters are too few to go by.
        QTest::newRow("too short to guess") << "fo"
                                            << "";
        QTest::newRow("nothing alike") << "frobnicate"
                                       << "";
    }
    void nearestWord() {
        QFETCH(QString, word);
        QFETCH(QString, nearest);
        // The leading :: is needed, as this slot has the same name and would hide the free
        // function.
        QCOMPARE(::nearestWord(word, {"format", "no-dns", "no-progress", "progress", "dns-rate",
                                      "dns-server", "skip-checked-within"}),
                 nearest);
    }

    // One action's option says so, in the words of the shared declaration.
    void forActionNamesTheAction() {
        // Only gives the option a field to refer to; nothing is parsed here.
        int timeoutMs = 0;
        QCOMPARE(forAction(QStringLiteral("run"), timeoutOption(timeoutMs)).declared.description(),
                 QStringLiteral("run: time-out of one attempt (default 15)."));
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc file is included below
// because a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestCommandOptions)
#include "tst_commandoptions.moc"
