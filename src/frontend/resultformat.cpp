// SPDX-License-Identifier: MIT
#include "resultformat.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <algorithm>
#include <cstdio>

#include <cmath>

namespace {

// Minimum widths of the text columns; a longer value pushes the rest of its line along.
constexpr qsizetype kCandidateWidth = 24;
constexpr qsizetype kVerdictWidth = 9; // "available"
constexpr qsizetype kViaWidth = 5;
constexpr qsizetype kServerWidth = 28;

// How a character of server-controlled text is shown on a terminal or in a spreadsheet:
// control characters (an ESC or a C1 CSI starts a terminal command, CR overwrites the
// line) as \xHH, and the marks that reorder a line on screen or break it where no line
// ends as \uHHHH. Ordinary letters of any script pass.
enum class Shown { AsIs, Hex, Unicode };

Shown shownAs(char32_t u) {
    if (u < 0x20 || (u >= 0x7f && u < 0xa0)) return Shown::Hex;
    const bool bidi = (u >= 0x202a && u <= 0x202e) || (u >= 0x2066 && u <= 0x2069) || u == 0x200e ||
                      u == 0x200f || u == 0x061c;
    if (bidi || u == 0x2028 || u == 0x2029) return Shown::Unicode;
    return Shown::AsIs;
}

void appendEscape(QString& shown, char32_t u, Shown as) {
    shown += as == Shown::Hex ? QStringLiteral("\\x%1").arg(uint(u), 2, 16, QChar(u'0'))
                              : QStringLiteral("\\u%1").arg(uint(u), 4, 16, QChar(u'0'));
}

// The length of the well-formed UTF-8 sequence at the start of bytes (1 to 4) and its code
// point, or 0 when it is not one (a stray byte, an overlong form, a surrogate).
int utf8Sequence(QByteArrayView bytes, char32_t& code) {
    const auto b0 = uchar(bytes[0]);
    if (b0 < 0x80) {
        code = b0;
        return 1;
    }
    const int length = b0 >= 0xf0 ? 4 : b0 >= 0xe0 ? 3 : b0 >= 0xc2 ? 2 : 0;
    if (length == 0 || b0 > 0xf4 || bytes.size() < length) return 0;
    code = b0 & (0x3f >> (length - 1));
    for (int i = 1; i < length; ++i) {
        const auto b = uchar(bytes[i]);
        if ((b & 0xc0) != 0x80) return 0;
        code = (code << 6) | (b & 0x3f);
    }
    static constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return 0;
    return length;
}

// Printable ASCII, which appendPrintable() leaves as it is and UTF-8 writes byte for byte:
// nearly every field.
bool isPlainAscii(QStringView text) {
    // Empty text counts as plain. DEL (0x7f) does not, since appendPrintable() would escape it.
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7f; });
}

// Writes plain text straight into the grown buffer, one byte per character, and spares the
// temporary array that toUtf8() makes for the rest.
void appendUtf8(QByteArray& out, QStringView text) {
    if (!isPlainAscii(text)) {
        out += text.toUtf8();
        return;
    }
    const qsizetype at = out.size();
    out.resize(at + text.size());
    std::transform(text.begin(), text.end(), out.begin() + at,
                   [](QChar c) { return char(c.unicode()); });
}

// A column of the text format: at least width characters, then a space.
void appendColumn(QString& line, QStringView text, qsizetype width) {
    // The width counts from where this column starts and after escaping, so an overlong earlier
    // column shifts this one without shrinking it. "available" fills its 9 and gets one space; a
    // longer text also gets just the one.
    const qsizetype from = line.size();
    appendPrintable(line, text);
    if (line.size() < from + width) line.resize(from + width, u' ');
    line += u' ';
}

