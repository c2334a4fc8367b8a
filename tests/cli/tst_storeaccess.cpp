// SPDX-License-Identifier: MIT
// What the store's subcommands read from their command line: --store with or without a
// value, and durations.

#include "storeaccess.h"

#include <QTest>

class TestStoreAccess : public QObject {
    Q_OBJECT

  private slots:
    void storeValue_data() {
        QTest::addColumn<QStringList>("given");
        QTest::addColumn<QStringList>("parsed");
        QTest::newRow("alone at the end")
            << QStringList{"a.com", "--store"} << QStringList{"a.com", "--store="};
        // A domain never has a '/': it stays a candidate.
        QTest::newRow("before a domain")
            << QStringList{"--store", "a.com"} << QStringList{"--store=", "a.com"};
        QTest::newRow("before an option") << QStringList{"--store", "--format", "csv"}
                                          << QStringList{"--store=", "--format", "csv"};
        QTest::newRow("with a path") << QStringList{"--store", "/tmp/r.sqlite", "a.com"}
                                     << QStringList{"--store=/tmp/r.sqlite", "a.com"};
        QTest::newRow("with a URL") << QStringList{"--store", "postgresql://u@h/db"}
                                    << QStringList{"--store=postgresql://u@h/db"};
        QTest::newRow("with =") << QStringList{"--store=x.sqlite", "a.com"}
                                << QStringList{"--store=x.sqlite", "a.com"};
        QTest::newRow("after --") << QStringList{"--", "--store"} << QStringList{"--", "--store"};
    }
    void storeValue() {
        QFETCH(QStringList, given);
        QFETCH(QStringList, parsed);
        QCOMPARE(withStoreValue(given), parsed);
    }

    void durations_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("seconds"); // -1: refused
        QTest::newRow("seconds") << "90s" << qint64(90);
        QTest::newRow("minutes") << "30m" << qint64(1800);
        QTest::newRow("hours") << "24h" << qint64(86400);
        QTest::newRow("days") << "7d" << qint64(7 * 86400);
        QTest::newRow("weeks") << "2w" << qint64(14 * 86400);
        QTest::newRow("zero") << "0s" << qint64(0);
        QTest::newRow("no unit") << "24" << qint64(-1);
        QTest::newRow("unknown unit") << "3y" << qint64(-1);
        QTest::newRow("negative") << "-1d" << qint64(-1);
        QTest::newRow("no number") << "h" << qint64(-1);
        QTest::newRow("beyond a century") << "40000d" << qint64(-1);
    }
    void durations() {
        QFETCH(QString, text);
        QFETCH(qint64, seconds);
        QCOMPARE(durationSeconds(text).value_or(-1), seconds);
    }
};

QTEST_GUILESS_MAIN(TestStoreAccess)
#include "tst_storeaccess.moc"
