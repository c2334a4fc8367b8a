// SPDX-License-Identifier: MIT
#include "resultformat.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cmath>

namespace {

// Minimum widths of the text columns; a longer value pushes the rest of its line along.
constexpr qsizetype kCandidateWidth = 24;
constexpr qsizetype kVerdictWidth = 9; // "available"
constexpr qsizetype kViaWidth = 5;
constexpr qsizetype kServerWidth = 28;

// Server-controlled text shown safely on a terminal or in a spreadsheet: control
// characters (an ESC starts a terminal command), CR, and the marks that reorder or break
// a line on screen are written as escapes (\x1b, \u202e) instead.
QString printable(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool bidi = (u >= 0x202a && u <= 0x202e) || (u >= 0x2066 && u <= 0x2069);
        if (u < 0x20 || (u >= 0x7f && u < 0xa0))
            shown += QStringLiteral("\\x%1").arg(int(u), 2, 16, QChar(u'0'));
        else if (bidi || u == 0x2028 || u == 0x2029)
            shown += QStringLiteral("\\u%1").arg(int(u), 4, 16, QChar(u'0'));
        else
            shown += c;
    }
    return shown;
}

QString column(const QString& text, qsizetype width) {
    return printable(text).leftJustified(width) + u' ';
}

QByteArray csvField(const QString& text) {
    // A cell that starts like a formula is kept as text by a leading apostrophe.
    static const QString formulaStart = QStringLiteral("=+-@\t\r");
    QByteArray bytes = printable(text).toUtf8();
    if (!text.isEmpty() && formulaStart.contains(text.front())) bytes.prepend('\'');
    if (!bytes.contains(',') && !bytes.contains('"')) return bytes;
    bytes.replace("\"", "\"\"");
    return '"' + bytes + '"';
}

QByteArray noHeader() {
    return {};
}

QByteArray csvHeader() {
    return QByteArrayLiteral("candidate,ace,verdict,reason,via,server,expires,registrar,"
                             "events,stored\r\n");
}

QByteArray textLine(const registries::Result& r, const QString& storedAt) {
    QString reason = printable(r.reason);
    if (!storedAt.isEmpty()) reason = QStringLiteral("(stored %1) ").arg(storedAt) + reason;
    if (!r.expires.isEmpty())
        reason += QStringLiteral(", expires %1").arg(printable(r.expires.left(10)));
    QString line = column(r.candidate, kCandidateWidth) +
                   column(registries::verdictText(r.verdict), kVerdictWidth) +
                   column(registries::viaText(r.via), kViaWidth) + column(r.server, kServerWidth) +
                   reason;
    while (line.endsWith(u' '))
        line.chop(1);
    return line.toUtf8() + '\n';
}

QByteArray csvLine(const registries::Result& r, const QString& storedAt) {
    QStringList events;
    for (auto it = r.events.begin(); it != r.events.end(); ++it)
        events << it.key() + u'=' + it.value();
    return csvField(r.candidate) + ',' + csvField(r.ace) + ',' +
           csvField(registries::verdictText(r.verdict)) + ',' + csvField(r.reason) + ',' +
           csvField(registries::viaText(r.via)) + ',' + csvField(r.server) + ',' +
           csvField(r.expires) + ',' + csvField(r.registrar) + ',' + csvField(events.join(u';')) +
           ',' + csvField(storedAt) + "\r\n";
}