void appendCsvField(QByteArray& out, QStringView text) {
    // appendPrintable() adds no comma and no quote, so the text's own decide the quoting.
    const bool quoted = text.contains(u',') || text.contains(u'"');
    // Line breaks need no quoting, because appendPrintable() turns CR and LF into \x0d and \x0a.
    // The apostrophe below goes inside the quotes: =1,2 is written as "'=1,2".
    if (quoted) out += '"';
    // A cell that starts like a formula is kept as text by a leading apostrophe.
    if (!text.isEmpty() && QStringView(u"=+-@\t\r").contains(text.front())) out += '\'';
    // Declared outside the if because shown may point into it until the loop below is done.
    QString escaped; // only for text that needs escapes
    QStringView shown = text;
    if (!isPlainAscii(text)) {
        appendPrintable(escaped, text);
        shown = escaped;
    }
    // Its quotes doubled.
    for (qsizetype at = 0;;) {
        // Each pass writes the text up to the next quote, then two quotes in its place: a"b goes
        // out as a, "", b. With no quote left the rest is written and the loop ends, which also
        // covers empty text.
        const qsizetype quote = shown.indexOf(u'"', at);
        appendUtf8(out, shown.sliced(at, (quote < 0 ? shown.size() : quote) - at));
        if (quote < 0) break;
        out += "\"\"";
        at = quote + 1;
    }
    if (quoted) out += '"';
}

// A do-nothing function rather than a null pointer, so that resultHeader() can call header for
// each format without a test.
void noHeader(QByteArray&) {}

void csvHeader(QByteArray& out) {
    out += "candidate,ace,verdict,reason,via,server,expires,registrar,events,stored,stage,releases,"
           "release_certainty\r\n";
}

void textLine(QByteArray& out, const registries::Result& r, const QString& storedAt) {
    QString line;
    line.reserve(128);
    appendColumn(line, r.candidate, kCandidateWidth);
    appendColumn(line, registries::verdictText(r.verdict), kVerdictWidth);
    appendColumn(line, registries::viaText(r.via), kViaWidth);
    appendColumn(line, r.server, kServerWidth);
    if (!storedAt.isEmpty()) {
        line += QLatin1StringView("(stored ");
        line += storedAt;
        line += QLatin1StringView(") ");
    }
    appendPrintable(line, r.reason);
    if (!r.expires.isEmpty()) {
        line += QLatin1StringView(", expires ");
        appendPrintable(line, QStringView(r.expires).left(10));
    }
    // "available" says "released" already.
    if (!r.stage.isEmpty() && r.verdict != registries::Verdict::Available) {
        line += QLatin1StringView(", stage ");
        appendPrintable(line, r.stage);
    }
    if (!r.releases.isEmpty()) {
        line += QLatin1StringView(", releases ");
        appendPrintable(line, r.releases);
        if (!r.releaseCertainty.isEmpty()) {
            line += QLatin1StringView(" (");
            appendPrintable(line, r.releaseCertainty);
            line += u')';
        }
    }
    while (line.endsWith(u' '))
        line.chop(1);
    appendUtf8(out, line);
    out += '\n';
}

void csvLine(QByteArray& out, const registries::Result& r, const QString& storedAt) {
    QString events; // "action=date" joined by ';'
    for (auto it = r.events.begin(); it != r.events.end(); ++it) {
        if (!events.isEmpty()) events += u';';
        events += it.key();
        events += u'=';
        events += it.value();
    }
    const QString verdict = registries::verdictText(r.verdict);
    const QString via = registries::viaText(r.via);
    const QStringView fields[] = {r.candidate, r.ace,      verdict,           r.reason, via,
                                  r.server,    r.expires,  r.registrar,       events,   storedAt,
                                  r.stage,     r.releases, r.releaseCertainty};
    for (qsizetype i = 0; i < qsizetype(std::size(fields)); ++i) {
        if (i > 0) out += ',';
        appendCsvField(out, fields[i]);
    }
    out += "\r\n";
}

void jsonLine(QByteArray& out, const registries::Result& r, const QString& storedAt) {
    appendJsonLine(out, resultJsonObject(r, storedAt));
}

