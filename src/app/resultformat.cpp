// SPDX-License-Identifier: MIT
#include "resultformat.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Minimum widths of the text columns; a longer value pushes the rest of its line along.
constexpr qsizetype kCandidateWidth = 24;
constexpr qsizetype kVerdictWidth = 9; // "available"
constexpr qsizetype kViaWidth = 5;
constexpr qsizetype kServerWidth = 28;

// A server's reason or a candidate could carry escape sequences to a terminal.
QString printable(QString text) {
    // Each control character becomes exactly one "?", so the length used for padding is unchanged,
    // and a line break inside a value cannot split the output line.
    for (QChar& c : text)
        if (c.category() == QChar::Other_Control) c = u'?';
    return text;
}

// The blank is added after the padding, so even a value longer than width stays separated from the
// next column.
QString column(const QString& text, qsizetype width) {
    return printable(text).leftJustified(width) + u' ';
}

// Quotes a field only when it holds a comma, a quote or a line break; a"b becomes "a""b", while
// plain text passes unchanged.
QByteArray csvField(const QString& text) {
    QByteArray bytes = text.toUtf8();
    if (!bytes.contains(',') && !bytes.contains('"') && !bytes.contains('\r') &&
        !bytes.contains('\n'))
        return bytes;
    // Inner quotes are doubled before the outer pair is added, or the outer pair would be doubled
    // too.
    bytes.replace("\"", "\"\"");
    return '"' + bytes + '"';
}

} // namespace

QString progressText(const registries::Progress& p) {
    QString text = p.total ? QStringLiteral("%1 / %2").arg(p.done).arg(p.total)
                           : QStringLiteral("%1 done").arg(p.done);
    if (p.perSecond > 0) {
        text += QStringLiteral(", %1/s").arg(p.perSecond, 0, 'f', 1);
        // Also false when the total is unknown (0), so no time left is shown then.
        if (p.total > p.done) {
            // Adding 0.5 before the cast rounds to the nearest second: 10 left at 4.0/s gives 2.5
            // + 0.5, shown as 3 s.
            const qint64 s = qint64(double(p.total - p.done) / p.perSecond + 0.5);
            text += s >= 60 ? QStringLiteral(", %1 min %2 s left").arg(s / 60).arg(s % 60)
                            : QStringLiteral(", %1 s left").arg(s);
        }
    }
    if (p.viaDns > 0) text += QStringLiteral(", %1 via DNS").arg(p.viaDns);
    if (p.unknown > 0) text += QStringLiteral(", %1 unknown").arg(p.unknown);
    return text;
}

// The match is exact and case-sensitive; any other name, "CSV" included, gives nullopt for the
// caller to handle.
std::optional<ResultFormat> resultFormatNamed(const QString& name) {
    if (name == u"text") return ResultFormat::Text;
    if (name == u"csv") return ResultFormat::Csv;
    if (name == u"json") return ResultFormat::Json;
    return std::nullopt;
}

QByteArray resultHeader(ResultFormat format) {
    return format == ResultFormat::Csv
               ? QByteArrayLiteral("candidate,ace,verdict,reason,via,server\r\n")
               : QByteArray();
}

QByteArray formatResult(ResultFormat format, const registries::Result& r) {
    const QString verdict = registries::verdictText(r.verdict);
    switch (format) {
    case ResultFormat::Text: {
        QString line = column(r.candidate, kCandidateWidth) + column(verdict, kVerdictWidth) +
                       column(r.via, kViaWidth) + column(r.server, kServerWidth) +
                       printable(r.reason);
        // An empty reason, or empty last columns, would otherwise leave the column padding at the
        // end of the line.
        while (line.endsWith(u' '))
            line.chop(1);
        return line.toUtf8() + '\n';
    }
    case ResultFormat::Csv:
        // The field order must stay the same as in the header line that resultHeader() returns.
        return csvField(r.candidate) + ',' + csvField(r.ace) + ',' + csvField(verdict) + ',' +
               csvField(r.reason) + ',' + csvField(r.via) + ',' + csvField(r.server) + "\r\n";
    case ResultFormat::Json: {
        // QJsonObject keeps its keys sorted, so the output starts with "ace" whatever the order
        // here. Compact form puts the object on one line.
        const QJsonObject object{{"candidate", r.candidate}, {"ace", r.ace}, {"verdict", verdict},
                                 {"reason", r.reason},       {"via", r.via}, {"server", r.server}};
        return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    }
    }
    return {};
}
