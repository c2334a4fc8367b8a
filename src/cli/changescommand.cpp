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
        "Shows from the store the names whose verdict changed between their last two decided "
        "results (the later checked within --since), the names that entered on hold (pending "
        "delete, redemption), and with --expiring the names whose latest result expires "
        "within that time."));
    std::optional<QString> store;
    qint64 sinceSecs = 0;
    qint64 expiringSecs = -1; // not asked
    bool json = false;
    const CommandOptions options = {
        storeOption(store),
        {"since", QStringLiteral("How far back to look (default 7d)."), "TIME",
         reader::duration(sinceSecs), "7d"},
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
    const auto changes =
        db->changes(QDateTime::currentDateTimeUtc().addSecs(-sinceSecs), expiringSecs);
    if (!changes) return failure(db->errorString());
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
