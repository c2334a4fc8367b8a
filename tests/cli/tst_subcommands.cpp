// SPDX-License-Identifier: MIT
// The table of subcommands against what is written apart from it: the usage of both
// programs, the bash completion's commands and options, and the command-line-only program
// giving each subcommand exactly as namewick does.

#include "programrun.h"
#include "subcommands.h"
#include "tempdir.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

namespace {

// An unreadable file gives empty bytes, not an error. The callers notice it themselves: one checks
// for empty text, the other finds no match in it.
QByteArray completion() {
    QFile file(QStringLiteral(NAMEWICK_COMPLETION));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// simplified() turns newlines, tabs and runs of spaces into single spaces, so a list wrapped over
// several lines of the script splits like one on a single line. Being sets, the results compare
// without regard to order or repeats.
QSet<QString> words(const QString& text) {
    const QStringList list = text.simplified().split(u' ', Qt::SkipEmptyParts);
    return QSet<QString>(list.begin(), list.end());
}

QSet<QString> tableNames() {
    QSet<QString> names;
    for (const Subcommand& command : subcommands())
        names << QString::fromLatin1(command.name);
    return names;
}

// The long options a --help text lists.
QSet<QString> helpOptions(const QByteArray& help) {
    QSet<QString> options;
    // With MultilineOption, ^ matches at each line's start, so an option mentioned inside a
    // description is not taken. Exactly two spaces must come first, then perhaps a short form: "
    // -h, --help  text" gives "--help". The capture ends at the first character that is neither a
    // word character nor a hyphen, which leaves out a value's placeholder.
    static const QRegularExpression option(QStringLiteral("^  (?:-\\w, )?(--[\\w-]+)"),
                                           QRegularExpression::MultilineOption);
    // it.next() both returns the match and moves on, which is why the loop header has no step.
    for (auto it = option.globalMatch(QString::fromUtf8(help)); it.hasNext();)
        options << it.next().captured(1);
    return options;
}

} // namespace

// Each slot starts the built programs as child processes and compares what they print. A slot
// ending in _data supplies the rows for the slot of the same name without that ending, and QFETCH
// must use the column names and types declared there. No init or cleanup resets dir, so all slots
// share one directory, and files a child leaves there are still present for later ones.
class TestSubcommands : public QObject {
    Q_OBJECT

    TempWorkDir dir;

    // The same directory shapes the environment and is the child's working directory, so relative
    // paths resolve inside it.
    ProgramRun run(const char* program, const QStringList& args) {
        return runProgram(QString::fromLocal8Bit(program), args, headlessEnvironment(dir.path()),
                          dir.path());
    }

  private slots:
    void usageListsTheTable() {
        const ProgramRun r = run(NAMEWICK_EXE, {QStringLiteral("--help")});
        QCOMPARE(r.exitCode, 0);
        // The seven spaces are the width of "Usage: ", so this finds the continuation line of the
        // usage. The table's names must appear there exactly as subcommandNames() joins them.
        QVERIFY(r.out.contains("\n       namewick " + QByteArray(subcommandNames().c_str()) +
                               " [options]"));
        const ProgramRun cli = run(NAMEWICK_CLI_EXE, {QStringLiteral("--help")});
        QCOMPARE(cli.exitCode, 0);
        // The two spaces before the name and the one after keep a longer name that contains this
        // one from satisfying the check. The summary is looked for separately, anywhere in the
        // output. The last argument names the command in a failure.
        for (const Subcommand& command : subcommands())
            QVERIFY2(cli.out.contains("  " + QByteArray(command.name) + ' ') &&
                         cli.out.contains(command.summary),
                     command.name);
    }

