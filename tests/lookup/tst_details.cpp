// SPDX-License-Identifier: MIT
// The details of a registry's answer: the expiry date, the registrar and the events, from
// RDAP domain objects and WHOIS replies in the forms registries use.

#include "details.h"

#include <QFile>
#include <QTest>

using registries::Details;
using registries::TldEntry;

class TestDetails : public QObject {
    Q_OBJECT

  private slots:
    void dates_data() {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ISO with zone") << "2028-08-13T04:00:00Z"
                                       << "2028-08-13T04:00:00Z";
        QTest::newRow("ISO with fraction") << "2028-08-13T04:00:00.0Z"
                                           << "2028-08-13T04:00:00Z";
        QTest::newRow("ISO with offset") << "2028-08-13T06:00:00+02:00"
                                         << "2028-08-13T04:00:00Z";
        QTest::newRow("space, no zone") << "2028-08-13 04:00:00"
                                        << "2028-08-13T04:00:00Z";
        QTest::newRow("date only") << "2028-08-13"
                                   << "2028-08-13T00:00:00Z";
        QTest::newRow("day-month name-year") << "13-Aug-2028"
                                             << "2028-08-13T00:00:00Z";
        QTest::newRow("dots, year first") << "2028.08.13 12:00:00"
                                          << "2028-08-13T12:00:00Z";
        QTest::newRow("dots, day first") << "13.08.2028"
                                         << "2028-08-13T00:00:00Z";
        QTest::newRow("slashes") << "2028/08/13"
                                 << "2028-08-13T00:00:00Z";
        QTest::newRow("not a date") << "never"
                                    << "";
        QTest::newRow("no such day") << "2028-02-30"
                                     << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void dates() {
        QFETCH(QString, given);
        QFETCH(QString, expected);
        QCOMPARE(registries::normalisedDate(given), expected);
    }

    void rdap_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expires");
        QTest::addColumn<QString>("registrar");
        QTest::addColumn<QStringList>("events"); // action=date, in key order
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
        QTest::newRow("events and registrar")
            << full << "2031-08-13T04:00:00Z"
            << "Example Registrar"
            << QStringList{"expiration=2031-08-13T04:00:00Z", "last changed=2025-01-02T03:04:05Z",
                           "registration=2001-08-13T04:00:00Z"};
        QTest::newRow("pending delete has a deletion date")
            << QByteArray(R"({"events": [{"eventAction": "Deletion",
                              "eventDate": "2027-01-05T00:00:00Z"}]})")
            << ""
            << "" << QStringList{"deletion=2027-01-05T00:00:00Z"};
        QTest::newRow("a date that is none is left out")
            << QByteArray(R"({"events": [{"eventAction": "expiration", "eventDate": "soon"}]})")
            << ""
            << "" << QStringList{};
        QTest::newRow("registrar without fn")
            << QByteArray(R"({"entities": [{"roles": ["registrar"], "handle": "292"}]})") << ""
            << "" << QStringList{};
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
        QTest::newRow("generic keys")
            << QByteArray("   Domain Name: B.NET\r\n   Registrar WHOIS Server: whois.example\r\n"
                          "   Registrar: Example, Inc.\r\n"
                          "   Registry Expiry Date: 2031-08-13T04:00:00Z\r\n")
            << QStringList{} << "2031-08-13T04:00:00Z"
            << "Example, Inc.";
        // The registrar's name on the line below its key.
        QTest::newRow("block form")
            << QByteArray("    Domain name:\n        b.uk\n\n    Registrar:\n"
                          "        Example Ltd [Tag = EXAMPLE]\n        URL: https://x.example\n\n"
                          "    Relevant dates:\n        Expiry date:  13-Aug-2031\n")
            << QStringList{} << "2031-08-13T00:00:00Z"
            << "Example Ltd [Tag = EXAMPLE]";
        QTest::newRow("lines ended by CR alone")
            << QByteArray("Domain Name: B.NET\rRegistrar: Example, Inc.\r"
                          "Registry Expiry Date: 2031-08-13T04:00:00Z\r")
            << QStringList{} << "2031-08-13T04:00:00Z"
            << "Example, Inc.";
        QTest::newRow("a key with no value")
            << QByteArray("Registrar:\nStatus: active\n") << QStringList{} << ""
            << "";
        QTest::newRow("the TLD's own key first")
            << QByteArray("created: 2001.01.01\nrenewal date: 2031.08.13 12:00:00\n"
                          "Expiration date: 2099-01-01\n")
            << QStringList{"renewal date:"} << "2031-08-13T12:00:00Z"
            << "";
        QTest::newRow("keys without regard to case")
            << QByteArray("EXPIRY DATE: 2031-08-13\nREGISTRAR: Upper\n") << QStringList{}
            << "2031-08-13T00:00:00Z"
            << "Upper";
        // A server that still sends ISO-8859-1: read as the verdict reads it.
        QTest::newRow("ISO-8859-1 line")
            << QByteArray("Domain: b.fr\nRegistrar: Soci\xe9t\xe9 Exemple\n") << QStringList{} << ""
            << QString::fromUtf8("Soci\u00e9t\u00e9 Exemple");
        QTest::newRow("nothing") << QByteArray("No match for x.com\r\n") << QStringList{} << ""
                                 << "";
    }
    // Real replies of the fixtures.
    void whoisFixtures_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("expires");
        QTest::addColumn<QString>("registrar");
        QTest::newRow("com") << "com-record.txt"
                             << "2028-09-14T04:00:00Z"
                             << "MarkMonitor Inc.";
        QTest::newRow("org") << "org-record.txt"
                             << ""
                             << "MarkMonitor Inc.";
        QTest::newRow("eu, a block with a Name line") << "eu-record.txt"
                                                      << ""
                                                      << "EURid vzw";
        QTest::newRow("nl, a block") << "nl-record.txt"
                                     << ""
                                     << "SIDN B.V.";
        QTest::newRow("not found") << "com-notfound.txt"
                                   << ""
                                   << "";
    }
    void whoisFixtures() {
        QFETCH(QString, file);
        QFETCH(QString, expires);
        QFETCH(QString, registrar);
        QFile reply(QStringLiteral(NW_FIXTURES "/whois/") + file);
        QVERIFY(reply.open(QIODevice::ReadOnly));
        const Details d = registries::whoisDetails(reply.readAll(), TldEntry());
        QCOMPARE(d.expires, expires);
        QCOMPARE(d.registrar, registrar);
    }

    void whois() {
        QFETCH(QByteArray, reply);
        QFETCH(QStringList, expiryKeys);
        QFETCH(QString, expires);
        QFETCH(QString, registrar);
        TldEntry entry;
        entry.expiryKeys = expiryKeys;
        const Details d = registries::whoisDetails(reply, entry);
        QCOMPARE(d.expires, expires);
        QCOMPARE(d.registrar, registrar);
        QCOMPARE(d.events.value("expiration"), expires);
    }
};

QTEST_APPLESS_MAIN(TestDetails)
#include "tst_details.moc"
