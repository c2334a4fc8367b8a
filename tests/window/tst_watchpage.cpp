// SPDX-License-Identifier: MIT
// The Watch page on the offscreen platform against a store the test fills: the watched
// names with verdict, stage, release and targets (a URL without its secret), the last
// alerts with their state; names added with targets and removed as watch add and remove
// do, and a name or target it cannot take refused with nothing stored.

#include "appfixture.h"

#include "store.h"
#include "watchpage.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <memory>

namespace {

// Each test drives a real WatchPage against a SQLite file and compares its tree rows and status
// label with what that file holds. Data flows from the store to the page in the first test, and
// from the page's fields and buttons to the store in the second. The page and the test's own store
// handles share nothing but the file's path, which init() sets before each test. Widgets are
// looked up by object name, so those names must stay in step with the page.
QStringList rowTexts(const QTreeWidget* tree, int row) {
    QStringList texts;
    const QTreeWidgetItem* item = tree->topLevelItem(row);
    // topLevelItem() returns null for a row out of range; the list then stays empty and a
    // comparison with mid() fails instead of crashing.
    for (int column = 0; item && column < tree->columnCount(); ++column)
        texts << item->text(column);
    return texts;
}

} // namespace

class TestWatchPage : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    QString where;

    std::unique_ptr<store::Store> open() const {
        QString error;
        auto db = store::Store::open(where, &error);
        if (!db) qWarning("%s", qPrintable(error));
        return db;
    }

  private slots:
    void init() {
        // Replacing the pointer deletes the previous test's directory with its store, so no test
        // sees another's names.
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        where = dir->filePath("store.sqlite");
    }

    void showsNamesAndAlerts() {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        {
            // This handle lives only to the end of the block, so it is closed before the page
            // reads the file.
            auto db = open();
            QVERIFY(db);
            QVERIFY(db->addWatch("a.net"));
            QVERIFY(db->addWatch("b.org"));
            QVERIFY(db->setWatchNotify("a.net", {"desktop", "https://hooks.invalid/s3cr3t?k=v"}));
            // b.org gets neither seen values nor a record, which is why its row shows "not checked
            // yet" and an empty stage.
            QVERIFY(db->setWatchSeen({{"a.net", {"redemption", "2027-02-10", "estimated"}}}));
            store::Record r;
            r.checked = now;
            r.candidate = r.ace = "a.net";
            r.verdict = "on hold";
            QVERIFY(db->write({r}));
            const QString body =
                R"({"name": "a.net", "verdictBefore": "reserved", "verdict": )"
                R"("on hold", "stageBefore": "registered", "stage": "redemption"})";
            QVERIFY(db->addAlerts(
                {{0, now, "a.net", "desktop", body, 0, {}, {}},
                 {0, now, "a.net", "https://hooks.invalid/s3cr3t?k=v", body, 0, {}, {}}}));
            const auto pending = db->pendingAlerts();
            QCOMPARE(pending->size(), 2);
            // A time with no error marks the alert delivered; an empty time with an error, as on
            // the next line, leaves it to be retried.
            QVERIFY(db->alertTried(pending->at(0).id, now, {}));
            QVERIFY(db->alertTried(pending->at(1).id, {}, "the server answered HTTP status 500"));
        }
        WatchPage page(where);
        page.refresh();
        const auto* watched = page.findChild<QTreeWidget*>("watchedTree");
        const auto* alerts = page.findChild<QTreeWidget*>("alertsTree");
        QCOMPARE(watched->topLevelItemCount(), 2);
        QCOMPARE(rowTexts(watched, 0).mid(0, 4),
                 QStringList({"a.net", "on hold", "redemption", "2027-02-10 (estimated)"}));
        // The URL is cut after its host: both the path "s3cr3t" and the query "k=v" give way to
        // the ellipsis.
        QCOMPARE(rowTexts(watched, 0).at(5), QString("desktop, https://hooks.invalid/…"));
        QCOMPARE(rowTexts(watched, 1).mid(0, 3), QStringList({"b.org", "not checked yet", ""}));
        QCOMPARE(alerts->topLevelItemCount(), 2);
        const QString change = "reserved (registered) -> on hold (redemption)";
        // Both alerts carry the same time, yet the one added last comes first. mid(1) skips the
        // first column.
        QCOMPARE(rowTexts(alerts, 0).mid(1), QStringList({"a.net", change, "failed, to be retried",
                                                          "https://hooks.invalid/…"}));
        QCOMPARE(alerts->topLevelItem(0)->toolTip(3),
                 QString("the server answered HTTP status 500"));
        QCOMPARE(rowTexts(alerts, 1).mid(1),
                 QStringList({"a.net", change, "delivered", "desktop"}));
        for (const QTreeWidget* tree : {watched, alerts})
            for (int row = 0; row < tree->topLevelItemCount(); ++row)
                QVERIFY(!rowTexts(tree, row).join(' ').contains("s3cr3t"));
    }

    void addsAndRemoves() {
        WatchPage page(where);
        page.refresh();
        auto* name = page.findChild<QLineEdit*>("watchNameEdit");
        auto* notify = page.findChild<QLineEdit*>("watchNotifyEdit");
        auto* status = page.findChild<QLabel*>("watchStatusLabel");
        auto* watched = page.findChild<QTreeWidget*>("watchedTree");

        // Refused whole: a bad target, then a bad name; nothing stored.
        name->setText("c.com d.com");
        notify->setText("desktop mail:-oX@x.invalid");
        page.findChild<QPushButton*>("watchAddButton")->click();
        QVERIFY2(status->text().startsWith("not a mail address"), qPrintable(status->text()));
        // c.com is valid and comes first, so storing names one by one before checking them all
        // would leave it behind.
        name->setText("c.com a_b.com");
        notify->setText("desktop");
        QVERIFY(!page.addNames());
        QCOMPARE(open()->watchList()->size(), 0);

        // The comma separates names just as the space did above, and "C.com" is stored in lower
        // case.
        name->setText("C.com, d.com");
        notify->setText("desktop mail:me@example.invalid");
        page.findChild<QPushButton*>("watchAddButton")->click();
        QCOMPARE(name->text(), QString());
        const auto list = open()->watchList();
        QCOMPARE(list->size(), 2);
        QCOMPARE(list->at(0).ace, QString("c.com"));
        QCOMPARE(list->at(1).notify, QStringList({"desktop", "mail:me@example.invalid"}));
        // The page was not refreshed by the test: adding has to update the tree itself.
        QCOMPARE(watched->topLevelItemCount(), 2);

        // Removal acts on the selected row; row 0 is c.com, so d.com must be what remains.
        watched->topLevelItem(0)->setSelected(true);
        page.findChild<QPushButton*>("watchRemoveButton")->click();
        QCOMPARE(watched->topLevelItemCount(), 1);
        QCOMPARE(rowTexts(watched, 0).at(0), QString("d.com"));
        QCOMPARE(open()->watchList()->size(), 1);
    }
};

// The class is declared in a .cpp file, so its moc output has to be included below for the
// Q_OBJECT code to link.
QTEST_MAIN(TestWatchPage)
#include "tst_watchpage.moc"