    void completionKnowsEveryCommand() {
        const QString text = QString::fromUtf8(completion());
        // Tells an unreadable or empty script apart from one whose patterns no longer match.
        QVERIFY(!text.isEmpty());
        // The commands it looks for among the words, and the ones it offers first.
        const auto found =
            QRegularExpression(QStringLiteral("\\n\\s+([\\w| -]+)\\) command=")).match(text);
        QVERIFY(found.hasMatch());
        // The label has to stand on one line with spaces around each bar: "check | watch" becomes
        // two words once the bars are gone, whereas "check|watch" would fuse into "checkwatch" and
        // fail the comparison.
        QCOMPARE(words(found.captured(1).remove(u'|')), tableNames());
        const auto offered =
            QRegularExpression(QStringLiteral("\\*\\)\\s+local top='([^']*)'")).match(text);
        QVERIFY(offered.hasMatch());
        // The quoted list also holds top-level words that are not subcommands. They are taken out
        // before the comparison, so another such word offered by the script has to be removed here
        // as well. Removing a word that is not in the set does nothing, so this does not prove
        // that the script offers them.
        QSet<QString> commands = words(offered.captured(1));
        commands.remove(QStringLiteral("--batch"));
        commands.remove(QStringLiteral("--automatic"));
        commands.remove(QStringLiteral("--help"));
        commands.remove(QStringLiteral("--version"));
        commands.remove(QStringLiteral("help"));
        QCOMPARE(commands, tableNames());
    }

    void completionOffersEachCommandsOptions_data() {
        QTest::addColumn<QString>("command");
        // One row per command, so a failure names its command and the others still run.
        for (const Subcommand& command : subcommands())
            QTest::newRow(command.name) << QString::fromLatin1(command.name);
    }
    void completionOffersEachCommandsOptions() {
        QFETCH(QString, command);
        const ProgramRun r = run(NAMEWICK_EXE, {command, QStringLiteral("--help")});
        QCOMPARE(r.exitCode, 0);
        const QString text = QString::fromUtf8(completion());
        // The label must begin its line and hold this command alone: a shared label such as "check
        // | watch)" matches for neither. The options assignment has to follow it directly.
        // Escaping keeps the name literal within the pattern.
        const auto listed =
            QRegularExpression(QStringLiteral("\\n\\s+") + QRegularExpression::escape(command) +
                               QStringLiteral("\\)\\s+options='([^']*)'"))
                .match(text);
        QVERIFY2(listed.hasMatch(), qPrintable(command));
        // Equality works both ways: an option missing from the script fails, and so does one the
        // help no longer lists. helpOptions() collects long forms only, so a short form in the
        // script's list would fail too.
        QCOMPARE(words(listed.captured(1)), helpOptions(r.out));
    }

    // The same table behind both programs: byte for byte the same help and usage errors.
    void commandLineProgramRunsTheSameCommands_data() {
        QTest::addColumn<QStringList>("args");
        for (const Subcommand& command : subcommands()) {
            const QString name = QString::fromLatin1(command.name);
            // Each command gets one run that prints help and one that ends in a usage error.
            // addRow() formats the row's name, as in "check --help".
            QTest::addRow("%s --help", command.name) << QStringList{name, QStringLiteral("--help")};
            QTest::addRow("%s --bogus", command.name)
                << QStringList{name, QStringLiteral("--bogus")};
        }
        // Data the command line bundles itself, not through the window's resources.
        QTest::newRow("registry --sets") << QStringList{"registry", "--sets"};
        QTest::newRow("check --dry-run --tld")
            << QStringList{"check", "--dry-run", "--tld", "popular", "name"};
    }
    void commandLineProgramRunsTheSameCommands() {
        QFETCH(QStringList, args);
        // Nothing here says what the output should be, only that both programs agree. The expected
        // texts are in topLevel and sharedOptionsRefuseAlike.
        ProgramRun full = run(NAMEWICK_EXE, args);
        ProgramRun cli = run(NAMEWICK_CLI_EXE, args);
        QCOMPARE(cli.exitCode, full.exitCode);
        // The help's usage line names the program as it was started.
        full.out.replace(NAMEWICK_EXE, "PROGRAM");
        // The two paths differ, so both become the same placeholder before comparing. Stderr gets
        // no such treatment: its text has to be identical as printed.
        cli.out.replace(NAMEWICK_CLI_EXE, "PROGRAM");
        QCOMPARE(cli.out, full.out);
        QCOMPARE(cli.err, full.err);
    }