QByteArray jsonLine(const registries::Result& r, const QString& storedAt) {
    QJsonObject events;
    for (auto it = r.events.begin(); it != r.events.end(); ++it)
        events.insert(it.key(), it.value());
    QJsonObject object{{"candidate", r.candidate},
                       {"ace", r.ace},
                       {"verdict", registries::verdictText(r.verdict)},
                       {"reason", r.reason},
                       {"via", registries::viaText(r.via)},
                       {"server", r.server},
                       {"events", events}};
    // null when the registry did not say, so that a script tells "not given" from a value.
    const auto text = [](const QString& t) { return t.isEmpty() ? QJsonValue() : QJsonValue(t); };
    object.insert("expires", text(r.expires));
    object.insert("registrar", text(r.registrar));
    if (!storedAt.isEmpty()) object.insert("stored", storedAt);
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

constexpr ResultFormatEntry kFormats[] = {
    {ResultFormat::Text, "text", "aligned columns, the default", nullptr, nullptr, noHeader,
     textLine},
    {ResultFormat::Csv, "csv", "with a header line", "csv", "CSV files", csvHeader, csvLine},
    {ResultFormat::Json, "json", "one object per line", "json", "JSON lines", noHeader, jsonLine},
};

const ResultFormatEntry& entryOf(ResultFormat format) {
    for (const ResultFormatEntry& entry : kFormats)
        if (entry.format == format) return entry;
    return kFormats[0];
}

// "a, b or c"
QString listed(const QStringList& items) {
    if (items.size() < 2) return items.join(QString());
    return items.mid(0, items.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" or ") +
           items.last();
}

QString filterOf(const ResultFormatEntry& entry) {
    return QStringLiteral("%1 (*.%2)")
        .arg(QLatin1String(entry.fileFilter), QLatin1String(entry.fileSuffix));
}

const ResultFormatEntry& firstExported() {
    for (const ResultFormatEntry& entry : kFormats)
        if (entry.fileSuffix) return entry;
    return kFormats[0];
}

} // namespace

std::span<const ResultFormatEntry> resultFormats() {
    return kFormats;
}

std::optional<ResultFormat> resultFormatNamed(const QString& name) {
    for (const ResultFormatEntry& entry : kFormats)
        if (name == QLatin1String(entry.name)) return entry.format;
    return std::nullopt;
}

QString resultFormatNames() {
    QStringList names;
    for (const ResultFormatEntry& entry : kFormats)
        names << QLatin1String(entry.name);
    return listed(names);
}

QString resultFormatHelp() {
    QStringList names;
    for (const ResultFormatEntry& entry : kFormats)
        names << QStringLiteral("%1 (%2)").arg(QLatin1String(entry.name),
                                               QLatin1String(entry.summary));
    return listed(names);
}

QStringList resultFileFilters() {
    QStringList filters;
    for (const ResultFormatEntry& entry : kFormats)
        if (entry.fileSuffix) filters << filterOf(entry);
    return filters;
}

const ResultFormatEntry& resultFormatOfFilter(const QString& filter) {
    for (const ResultFormatEntry& entry : kFormats)
        if (entry.fileSuffix && filter == filterOf(entry)) return entry;
    return firstExported();
}

const ResultFormatEntry& resultFormatOfFile(const QString& fileName) {
    for (const ResultFormatEntry& entry : kFormats)
        if (entry.fileSuffix &&
            fileName.endsWith(u'.' + QLatin1String(entry.fileSuffix), Qt::CaseInsensitive))
            return entry;
    return firstExported();
}

QByteArray resultHeader(ResultFormat format) {
    return entryOf(format).header();
}

QByteArray formatResult(ResultFormat format, const registries::Result& r, const QString& storedAt) {
    return entryOf(format).line(r, storedAt);
}

QString progressText(const registries::Progress& p) {
    QString text = p.total ? QStringLiteral("%1 / %2").arg(p.done).arg(p.total)
                           : QStringLiteral("%1 done").arg(p.done);
    if (p.perSecond > 0) {
        text += QStringLiteral(", %1/s").arg(p.perSecond, 0, 'f', 1);
        if (p.total > p.done) {
            // Rounded up: while work is waiting, "0 s left" would be wrong.
            const qint64 s =
                qMax<qint64>(1, qint64(std::ceil(double(p.total - p.done) / p.perSecond)));
            text += s >= 60 ? QStringLiteral(", %1 min %2 s left").arg(s / 60).arg(s % 60)
                            : QStringLiteral(", %1 s left").arg(s);
        }
    }
    if (p.viaDns > 0) text += QStringLiteral(", %1 via DNS").arg(p.viaDns);
    if (p.unknown > 0) text += QStringLiteral(", %1 unknown").arg(p.unknown);
    return text;
}
