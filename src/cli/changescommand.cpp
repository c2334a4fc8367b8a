// SPDX-License-Identifier: MIT
#include "changescommand.h"

#include "commandoptions.h"
#include "releasecalendar.h"
#include "resultformat.h"
#include "storeaccess.h"

#include <QCommandLineParser>
#include <QJsonObject>

#include <cstdio>

namespace {

// Converts to UTC first, so the literal Z is true: 14:30:00 at two hours east of UTC gives
// 12:30:00Z. Fractions of a second are dropped.
QString shortTime(const QDateTime& time) {
    return time.toUTC().toString(u"yyyy-MM-ddTHH:mm:ss'Z'");
}

// The words serve both as the first column of the text output and as "kind" in the JSON, so
// rewording one changes what scripts read. The longest, "releasing", has the 9 letters that the
// column is padded to.
QString kindText(store::Change::Kind kind) {
    switch (kind) {
    case store::Change::Verdict:
        return QStringLiteral("changed");
    case store::Change::OnHold:
        return QStringLiteral("on hold");
    case store::Change::Expiring:
        return QStringLiteral("expiring");
    case store::Change::Releasing:
        return QStringLiteral("releasing");
    case store::Change::InStage:
        return QStringLiteral("stage");
    }
    // Reached only by a value that has no case above. Without a default label, a compiler that
    // checks enum switches can point out a kind left out here.
    return {};
}

enum class Shown { Text, Json, Ics };

// ", releases 2027-01-24 (estimated)", or nothing.
QString releaseText(const store::Record& r) {
    if (r.releases.isEmpty()) return {};
    QString text = QStringLiteral(", releases %1").arg(r.releases);
    if (!r.releaseCertainty.isEmpty()) text += QStringLiteral(" (%1)").arg(r.releaseCertainty);
    return text;
}

// A default QJsonValue is null, so a fact that is not known keeps its key in the object and reads
// as null, not as an empty string.
QJsonValue orNull(const QString& text) {
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

// Uses only the newer record of each change. An empty list is not treated apart: whatever
// releaseCalendar makes of it is written, and the result is 0.
int showCalendar(const QList<store::Change>& changes) {
    QList<store::Record> records;
    for (const store::Change& c : changes)
        records << c.after;
    const QByteArray calendar = releaseCalendar(records, QDateTime::currentDateTimeUtc());
    std::fwrite(calendar.constData(), 1, size_t(calendar.size()), stdout);
    std::fflush(stdout);
    return 0;
}

// --releasing-within and --stage: the names by their latest decided result, both when both
// are given.
int showLatest(store::Store& db, qint64 releasingSecs, const QString& stage,
               const QCommandLineParser& parser, Shown shown) {
    // A negative releasingSecs means that the option was not given. The caller makes sure that at
    // least one of the two was, so the stage is not empty when inStage is asked.
    std::optional<QList<store::Change>> found =
        releasingSecs >= 0 ? db.releasing(releasingSecs) : db.inStage(stage);
    // No value means that the store could not answer; an empty list is a good answer and is
    // handled further down.
    if (!found) return failure(db.errorString());
    // The store was asked by time alone, so with both options the stage is applied here, and a
    // name must meet both.
    if (releasingSecs >= 0 && !stage.isEmpty())
        found->removeIf([&](const store::Change& c) { return c.after.stage != stage; });
    // Comes before the test for an empty list, so a calendar request gets its calendar on stdout
    // and not the message on stderr.
    if (shown == Shown::Ics) return showCalendar(*found);
    if (found->isEmpty()) {
        // Repeats what was asked in the user's own words: 7d with the stage redemption gives "no
        // name releasing within 7d and in stage redemption in", then the store's name.
        QStringList asked;
        if (releasingSecs >= 0)
            asked << QStringLiteral("releasing within %1")
                         .arg(parser.value(QStringLiteral("releasing-within")));
        if (!stage.isEmpty()) asked << QStringLiteral("in stage %1").arg(stage);
        printLine(
            stderr,
            QStringLiteral("no name %1 in %2").arg(asked.join(QStringLiteral(" and ")), db.name()));
        return 0;
    }
    for (const store::Change& c : *found) {
        const store::Record& r = c.after;
        // Filled only for JSON. For text it stays empty, and the fputs at the end of the loop
        // writes nothing.
        QByteArray line;
        if (shown == Shown::Json) {
            appendJsonLine(line, QJsonObject{{"kind", kindText(c.kind)},
                                             {"name", r.ace},
                                             {"verdict", r.verdict},
                                             {"checked", shortTime(r.checked)},
                                             {"expires", orNull(r.expires)},
                                             {"stage", orNull(r.stage)},
                                             {"releases", orNull(r.releases)},
                                             {"release_certainty", orNull(r.releaseCertainty)}});
        } else {
            // leftJustified pads but does not cut, so a name longer than 24 characters pushes the
            // rest of its line to the right. The stage takes the verdict's place when there is
            // one.
            QString text = kindText(c.kind).leftJustified(9) + u' ' + r.ace.leftJustified(24) +
                           u' ' + (r.stage.isEmpty() ? r.verdict : r.stage) + releaseText(r) +
                           QStringLiteral("  (checked %1)").arg(shortTime(r.checked));
            printLine(stdout, text);
        }
        std::fputs(line.constData(), stdout);
    }
    std::fflush(stdout);
    return 0;
}

// One line of the list: a JSON object, or the aligned text.
void printChange(const store::Change& c, bool json) {
    // Stays empty when there is no earlier record, which becomes null in the JSON and "none" in
    // the text.
    const QString before = c.before ? c.before->verdict : QString();
    QByteArray line;
    if (json) {
        QJsonObject o{{"kind", kindText(c.kind)},
                      {"name", c.ace},
                      {"verdict", c.after.verdict},
                      {"checked", shortTime(c.after.checked)},
                      {"before", before.isEmpty() ? QJsonValue() : QJsonValue(before)},
                      {"expires", orNull(c.after.expires)},
                      {"stage", orNull(c.after.stage)},
                      {"releases", orNull(c.after.releases)},
                      {"release_certainty", orNull(c.after.releaseCertainty)}};
        appendJsonLine(line, o);
    } else {
        QString text = kindText(c.kind).leftJustified(9) + u' ' + c.ace.leftJustified(24) + u' ';
        // An expiring name is listed for its date and not for a change of verdict, so no "before
        // -> after" is shown. The first ten characters of an ISO date and time are its yyyy-MM-dd
        // part.
        if (c.kind == store::Change::Expiring)
            text += QStringLiteral("expires %1").arg(c.after.expires.left(10));
        else
            text += QStringLiteral("%1 -> %2")
                        .arg(before.isEmpty() ? QStringLiteral("none") : before, c.after.verdict);
        // The text leaves the stage out for an available name; the JSON object still carries it.
        if (!c.after.stage.isEmpty() && c.after.verdict != u"available")
            text += QStringLiteral(", stage %1").arg(c.after.stage);
        text += releaseText(c.after);
        text += QStringLiteral("  (checked %1)").arg(shortTime(c.after.checked));
        // Verdicts and dates as the store holds them, whoever wrote its file.
        printLine(stdout, text);
    }
    std::fputs(line.constData(), stdout);
}

} // namespace

// Checks the options, then goes one of two ways: showLatest lists names by their latest result,
// the rest of the function lists changes since a point in time. Having nothing to show still
// returns 0; a store that does not open returns 1.
int runChanges(const QStringList& arguments) {
    const QString command = QStringLiteral("changes");
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Shows from the store each change of a name's verdict (a decided result unlike the "
        "decided one before it) checked within --since, by default since the run before the "
        "last began: a change stays listed as long as that, however many equal answers follow "
        "it. Also the names that entered on hold (pending delete, redemption), and with "
        "--expiring the names whose latest result expires within that time. With "
        "--releasing-within or --stage, instead, the names whose latest decided result says "
        "they can be registered again within that time, or are in that stage. --format ics "
        "gives the release dates of the names listed as a calendar. When there is nothing to "
        "show it says so on stderr; stdout stays empty."));
    std::optional<QString> store;
    qint64 sinceSecs = -1;     // the run before the last
    qint64 expiringSecs = -1;  // not asked
    qint64 releasingSecs = -1; // not asked
    QString stage;             // not asked
    Shown shown = Shown::Text;
    // The readers fill the variables above while parseCommand runs, so those hold their final
    // values only after it. Both spellings of "pending delete" give the one with a blank, which
    // showLatest compares with the stage in the records.
    const CommandOptions options = {
        storeOption(store),
        {"since",
         QStringLiteral("How far back to look (default: since the run before the last began)."),
         "TIME", reader::duration(sinceSecs)},
        {"expiring", QStringLiteral("Also show the names that expire within TIME (e.g. 30d)."),
         "TIME", reader::duration(expiringSecs, QStringLiteral("30d"))},
        {"releasing-within",
         QStringLiteral("Show the names whose earliest release falls within TIME from now "
                        "(e.g. 7d)."),
         "TIME", reader::duration(releasingSecs, QStringLiteral("7d or 30d"))},
        {"stage",
         QStringLiteral("Show the names whose latest decided result is in STAGE: registered, "
                        "expired, redemption, pending delete, released or reserved."),
         "STAGE",
         reader::choice(stage,
                        {{"registered", QStringLiteral("registered")},
                         {"expired", QStringLiteral("expired")},
                         {"redemption", QStringLiteral("redemption")},
                         {"pending delete", QStringLiteral("pending delete")},
                         {"pending-delete", QStringLiteral("pending delete")},
                         {"released", QStringLiteral("released")},
                         {"reserved", QStringLiteral("reserved")}},
                        QStringLiteral("unknown stage \"%1\" (registered, expired, redemption, "
                                       "pending delete, released or reserved)"))},
        {"format",
         QStringLiteral("text (the default), json (one object per line) or ics (the release "
                        "dates as an iCalendar file)."),
         "FORMAT",
         reader::choice(shown, {{"text", Shown::Text}, {"json", Shown::Json}, {"ics", Shown::Ics}},
                        QStringLiteral("unknown format \"%1\" (text, json or ics)")),
         "text"},
    };
    if (const QString error = parseCommand(parser, command, options, arguments); !error.isEmpty())
        return usageError(command, error);
    if (!parser.positionalArguments().isEmpty())
        return usageError(command, QStringLiteral("takes no NAME arguments"));
    const bool byLatest = releasingSecs >= 0 || !stage.isEmpty();
    // All checks of the command line come before openStore, so a wrong call ends without opening
    // the store.
    if (byLatest && (parser.isSet(QStringLiteral("since")) || expiringSecs >= 0))
        return usageError(command, QStringLiteral("--releasing-within and --stage list names by "
                                                  "their latest result: they do not go with "
                                                  "--since or --expiring"));
    const std::unique_ptr<store::Store> db = openStore(store.value_or(QString()));
    if (!db) return 1;
    if (byLatest) return showLatest(*db, releasingSecs, stage, parser, shown);
    // The time looked back to, and how the message with nothing to show names it.
    QDateTime since = QDateTime::currentDateTimeUtc().addSecs(-sinceSecs);
    // Starts with a blank because it is appended to "no changes"; with --since 2d it ends in
    // "(--since 2d)".
    QString within = QStringLiteral(" since %1 (--since %2)")
                         .arg(shortTime(since), parser.value(QStringLiteral("since")));
    // Without --since the two values above mean nothing, as -1 would give a time one second ahead,
    // and both are replaced here.
    if (sinceSecs < 0) {
        // Three outcomes: no value is a failed read, an invalid time means there is no run before
        // the last, and a valid one is where that run began.
        const std::optional<QDateTime> before = db->runBeforeLast();
        if (!before) return failure(db->errorString());
        // With no such run the list reaches back to 1970, in effect over all the store holds, and
        // the message names the store instead of a time.
        since = before->isValid() ? *before : QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
        within = before->isValid()
                     ? QStringLiteral(" since %1, when the run before the last began (--since "
                                      "for longer)")
                           .arg(shortTime(since))
                     : QStringLiteral(" in %1").arg(db->name());
    }
    // A negative expiringSecs is passed on as it is and stands for not asked.
    const auto changes = db->changes(since, expiringSecs);
    if (!changes) return failure(db->errorString());
    // As in showLatest, the calendar is written even when there are no changes.
    if (shown == Shown::Ics) return showCalendar(*changes);
    const bool json = shown == Shown::Json;
    if (changes->isEmpty()) {
        // A script reading stdout sees nothing; a user is told that nothing is not a fault.
        QString text = QStringLiteral("no changes");
        // The expiring names come in the same list as the changes, so an empty list means that
        // there are none of either, and the message says both.
        if (expiringSecs >= 0)
            text += QStringLiteral(" and no name expiring within %1")
                        .arg(parser.value(QStringLiteral("expiring")));
        printLine(stderr, text + within);
        return 0;
    }
    for (const store::Change& c : *changes)
        printChange(c, json);
    std::fflush(stdout);
    return 0;
}
