// SPDX-License-Identifier: MIT
// The details of a registry's answer: the expiry date, the registrar and the events, from
// RDAP domain objects and WHOIS replies in the forms registries use.

#include "details.h"
#include "registriesfixture.h"

#include <QFile>
#include <QTest>

using registries::DateOrder;
using registries::Details;
using registries::TldEntry;

// Checks how registry answers are boiled down to plain strings: a date in one UTC form, a
// registrar's name, a set of events and a list of status words. Qt Test pairs each `_data` slot
// with the slot of the same name and runs that slot once per row, fetching columns by name. Dates
// are tried alone first, then inside RDAP JSON, then inside WHOIS text, both made up and from
// stored fixtures. Nothing is shared between rows: each builds its own `Details` and compares it.
// The metatype declaration lets `DateOrder` travel as a column, so it has to stand at global scope
// ahead of the first `addColumn<DateOrder>`.
Q_DECLARE_METATYPE(registries::DateOrder)

class TestDetails : public QObject {
    Q_OBJECT

  private slots:
    // Every form a registry's date comes in, read one way only: ISO 8601 first, then the
    // forms whose order shows; a date whose day and month could be swapped only in the
    // order the TLD's entry gives, and never guessed from its numbers.
    void dates_data() {
        QTest::addColumn<QString>("given");
        QTest::addColumn<DateOrder>("order");
        QTest::addColumn<QString>("expected");
        // Values are streamed in the order the columns were added, and their types must match the
        // columns, so the literals are turned into QString here.
        const auto row = [](const char* name, const char* given, DateOrder order,
                            const char* expected) {
            QTest::newRow(name) << QString(given) << order << QString(expected);
        };
        const DateOrder unsaid = DateOrder::Unknown;
        const DateOrder dmy = DateOrder::DayMonthYear;
        const DateOrder mdy = DateOrder::MonthDayYear;
        // The expected form is the same for every readable date: UTC, whole seconds, a trailing Z.
        row("ISO with zone", "2028-08-13T04:00:00Z", unsaid, "2028-08-13T04:00:00Z");
        row("ISO with fraction", "2028-08-13T04:00:00.0Z", unsaid, "2028-08-13T04:00:00Z");
        // The offset is applied and not just cut off: 06:00 at +02:00 is 04:00 UTC.
        row("ISO with offset", "2028-08-13T06:00:00+02:00", unsaid, "2028-08-13T04:00:00Z");
        // A time without a zone is taken as UTC, not as the local time of the machine, so the
        // result is the same wherever the test runs.
        row("space, no zone", "2028-08-13 04:00:00", unsaid, "2028-08-13T04:00:00Z");
        row("date only", "2028-08-13", unsaid, "2028-08-13T00:00:00Z");
        row("ISO basic form", "20280813", unsaid, "2028-08-13T00:00:00Z");
        // With `mdy` given, the year-first form still reads as 2 January; the order matters to
        // slashed dates only.
        row("ISO first, whatever the order", "2028-01-02", mdy, "2028-01-02T00:00:00Z");
        row("day-month name-year", "13-Aug-2028", unsaid, "2028-08-13T00:00:00Z");
        row("dots, year first", "2028.08.13 12:00:00", unsaid, "2028-08-13T12:00:00Z");
        // Dots with the year last are read day first even when the order is unsaid; slashes with
        // the same numbers are not.
        row("dots, day first", "13.08.2028", unsaid, "2028-08-13T00:00:00Z");
        row("slashes, year first", "2028/08/13", unsaid, "2028-08-13T00:00:00Z");
        row("slashes, order not said", "01/02/2028", unsaid, "");
        // 13 can only be a day, yet the result is empty: the numbers must not decide the order, or
        // one registry's dates would be read on some days of the month and dropped on others.
        row("slashes, order not said, day above 12", "13/02/2028", unsaid, "");
        row("slashes, order not said, month-first look", "02/13/2028", unsaid, "");
        row("slashes, day first", "01/02/2028", dmy, "2028-02-01T00:00:00Z");
        // The time after a slashed date is dropped, so 23:59:00 becomes midnight, while the dotted
        // form above keeps its 12:00:00.
        row("slashes, day first, with a time", "28/02/2028 23:59:00", dmy, "2028-02-28T00:00:00Z");
        // Day first makes this day 2 of month 13. The answer is empty; there is no second try with
        // the two swapped.
        row("slashes, day first, no 13th month", "02/13/2028", dmy, "");
        row("slashes, month first", "01/02/2028", mdy, "2028-01-02T00:00:00Z");
        row("slashes, month first, day above 12", "02/13/2028", mdy, "2028-02-13T00:00:00Z");
        row("slashes, month first, no 13th month", "13/02/2028", mdy, "");
        row("not a date", "never", unsaid, "");
        // February 2028 has 29 days. The 30th must give nothing and not roll over to 1 March.
        row("no such day", "2028-02-30", unsaid, "");
        row("empty", "", dmy, "");
    }
    void dates() {
        QFETCH(QString, given);
        QFETCH(DateOrder, order);
        QFETCH(QString, expected);
        // A null and an empty QString compare equal, so the rows that expect "" accept either for
        // an unreadable date.
        QCOMPARE(registries::normalisedDate(given, order), expected);
    }

