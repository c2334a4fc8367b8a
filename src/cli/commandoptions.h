// SPDX-License-Identifier: MIT
#pragma once

// What the subcommands share: the way a command declares its options (each once, with the
// reader that takes its value into a typed field and the one message for a value it cannot
// take), the parsing of them with --help, the options several commands take, the registry
// data and the usage error. They need no display and read no settings file.

#include "registrydata.h"

#include <QCommandLineOption>
#include <QList>
#include <QString>

#include <cstdio>
#include <functional>
#include <limits>
#include <optional>
#include <utility>

class QCommandLineParser;
enum class ResultFormat;

// Takes the value an option was given into its field: the usage error when the value
// cannot be taken, else empty. name is the option's, for the message.
using OptionReader = std::function<QString(const QString& name, const QString& value)>;

// One option of a command: what --help shows of it and how its value is read. Names,
// value names and default values are ASCII words.
struct CommandOption {
    // A flag.
    CommandOption(const char* name, const QString& help, OptionReader reader);
    // An option with a value, shown as <valueName>; with a defaultValue it is read when it
    // is not given as well.
    CommandOption(const char* name, const QString& help, const char* valueName, OptionReader reader,
                  const char* defaultValue = nullptr);

    QCommandLineOption declared;
    OptionReader read;
};

// A command's options in the order --help lists them.
using CommandOptions = QList<CommandOption>;

// Adds the options and --help to the parser and parses the arguments: --help prints the
// help and ends the program; then every option given, or with a default value, is read in
// the order listed. The usage error of the first that fails, or empty.
QString parseCommand(QCommandLineParser& parser, const QString& command,
                     const CommandOptions& options, const QStringList& arguments);

// The word of words a mistyped one most likely meant, case aside: the nearest by edits
// (insert, delete, replace, swap two neighbours) when close enough to be a slip, else the
// only word it begins; empty when none is near.
QString nearestWord(const QString& word, const QStringList& words);

// "--NAME needs WHAT, not "VALUE"": the usage error of most values an option cannot take.
QString needsMessage(const QString& name, const QString& what, const QString& value);

// The readers of values. Each keeps a reference to its field: the options are read while
// the setup they fill is alive.
namespace reader {

// The value as given.
OptionReader text(QString& into);
// A flag given sets into to given.
OptionReader flag(bool& into, bool given = true);
// A whole number from least to most: "a whole number of 1 or more", "... from 0 to 100".
OptionReader wholeNumber(int& into, int least, int most = std::numeric_limits<int>::max());
// A time such as "24h" as seconds; examples name some in the message.
OptionReader duration(qint64& into, const QString& examples = QStringLiteral("24h or 7d"));
// A result format by name.
OptionReader resultFormat(ResultFormat& into);

// A value that parse turns into T, or nothing: "--NAME needs WHAT, not "VALUE"".
template <typename T>
OptionReader parsed(T& into, const QString& what,
                    std::function<std::optional<T>(const QString&)> parse) {
    return [&into, what, parse = std::move(parse)](const QString& name, const QString& value) {
        const std::optional<T> read = parse(value);
        if (!read) return needsMessage(name, what, value);
        into = *read;
        return QString();
    };
}

// One of a few words; unknown is the error of any other, with %1 the value.
template <typename T>
OptionReader choice(T& into, QList<std::pair<const char*, T>> words, const QString& unknown) {
    return [&into, words = std::move(words), unknown](const QString&, const QString& value) {
        for (const auto& [word, meaning] : words)
            if (value == QLatin1String(word)) {
                into = meaning;
                return QString();
            }
        return unknown.arg(value);
    };
}

} // namespace reader

// The options several commands take, declared here once.
// --registries FILE and --bootstrap FILE.
CommandOptions dataOptions(registries::DataSources& into);
// --cacert FILE: a CA trusted besides the system's, for HTTPS.
CommandOption caCertOption(QString& file);
// --timeout SECONDS: the time-out of one attempt.
CommandOption timeoutOption(int& timeoutMs);
// --method METHOD: auto, rdap or whois.
CommandOption methodOption(registries::Method& method);
// --no-dns: the registries are asked without asking the TLD's DNS servers first.
CommandOption noDnsOption(bool& dns);
// --store URL: where the store is. Given alone it is the default store (empty), so into
// is set whenever the option is given.
CommandOption storeOption(std::optional<QString>& into);
// --share-budget: each registry server's slots and spacing kept in the (PostgreSQL) store,
// one budget for every run that uses it so.
CommandOption shareBudgetOption(bool& into);
// Why --share-budget cannot go with this --store, or empty.
QString shareBudgetError(bool shareBudget, const std::optional<QString>& store);

// An option that only one action of a command reads: "ACTION: " before its help.
CommandOption forAction(const QString& action, CommandOption option);

// The registry data, or nothing after printing why to stderr.
std::optional<registries::RegistryData> loadRegistryData(const registries::DataSources& sources);

// Prints the usage error of a subcommand to stderr; returns the exit status 2.
int usageError(const QString& command, const QString& message);
// Prints the error to stderr; returns the exit status 1.
int failure(const QString& message);

// One line on stream in one write, its text shown as printableText() shows it: a server's,
// a store's or a file's words reach the terminal as inert text. Every line of a subcommand
// that may carry such words goes through here.
void printLine(std::FILE* stream, const QString& text);
// "namewick: error: TEXT" and "namewick: warning: TEXT" on stderr, the same way.
void printError(const QString& text);
void printWarning(const QString& text);
