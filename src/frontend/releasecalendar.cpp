// SPDX-License-Identifier: MIT
#include "releasecalendar.h"

#include "resultformat.h"

#include <QSet>

namespace {

// Lines longer than 75 octets go on in the next, which starts with a space; never inside a
// UTF-8 character.
void appendFolded(QByteArray& out, const QByteArray& line) {
    constexpr qsizetype most = 75;
    qsizetype at = 0;
    qsizetype room = most;
    while (line.size() - at > room) {
        qsizetype cut = at + room;
        while (cut > at && (uchar(line[cut]) & 0xc0) == 0x80) // a continuation byte
            --cut;
        out += line.mid(at, cut - at);
        out += "\r\n ";
        at = cut;
        room = most - 1; // the space counts
    }
    out += line.mid(at);
    out += "\r\n";
}

// A TEXT value: backslash, semicolon, comma and line ends escaped, each line after the one
// rule for text from a store (any other control character as \xHH).
QByteArray textValue(const QString& text) {
    QByteArray value;
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0) value += "\\n";
        for (const char c : printableText(lines[i]).toUtf8()) {
            if (c == '\\' || c == ';' || c == ',') value += '\\';
            value += c;
        }
    }
    return value;
}

QByteArray utc(const QDateTime& time) {
    return time.toUTC().toString(u"yyyyMMdd'T'HHmmss'Z'").toLatin1();
}

} // namespace

QByteArray releaseCalendar(const QList<store::Record>& records, const QDateTime& stamp) {
    QByteArray out;
    const auto line = [&out](const QByteArray& text) { appendFolded(out, text); };
    line("BEGIN:VCALENDAR");
    line("VERSION:2.0");
    line("PRODID:-//Namewick//Release dates//EN");
    line("CALSCALE:GREGORIAN");
    line("METHOD:PUBLISH");
    QSet<QString> seen;
    for (const store::Record& r : records) {
        if (r.releases.isEmpty() || r.ace.isEmpty() || seen.contains(r.ace)) continue;
        const QDate day = QDate::fromString(r.releases.left(10), u"yyyy-MM-dd");
        const QDateTime at = QDateTime::fromString(r.releases, Qt::ISODate);
        if (!day.isValid()) continue; // not a date this program writes
        seen.insert(r.ace);
        line("BEGIN:VEVENT");
        // An A-label is letters, digits, hyphens and dots: nothing to escape.
        line("UID:release-" + r.ace.toLatin1() + "@namewick");
        line("DTSTAMP:" + utc(stamp));
        if (r.releases.size() > 10 && at.isValid()) {
            line("DTSTART:" + utc(at));
        } else {
            line("DTSTART;VALUE=DATE:" + day.toString(u"yyyyMMdd").toLatin1());
            line("DTEND;VALUE=DATE:" + day.addDays(1).toString(u"yyyyMMdd").toLatin1());
        }
        line("SUMMARY:" + textValue(QStringLiteral("%1 can be registered again").arg(r.ace)));
        QString description =
            QStringLiteral("Earliest release of %1: %2").arg(r.candidate, r.releases);
        if (!r.releaseCertainty.isEmpty())
            description += QStringLiteral(" (%1)").arg(r.releaseCertainty);
        if (!r.stage.isEmpty()) description += QStringLiteral(", stage %1").arg(r.stage);
        if (r.checked.isValid())
            description += QStringLiteral(", as checked %1")
                               .arg(r.checked.toUTC().toString(u"yyyy-MM-ddTHH:mm:ss'Z'"));
        description += QStringLiteral(".\nAsk again before: a renewal or a restore moves it.");
        line("DESCRIPTION:" + textValue(description));
        line("TRANSP:TRANSPARENT");
        line("END:VEVENT");
    }
    line("END:VCALENDAR");
    return out;
}
