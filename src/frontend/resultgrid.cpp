// SPDX-License-Identifier: MIT
#include "resultgrid.h"

#include "resultformat.h"

#include <QStringList>

namespace {

// The name column's width; a longer name pushes its marks along, as in the text format.
constexpr qsizetype kNameWidth = 24;
// The order must follow the numeric values of Verdict: add() counts under int(verdict), and
// appendEnd() takes the name of slot v from kVerdicts[v].
constexpr registries::Verdict kVerdicts[] = {
    registries::Verdict::Available, registries::Verdict::OnHold, registries::Verdict::Reserved,
    registries::Verdict::Unknown};

// SGR colours of the marks: green free, yellow on hold, red taken, magenta not known.
const char16_t* colourOf(registries::Verdict verdict) {
    switch (verdict) {
    case registries::Verdict::Available:
        return u"\x1b[1;32m";
    case registries::Verdict::OnHold:
        return u"\x1b[33m";
    case registries::Verdict::Reserved:
        return u"\x1b[31m";
    case registries::Verdict::Unknown:
        break;
    }
    return u"\x1b[35m";
}

// For "com" this is 5: ".com" and a space in the heads, one mark and four spaces in a row.
qsizetype columnWidth(const QString& tld) {
    return tld.size() + 2; // the dot, then a space
}

void pad(QString& line, qsizetype to) {
    if (line.size() < to) line.resize(to, u' ');
}

} // namespace

// Members are initialised in the order the class declares them. cells and countOrder read columns,
// which must stay declared before them; tlds has been moved from by then.
ResultGrid::ResultGrid(QStringList tlds, bool useColour)
    : columns(std::move(tlds)), colour(useColour), cells(columns.size(), kEmpty),
      countOrder(columns) {}

QString ResultGrid::mark(registries::Verdict verdict) {
    switch (verdict) {
    case registries::Verdict::Available:
        return QStringLiteral("\u2713");
    case registries::Verdict::OnHold:
        return QStringLiteral("h");
    case registries::Verdict::Reserved:
        return QStringLiteral("x");
    case registries::Verdict::Unknown:
        break;
    }
    return QStringLiteral("?");
}

void ResultGrid::appendMark(QString& line, qint8 cell) const {
    // A hidden cell still takes one character, so the marks after it stay under their heads.
    if (cell == kHidden) {
        line += u' ';
    } else if (cell == kEmpty) {
        line += u'-';
    } else {
        const auto verdict = registries::Verdict(cell);
        if (colour) line += QStringView(colourOf(verdict));
        line += mark(verdict);
        if (colour) line += QLatin1StringView("\x1b[0m");
    }
}

void ResultGrid::appendHeader(QByteArray& out) const {
    QString legend;
    for (const registries::Verdict verdict : kVerdicts) {
        appendMark(legend, qint8(verdict));
        legend += u' ' + registries::verdictText(verdict) + QLatin1StringView("  ");
    }
    legend += QLatin1StringView("- not decided\n");
    // The name column and the space closeRow() puts after it, so each mark stands under the dot of
    // its TLD.
    QString heads(kNameWidth + 1, u' ');
    for (const QString& tld : columns) {
        const qsizetype at = heads.size();
        heads += u'.' + tld;
        pad(heads, at + columnWidth(tld));
    }
    while (heads.endsWith(u' '))
        heads.chop(1);
    out += (legend + heads + u'\n').toUtf8();
}

ResultGrid::Counts& ResultGrid::countsOf(const QString& tld) {
    // The columns are in countOrder from the start, so only another TLD is added, at its first
    // result. The reference returned holds only until counts next gains an entry.
    if (!counts.contains(tld) && !countOrder.contains(tld)) countOrder << tld;
    return counts[tld];
}

void ResultGrid::add(QByteArray& out, const registries::Result& r, bool shown) {
    const qsizetype dot = r.candidate.lastIndexOf(u'.');
    // "Foo.COM" gives the TLD "com" and the name "Foo"; without a dot the TLD is empty and the
    // whole candidate is the name.
    const QString tld = dot < 0 ? QString() : r.candidate.mid(dot + 1).toLower();
    const QString name = dot < 0 ? r.candidate : r.candidate.left(dot);
    Counts& tally = countsOf(tld);
    // Counted before closeRow() runs, which may insert into counts and so invalidate tally.
    ++tally.verdicts[int(r.verdict)];
    const qsizetype column = columns.indexOf(tld);
    if (column < 0) {
        // Not under a column (a domain hack, a name given with another TLD): a row of its
        // own with the mark and its TLD.
        if (filled > 0) closeRow(out);
        // The open row is closed even for a hidden result, which itself leaves only its count.
        if (!shown) return;
        QString line = printableText(r.candidate);
        pad(line, kNameWidth);
        line += u' ';
        appendMark(line, qint8(r.verdict));
        line += QLatin1StringView(" .") + printableText(tld) + u'\n';
        out += line.toUtf8();
        return;
    }
    // The next name, or the same name again (a repeat), starts a new row.
    if (filled > 0 && (name != rowName || cells[column] != kEmpty)) closeRow(out);
    rowName = name;
    cells[column] = shown ? qint8(r.verdict) : kHidden;
    anyShown = anyShown || shown;
    // Hidden cells count as filled too: with two columns, the second result of a name closes its
    // row whether shown or not.
    if (++filled == columns.size()) closeRow(out);
}

// Call it only with filled above 0: with no row open, it would count every column as undecided. A
// row whose results are all hidden is not written, but is still counted and reset.
void ResultGrid::closeRow(QByteArray& out) {
    if (anyShown) {
        QString line = printableText(rowName);
        pad(line, kNameWidth);
        line += u' ';
        // Each mark is one column wide on screen; its colour codes take none.
        for (qsizetype i = 0; i < columns.size(); ++i) {
            appendMark(line, cells[i]);
            // pad() would not do here, as the line's size includes the colour codes.
            if (i + 1 < columns.size()) line += QString(columnWidth(columns[i]) - 1, u' ');
        }
        out += (line + u'\n').toUtf8();
    }
    for (qsizetype i = 0; i < columns.size(); ++i) {
        // Only kEmpty is undecided; a hidden cell was already counted under its verdict in add().
        if (cells[i] == kEmpty) ++counts[columns[i]].undecided;
        cells[i] = kEmpty;
    }
    filled = 0;
    anyShown = false;
}

void ResultGrid::appendEnd(QByteArray& out) {
    if (filled > 0) {
        // Without this, a last row with only hidden results would be dropped along with its "-"
        // marks.
        anyShown = true; // the undecided cells are worth seeing
        closeRow(out);
    }
    for (const QString& tld : countOrder) {
        // value() gives zero counts for a column that had no result, so its line reads "0
        // available"; the other parts appear only above zero.
        const Counts c = counts.value(tld);
        QStringList parts{QStringLiteral("%1 available").arg(c.verdicts[0])};
        for (int v = 1; v < 4; ++v)
            if (c.verdicts[v] > 0)
                parts << QStringLiteral("%1 %2")
                             .arg(c.verdicts[v])
                             .arg(registries::verdictText(kVerdicts[v]));
        if (c.undecided > 0) parts << QStringLiteral("%1 not decided").arg(c.undecided);
        out += (u'.' + printableText(tld) + QLatin1StringView(": ") +
                parts.join(QStringLiteral(", ")) + u'\n')
                   .toUtf8();
    }
}
