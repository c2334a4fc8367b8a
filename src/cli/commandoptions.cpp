// SPDX-License-Identifier: MIT
#include "commandoptions.h"

#include "resultformat.h"
#include "storeaccess.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// Adds --help and parses the arguments; --help prints the help and ends the program. False
// for a usage error (parser.errorText() says which).
bool parseArguments(QCommandLineParser& parser, const QStringList& arguments,
                    const QString& command) {
    // The option lives only in this function, so the commands' lists never hold it;
    // refusedArgument() therefore has to add "help" to the names it knows.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this text."));
    parser.addOption(help);
    // parse() rather than process(), which would print its own message and end the program. A
    // refused argument also wins over --help: with "--help --bogus" this returns false before the
    // help is looked at.
    if (!parser.parse(arguments)) return false;
    if (parser.isSet(help)) {
        // The parser names the program as it was started, path and all; the usage names it
        // as a user types it.
        QString text = parser.helpText();
        // The prefix Qt puts before the usage. value(0) yields an empty text instead of failing
        // when there are no arguments, and a help text that begins otherwise is printed unchanged.
        const QString started =
            QStringLiteral("Usage: ") + QCoreApplication::arguments().value(0) + u' ';
        if (text.startsWith(started))
            text.replace(0, started.size(), QStringLiteral("Usage: namewick %1 ").arg(command));
        std::fputs(qPrintable(text), stdout);
        // exit() flushes stdout and never returns, so parseCommand() needs no third outcome for
        // --help. Destructors of the callers' local objects do not run.
        std::exit(0);
    }
    return true;
}

