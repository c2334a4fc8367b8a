// SPDX-License-Identifier: MIT
// What an alert tells and where it may go, as pure functions: which new result is news, the
// lines an alert says, the targets --notify takes and how they are shown without a URL's
// secret.

#include "alert.h"
#include "notifiers.h"

#include <QTest>

using alerts::AlertText;
using alerts::Seen;

class TestAlert : public QObject {
    Q_OBJECT

  private slots:
    void worthTelling_data() {
        QTest::addColumn<QString>("verdictBefore");
        QTest::addColumn<QString>("stageBefore");
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<QString>("stage");
        QTest::addColumn<bool>("told");
        QTest::newRow("first result") << ""
                                      << ""
                                      << "available"
                                      << "" << true;
        QTest::newRow("free, then registered") << "available"
                                               << "released"
                                               << "reserved"
                                               << "registered" << true;
        QTest::newRow("registered, then free") << "reserved"
                                               << ""
                                               << "available"
                                               << "" << true;
        QTest::newRow("into redemption") << "reserved"
                                         << "registered"
                                         << "reserved"
                                         << "redemption" << true;
        QTest::newRow("on hold to pending delete") << "on hold"
                                                   << "redemption"
                                                   << "on hold"
                                                   << "pending delete" << true;
        QTest::newRow("the same") << "reserved"
                                  << "registered"
                                  << "reserved"
                                  << "registered" << false;
        QTest::newRow("a stage first known") << "reserved"
                                             << ""
                                             << "reserved"
                                             << "registered" << false;
        QTest::newRow("a stage no longer known") << "reserved"
                                                 << "redemption"
                                                 << "reserved"
                                                 << "" << false;
        QTest::newRow("nothing decided") << "reserved"
                                         << ""
                                         << ""
                                         << "" << false;
    }
    void worthTelling() {
        QFETCH(QString, verdictBefore);
        QFETCH(QString, stageBefore);
        QFETCH(QString, verdict);
        QFETCH(QString, stage);
        QFETCH(bool, told);
        QCOMPARE(alerts::worthTelling({verdictBefore, stageBefore}, {verdict, stage}), told);
    }

    // The lines, and the same alert back from the JSON the store keeps.
    void text() {
        AlertText a{"a.net",
                    {"reserved", "registered"},
                    {"on hold", "redemption"},
                    "2027-02-10",
                    "estimated",
                    QDateTime(QDate(2027, 1, 3), QTime(14, 0), Qt::UTC)};
        const QString expected = "a.net: reserved (registered) -> on hold (redemption)\n"
                                 "verdict: reserved -> on hold\n"
                                 "stage: registered -> redemption\n"
                                 "earliest release: 2027-02-10 (estimated)\n"
                                 "checked: 2027-01-03T14:00:00Z\n";
        QCOMPARE(a.text(), expected);
        QCOMPARE(AlertText::fromJson(a.toJson()).text(), expected);
        const AlertText first{"b.org", {}, {"available", "released"}, {}, {}, {}};
        QCOMPARE(first.text(), QString("b.org: none -> available\n"
                                       "verdict: none -> available\n"
                                       "stage: not known -> released\n"));
    }

    void targets_data() {
        QTest::addColumn<QString>("given");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QString>("shown");
        QTest::newRow("desktop") << "desktop" << true << "desktop";
        QTest::newRow("mail") << "mail:me@example.invalid" << true << "mail:me@example.invalid";
        QTest::newRow("mail, one label") << "mail:me@localhost" << true << "mail:me@localhost";
        QTest::newRow("hook") << "https://hooks.example.invalid/services/T0/B0/s3cr3t" << true
                              << "https://hooks.example.invalid/…";
        QTest::newRow("hook, query and port")
            << "https://h.invalid:8443/?token=s3cr3t" << true << "https://h.invalid:8443/…";
        QTest::newRow("hook, user") << "https://u:s3cr3t@h.invalid/" << true << "https://h.invalid";
        QTest::newRow("topic") << "text+https://ntfy.invalid/s3cr3t" << true
                               << "text+https://ntfy.invalid/…";
        QTest::newRow("option") << "mail:-f@x.invalid" << false << "";
        QTest::newRow("header") << "mail:a@b.invalid\r\nBcc: c@d.invalid" << false << "";
        QTest::newRow("display name") << "mail:Me <me@x.invalid>" << false << "";
        QTest::newRow("no domain") << "mail:me" << false << "";
        QTest::newRow("domain with a hyphen first") << "mail:me@-x.invalid" << false << "";
        QTest::newRow("http") << "http://h.invalid/s3cr3t" << false << "";
        QTest::newRow("no host") << "https:///s3cr3t" << false << "";
        QTest::newRow("word") << "beep" << false << "";
    }
    void targets() {
        QFETCH(QString, given);
        QFETCH(bool, taken);
        QFETCH(QString, shown);
        QString error;
        const auto target = alerts::parseTarget(given, &error);
        QCOMPARE(bool(target), taken);
        if (taken) {
            QCOMPARE(alerts::shownTarget(target->given), shown);
        } else {
            QVERIFY(!error.isEmpty());
            QVERIFY2(!error.contains("s3cr3t"), qPrintable(error));
        }
    }
};

QTEST_MAIN(TestAlert)
#include "tst_alert.moc"