    // An option several commands take is one option: the same value is refused with the
    // same message by each, before anything is opened, whichever action it comes with.
    void sharedOptionsRefuseAlike_data() {
        // first and second are the arguments of two commands; message is the part of the error
        // both must share.
        QTest::addColumn<QStringList>("first");
        QTest::addColumn<QStringList>("second");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("--timeout, check and watch run")
            << QStringList{"check", "--timeout", "-1", "a.invalid"}
            << QStringList{"watch", "run", "--timeout", "-1"}
            << QByteArray("--timeout needs a number of seconds above 0, not \"-1\"");
        QTest::newRow("--timeout, check and watch list")
            << QStringList{"check", "--timeout", "abc", "a.invalid"}
            << QStringList{"watch", "list", "--timeout", "abc"}
            << QByteArray("--timeout needs a number of seconds above 0, not \"abc\"");
        QTest::newRow("--method, check and explain")
            << QStringList{"check", "--method", "ftp", "a.invalid"}
            << QStringList{"explain", "--method", "ftp", "a.invalid"}
            << QByteArray("unknown method \"ftp\" (auto, rdap or whois)");
        // Zero is the boundary: the value must be above it, so 0 is refused just as -1 is.
        QTest::newRow("--timeout, check and explain")
            << QStringList{"check", "--timeout", "0", "a.invalid"}
            << QStringList{"explain", "--timeout", "0", "a.invalid"}
            << QByteArray("--timeout needs a number of seconds above 0, not \"0\"");
    }
    void sharedOptionsRefuseAlike() {
        QFETCH(QStringList, first);
        QFETCH(QStringList, second);
        QFETCH(QByteArray, message);
        for (const QStringList& args : {first, second}) {
            const ProgramRun r = run(NAMEWICK_CLI_EXE, args);
            QCOMPARE(r.exitCode, 2);
            QCOMPARE(r.out, QByteArray());
            // The whole of stderr is compared, so no extra line may appear. The hint takes only
            // the first argument: "watch run" is sent to 'namewick watch --help'. Although
            // namewick-cli is running, a subcommand's errors name namewick.
            QCOMPARE(r.err, "namewick: error: " + message + "\nTry 'namewick " +
                                args.constFirst().toUtf8() + " --help'.\n");
        }
    }

