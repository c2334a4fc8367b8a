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

} // namespace

QString progressText(const registries::Progress& p) {
    QString text = p.total ? QStringLiteral("%1 / %2").arg(p.done).arg(p.total)
                           : QStringLiteral("%1 done").arg(p.done);
    if (p.perSecond > 0) {
        text += QStringLiteral(", %1/s").arg(p.perSecond, 0, 'f', 1);
        if (p.total > p.done) {
            const qint64 s = qint64(double(p.total - p.done) / p.perSecond + 0.5);
            text += s >= 60 ? QStringLiteral(", %1 min %2 s left").arg(s / 60).arg(s % 60)
                            : QStringLiteral(", %1 s left").arg(s);
        }
    }
    if (p.unknown > 0) text += QStringLiteral(", %1 unknown").arg(p.unknown);
    return text;
}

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
        while (line.endsWith(u' '))
            line.chop(1);
        return line.toUtf8() + '\n';
    }
    case ResultFormat::Csv:
        return csvField(r.candidate) + ',' + csvField(r.ace) + ',' + csvField(verdict) + ',' +
               csvField(r.reason) + ',' + csvField(r.via) + ',' + csvField(r.server) + "\r\n";
    case ResultFormat::Json: {
        const QJsonObject object{{"candidate", r.candidate}, {"ace", r.ace}, {"verdict", verdict},
                                 {"reason", r.reason},       {"via", r.via}, {"server", r.server}};
        return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    }
    }
    return {};
}
