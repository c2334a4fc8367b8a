// SPDX-License-Identifier: MIT
#include "historycommand.h"

#include "commandoptions.h"
#include "normalise.h"
#include "releasecalendar.h"
#include "resultformat.h"
#include "storeaccess.h"

#include <QCommandLineParser>

#include <cstdio>

namespace {

// Converts to UTC before formatting because the quoted 'Z' is literal text, written whatever zone
// the time is in. Without toUTC(), 14:00 at +02:00 would come out as 14:00:00Z instead of
// 12:00:00Z.
QString shortTime(const QDateTime& time) {
    return time.toUTC().toString(u"yyyy-MM-ddTHH:mm:ss'Z'");
}

} // namespace

// Checks the whole command line before opening the store, so a usage error leaves no partial rows
// on stdout. After that, a name without results only sets the exit status to 1, while a failed
// read ends the run at once.
int runHistory(const QStringList& arguments) {
    const QString command = QStringLiteral("history");
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Shows every stored result of each NAME, oldest first: when it was "
                       "checked (UTC), then the result as `namewick check` prints it."));
    parser.addPositionalArgument(QStringLiteral("NAME"), QStringLiteral("domain names"),
                                 QStringLiteral("NAME..."));
    // The option handlers write to these locals by reference, so they are declared before the
    // options and hold the user's choice only once parseCommand has returned.
    std::optional<QString> store;
    ResultFormat format = ResultFormat::Text;
    bool calendar = false;
    const CommandOptions options = {
        storeOption(store),
        {"format",
         QStringLiteral("text (the default), csv or json; csv and json give the time as "
                        "\"stored\"; ics: the latest release date of each NAME as an iCalendar "
                        "file."),
         "FORMAT",
         [&](const QString&, const QString& value) {
             // Assigned on each call, so a later csv would clear an earlier ics. An empty string
             // returned from here means the value is accepted.
             calendar = value == u"ics";
             const std::optional<ResultFormat> named = resultFormatNamed(value);
             if (named) format = *named;
             return calendar || named ? QString()
                                      : QStringLiteral("unknown format \"%1\" (text, csv, json "
                                                       "or ics)")
                                            .arg(value);
         },
         "text"},
    };
    if (const QString error = parseCommand(parser, command, options, arguments); !error.isEmpty())
        return usageError(command, error);
    if (format == ResultFormat::Grid) // a grid lays out one run's names x TLDs
        return usageError(command, QStringLiteral("--format grid is for check: give text, csv "
                                                  "or json"));
    if (parser.positionalArguments().isEmpty())
        return usageError(command, QStringLiteral("give at least one NAME"));
    QStringList names;
    // One name that cannot be normalised stops the run for all of them. Duplicates are kept, so a
    // name given twice is looked up twice.
    for (const QString& given : parser.positionalArguments()) {
        const registries::NormalisedName name = registries::normalise(given);
        if (name.ace.isEmpty())
            return usageError(command, QStringLiteral("%1: %2").arg(given, name.error));
        names << name.ace;
    }
    const std::unique_ptr<store::Store> db = openStore(store.value_or(QString()));
    if (!db) return 1;

    int status = 0;
    if (!calendar) std::fputs(resultHeader(format).constData(), stdout);
    QList<store::Record> releases; // newest first, for the calendar
    const auto showCalendar = [&] {
        const QByteArray ics = releaseCalendar(releases, QDateTime::currentDateTimeUtc());
        std::fwrite(ics.constData(), 1, size_t(ics.size()), stdout);
    };
    for (const QString& ace : names) {
        const std::optional<QList<store::Record>> records = db->history(ace);
        if (!records) return failure(db->errorString());
        if (records->isEmpty()) {
            printError(QStringLiteral("%1: no stored result in %2").arg(ace, db->name()));
            status = 1;
        }
        if (calendar) {
            // The latest decided result says when the name is released, if it says it.
            for (auto it = records->crbegin(); it != records->crend(); ++it)
                if (it->decided()) {
                    if (!it->releases.isEmpty()) releases << *it;
                    // Stops at the newest decided record even if it has no releases, so an older
                    // date is not used in its place. With records dated, undated, undecided, the
                    // search skips the third, stops at the second and adds nothing.
                    break;
                }
            continue;
        }
        for (const store::Record& record : *records) {
            const registries::Result r = resultOf(record);
            // Text puts the time in front of the line; the other formats pass it to formatResult
            // to place within the record.
            const QByteArray line =
                format == ResultFormat::Text
                    ? shortTime(record.checked).toUtf8() + "  " + formatResult(format, r)
                    : formatResult(format, r, shortTime(record.checked));
            std::fputs(line.constData(), stdout);
        }
    }
    // Written once after all names, even when no release was found.
    if (calendar) showCalendar();
    std::fflush(stdout);
    return status;
}