    // The program's top level: help in its three spellings, help for one subcommand, and a
    // mistyped subcommand, with the nearest one offered when there is one.
    void topLevel_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("out"); // how stdout starts
        QTest::addColumn<QByteArray>("err"); // how stderr starts
        // Built from the table, so a new subcommand changes the expected usage without an edit
        // here.
        const QByteArray usage = "Usage: namewick [--batch [--automatic] | --version | --help]\n"
                                 "       namewick " +
                                 QByteArray(subcommandNames().c_str()) + " [options]\n";
        for (const char* spelling : {"--help", "-h", "help"})
            QTest::newRow(spelling) << QStringList{QString::fromLatin1(spelling)} << 0
                                    << usage + '\n' + subcommandSummaries().c_str() << QByteArray();
        QTest::newRow("help check")
            << QStringList{"help", "check"} << 0
            << QByteArray("Usage: namewick check [options] [DOMAIN...]\n") << QByteArray();
        QTest::newRow("help registry")
            << QStringList{"help", "registry"} << 0
            << QByteArray("Usage: namewick registry [options] TLD-or-DOMAIN\n") << QByteArray();
        // A missing letter. The error comes first, then the full usage, then the hint.
        QTest::newRow("chek") << QStringList{"chek"} << 2 << QByteArray()
                              << "namewick: error: unknown subcommand 'chek'; did you mean "
                                 "'check'?\n" +
                                     usage + "Try 'namewick --help' for more.\n";
        QTest::newRow("swapped letters")
            << QStringList{"regsitry", "de"} << 2 << QByteArray()
            << QByteArray("namewick: error: unknown subcommand 'regsitry'; did you mean "
                          "'registry'?\n");
        // The nearest name may be several letters away: "y" turns into "ies", one letter changed
        // and two added.
        QTest::newRow("update-registry")
            << QStringList{"update-registry"} << 2 << QByteArray()
            << QByteArray("namewick: error: unknown subcommand 'update-registry'; did you mean "
                          "'update-registries'?\n");
        // The line break straight after the quoted name is what shows that no suggestion was made.
        QTest::newRow("nothing near")
            << QStringList{"frobnicate"} << 2 << QByteArray()
            << QByteArray("namewick: error: unknown subcommand 'frobnicate'\n" + usage);
        // After help, a wrong name gets the short hint right behind the error, where "chek" alone
        // gets the usage first.
        QTest::newRow("help chek")
            << QStringList{"help", "chek"} << 2 << QByteArray()
            << QByteArray("namewick: error: unknown subcommand 'chek'; did you mean 'check'?\n"
                          "Try 'namewick --help'.\n");
        QTest::newRow("unknown option") << QStringList{"--bogus"} << 2 << QByteArray()
                                        << "namewick: error: unknown option --bogus\n" + usage;
        QTest::newRow("subcommand usage error")
            << QStringList{"check", "--bogus"} << 2 << QByteArray()
            << QByteArray(
                   "namewick: error: unknown option --bogus\nTry 'namewick check --help'.\n");
        // Each command offers its own options.
        QTest::newRow("check --formt")
            << QStringList{"check", "--formt", "csv", "a.invalid"} << 2 << QByteArray()
            << QByteArray("namewick: error: unknown option --formt; did you mean --format?\n"
                          "Try 'namewick check --help'.\n");
        QTest::newRow("changes --sicne")
            << QStringList{"changes", "--sicne", "7d"} << 2 << QByteArray()
            << QByteArray("namewick: error: unknown option --sicne; did you mean --since?\n"
                          "Try 'namewick changes --help'.\n");
        QTest::newRow("watch add -bad-.com")
            << QStringList{"watch", "add", "-bad-.com"} << 2 << QByteArray()
            << QByteArray("namewick: error: '-bad-.com' is a name, not an option: use -- before "
                          "names that start with - ('namewick watch add -- -bad-.com')\n");
        QTest::newRow("watch run --on-chnage")
            << QStringList{"watch", "run", "--on-chnage", "true"} << 2 << QByteArray()
            << QByteArray("namewick: error: unknown option --on-chnage; did you mean "
                          "--on-change?\nTry 'namewick watch --help'.\n");
        // The suggested command line keeps the arguments already given and puts -- just before the
        // name that was taken for an option.
        QTest::newRow("a name that starts with -")
            << QStringList{"check", "a.invalid", "-bad-.com"} << 2 << QByteArray()
            << QByteArray("namewick: error: '-bad-.com' is a name, not an option: use -- before "
                          "names that start with - ('namewick check a.invalid -- -bad-.com')\n"
                          "Try 'namewick check --help'.\n");
    }
    void topLevel() {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        const ProgramRun r = run(NAMEWICK_EXE, args);
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY2(r.out.startsWith(out), r.out.constData());
        QVERIFY2(r.err.startsWith(err), r.err.constData());
        // Every text starts with an empty one, so the prefix checks above prove nothing for an
        // empty expectation. These two lines make it mean that the stream printed nothing.
        if (err.isEmpty()) QCOMPARE(r.err, QByteArray());
        if (out.isEmpty()) QCOMPARE(r.out, QByteArray());
        // The child is started through NAMEWICK_EXE, yet neither stream may contain that text:
        // these messages call the program namewick.
        QVERIFY(!r.out.contains(NAMEWICK_EXE) && !r.err.contains(NAMEWICK_EXE));
    }

    void commandLineProgramRefusesTheRest_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("nothing") << QStringList{};
        // An option from namewick's own usage that the command-line-only program turns down.
        QTest::newRow("--batch") << QStringList{QStringLiteral("--batch")};
        QTest::newRow("unknown") << QStringList{QStringLiteral("frobnicate")};
    }
    void commandLineProgramRefusesTheRest() {
        QFETCH(QStringList, args);
        const ProgramRun r = run(NAMEWICK_CLI_EXE, args);
        QCOMPARE(r.exitCode, 2);
        QVERIFY(r.out.isEmpty());
        // At its top level this program uses its own name, unlike the errors from within a
        // subcommand, which say namewick.
        QVERIFY(r.err.startsWith("namewick-cli: error: "));
        QVERIFY(r.err.contains("Try 'namewick-cli --help'"));
    }

    void commandLineProgramSuggests() {
        const ProgramRun r = run(NAMEWICK_CLI_EXE, {QStringLiteral("chek")});
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.startsWith(
                     "namewick-cli: error: unknown subcommand 'chek'; did you mean 'check'?\n"),
                 r.err.constData());
        const ProgramRun help = run(NAMEWICK_CLI_EXE, {QStringLiteral("help")});
        QCOMPARE(help.exitCode, 0);
        QVERIFY(help.out.contains(subcommandSummaries().c_str()));
    }
};

// Runs the slots under a QCoreApplication, so the test process itself needs no display. The class
// is declared in this source file, so the moc output has to be included after it.
QTEST_GUILESS_MAIN(TestSubcommands)
#include "tst_subcommands.moc"