// Edits (insert, delete, replace, swap two neighbours) that turn one word into the other.
qsizetype editDistance(QStringView a, QStringView b) {
    // d[i][j] is the distance between the first i letters of a and the first j of b. Row 0 and
    // column 0 stand for the empty beginning, where each letter costs one insert or delete, hence
    // the sizes plus one.
    QList<QList<qsizetype>> d(a.size() + 1, QList<qsizetype>(b.size() + 1));
    for (qsizetype i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (qsizetype j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (qsizetype i = 1; i <= a.size(); ++i)
        for (qsizetype j = 1; j <= b.size(); ++j) {
            // The cheapest of dropping a letter of a, adding one of b, or replacing one, which is
            // free when both are equal. All three cells lie above or to the left, so they are
            // already filled.
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                                d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            // Two neighbours swapped cost one edit instead of two replacements: for "stroe" and
            // "store", d[4][4] becomes d[2][2] + 1 = 1. The tests on i and j keep the look two
            // cells back inside the table.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

// "unknown option --formt; did you mean --format?" (the question only with a near one).
QString unknownOption(const QString& given, const QString& name, const QStringList& names) {
    // given is the argument as typed, dashes and value included, while name is the bare part that
    // is compared: "--formt=json" is quoted whole, yet "formt" is what finds "format".
    QString text = QStringLiteral("unknown option ") + given;
    if (const QString nearest = nearestWord(name, names); !nearest.isEmpty())
        text += QStringLiteral("; did you mean --%1?").arg(nearest);
    return text;
}

// The usage error of the first argument the parser refused, in this program's words: an
// unknown option with the nearest one, a name that starts with '-', a value missing or
// given to a flag. Empty when none shows the fault.
QString refusedArgument(const QStringList& arguments, const CommandOptions& options,
                        const QString& command) {
    QStringList names{QStringLiteral("help")};
    for (const CommandOption& option : options)
        names << option.declared.names();
    // Empty for a flag, but also for a name not in options. The loop below therefore checks names
    // first, and "help", which is in names only, counts as a flag: "--help=x" is told that it
    // takes no value.
    const auto valueName = [&options](const QString& name) {
        for (const CommandOption& option : options)
            if (option.declared.names().contains(name)) return option.declared.valueName();
        return QString();
    };
    // Element 0 is the command word, which the parser skips as if it were the program's name.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& given = arguments[i];
        // The parser takes all that follows "--" as positional, so nothing after it can have been
        // refused.
        if (given == u"--") break;
        if (given.size() < 2 || !given.startsWith(u'-')) continue;
        const bool isLong = given.startsWith(u"--");
        const QString body = given.mid(isLong ? 2 : 1);
        // Only a long option is split at '='. For "--timeout=5" the body is "timeout=5", equals is
        // 7 and name is "timeout"; at -1 the whole body is the name.
        const qsizetype equals = isLong ? body.indexOf(u'=') : -1;
        const QString name = equals < 0 ? body : body.left(equals);
        // No option has a dot in its name: this is a name the parser took for options.
        if (name.contains(u'.')) {
            // The command line as it should have been, up to this name (an action of watch
            // stays before the --), shortened when long.
            QString before = QStringList(arguments.mid(1, i - 1)).join(u' ');
            if (before.size() > 40) before = QStringLiteral("...");
            // For "check a.com -b.com" the advice reads 'namewick check a.com -- -b.com'. One
            // arg() call fills in all three texts, so a "%2" typed inside a name is not taken for
            // a place to fill.
            return QStringLiteral("'%1' is a name, not an option: use -- before names that "
                                  "start with - ('namewick %2 %3-- %1')")
                .arg(given, command, before.isEmpty() ? QString() : before + u' ');
        }
        if (!isLong) {
            if (name == u"h") continue;
            // The parser reads -abc as -a -b -c, and no option is one letter but -h.
            return unknownOption(given, name, names);
        }
        if (!names.contains(name)) return unknownOption(given, name, names);
        if (const QString value = valueName(name); !value.isEmpty()) {
            // An '=' counts as a value even with nothing after it; the option's reader judges the
            // empty text.
            if (equals >= 0) continue;
            if (i + 1 == arguments.size())
                return QStringLiteral("--%1 needs a value (%2)").arg(name, value);
            ++i; // the parser takes the next argument as the value, whatever it is
        } else if (equals >= 0) {
            return QStringLiteral("--%1 takes no value").arg(name);
        }
    }
    // Nothing here explains the refusal, so parseCommand() falls back on the parser's own text.
    return {};
}

} // namespace

// Works in two passes: the first looks for a slip of a few edits, the second, run only when that
// finds nothing, for a word cut short.
QString nearestWord(const QString& word, const QStringList& words) {
    // Close enough to be a slip, not a different word: one edit in three letters, at least
    // one and at most three.
    const QString folded = word.toCaseFolded();
    QString best;
    // Starts one above the limit, so that the strict comparison below accepts the limit itself.
    // Six letters allow 2 edits (start 3), two letters still allow 1, and twelve allow 3, not 4.
    qsizetype bestDistance = std::clamp<qsizetype>(word.size() / 3, 1, 3) + 1;
    for (const QString& candidate : words) {
        const qsizetype distance = editDistance(folded, candidate.toCaseFolded());
        // Each hit lowers the bar for the rest, and on a tie the earlier word of the list stays.
        if (distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
        }
    }
    // One or two letters begin too many words to point at one, so the second pass needs at least
    // three.
    if (!best.isEmpty() || word.size() < 3) return best;
    // A word cut short names the one it begins, when only one.
    for (const QString& candidate : words) {
        // This finds "bootstrap" for "boot": five edits apart, where a word of four letters is
        // allowed one.
        if (!candidate.startsWith(word, Qt::CaseInsensitive)) continue;
        // A second word with the same beginning makes the guess ambiguous, and no suggestion is
        // better than a random one.
        if (!best.isEmpty()) return {};
        best = candidate;
    }
    return best;
}

// The value name stays empty, and that is how parseCommand() and refusedArgument() tell a flag
// from an option with a value.
CommandOption::CommandOption(const char* name, const QString& help, OptionReader reader)
    : declared(QString::fromLatin1(name), help), read(std::move(reader)) {}

// A null defaultValue becomes an empty text, which leaves the option's list of default values
// empty; parseCommand() then skips the option when it is not given.
CommandOption::CommandOption(const char* name, const QString& help, const char* valueName,
                             OptionReader reader, const char* defaultValue)
    : declared(QString::fromLatin1(name), help, QString::fromLatin1(valueName),
               QString::fromLatin1(defaultValue)),
      read(std::move(reader)) {}

QString parseCommand(QCommandLineParser& parser, const QString& command,
                     const CommandOptions& options, const QStringList& arguments) {
    // Only a command that declares --store gets its arguments rewritten; for the others --store
    // stays an unknown option and is reported as one.
    bool takesStore = false;
    for (const CommandOption& option : options) {
        parser.addOption(option.declared);
        takesStore = takesStore || option.declared.names().contains(u"store");
    }
    // The parser knows no value that may be left out: a bare --store is given one.
    const QStringList given = takesStore ? withStoreValue(arguments) : arguments;
    if (!parseArguments(parser, given, command)) {
        // Walks the rewritten list, the one the parser saw, so that positions and values agree
        // with what it refused.
        const QString refused = refusedArgument(given, options, command);
        return refused.isEmpty() ? parser.errorText() : refused;
    }
    // Readers run in the order declared, not typed, so with two bad values the one declared first
    // is reported. Fields filled before the error keep their new values.
    for (const CommandOption& option : options) {
        const QCommandLineOption& declared = option.declared;
        // isSet() is false for a default value, so the second test sends defaults through the same
        // reader as typed values.
        if (!parser.isSet(declared) && declared.defaultValues().isEmpty()) continue;
        // A flag has no value to ask the parser for. Of an option given twice the parser returns
        // the last value: "--timeout 5 --timeout 9" reads 9.
        const QString value = declared.valueName().isEmpty() ? QString() : parser.value(declared);
        if (QString error = option.read(declared.names().constFirst(), value); !error.isEmpty())
            return error;
    }
    return {};
}

QString needsMessage(const QString& name, const QString& what, const QString& value) {
    // All three texts go in by one arg() call, so a "%1" inside the user's value is shown as
    // typed.
    return QStringLiteral("--%1 needs %2, not \"%3\"").arg(name, what, value);
}

namespace reader {

OptionReader text(QString& into) {
    return [&into](const QString&, const QString& value) {
        // Every text is accepted, an empty one too; a wrong path can only show once the file is
        // used.
        into = value;
        return QString();
    };
}

// given is the value stored, not whether the flag was seen. Passing false makes a flag that
// switches its field off, as noDnsOption() does.
OptionReader flag(bool& into, bool given) {
    return [&into, given](const QString&, const QString&) {
        into = given;
        return QString();
    };
}

OptionReader wholeNumber(int& into, int least, int most) {
    // The wording is fixed when the option is declared. The largest int stands for "no upper
    // limit" and is left out of the message.
    const QString what = most == std::numeric_limits<int>::max()
                             ? QStringLiteral("a whole number of %1 or more").arg(least)
                             : QStringLiteral("a whole number from %1 to %2").arg(least).arg(most);
    return parsed<int>(into, what, [least, most](const QString& value) -> std::optional<int> {
        bool ok = false;
        // toInt() also fails on a number too large for an int, so 3000000000 gets the same message
        // as a word.
        const int n = value.toInt(&ok);
        if (!ok || n < least || n > most) return std::nullopt;
        return n;
    });
}

OptionReader duration(qint64& into, const QString& examples) {
    return parsed<qint64>(into, QStringLiteral("a time such as ") + examples, durationSeconds);
}

OptionReader resultFormat(ResultFormat& into) {
    return [&into](const QString&, const QString& value) {
        const std::optional<ResultFormat> format = resultFormatNamed(value);
        // Lists the accepted names instead of using needsMessage(); the field keeps its old value
        // on an error.
        if (!format)
            return QStringLiteral("unknown format \"%1\" (%2)").arg(value, resultFormatNames());
        into = *format;
        return QString();
    };
}

} // namespace reader

// Returned as a list, so that a command can join its own options to it with +. Both readers write
// into the same DataSources, which must outlive the parsing.
CommandOptions dataOptions(registries::DataSources& into) {
    return {
        {"registries",
         QStringLiteral("Take registry table entries from FILE, field by field over the bundled "
                        "ones (default: ~/.config/namewick/registries.json when present)."),
         "FILE", reader::text(into.registriesFile)},
        {"bootstrap",
         QStringLiteral("Use the RDAP bootstrap FILE (IANA's format) in place of the cached or "
                        "bundled one."),
         "FILE", reader::text(into.bootstrapFile)},
    };
}

CommandOption caCertOption(QString& file) {
    return {"cacert", QStringLiteral("Trust the CA certificates of FILE (PEM) as well, for HTTPS."),
            "FILE", reader::text(file)};
}

CommandOption timeoutOption(int& timeoutMs) {
    const auto seconds = [](const QString& value) -> std::optional<int> {
        bool ok = false;
        const double s = value.toDouble(&ok);
        // At most a day: its milliseconds fit an int.
        if (!ok || !(s > 0) || s > 86400) return std::nullopt;
        // Parts of a millisecond are cut off: 2.5 gives 2500, while 0.0004 would give 0 and is
        // raised to 1, so an accepted value never turns into a time-out of zero.
        return qMax(1, int(s * 1000));
    };
    // The default in the help comes from a fresh Options, so it follows a change there. No default
    // value is declared, so timeoutMs keeps what the caller put in when the option is absent.
    return {"timeout",
            QStringLiteral("Time-out of one attempt (default %1).")
                .arg(registries::Options{}.timeoutMs / 1000),
            "SECONDS",
            reader::parsed<int>(timeoutMs, QStringLiteral("a number of seconds above 0"), seconds)};
}

CommandOption methodOption(registries::Method& method) {
    using registries::Method;
    // Because "auto" is declared as the default, the reader runs even without --method and
    // overwrites whatever method held before the parsing.
    return {"method",
            QStringLiteral("auto (RDAP where the registry has it, else WHOIS; the default), rdap "
                           "or whois."),
            "METHOD",
            reader::choice(
                method, {{"auto", Method::Auto}, {"rdap", Method::Rdap}, {"whois", Method::Whois}},
                QStringLiteral("unknown method \"%1\" (auto, rdap or whois)")),
            "auto"};
}

CommandOption noDnsOption(bool& dns) {
    // The flag can only clear dns, so the caller has to set it to true before parsing.
    return {"no-dns",
            QStringLiteral("Ask the registries about every name, without asking the TLD's DNS "
                           "servers first."),
            reader::flag(dns, false)};
}

CommandOption storeOption(std::optional<QString>& into) {
    return {"store",
            QStringLiteral("The store of results: a file path, or postgresql://user:password@"
                           "host:port/database; --store alone is the default, "
                           "${XDG_DATA_HOME:-~/.local/share}/namewick/results.sqlite."),
            "URL", [&into](const QString&, const QString& value) {
                // Assigning fills the optional even with an empty text, which keeps a bare --store
                // apart from no --store at all. reader::text() takes a plain QString and could not
                // tell them apart.
                into = value;
                return QString();
            }};
}

CommandOption shareBudgetOption(bool& into) {
    return {"share-budget",
            QStringLiteral("Share each registry server's lookups at once, spacing and slow-downs, "
                           "and each DNS server's rate, with every run that uses the same --store "
                           "with --share-budget (shards "
                           "on many machines behind one address): a lookup starts only when the "
                           "store grants it. Needs a PostgreSQL store (postgresql://...); SQLite "
                           "is refused. A run that loses the store starts no more lookups: the "
                           "names left end unknown with the reason, and the exit status is 1."),
            reader::flag(into)};
}

QString shareBudgetError(bool shareBudget, const std::optional<QString>& store) {
    // Depends on two options, and a reader sees only its own value, so this has to be asked after
    // the parsing.
    if (!shareBudget) return {};
    const bool postgres =
        store && (store->startsWith(u"postgresql://") || store->startsWith(u"postgres://"));
    if (postgres) return {};
    // Two messages for two cases: no store at all, or a store that is not PostgreSQL. A bare
    // --store is set but empty and gets the second one, as the default store is an SQLite file.
    if (!store)
        return QStringLiteral("--share-budget keeps the budget in the store: give --store "
                              "postgresql://...");
    return QStringLiteral("--share-budget needs a PostgreSQL store (--store postgresql://...): "
                          "SQLite cannot hand out grants at this rate to many processes");
}

// option is a copy, so the caller's keeps its help text; the copied reader still writes to the
// same field. With the action "run", "Trust the CA..." becomes "run: trust the CA...".
CommandOption forAction(const QString& action, CommandOption option) {
    QString help = option.declared.description();
    if (!help.isEmpty()) help[0] = help[0].toLower();
    option.declared.setDescription(action + QStringLiteral(": ") + help);
    return option;
}

std::optional<registries::RegistryData> loadRegistryData(const registries::DataSources& sources) {
    QString error;
    // No data means failure, with the reason in error. Data with a warning is still usable: the
    // warning is printed and the data returned.
    auto data = registries::RegistryData::load(sources, &error);
    if (!data)
        printError(error);
    else if (!data->warning().isEmpty())
        printWarning(data->warning());
    return data;
}

int usageError(const QString& command, const QString& message) {
    printError(message);
    // Written without printLine(), since command is the program's own word and not text from
    // outside.
    std::fprintf(stderr, "Try 'namewick %s --help'.\n", qPrintable(command));
    return 2;
}

void printLine(std::FILE* stream, const QString& text) {
    // The newline is added after the escaping, so it stays a real line end whatever the text
    // holds.
    QByteArray line = printableText(text).toUtf8();
    line += '\n';
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stream);
}

void printError(const QString& text) {
    printLine(stderr, QStringLiteral("namewick: error: ") + text);
}

void printWarning(const QString& text) {
    printLine(stderr, QStringLiteral("namewick: warning: ") + text);
}

int failure(const QString& message) {
    printError(message);
    return 1;
}