constexpr ResultFormatEntry kFormats[] = {
    {ResultFormat::Text, "text", "aligned columns, the default", nullptr, nullptr, noHeader,
     textLine},
    {ResultFormat::Csv, "csv", "with a header line", "csv", "CSV files", csvHeader, csvLine},
    {ResultFormat::Json, "json", "one object per line", "json", "JSON lines", noHeader, jsonLine},
    {ResultFormat::Grid, "grid",
     "a row per name, a column per TLD; the default on a terminal when --tld gives several",
     nullptr, nullptr, noHeader, textLine},
};

const ResultFormatEntry& entryOf(ResultFormat format) {
    for (const ResultFormatEntry& entry : kFormats)
        if (entry.format == format) return entry;
    // Reached only by a value that has no row in the table.
    return kFormats[0];
}

// "a, b or c"
QString listed(const QStringList& items) {
    // Nothing to join with "or"; this also keeps last() from being called on an empty list.
    if (items.size() < 2) return items.join(QString());
    return items.mid(0, items.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" or ") +
           items.last();
}

QString filterOf(const ResultFormatEntry& entry) {
    return QStringLiteral("%1 (*.%2)")
        .arg(QLatin1String(entry.fileFilter), QLatin1String(entry.fileSuffix));
}

// The first row with a file suffix, at present CSV; it is what an unknown filter or file name
// falls back to.
const ResultFormatEntry& firstExported() {
    for (const ResultFormatEntry& entry : kFormats)
        if (entry.fileSuffix) return entry;
    return kFormats[0];
}

} // namespace

void appendPrintable(QString& shown, QStringView text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // Every character escaped is in the BMP: a surrogate pair passes as it is.
        const Shown as = shownAs(c.unicode());
        if (as == Shown::AsIs)
            shown += c;
        else
            appendEscape(shown, c.unicode(), as);
    }
}

QString printableText(QStringView text) {
    if (isPlainAscii(text)) return text.toString();
    QString shown;
    shown.reserve(text.size() + 8);
    appendPrintable(shown, text);
    return shown;
}

QByteArray printableUtf8(QByteArrayView bytes) {
    QString shown;
    shown.reserve(bytes.size() + 8);
    for (qsizetype at = 0; at < bytes.size();) {
        char32_t code = 0;
        const int length = utf8Sequence(bytes.sliced(at), code);
        if (length == 0) { // not UTF-8: the byte itself, as a control character is shown
            appendEscape(shown, uchar(bytes[at]), Shown::Hex);
            ++at;
            continue;
        }
        if (const Shown as = shownAs(code); as != Shown::AsIs) {
            appendEscape(shown, code, as);
        } else if (QChar::requiresSurrogates(code)) {
            shown += QChar(QChar::highSurrogate(code));
            shown += QChar(QChar::lowSurrogate(code));
        } else {
            shown += QChar(char16_t(code));
        }
        at += length;
    }
    return shown.toUtf8();
}

namespace {

void appendInertJson(QByteArray& out, const QJsonDocument& document) {
    const QByteArray json = document.toJson(QJsonDocument::Compact);
    const QByteArrayView view(json);
    // The JSON writer escapes C0 itself; what it leaves raw lies inside strings (the rest of
    // a JSON text is ASCII), where \uHHHH stands for the same character. Runs that need
    // nothing, nearly every line whole, are copied as they are.
    qsizetype from = 0;
    for (qsizetype at = 0; at < view.size();) {
        if (uchar(view[at]) < 0x7f) {
            ++at;
            continue;
        }
        char32_t code = 0;
        const int length = utf8Sequence(view.sliced(at), code);
        if (length > 0 && shownAs(code) != Shown::AsIs) {
            out += view.sliced(from, at - from);
            char escape[7];
            std::snprintf(escape, sizeof escape, "\\u%04x", uint(code));
            out += escape;
            from = at + length;
        }
        at += qMax(1, length);
    }
    out += view.sliced(from);
    out += '\n';
}

} // namespace

