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
    const QCommandLineOption since(QStringLiteral("since"),
                                   QStringLiteral("How far back to look (default 7d)."),
                                   QStringLiteral("TIME"), QStringLiteral("7d"));
    const QCommandLineOption expiring(QStringLiteral("expiring"),
                                      QStringLiteral("Also show the names that expire within "
                                                     "TIME (e.g. 30d)."),
                                      QStringLiteral("TIME"));
    const QCommandLineOption format(QStringLiteral("format"),
                                    QStringLiteral("text (the default) or json (one object "
                                                   "per line)."),
                                    QStringLiteral("FORMAT"), QStringLiteral("text"));
    parser.addOptions({storeOption(), since, expiring, format});
    if (!parseArguments(parser, withStoreValue(arguments), command))
        return usageError(command, parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return usageError(command, QStringLiteral("takes no NAME arguments"));
    const std::optional<qint64> sinceSecs = durationSeconds(parser.value(since));
    if (!sinceSecs)
        return usageError(command, QStringLiteral("--since needs a time such as 24h or 7d, not "
                                                  "\"%1\"")
                                       .arg(parser.value(since)));
    std::optional<qint64> expiringSecs = -1;
    if (parser.isSet(expiring)) {
        expiringSecs = durationSeconds(parser.value(expiring));
        if (!expiringSecs)
            return usageError(command, QStringLiteral("--expiring needs a time such as 30d, "
                                                      "not \"%1\"")
                                           .arg(parser.value(expiring)));
    }
    const bool json = parser.value(format) == u"json";
    if (!json && parser.value(format) != u"text")
        return usageError(
            command,
            QStringLiteral("unknown format \"%1\" (text or json)").arg(parser.value(format)));
    const std::unique_ptr<store::Store> db = openStore(parser.value(storeOption()));
    if (!db) return 1;
    const auto changes =
        db->changes(QDateTime::currentDateTimeUtc().addSecs(-*sinceSecs), *expiringSecs);
    if (!changes) {
        printError(db->errorString());
        return 1;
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
