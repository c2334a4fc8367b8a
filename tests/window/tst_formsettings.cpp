// SPDX-License-Identifier: MIT
// The settings as the window loads them at start and stores them at close.

#include "appfixture.h"

#include "buildconfig.h"
#include "regfile.h"
#include "registriespage.h"
#include "regstrings.h"
#include "stringlist.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFileInfo>
#include <QRadioButton>

#include <memory>

namespace {

// Reads one value straight from the settings key, past the window. The fallback text tells an
// absent value from one stored empty: firstStart expects "" for "Command", while other tests
// expect "<missing>" for values that were never written.
std::string stored(const char* name) {
    return ReadRegString(kSettingsKey, name, "<missing>");
}

} // namespace

// Tests follow one path: write a settings file into the sandbox, build a TForm1, whose
// construction loads it, look at the widgets and FState, run the close steps, destroy the window
// and read the result back with stored(). QtTest runs init() and cleanup() around each test
// function and each data row, so no row sees the settings of another.
class TestFormSettings : public QObject {
    Q_OBJECT

    std::unique_ptr<TAppSandbox> box;
    // Declared after box because members are destroyed in reverse order: the window goes before
    // the sandbox it works in.
    std::unique_ptr<TForm1> form;

    // For tests that look only at what a close stores. A failed QVERIFY returns from this helper
    // alone; the caller then goes on to its own checks.
    void openAndClose() {
        form = std::make_unique<TForm1>();
        QVERIFY(form->RunCloseSteps());
        form.reset();
    }

  private slots:
    void init() { box = std::make_unique<TAppSandbox>(); }
    void cleanup() {
        // A failed check returns from a test early and can leave the window alive, so it is
        // destroyed here, before the sandbox. After a test that ran through, form is already empty
        // and the reset does nothing.
        form.reset();
        box.reset();
    }

    // No settings are written first, so this pins the defaults twice: as the window shows them and
    // as the close stores them.
    void firstStart() {
        form = std::make_unique<TForm1>();
        QCOMPARE(form->eNotFoundText->text(), QStringLiteral("no match"));
        QCOMPARE(form->eOnHoldText->text(), QStringLiteral("on hold"));
        QCOMPARE(form->eCommand->text(), QString());
        QCOMPARE(form->ePrefix->text(), QString());
        QCOMPARE(form->eSuffix->text(), QString());
        QCOMPARE(form->eURL1->text(), QStringLiteral(NAMEWICK_DEFAULT_WEB_GATEWAY));
        QCOMPARE(form->eWIS1->text(), QStringLiteral(NAMEWICK_DEFAULT_WHOIS_SERVER));
        QVERIFY(form->rbWhoIs->isChecked());
        QVERIFY(!form->cbMulPre->isChecked());
        QVERIFY(!form->cbMulSuf->isChecked());
        QCOMPARE(form->FState.FTimeOut, 120);
        QCOMPARE(form->FState.FWWWPort, 80);
        QCOMPARE(form->FState.FWhoIsPort, 43);
        QCOMPARE(form->FState.FProxy, std::string());
        QVERIFY(form->SettingsLoaded());
        QVERIFY(form->RunCloseSteps());
        form.reset();
        // Values that are empty by default must still be stored: for "Command" an empty text is
        // expected, and a value left out would come back as "<missing>". "ServerType" is "2"
        // because rbWhoIs is the default choice.
        const std::vector<std::pair<const char*, std::string>> expected = {
            {"Command", ""},
            {"TextNoMatch", "no match"},
            {"TextOnHold", "on hold"},
            {"DomainNamePrefix", ""},
            {"DomainNameSuffix", ""},
            {"URLWhoIs", NAMEWICK_DEFAULT_WEB_GATEWAY},
            {"URLWhoIs2", NAMEWICK_DEFAULT_WHOIS_SERVER},
            {"TimeOut", "120"},
            {"WWWPort", "80"},
            {"WhoIsPort", "43"},
            {"WWWProxy", ""},
            {"MulPreSuf", "N"},
            {"ServerType", "2"}};
        for (const auto& [name, value] : expected)
            QCOMPARE(stored(name), value);
        QVERIFY(box->errors.empty());
    }

