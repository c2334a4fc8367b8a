// SPDX-License-Identifier: MIT
// The release dates as an iCalendar file: the bytes of a small calendar, and the rules any
// calendar application relies on (CR LF, folding at 75 octets without splitting a
// character, escaped texts, one event per name with a UID that stays).

#include "releasecalendar.h"

#include <QTest>

namespace {

const QDateTime stamp(QDate(2027, 1, 3), QTime(12, 0, 5), Qt::UTC);

store::Record released(const QString& ace, const QString& releases, const QString& certainty,
                       const QString& stage) {
    store::Record r;
    r.ace = ace;
    r.candidate = ace;
    r.verdict = QStringLiteral("on hold");
    r.checked = QDateTime(QDate(2027, 1, 2), QTime(8, 30), Qt::UTC);
    r.releases = releases;
    r.releaseCertainty = certainty;
    r.stage = stage;
    return r;
}

// The lines of a calendar unfolded, as a reader of RFC 5545 sees them.
QList<QByteArray> unfolded(QByteArray ics) {
    ics.replace("\r\n ", "");
    QList<QByteArray> lines = ics.split('\n');
    lines.removeLast(); // after the last line end
    for (QByteArray& line : lines)
        line.chop(1); // the CR
    return lines;
}

} // namespace

class TestReleaseCalendar : public QObject {
    Q_OBJECT

  private slots:
    void smallCalendar() {
        const QByteArray ics = releaseCalendar(
            {released("a.com", "2027-01-24", "estimated", "redemption"),
             released("b.uk", "2027-01-04T15:30:00Z", "exact", "pending delete"),
             released("a.com", "2027-03-01", "estimated", "expired"), // a.com again: once
             released("c.net", "", "", "registered")},                // no release: left out
            stamp);
        QCOMPARE(ics,
                 QByteArray("BEGIN:VCALENDAR\r\n"
                            "VERSION:2.0\r\n"
                            "PRODID:-//Namewick//Release dates//EN\r\n"
                            "CALSCALE:GREGORIAN\r\n"
                            "METHOD:PUBLISH\r\n"
                            "BEGIN:VEVENT\r\n"
                            "UID:release-a.com@namewick\r\n"
                            "DTSTAMP:20270103T120005Z\r\n"
                            "DTSTART;VALUE=DATE:20270124\r\n"
                            "DTEND;VALUE=DATE:20270125\r\n"
                            "SUMMARY:a.com can be registered again\r\n"
                            "DESCRIPTION:Earliest release of a.com: 2027-01-24 (estimated)\\, "
                            "stage redem\r\n"
                            " ption\\, as checked 2027-01-02T08:30:00Z.\\nAsk again before: a "
                            "renewal or a\r\n"
                            "  restore moves it.\r\n"
                            "TRANSP:TRANSPARENT\r\n"
                            "END:VEVENT\r\n"
                            "BEGIN:VEVENT\r\n"
                            "UID:release-b.uk@namewick\r\n"
                            "DTSTAMP:20270103T120005Z\r\n"
                            "DTSTART:20270104T153000Z\r\n"
                            "SUMMARY:b.uk can be registered again\r\n"
                            "DESCRIPTION:Earliest release of b.uk: 2027-01-04T15:30:00Z (exact)\\, "
                            "stage \r\n"
                            " pending delete\\, as checked 2027-01-02T08:30:00Z.\\nAsk again "
                            "before: a ren\r\n"
                            " ewal or a restore moves it.\r\n"
                            "TRANSP:TRANSPARENT\r\n"
                            "END:VEVENT\r\n"
                            "END:VCALENDAR\r\n"));
        QCOMPARE(
            releaseCalendar({}, stamp),
            QByteArray("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Namewick//Release "
                       "dates//EN\r\nCALSCALE:GREGORIAN\r\nMETHOD:PUBLISH\r\nEND:VCALENDAR\r\n"));
    }

    // A name as given in another script, and a store's text with the characters TEXT
    // escapes and a control character: every line at most 75 octets, no UTF-8 character cut
    // by a fold, and the text back whole once unfolded.
    void foldsAndEscapes() {
        store::Record r = released("xn--bcher-kva.example", "2027-02-01", "estimated",
                                   "redemption;quarantine,\\held\x1b");
        // "books-" puts the first fold inside a ü.
        r.candidate = QString::fromUtf8("books-bücherbücherbücherbücherbücherbücherbücher.example");
        const QByteArray ics = releaseCalendar({r}, stamp);
        QVERIFY(!ics.contains("\x1b"));
        for (const QByteArray& line : ics.split('\n')) {
            if (line.isEmpty()) continue;
            QVERIFY2(line.endsWith('\r'), line);
            QVERIFY2(line.size() - 1 <= 75, line);
            // A fold never starts inside a character: the line is valid UTF-8 on its own.
            QVERIFY2(QString::fromUtf8(line).toUtf8() == line, line);
        }
        const QList<QByteArray> lines = unfolded(ics);
        const QByteArray description =
            "DESCRIPTION:Earliest release of " + r.candidate.toUtf8() +
            ": 2027-02-01 (estimated)\\, stage redemption\\;quarantine\\,\\\\held\\\\x1b\\, as "
            "checked 2027-01-02T08:30:00Z.\\nAsk again before: a renewal or a restore moves it.";
        QVERIFY2(lines.contains(description), ics);
    }
};

QTEST_APPLESS_MAIN(TestReleaseCalendar)
#include "tst_releasecalendar.moc"