    void rdap_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expires");
        QTest::addColumn<QString>("registrar");
        QTest::addColumn<QStringList>("events"); // action=date, in key order
        // Built so that shortcuts fail: the technical contact comes before the registrar,
        // `registrar` is the second of its entity's roles, `fn` follows `version`, and the name
        // has spaces around it that must be trimmed.
        const QByteArray full = R"({"objectClassName": "domain", "ldhName": "b.net",
            "events": [
              {"eventAction": "registration", "eventDate": "2001-08-13T04:00:00Z"},
              {"eventAction": "expiration", "eventDate": "2031-08-13T04:00:00.000Z"},
              {"eventAction": "last changed", "eventDate": "2025-01-02T03:04:05Z"},
              {"eventAction": "last update of RDAP database", "eventDate": "2026-12-25T00:00:00Z"}],
            "entities": [
              {"roles": ["technical"], "vcardArray": ["vcard", [["fn", {}, "text", "Tech"]]]},
              {"roles": ["sponsor", "registrar"], "vcardArray": ["vcard",
                [["version", {}, "text", "4.0"], ["fn", {}, "text", " Example Registrar "]]]}]})";
        // Four events go in and three come out: the update time of the RDAP database is left out.
        // The expiry loses its .000 fraction both as `expires` and as an event.
        QTest::newRow("events and registrar")
            << full << "2031-08-13T04:00:00Z"
            << "Example Registrar"
            << QStringList{"expiration=2031-08-13T04:00:00Z", "last changed=2025-01-02T03:04:05Z",
                           "registration=2001-08-13T04:00:00Z"};
        // The action is written with a capital and comes out as `deletion`. A deletion date must
        // not pass for an expiry, so `expires` stays empty.
        QTest::newRow("pending delete has a deletion date")
            << QByteArray(R"({"events": [{"eventAction": "Deletion",
                              "eventDate": "2027-01-05T00:00:00Z"}]})")
            << ""
            << "" << QStringList{"deletion=2027-01-05T00:00:00Z"};
        // An unreadable date leaves no `expiration` key at all, rather than a key with an empty
        // value.
        QTest::newRow("a date that is none is left out")
            << QByteArray(R"({"events": [{"eventAction": "expiration", "eventDate": "soon"}]})")
            << ""
            << "" << QStringList{};
        // The handle 292 is not used in place of the missing name; the registrar stays empty.
        QTest::newRow("registrar without fn")
            << QByteArray(R"({"entities": [{"roles": ["registrar"], "handle": "292"}]})") << ""
            << "" << QStringList{};
        // A body that does not parse gives empty details.
        QTest::newRow("not JSON") << QByteArray("<html>") << ""
                                  << "" << QStringList{};
    }
    void rdap() {
        QFETCH(QByteArray, body);
        QFETCH(QString, expires);
        QFETCH(QString, registrar);
        QFETCH(QStringList, events);
        const Details d = registries::rdapDetails(body);
        QCOMPARE(d.expires, expires);
        QCOMPARE(d.registrar, registrar);
        // The events are flattened to `action=date` strings and compared as one list, so an extra
        // event fails the row just as a missing one does.
        QStringList got;
        for (auto it = d.events.begin(); it != d.events.end(); ++it)
            got << it.key() + '=' + it.value();
        QCOMPARE(got, events);
    }

    void whois_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QStringList>("expiryKeys");
        QTest::addColumn<QString>("expires");
        QTest::addColumn<QString>("registrar");
        QTest::addColumn<QStringList>("status"); // the values of its status lines
        // `Registrar WHOIS Server` comes before `Registrar` and must not be taken for it, so a key
        // has to match up to its colon. The indents and CRLF endings must not reach the values.
        QTest::newRow("generic keys")
            << QByteArray("   Domain Name: B.NET\r\n   Registrar WHOIS Server: whois.example\r\n"
                          "   Registrar: Example, Inc.\r\n"
                          "   Registry Expiry Date: 2031-08-13T04:00:00Z\r\n")
            << QStringList{} << "2031-08-13T04:00:00Z"
            << "Example, Inc." << QStringList{};
        // The registrar's name on the line below its key.
        QTest::newRow("block form")
            << QByteArray("    Domain name:\n        b.uk\n\n    Registrar:\n"
                          "        Example Ltd [Tag = EXAMPLE]\n        URL: https://x.example\n\n"
                          "    Relevant dates:\n        Expiry date:  13-Aug-2031\n")
            << QStringList{} << "2031-08-13T00:00:00Z"
            << "Example Ltd [Tag = EXAMPLE]" << QStringList{};
        // Splitting on LF alone would see one long line here, and the registrar would swallow the
        // expiry line.
        QTest::newRow("lines ended by CR alone")
            << QByteArray("Domain Name: B.NET\rRegistrar: Example, Inc.\r"
                          "Registry Expiry Date: 2031-08-13T04:00:00Z\r")
            << QStringList{} << "2031-08-13T04:00:00Z"
            << "Example, Inc." << QStringList{};
        // The counterpart of the block form: here the line below the empty key is a key of its
        // own, so `Status: active` must not become the registrar's name.
        QTest::newRow("a key with no value")
            << QByteArray("Registrar:\nStatus: active\n") << QStringList{} << ""
            << "" << QStringList{"active"};
        // Each status line, without the link ICANN's format adds.
        QTest::newRow("status lines")
            << QByteArray("Domain Name: B.COM\r\nDomain Status: clientTransferProhibited "
                          "https://icann.org/epp#clientTransferProhibited\r\n   domain status: "
                          "autoRenewPeriod https://icann.org/epp#autoRenewPeriod\r\nStatus:\r\n"
                          "Registration status: Renewal required.\r\n")
            << QStringList{} << ""
            << "" << QStringList{"clientTransferProhibited", "autoRenewPeriod"};
        // The entry's key is given with its colon and wins over the generic `Expiration date`,
        // which would yield 2099. The creation date on the first line must not be picked up
        // either.
        QTest::newRow("the TLD's own key first")
            << QByteArray("created: 2001.01.01\nrenewal date: 2031.08.13 12:00:00\n"
                          "Expiration date: 2099-01-01\n")
            << QStringList{"renewal date:"} << "2031-08-13T12:00:00Z"
            << "" << QStringList{};
        QTest::newRow("keys without regard to case")
            << QByteArray("EXPIRY DATE: 2031-08-13\nREGISTRAR: Upper\n") << QStringList{}
            << "2031-08-13T00:00:00Z"
            << "Upper" << QStringList{};
        // A server that still sends ISO-8859-1: read as the verdict reads it.
        QTest::newRow("ISO-8859-1 line")
            << QByteArray("Domain: b.fr\nRegistrar: Soci\xe9t\xe9 Exemple\n") << QStringList{} << ""
            << QString::fromUtf8("Soci\u00e9t\u00e9 Exemple") << QStringList{};
        QTest::newRow("nothing") << QByteArray("No match for x.com\r\n") << QStringList{} << ""
                                 << "" << QStringList{};
    }
    // Real replies of the fixtures, read with the TLD's bundled entry.
    void whoisFixtures_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("tld");
        QTest::addColumn<QString>("expires");
        QTest::addColumn<QString>("registrar");
        // Each file is a name inside the fixtures' `whois/` directory, and the TLD picks the entry
        // used to read it.
        QTest::newRow("com") << "com-record.txt"
                             << "com"
                             << "2028-09-14T04:00:00Z"
                             << "MarkMonitor Inc.";
        QTest::newRow("org") << "org-record.txt"
                             << "org"
                             << ""
                             << "MarkMonitor Inc.";
        QTest::newRow("eu, a block with a Name line") << "eu-record.txt"
                                                      << "eu"
                                                      << ""
                                                      << "EURid vzw";
        QTest::newRow("nl, a block") << "nl-record.txt"
                                     << "nl"
                                     << ""
                                     << "SIDN B.V.";
        // .pt writes its dates day first with slashes, as its entry says: 3 November.
        QTest::newRow("pt, day first") << "pt-record.txt"
                                       << "pt"
                                       << "2028-11-03T00:00:00Z"
                                       << "";
        // The same reply from a TLD whose entry does not say: the date is left out.
        QTest::newRow("slashes from a TLD that does not say") << "pt-record.txt"
                                                              << "invalid"
                                                              << ""
                                                              << "";
        // A reply for a domain that is not registered leaves both fields empty.
        QTest::newRow("not found") << "com-notfound.txt"
                                   << "com"
                                   << ""
                                   << "";
    }
    void whoisFixtures() {
        QFETCH(QString, file);
        QFETCH(QString, tld);
        QFETCH(QString, expires);
        QFETCH(QString, registrar);
        // A named object, so it lives until the end of the function; an unnamed temporary would be
        // gone before `loadData()` runs.
        const IsolatedXdg isolated;
        const registries::RegistryData data = loadData();
        // The entry alone can change the result: pt-record.txt gives 2028-11-03 with the entry for
        // `pt` and no date with the one for `invalid`.
        const Details d = registries::whoisDetails(fixture("whois/" + file), data.entry(tld));
        QCOMPARE(d.expires, expires);
        QCOMPARE(d.registrar, registrar);
    }

    void whois() {
        QFETCH(QByteArray, reply);
        QFETCH(QStringList, expiryKeys);
        QFETCH(QString, expires);
        QFETCH(QString, registrar);
        QFETCH(QStringList, status);
        // Only the expiry keys are set and the rest of the entry keeps its defaults, so a row with
        // a slashed date would need the date order set here as well.
        TldEntry entry;
        entry.expiryKeys = expiryKeys;
        const Details d = registries::whoisDetails(reply, entry);
        QCOMPARE(d.expires, expires);
        QCOMPARE(d.registrar, registrar);
        // The expiry must also be found among the events. `value()` gives an empty string for a
        // missing key, so rows without an expiry pass when no such event exists.
        QCOMPARE(d.events.value("expiration"), expires);
        QCOMPARE(d.status, status);
    }
};

// No application object is created, so code under test that needs one or an event loop would need
// another main macro. The moc output is included below because the class with Q_OBJECT is defined
// in a source file and not in a header.
QTEST_APPLESS_MAIN(TestDetails)
#include "tst_details.moc"
