// SPDX-License-Identifier: MIT
// The four lists: add, remove, the sorted names list, load and save through the dialogs,
// and the list files at start and close.

#include "appfixture.h"

#include <QClipboard>
#include <QStatusBar>

#include <memory>

#include <sys/stat.h>

using Entries = std::vector<std::string>;
Q_DECLARE_METATYPE(Entries)

class TestLists : public QObject {
    Q_OBJECT

    std::unique_ptr<TAppSandbox> box;
    std::unique_ptr<TForm1> form;

    void open() { form = std::make_unique<TForm1>(); }
    void closeWindow() {
        QVERIFY(form->RunCloseSteps());
        form.reset();
    }

  private slots:
    void init() { box = std::make_unique<TAppSandbox>(); }
    void cleanup() {
        form.reset();
        box.reset();
    }

    void add_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<Entries>("entries");
        QTest::addColumn<QString>("editAfter");
        QTest::newRow("blanks around") << "  example  " << Entries{"example"} << "";
        QTest::newRow("blanks only") << "   " << Entries{} << "   ";
        QTest::newRow("empty") << "" << Entries{} << "";
        QTest::newRow("tab stays") << "\texample" << Entries{"\texample"} << "";
        QTest::newRow("several lines pasted")
            << "zeta\n  beta \r\n\r\n   \ralpha\r" << Entries{"alpha", "beta", "zeta"} << "";
    }
    void add() {
        QFETCH(QString, typed);
        QFETCH(Entries, entries);
        QFETCH(QString, editAfter);
        open();
        form->show();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        form->lbFrom->setFocus();
        form->ShowStatus("old status");
        form->eItem->setText(typed);
        form->btnAdd->click();
        QCOMPARE(form->lbFrom->Entries(), entries);
        QCOMPARE(form->eItem->text(), editAfter);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form->eItem));
        QCOMPARE(form->sb->currentMessage(), QString());
    }

    // What the user does with the keys: paste lines and press Enter in the name field,
    // Delete in the names list, Tab to "L" and Space.
    void keyboard() {
        open();
        form->show();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        QGuiApplication::clipboard()->setText(QStringLiteral("one\ntwo\r\n\nthree"));
        form->eItem->setFocus();
        QTest::keySequence(form->eItem, QKeySequence::Paste);
        QTest::keyClick(form->eItem, Qt::Key_Return);
        QCOMPARE(form->lbFrom->Entries(), Entries({"one", "three", "two"}));
        QCOMPARE(form->eItem->text(), QString());

        form->lbFrom->setFocus();
        form->lbFrom->item(0)->setSelected(true);
        form->lbFrom->item(2)->setSelected(true);
        QTest::keyClick(form->lbFrom, Qt::Key_Delete);
        QCOMPARE(form->lbFrom->Entries(), Entries({"three"}));

        form->eItem->setFocus(Qt::TabFocusReason);
        QTest::keyClick(form->eItem, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form->btnAddFromFile));
        box->answers.push_back(std::nullopt);
        QTest::keyClick(form->btnAddFromFile, Qt::Key_Space);
        QCOMPARE(box->offered.size(), std::size_t(1));
    }

    void sortedAndDuplicates() {
        open();
        for (const char* name : {"Beta", "alpha", "gamma", "Alpha", "beta", "alpha"}) {
            form->eItem->setText(QString::fromUtf8(name));
            form->btnAdd->click();
        }
        // Case ignored; equal names keep the order they came in; nothing is merged.
        QCOMPARE(form->lbFrom->Entries(),
                 Entries({"alpha", "Alpha", "alpha", "Beta", "beta", "gamma"}));
    }

    void remove() {
        open();
        form->lbFrom->SetEntries({"n1", "n2", "n3", "n4", "n5"});
        for (int i : {0, 1, 3})
            form->lbFrom->item(i)->setSelected(true);
        form->ShowStatus("old status");
        form->btnRemove->click();
        QCOMPARE(form->lbFrom->Entries(), Entries({"n3", "n5"}));
        QCOMPARE(form->sb->currentMessage(), QString());
        form->btnRemove->click(); // nothing selected: nothing changes
        QCOMPARE(form->lbFrom->Entries(), Entries({"n3", "n5"}));
    }

    void loadThroughDialog() {
        TAppSandbox::writeFile("names.txt", "b\r\n\r\na");
        open();
        form->lbFrom->SetEntries({"old"});
        box->answers.push_back(std::nullopt); // cancelled: nothing changes
        form->btnAddFromFile->click();
        QCOMPARE(form->lbFrom->Entries(), Entries({"old"}));
        box->answers.push_back("names.txt");
        form->btnAddFromFile->click();
        QCOMPARE(form->lbFrom->Entries(), Entries({"", "a", "b"}));
        // The name chosen last is offered next time.
        box->answers.push_back(std::nullopt);
        form->btnAddFromFile->click();
        QCOMPARE(box->offered.back(), (box->work() + "/names.txt").toStdString());
        QVERIFY(box->errors.empty());
    }

    void loadMissingFile() {
        open();
        form->lbFrom->SetEntries({"kept"});
        box->answers.push_back("gone.txt");
        form->btnAddFromFile->click();
        QCOMPARE(box->errors,
                 std::vector<std::string>(
                     {"Cannot open file " + (box->work() + "/gone.txt.").toStdString()}));
        QCOMPARE(form->lbFrom->Entries(), Entries({"kept"}));
    }

    void saveThroughDialog_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("list");
        QTest::newRow("names to check") << "btnSaveFroms"
                                        << "lbFrom";
        QTest::newRow("reserved") << "btnSaveFounds"
                                  << "lbFound";
        QTest::newRow("on hold") << "btnSaveOnHold"
                                 << "lbOnHold";
        QTest::newRow("available") << "btnSaveNotFounds"
                                   << "lbNotFound";
    }
    void saveThroughDialog() {
        QFETCH(QString, button);
        QFETCH(QString, list);
        open();
        for (TListBox* l : {form->lbFrom, form->lbFound, form->lbOnHold, form->lbNotFound})
            l->SetEntries({l->objectName().toStdString(), "x"});
        auto* save = form->findChild<QAbstractButton*>(button);
        QVERIFY(save);
        box->answers.push_back(std::nullopt);
        save->click();
        QVERIFY(!QFile::exists("out.txt"));
        box->answers.push_back("out"); // the default extension is added
        save->click();
        const QByteArray expected = list.toUtf8() + "\r\nx\r\n";
        QCOMPARE(TAppSandbox::readFile("out.txt"), expected);
        // The four buttons share the save dialog's memory of the name.
        box->answers.push_back(std::nullopt);
        form->btnSaveNotFounds->click();
        QCOMPARE(box->offered.back(), (box->work() + "/out.txt").toStdString());
    }

    void saveEmptyAndLoadIt() {
        open();
        box->answers.push_back("empty.txt");
        form->btnSaveFounds->click();
        QCOMPARE(TAppSandbox::readFile("empty.txt"), QByteArray());
        form->lbFrom->SetEntries({"a"});
        box->answers.push_back("empty.txt");
        form->btnAddFromFile->click();
        QCOMPARE(form->lbFrom->Count(), 0);
    }

    void saveFailureIsShown() {
        QDir().mkdir("taken.txt");
        open();
        box->answers.push_back("taken.txt");
        form->btnSaveFroms->click();
        QCOMPARE(box->errors,
                 std::vector<std::string>(
                     {"Cannot create file " + (box->work() + "/taken.txt.").toStdString()}));
    }

    // The list files and the report stay in the folder the program started in, wherever
    // the files chosen in the dialogs lie.
    void dataFolderStaysFixed() {
        QDir(box->root()).mkdir("elsewhere");
        const QString elsewhere = QDir(box->root()).absoluteFilePath("elsewhere");
        TAppSandbox::writeFile(elsewhere + "/picked.txt", "zeta\r\n");
        open();
        box->answers.push_back((elsewhere + "/picked.txt").toStdString());
        form->btnAddFromFile->click();
        box->answers.push_back((elsewhere + "/saved.txt").toStdString());
        form->btnSaveFroms->click();
        QCOMPARE(TAppSandbox::readFile(elsewhere + "/saved.txt"), QByteArray("zeta\r\n"));
        QCOMPARE(QDir::currentPath(), box->work());
        closeWindow();
        QCOMPARE(TAppSandbox::readFile(box->work() + "/list.txt"), QByteArray("zeta\r\n"));
        QVERIFY(!QFile::exists(elsewhere + "/list.txt"));
    }

    // A list file that is rewritten keeps its line ends when all its lines end alike; a
    // new file, or one of mixed line ends, gets CR LF.
    void lineEndsKept_data() {
        QTest::addColumn<QByteArray>("before"); // null: no file
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("LF stays LF") << QByteArray("b\na\n") << QByteArray("a\nb\n");
        QTest::newRow("LF without a last line end") << QByteArray("b\na") << QByteArray("a\nb\n");
        QTest::newRow("CR LF stays CR LF") << QByteArray("b\r\na\r\n") << QByteArray("a\r\nb\r\n");
        QTest::newRow("mixed becomes CR LF") << QByteArray("b\na\r\n") << QByteArray("a\r\nb\r\n");
        QTest::newRow("no line end") << QByteArray("a") << QByteArray("a\r\nb\r\n");
        QTest::newRow("new file") << QByteArray() << QByteArray("a\r\nb\r\n");
    }
    void lineEndsKept() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        if (!before.isNull()) {
            TAppSandbox::writeFile("list.txt", before);
            TAppSandbox::writeFile("chosen.txt", before);
        }
        open();
        form->lbFrom->SetEntries({"b", "a"});
        box->answers.push_back("chosen.txt"); // saved through the dialog
        form->btnSaveFroms->click();
        closeWindow(); // and at close
        QCOMPARE(TAppSandbox::readFile("chosen.txt"), after);
        QCOMPARE(TAppSandbox::readFile("list.txt"), after);
    }

    void listFilesAtStart_data() {
        QTest::addColumn<bool>("onHoldPresent");
        QTest::addColumn<QString>("list"); // how list.txt is there
        QTest::addColumn<Entries>("names");
        QTest::addColumn<Entries>("onHold");
        QTest::addColumn<Entries>("found");
        QTest::addColumn<Entries>("notFound");
        QTest::addColumn<Entries>("errors");
        const Entries none;
        QTest::newRow("all four") << true << "file" << Entries{"a", "B", "c"} << Entries{"h.com"}
                                  << Entries{"f.com"} << Entries{"n.com"} << none;
        QTest::newRow("no onhold.txt") << false << "file" << Entries{"a", "B", "c"} << none
                                       << Entries{"f.com"} << Entries{"n.com"} << none;
        // An unreadable file is passed over in silence...
        QTest::newRow("list.txt a dangling link")
            << true << "dangling" << none << none << none << none << none;
        // ...one that is no list file at all is never opened, and said.
        const Entries notRegular{"File list.txt is not a regular file."};
        QTest::newRow("list.txt a folder")
            << true << "folder" << none << none << none << none << notRegular;
        QTest::newRow("list.txt a FIFO")
            << true << "fifo" << none << none << none << none << notRegular;
        QTest::newRow("list.txt a link to a device")
            << true << "device" << none << none << none << none << notRegular;
    }
    void listFilesAtStart() {
        QFETCH(bool, onHoldPresent);
        QFETCH(QString, list);
        QFETCH(Entries, names);
        QFETCH(Entries, onHold);
        QFETCH(Entries, found);
        QFETCH(Entries, notFound);
        QFETCH(Entries, errors);
        if (list == "file")
            TAppSandbox::writeFile("list.txt", "c\r\nB\na"); // sorted when loaded
        else if (list == "dangling")
            QVERIFY(QFile::link("nowhere", "list.txt"));
        else if (list == "folder")
            QDir().mkdir("list.txt");
        else if (list == "fifo")
            QCOMPARE(::mkfifo("list.txt", 0600), 0);
        else
            QVERIFY(QFile::link("/dev/zero", "list.txt"));
        if (onHoldPresent) TAppSandbox::writeFile("onhold.txt", "h.com\r\n");
        TAppSandbox::writeFile("found.txt", "f.com\r\n");
        TAppSandbox::writeFile("notfound.txt", "n.com\r\n");
        open();
        QCOMPARE(form->lbFrom->Entries(), names);
        QCOMPARE(form->lbOnHold->Entries(), onHold);
        QCOMPARE(form->lbFound->Entries(), found);
        QCOMPARE(form->lbNotFound->Entries(), notFound);
        QCOMPARE(box->errors, errors);
        if (list == "file") return;
        closeWindow(); // list.txt and the files after it are left as they were
        QCOMPARE(QFileInfo("list.txt").isSymLink(), list == "dangling" || list == "device");
        QCOMPARE(QFileInfo("list.txt").isDir(), list == "folder");
        QCOMPARE(TAppSandbox::readFile("found.txt"), QByteArray("f.com\r\n"));
    }

    // A list file read only up to a zero byte is said once, with its line, and is written
    // back only when its list has changed; a file with a byte-order mark reads as its
    // encoding and is written back as a plain list file.
    void partlyReadListsAreKept_data() {
        QTest::addColumn<bool>("changed");
        QTest::newRow("list unchanged") << false;
        QTest::newRow("list changed") << true;
    }
    void partlyReadListsAreKept() {
        QFETCH(bool, changed);
        const QByteArray cut("b\r\na\r\n\0c\r\nd\r\n", 13);
        TAppSandbox::writeFile("list.txt", cut);
        TAppSandbox::writeFile("found.txt", QByteArray("\xFF\xFE"
                                                       "x\0.\0c\0o\0m\0\r\0\n\0",
                                                       16));
        open();
        QCOMPARE(form->lbFrom->Entries(), Entries({"a", "b"}));
        QCOMPARE(form->lbFound->Entries(), Entries({"x.com"}));
        const Entries notice{"list.txt holds a zero byte in line 3: the list ends before it, and "
                             "the file is written back only when the list is changed."};
        QCOMPARE(box->errors, notice);
        if (changed) {
            form->eItem->setText("e");
            form->btnAdd->click();
        }
        closeWindow();
        QCOMPARE(box->errors, notice);
        QCOMPARE(TAppSandbox::readFile("list.txt"), changed ? QByteArray("a\r\nb\r\ne\r\n") : cut);
        QCOMPARE(TAppSandbox::readFile("found.txt"), QByteArray("x.com\r\n"));
    }

    // The lists are written back as CR LF lines; an empty list gives an empty file.
    void roundTrip() {
        TAppSandbox::writeFile("list.txt", "b\rA\n\r\nc");
        TAppSandbox::writeFile("onhold.txt", "h1.com\r\nh2.com\r\n");
        TAppSandbox::writeFile("found.txt", "");
        TAppSandbox::writeFile("notfound.txt", "n.com");
        open();
        QCOMPARE(form->lbFrom->Entries(), Entries({"", "A", "b", "c"}));
        closeWindow();
        QCOMPARE(TAppSandbox::readFile("list.txt"), QByteArray("\r\nA\r\nb\r\nc\r\n"));
        QCOMPARE(TAppSandbox::readFile("onhold.txt"), QByteArray("h1.com\r\nh2.com\r\n"));
        QCOMPARE(TAppSandbox::readFile("found.txt"), QByteArray());
        QCOMPARE(TAppSandbox::readFile("notfound.txt"), QByteArray("n.com\r\n"));
    }

    void missingFilesAreWrittenAtClose() {
        open();
        form->eItem->setText("fresh");
        form->btnAdd->click();
        closeWindow();
        QCOMPARE(TAppSandbox::readFile("list.txt"), QByteArray("fresh\r\n"));
        for (const char* name : {"onhold.txt", "found.txt", "notfound.txt"})
            QCOMPARE(TAppSandbox::readFile(name), QByteArray());
    }

    // A list file that could not be read at start keeps its stored content at close, and
    // so do the files after it that were never read.
    void unreadListsAreKept() {
        TAppSandbox::writeFile("list.txt", "name\r\n");
        QDir().mkdir("onhold.txt");
        TAppSandbox::writeFile("found.txt", "kept.com\r\n");
        TAppSandbox::writeFile("notfound.txt", "also.kept\r\n");
        open();
        QCOMPARE(form->lbFrom->Entries(), Entries({"name"}));
        QCOMPARE(form->lbFound->Count(), 0);
        form->eItem->setText("more");
        form->btnAdd->click();
        closeWindow();
        QCOMPARE(TAppSandbox::readFile("list.txt"), QByteArray("more\r\nname\r\n"));
        QVERIFY(QFileInfo("onhold.txt").isDir());
        QCOMPARE(TAppSandbox::readFile("found.txt"), QByteArray("kept.com\r\n"));
        QCOMPARE(TAppSandbox::readFile("notfound.txt"), QByteArray("also.kept\r\n"));
    }

    // A list given new content with "L" stands for its file again: it is written at close
    // although list.txt could not be read at start.
    void loadedListIsSavedAfterUnreadableStart() {
        QDir().mkdir("list.txt");
        TAppSandbox::writeFile("picked.txt", "new\r\n");
        open();
        QCOMPARE(form->lbFrom->Count(), 0);
        box->answers.push_back("picked.txt");
        form->btnAddFromFile->click();
        QDir().rmdir("list.txt");
        closeWindow();
        QCOMPARE(TAppSandbox::readFile("list.txt"), QByteArray("new\r\n"));
    }

    void nonLocalBytesSurvive() {
        const QByteArray bytes("caf\xe9\r\n\xff\xfe\r\n");
        TAppSandbox::writeFile("list.txt", bytes);
        open();
        closeWindow();
        QCOMPARE(TAppSandbox::readFile("list.txt"), bytes);
    }

    // A failed save at close shows the error, skips the rest and keeps the window open;
    // closing again repeats every step.
    void closeFailureKeepsWindowOpen() {
        open();
        form->show();
        form->eItem->setText("n");
        form->btnAdd->click();
        QDir().mkdir("list.txt");
        QVERIFY(!form->close());
        QVERIFY(form->isVisible());
        QCOMPARE(box->errors.size(), std::size_t(1));
        QVERIFY(!QFile::exists("onhold.txt")); // the later steps were skipped
        QVERIFY(form->FState.FCheckedNames);
        QDir().rmdir("list.txt");
        QVERIFY(form->close());
        QCOMPARE(TAppSandbox::readFile("list.txt"), QByteArray("n\r\n"));
        QVERIFY(QFile::exists("onhold.txt"));
        QVERIFY(!form->FState.FCheckedNames);
    }
};

QTEST_MAIN(TestLists)
#include "tst_lists.moc"