    // Each edit moves a value away from its default, so a close that stored only defaults would
    // fail: "ServerType" goes from "2" to "1" and "MulPreSuf" from "N" to "P".
    void changedSettingsAreStored() {
        form = std::make_unique<TForm1>();
        form->eCommand->setText("notify --now");
        form->ePrefix->setText("my,the");
        form->rbWeb->setChecked(true);
        form->cbMulPre->setChecked(true);
        QVERIFY(form->RunCloseSteps());
        form.reset();
        QCOMPARE(stored("Command"), std::string("notify --now"));
        QCOMPARE(stored("DomainNamePrefix"), std::string("my,the"));
        QCOMPARE(stored("ServerType"), std::string("1"));
        QCOMPARE(stored("MulPreSuf"), std::string("P"));
    }

    // The letter is case-sensitive, and a longer text such as "Suffixes" counts by its leading S.
    // A text that is not recognised turns both boxes off, and the close then normalises it: "s",
    // "X" and the empty text all come back as "N".
    void mulPreSuf_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("prefixes");
        QTest::addColumn<bool>("suffixes");
        QTest::addColumn<QString>("storedAfter");
        QTest::newRow("N") << "N" << false << false << "N";
        QTest::newRow("P") << "P" << true << false << "P";
        QTest::newRow("S") << "S" << false << true << "S";
        QTest::newRow("Suffixes") << "Suffixes" << false << true << "S";
        QTest::newRow("lower s") << "s" << false << false << "N";
        QTest::newRow("X") << "X" << false << false << "N";
        QTest::newRow("empty") << "" << false << false << "N";
    }
    void mulPreSuf() {
        QFETCH(QString, text);
        QFETCH(bool, prefixes);
        QFETCH(bool, suffixes);
        QFETCH(QString, storedAfter);
        // Must come before the window is built, since construction does the loading. The string is
        // one line of the settings file, for example "MulPreSuf"="P" with its quotes.
        box->writeSettings({"\"MulPreSuf\"=\"" + text + "\""});
        form = std::make_unique<TForm1>();
        QCOMPARE(form->cbMulPre->isChecked(), prefixes);
        QCOMPARE(form->cbMulSuf->isChecked(), suffixes);
        QVERIFY(form->RunCloseSteps());
        form.reset();
        QCOMPARE(QString::fromStdString(stored("MulPreSuf")), storedAfter);
    }

    // Only the exact text "1" selects the web method. Blanks are not trimmed and "12" does not
    // count by its first character, unlike "Suffixes" in mulPreSuf; such texts select the other
    // method and are stored as "2".
    void serverType_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("web");
        QTest::addColumn<QString>("storedAfter");
        QTest::newRow("1") << "1" << true << "1";
        QTest::newRow("2") << "2" << false << "2";
        QTest::newRow("3") << "3" << false << "2";
        QTest::newRow("blank before 1") << " 1" << false << "2";
        QTest::newRow("blank after 1") << "1 " << false << "2";
        QTest::newRow("12") << "12" << false << "2";
        QTest::newRow("empty") << "" << false << "2";
    }
    void serverType() {
        QFETCH(QString, text);
        QFETCH(bool, web);
        QFETCH(QString, storedAfter);
        box->writeSettings({"\"ServerType\"=\"" + text + "\""});
        form = std::make_unique<TForm1>();
        QCOMPARE(form->rbWeb->isChecked(), web);
        // Checks both buttons, so a state with neither or both of them checked fails too.
        QCOMPARE(form->rbWhoIs->isChecked(), !web);
        QVERIFY(form->RunCloseSteps());
        form.reset();
        QCOMPARE(QString::fromStdString(stored("ServerType")), storedAfter);
    }

    // Numbers may be written in several ways but are stored as plain decimals. A leading $ marks
    // hexadecimal: $3C is 3*16+12 = 60 and $78 is 7*16+8 = 120. A leading blank, a plus sign and
    // leading zeros are accepted and dropped, and a negative time-out is kept as it is, not
    // clamped.
    void numbers_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("storedAfter");
        QTest::newRow("hex time-out") << "TimeOut"
                                      << "$3C" << 60 << "60";
        QTest::newRow("negative time-out") << "TimeOut"
                                           << "-5" << -5 << "-5";
        QTest::newRow("blank before") << "TimeOut"
                                      << " 120" << 120 << "120";
        QTest::newRow("hex port") << "WWWPort"
                                  << "$78" << 120 << "120";
        QTest::newRow("plus sign") << "WhoIsPort"
                                   << "+4343" << 4343 << "4343";
        QTest::newRow("leading zeros") << "WWWPort"
                                       << "0080" << 80 << "80";
    }
    void numbers() {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(int, value);
        QFETCH(QString, storedAfter);
        box->writeSettings({"\"" + name + "\"=\"" + text + "\""});
        form = std::make_unique<TForm1>();
        // Any name other than the first two falls through to the WhoIs port, so a data row for a
        // further setting needs its own branch here.
        const int loaded = name == "TimeOut"   ? form->FState.FTimeOut
                           : name == "WWWPort" ? form->FState.FWWWPort
                                               : form->FState.FWhoIsPort;
        QCOMPARE(loaded, value);
        QVERIFY(form->RunCloseSteps());
        form.reset();
        // The temporary byte array lives until the end of the full expression, so the pointer
        // stays valid while stored() runs.
        QCOMPARE(QString::fromStdString(stored(name.toUtf8().constData())), storedAfter);
    }

    // Opening and closing without touching anything stores what was loaded, bytes that
    // are not valid in the local encoding included; a zero byte ends a stored text.
    void untouchedRoundTrip() {
        // hex(1) gives a text as raw bytes, which allows bytes a quoted text could not carry
        // reliably. The first value is "note " followed by e9 and ff; the second is "NO", a zero
        // byte and then "tail", of which only "NO" survives.
        box->writeSettings({"\"Command\"=hex(1):6e,6f,74,65,20,e9,ff,00",
                            "\"TextNoMatch\"=hex(1):4e,4f,00,74,61,69,6c,00",
                            "\"DomainNameSuffix\"=\".com,.net\"", "\"WWWProxy\"=\"proxy:8080\""});
        openAndClose();
        QCOMPARE(stored("Command"), std::string("note \xe9\xff"));
        QCOMPARE(stored("TextNoMatch"), std::string("NO"));
        QCOMPARE(stored("DomainNameSuffix"), std::string(".com,.net"));
        QCOMPARE(stored("WWWProxy"), std::string("proxy:8080"));
    }

    // A long text is neither cut on the way in nor on the way out.
    void longText() {
        QString suffixes;
        // Each piece is three characters plus the digits of i: 24000 + 10 + 180 + 2700 + 28000 =
        // 54890 characters in all. That is beyond the 32767 characters a QLineEdit accepts by
        // default.
        for (int i = 0; i < 8000; ++i)
            suffixes += ".s" + QString::number(i) + ",";
        box->writeSettings({"\"DomainNameSuffix\"=\"" + suffixes + "\""});
        form = std::make_unique<TForm1>();
        // Comparing a byte count with a QString length works because the text is pure ASCII, one
        // byte per character.
        QCOMPARE(form->SuffixText().size(), std::size_t(suffixes.size()));
        form->eSuffix->setText(form->eSuffix->text() + "x"); // an edit keeps the length too
        QVERIFY(form->RunCloseSteps());
        form.reset();
        QCOMPARE(QString::fromStdString(stored("DomainNameSuffix")), suffixes + "x");
    }

    // A settings error is shown and ends the loading; the window opens with its lists,
    // and the values never read are left as stored.
    void conversionErrorAtStart() {
        // "Command" is read before "TimeOut", and the two values after it are not reached. The bad
        // number in the middle thus splits the settings into one that was loaded and others that
        // must be left alone.
        box->writeSettings({"\"Command\"=\"run\"", "\"TimeOut\"=\"12a\"", "\"WWWPort\"=\"8080\"",
                            "\"MulPreSuf\"=\"S\""});
        TAppSandbox::writeFile("list.txt", "kept\r\n");
        TAppSandbox::writeFile("found.txt", "kept.com\r\n");
        form = std::make_unique<TForm1>();
        QCOMPARE(box->errors, std::vector<std::string>({"'12a' is not a valid integer value."}));
        QVERIFY(!form->SettingsLoaded());
        QCOMPARE(form->eCommand->text(), QStringLiteral("run"));
        QVERIFY(!form->cbMulSuf->isChecked()); // never read
        QCOMPARE(form->lbFrom->Entries(), std::vector<std::string>({"kept"}));
        QVERIFY(!form->btnCancel->isEnabled());
        form->eCommand->setText("changed");
        QVERIFY(form->RunCloseSteps());
        form.reset();
        // "Command" had been read before the error, so its edit is stored as usual. "TimeOut"
        // keeps even its invalid text, and values that were absent, such as "WhoIsPort", are not
        // filled in with defaults.
        QCOMPARE(stored("Command"), std::string("changed"));
        QCOMPARE(stored("TimeOut"), std::string("12a"));
        QCOMPARE(stored("WWWPort"), std::string("8080"));
        QCOMPARE(stored("WhoIsPort"), std::string("<missing>"));
        QCOMPARE(stored("MulPreSuf"), std::string("S"));
        QCOMPARE(stored("ServerType"), std::string("<missing>"));
        QCOMPARE(TAppSandbox::readFile("list.txt"), QByteArray("kept\r\n"));
        QCOMPARE(TAppSandbox::readFile("found.txt"), QByteArray("kept.com\r\n"));
    }

    // After a settings error at start, a value that was never read keeps its stored text
    // unless the user changed it in the window since; then the change is stored.
    void unreadValuesChangedInTheWindow_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("name");     // the value the change concerns
        QTest::addColumn<QString>("expected"); // stored after the close
        // An empty change matches no branch in the test, so this row closes the window untouched.
        QTest::newRow("nothing changed") << ""
                                         << "DomainNameSuffix"
                                         << "<missing>";
        QTest::newRow("suffix edited") << "suffix"
                                       << "DomainNameSuffix"
                                       << ".net";
        QTest::newRow("web method chosen") << "web"
                                           << "ServerType"
                                           << "1";
        // The stored "S" never reached the window, so the suffix box is still off; ticking the
        // prefix box gives "P", which replaces the stored value.
        QTest::newRow("multiple prefixes on") << "prefixes"
                                              << "MulPreSuf"
                                              << "P";
        // The text ends where it started, so this does not count as a change and the stored "held"
        // must survive.
        QTest::newRow("edited and changed back") << "back"
                                                 << "TextOnHold"
                                                 << "held";
    }
    void unreadValuesChangedInTheWindow() {
        QFETCH(QString, change);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        // The dword under "Command" stops the loading at the first value, which leaves all the
        // others here unread.
        box->writeSettings(
            {"\"Command\"=dword:00000001", "\"TextOnHold\"=\"held\"", "\"MulPreSuf\"=\"S\""});
        form = std::make_unique<TForm1>();
        QVERIFY(!form->SettingsLoaded());
        if (change == "suffix")
            form->eSuffix->setText(".net");
        else if (change == "web")
            form->rbWeb->setChecked(true);
        else if (change == "prefixes")
            form->cbMulPre->setChecked(true);
        else if (change == "back") {
            // Taken from the window, not written as "held", because the stored text was never
            // loaded into this field.
            const QString start = form->eOnHoldText->text();
            form->eOnHoldText->setText("other");
            form->eOnHoldText->setText(start);
        }
        QVERIFY(form->RunCloseSteps());
        form.reset();
        QCOMPARE(QString::fromStdString(stored(name.toUtf8().constData())), expected);
        // Every other value is as it was stored.
        QCOMPARE(stored("TextOnHold"), std::string("held"));
        QCOMPARE(stored("TimeOut"), std::string("<missing>"));
        // The "prefixes" row is the one that changes this value on purpose.
        if (change != "prefixes") QCOMPARE(stored("MulPreSuf"), std::string("S"));
        // Looks at the raw file text, so the type of the value is checked along with its number.
        QVERIFY(box->settingsText().contains("\"Command\"=dword:00000001"));
    }

    // A close replaces the settings file once, whatever it stores, so a kill during the
    // close leaves either the old or the new values, never a mix.
    void oneReplacementPerClose() {
        // "$3C" is loaded as 60 and stored as "60", so the close rewrites this value in addition
        // to the edited ones.
        box->writeSettings({"\"TimeOut\"=\"$3C\"", "\"Command\"=\"old\""});
        int writes = 0;
        // Counts the replacements and still passes the bytes on to writeFileAtomically, so the
        // stored values can be read back below.
        setRegistryWriter([&writes](const std::string& fileName, std::string_view bytes) {
            ++writes;
            writeFileAtomically(fileName, bytes);
        });
        form = std::make_unique<TForm1>();
        form->eCommand->setText("new");
        form->ePrefix->setText("my");
        form->rbWeb->setChecked(true);
        form->registriesPage->automaticCheckBox->setChecked(true); // the third page's values too
        // The result is kept and checked only after the writer is reset. A QVERIFY failing here
        // would return at once and leave a writer installed that refers to the local counter.
        const bool closed = form->RunCloseSteps();
        setRegistryWriter({});
        QVERIFY(closed);
        form.reset();
        QCOMPARE(writes, 1);
        QCOMPARE(stored("Command"), std::string("new"));
        QCOMPARE(stored("DomainNamePrefix"), std::string("my"));
        QCOMPARE(stored("TimeOut"), std::string("60"));
        QCOMPARE(stored("ServerType"), std::string("1"));
        QCOMPARE(stored("AutoLookup"), std::string("1"));
    }

    // A settings file beyond the size limit is refused at start with its name and left
    // as it is; the window opens on the defaults.
    void oversizedSettingsFileIsLeftAlone() {
        // The file is built by hand, so its folder has to be created first.
        QDir().mkpath(box->config() + "/namewick");
        QFile file(box->registryFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write("REGEDIT4\r\n") > 0);
        // One byte past the limit, the smallest size that exceeds it. Resizing reaches it without
        // composing megabytes of settings.
        QVERIFY(file.resize(qint64(kMaxRegistryFileBytes) + 1));
        file.close();
        // Taken after the file is closed, since flushing could still change the time. Together
        // with the size it shows that the close did not rewrite the file.
        const QDateTime written = QFileInfo(box->registryFile()).lastModified();
        form = std::make_unique<TForm1>();
        QCOMPARE(box->errors,
                 std::vector<std::string>({"Settings file " + box->registryFile().toStdString() +
                                           " exceeds the size limit of 8 MiB."}));
        QVERIFY(!form->SettingsLoaded());
        QCOMPARE(form->FState.FTimeOut, 120);
        QVERIFY(form->RunCloseSteps());
        form.reset();
        QCOMPARE(QFileInfo(box->registryFile()).size(), qint64(kMaxRegistryFileBytes) + 1);
        QCOMPARE(QFileInfo(box->registryFile()).lastModified(), written);
    }

    // A dword where a text is expected ends the loading at "Command". The field for "TextNoMatch"
    // then shows neither the stored "free" nor the default "no match", yet the close must keep
    // "free" and the dword.
    void dataTypeErrorAtStart() {
        box->writeSettings({"\"Command\"=dword:00000001", "\"TextNoMatch\"=\"free\""});
        form = std::make_unique<TForm1>();
        QCOMPARE(box->errors, std::vector<std::string>({"Invalid data type for 'Command'"}));
        QVERIFY(!form->SettingsLoaded());
        QCOMPARE(form->eNotFoundText->text(), QString()); // loading ended before it
        QVERIFY(form->RunCloseSteps());
        form.reset();
        QCOMPARE(stored("TextNoMatch"), std::string("free"));
        QCOMPARE(stored("TimeOut"), std::string("<missing>"));
        QVERIFY(box->settingsText().contains("\"Command\"=dword:00000001"));
    }

    // A setting that cannot be stored is shown; the list files are not written and the
    // window stays open until a later close succeeds.
    void storeFailureAtClose() {
        form = std::make_unique<TForm1>();
        // The window is shown because this test goes through close() itself, not RunCloseSteps(),
        // and checks that a refused close leaves it visible.
        form->show();
        form->eItem->setText("n");
        form->btnAdd->click();
        // A plain file now takes the place of the config folder, so no settings file can be
        // created beneath it.
        QDir(box->config()).removeRecursively();
        TAppSandbox::writeFile(box->config(), "not a folder");
        QVERIFY(!form->close());
        QVERIFY(form->isVisible());
        // The error names "Command" alone: storing stops at the first failure instead of reporting
        // each value.
        QCOMPARE(box->errors, std::vector<std::string>({"Failed to set data for 'Command'"}));
        QVERIFY(!QFile::exists("list.txt"));
        // With the folder back, the same window closes. The item added before the failure is still
        // in its list and is written now, as "n" and a line end.
        QFile::remove(box->config());
        QDir().mkpath(box->config());
        QVERIFY(form->close());
        QCOMPARE(stored("TimeOut"), std::string("120"));
        QCOMPARE(TAppSandbox::readFile("list.txt"), QByteArray("n\r\n"));
    }
};

// Supplies main() with the application object that widgets need. The moc output is included after
// it because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(TestFormSettings)
#include "tst_formsettings.moc"