void appendJsonLine(QByteArray& out, const QJsonObject& object) {
    appendInertJson(out, QJsonDocument(object));
}

void appendJsonLine(QByteArray& out, const QJsonArray& array) {
    appendInertJson(out, QJsonDocument(array));
}

QJsonObject resultJsonObject(const registries::Result& r, const QString& storedAt) {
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
    object.insert("stage", text(r.stage));
    object.insert("releases", text(r.releases));
    object.insert("release_certainty", text(r.releaseCertainty));
    if (!storedAt.isEmpty()) object.insert("stored", storedAt);
    return object;
}

std::span<const ResultFormatEntry> resultFormats() {
    // The table has static storage, so the span stays valid for the whole run.
    return kFormats;
}

// The match is exact and case-sensitive: "csv" is found, "CSV" gives nullopt.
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

// Gives "text (aligned columns, the default), csv (with a header line) or json (one object per
// line)".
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

// Compares with the string rebuilt by filterOf(), so the filter must be passed exactly as
// resultFileFilters() returned it.
const ResultFormatEntry& resultFormatOfFilter(const QString& filter) {
    for (const ResultFormatEntry& entry : kFormats)
        if (entry.fileSuffix && filter == filterOf(entry)) return entry;
    return firstExported();
}

// The dot is part of the comparison: "list.CSV" is CSV, but "listcsv" matches nothing and gets the
// first export format.
const ResultFormatEntry& resultFormatOfFile(const QString& fileName) {
    for (const ResultFormatEntry& entry : kFormats)
        if (entry.fileSuffix &&
            fileName.endsWith(u'.' + QLatin1String(entry.fileSuffix), Qt::CaseInsensitive))
            return entry;
    return firstExported();
}

QByteArray resultHeader(ResultFormat format) {
    QByteArray out;
    entryOf(format).header(out);
    return out;
}

// Adds to out without clearing it; a caller that reuses one buffer empties it itself.
void appendResult(QByteArray& out, ResultFormat format, const registries::Result& r,
                  const QString& storedAt) {
    entryOf(format).line(out, r, storedAt);
}

QByteArray formatResult(ResultFormat format, const registries::Result& r, const QString& storedAt) {
    QByteArray out;
    appendResult(out, format, r, storedAt);
    return out;
}

QString progressText(const registries::Progress& p) {
    QString text = p.total ? QStringLiteral("%1 / %2").arg(p.done).arg(p.total)
                           : QStringLiteral("%1 done").arg(p.done);
    if (p.perSecond > 0) {
        text += QStringLiteral(", %1/s").arg(p.perSecond, 0, 'f', 1);
        // The held results are decided: only the rest is work left.
        const quint64 decided = p.done + p.held;
        if (p.total > decided) {
            // Rounded up: while work is waiting, "0 s left" would be wrong; and no sooner
            // than the longest wait of a retry.
            const qint64 s =
                std::max<qint64>({1, qint64(std::ceil(double(p.total - decided) / p.perSecond)),
                                  (p.retryWaitMs + 999) / 1000});
            text += s >= 60 ? QStringLiteral(", %1 min %2 s left").arg(s / 60).arg(s % 60)
                            : QStringLiteral(", %1 s left").arg(s);
        }
    }
    if (!p.waitingFor.isEmpty()) {
        text += QStringLiteral(", waiting for ");
        appendPrintable(text, p.waitingFor);
        text += p.held == 1 ? QStringLiteral(", 1 result ready")
                            : QStringLiteral(", %1 results ready").arg(p.held);
    }
    if (p.viaDns > 0) text += QStringLiteral(", %1 via DNS").arg(p.viaDns);
    if (p.unknown > 0) text += QStringLiteral(", %1 unknown").arg(p.unknown);
    return text;
}
