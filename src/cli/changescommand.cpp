// SPDX-License-Identifier: MIT
#include "changescommand.h"

#include "commandoptions.h"
#include "resultformat.h"
#include "storeaccess.h"

#include <QCommandLineParser>
#include <QJsonObject>

#include <cstdio>

namespace {

QString shortTime(const QDateTime& time) {
    return time.toUTC().toString(u"yyyy-MM-ddTHH:mm:ss'Z'");
}

QString kindText(store::Change::Kind kind) {
    switch (kind) {
    case store::Change::Verdict:
        return QStringLiteral("changed");
    case store::Change::OnHold:
        return QStringLiteral("on hold");
    case store::Change::Expiring:
        return QStringLiteral("expiring");
    }
    return {};
}

} // namespace

int runChanges(const QStringList& arguments) {
    const QString command = QStringLiteral("changes");
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Shows from the store each change of a name's verdict (a decided result unlike the "
        "decided one before it) checked within --since, by default since the run before the "
        "last began: a change stays listed as long as that, however many equal answers follow "
        "it. Also the names that entered on hold (pending delete, redemption), and with "
        "--expiring the names whose latest result expires within that time. When there is "
        "nothing to show it says so on stderr; stdout stays empty."));
    std::optional<QString> store;
    qint64 sinceSecs = -1;    // the run before the last
    qint64 expiringSecs = -1; // not asked
    bool json = false;
    const CommandOptions options = {
        storeOption(store),
        {"since",
         QStringLiteral("How far back to look (default: since the run before the last began)."),
         "TIME", reader::duration(sinceSecs)},
        {"expiring", QStringLiteral("Also show the names that expire within TIME (e.g. 30d)."),
         "TIME", reader::duration(expiringSecs, QStringLiteral("30d"))},
        {"format", QStringLiteral("text (the default) or json (one object per line)."), "FORMAT",
         reader::choice(json, {{"text", false}, {"json", true}},
                        QStringLiteral("unknown format \"%1\" (text or json)")),
         "text"},
    };
    if (const QString error = parseCommand(parser, command, options, arguments); !error.isEmpty())
        return usageError(command, error);
    if (!parser.positionalArguments().isEmpty())
        return usageError(command, QStringLiteral("takes no NAME arguments"));
    const std::unique_ptr<store::Store> db = openStore(store.value_or(QString()));
    if (!db) return 1;
    // The time looked back to, and how the message with nothing to show names it.
    QDateTime since = QDateTime::currentDateTimeUtc().addSecs(-sinceSecs);
    QString within = QStringLiteral(" since %1 (--since %2)")
                         .arg(shortTime(since), parser.value(QStringLiteral("since")));
    if (sinceSecs < 0) {
        const std::optional<QDateTime> before = db->runBeforeLast();
        if (!before) return failure(db->errorString());
        since = before->isValid() ? *before : QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
        within = before->isValid()
                     ? QStringLiteral(" since %1, when the run before the last began (--since "
                                      "for longer)")
                           .arg(shortTime(since))
                     : QStringLiteral(" in %1").arg(db->name());
    }
    const auto changes = db->changes(since, expiringSecs);
    if (!changes) return failure(db->errorString());
    if (changes->isEmpty()) {
        // A script reading stdout sees nothing; a user is told that nothing is not a fault.
        QString text = QStringLiteral("no changes");
        if (expiringSecs >= 0)
            text += QStringLiteral(" and no name expiring within %1")
                        .arg(parser.value(QStringLiteral("expiring")));
        std::fprintf(stderr, "%s\n", qPrintable(text + within));
        return 0;
    }
    for (const store::Change& c : *changes) {
        const QString before = c.before ? c.before->verdict : QString();
        QByteArray line;
        if (json) {
            QJsonObject o{{"kind", kindText(c.kind)},
                          {"name", c.ace},
                          {"verdict", c.after.verdict},
                          {"checked", shortTime(c.after.checked)},
                          {"before", before.isEmpty() ? QJsonValue() : QJsonValue(before)},
                          {"expires",
                           c.after.expires.isEmpty() ? QJsonValue() : QJsonValue(c.after.expires)}};
            appendJsonLine(line, o);
        } else {
            QString text =
                kindText(c.kind).leftJustified(9) + u' ' + c.ace.leftJustified(24) + u' ';
            if (c.kind == store::Change::Expiring)
                text += QStringLiteral("expires %1").arg(c.after.expires.left(10));
            else
                text +=
                    QStringLiteral("%1 -> %2")
                        .arg(before.isEmpty() ? QStringLiteral("none") : before, c.after.verdict);
            text += QStringLiteral("  (checked %1)").arg(shortTime(c.after.checked));
            // Verdicts and dates as the store holds them, whoever wrote its file.
            line = printableText(text).toUtf8() + '\n';
        }
        std::fputs(line.constData(), stdout);
    }
    std::fflush(stdout);
    return 0;
}
