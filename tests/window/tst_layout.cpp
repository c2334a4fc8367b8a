// SPDX-License-Identifier: MIT
// The window as laid out: positions, captions, hints, fonts, tab order, the idle and busy
// states, the Report button, the exclusive multiple-mode boxes and the links.

#include "appfixture.h"

#include "buildconfig.h"
#include "report.h"

#include <QCheckBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStatusBar>
#include <QStyleOptionButton>
#include <QTabWidget>

#include <memory>

namespace {

// Drops the Alt marker so that a width is measured for the text as drawn: "Re&port" is measured as
// "Report". The caption is taken by value, so the caller's text stays as it was.
QString plain(QString caption) {
    return caption.remove(QLatin1Char('&'));
}

// The width the style leaves for a button's caption.
int captionRoom(QAbstractButton* button) {
    // The option is filled from the live button, so the style answers for its present state, font
    // and size.
    QStyleOptionButton option;
    option.initFrom(button);
    option.rect = button->rect();
    // A push button's contents are the starting choice. For a check box or radio button the style
    // is asked for the part beside the indicator instead, so the room is less than the control's
    // width: rbWhoIs is 88 wide, but its caption gets only what the indicator and its gap leave.
    QStyle::SubElement element = QStyle::SE_PushButtonContents;
    if (qobject_cast<QCheckBox*>(button))
        element = QStyle::SE_CheckBoxContents;
    else if (qobject_cast<QRadioButton*>(button))
        element = QStyle::SE_RadioButtonContents;
    return button->style()->subElementRect(element, &option, button).width();
}

} // namespace

// Checks the form's layout and simple behaviour, one private slot per test. Qt Test calls init()
// before and cleanup() after each test, and for geometry() around each data row, so a test may
// change, replace or destroy the form without touching the next one.
class TestLayout : public QObject {
    Q_OBJECT

    std::unique_ptr<TAppSandbox> box;
    // Declared after the sandbox, so that it is destroyed first even where cleanup() did not run.
    std::unique_ptr<TForm1> form;

    // Finds a control at any depth below the form by its object name. An unknown name gives null
    // after a warning that names it, so a failed check in a loop over names can be traced to its
    // control.
    QWidget* control(const QString& name) {
        auto* w = form->findChild<QWidget*>(name);
        if (!w) qWarning("no control %s", qPrintable(name));
        return w;
    }

  private slots:
    // The sandbox has to come first: a form already reflects, when it is constructed, whether the
    // report file is in the working directory (see reportButton).
    void init() {
        box = std::make_unique<TAppSandbox>();
        form = std::make_unique<TForm1>();
    }
    // Takes the two down in the reverse order, so the form never outlives the sandbox it was made
    // in.
    void cleanup() {
        form.reset();
        box.reset();
    }

    // Reads a form that was never shown, so everything checked here has to be set by construction
    // alone.
    void window() {
        QCOMPARE(form->windowTitle(), QStringLiteral("Namewick 3.0A"));
        QCOMPARE(form->size(), QSize(532, 427));
        QCOMPARE(form->minimumSize(), form->maximumSize()); // fixed size
        // Together with the fixed size: the window can be minimized but offers no maximize button.
        QVERIFY(form->windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(!(form->windowFlags() & Qt::WindowMaximizeButtonHint));
        QCOMPARE(form->PageControl1->count(), 4);
        QCOMPARE(form->PageControl1->tabText(0), QStringLiteral(" View "));
        QCOMPARE(form->PageControl1->tabText(1), QStringLiteral(" Settings / About "));
        QCOMPARE(form->PageControl1->tabText(2), QStringLiteral(" Registries "));
        QCOMPARE(form->PageControl1->tabText(3), QStringLiteral(" Watch "));
        QCOMPARE(form->PageControl1->currentIndex(), 0);
        QVERIFY(!form->sb->isSizeGripEnabled());
        QCOMPARE(form->lTitle->text(), QStringLiteral("Namewick 3.0A"));
        QVERIFY(form->lTitle->font().bold());
        // The address comes from the build configuration and is joined to the text by the
        // preprocessor, so it must be a string literal macro. The two spaces on each side are part
        // of the caption.
        QCOMPARE(form->Label10->text(),
                 QStringLiteral("Visit  " NAMEWICK_HOME_PAGE "  for details on Namewick."));
        QVERIFY(!form->Label8->text().isEmpty());
        QVERIFY(form->rbWhoIs->isChecked());
        QVERIFY(!form->rbWeb->isChecked());
        QVERIFY(form->Memo1->isReadOnly());
        QCOMPARE(form->Memo1->lineWrapMode(), QPlainTextEdit::NoWrap);
        // Only the Tab bit is tested: Tab must pass the information window by, while a policy that
        // takes the focus on a click is still accepted.
        QVERIFY(!(form->Memo1->focusPolicy() & Qt::TabFocus));
        // The list of names to check allows several selected entries, which Remove then takes out
        // together; the reserved list allows one.
        QCOMPARE(form->lbFrom->selectionMode(), QAbstractItemView::ExtendedSelection);
        QCOMPARE(form->lbFound->selectionMode(), QAbstractItemView::SingleSelection);
        QVERIFY(!form->DocBtn1->icon().isNull());
        QVERIFY(!form->DocBtn2->icon().isNull());
    }

    void welcomeText() {
        const std::vector<std::string> expected = {
            "Visit  " NAMEWICK_HOME_PAGE "  to obtain",
            "",
            "  - full documentation including help on using Namewick,",
            "",
            "  - program updates,",
            "",
            "  - and other Namewick related information."};
        // Compares the stored byte lines, empty ones included, before the window is ever shown.
        QCOMPARE(form->MemoLines().Lines(), expected);
        form->show();
        // A line break after the last line would make this 8, since split() counts the empty piece
        // behind it. There is no wait after show(), so the widget must hold the text by then.
        QCOMPARE(form->Memo1->toPlainText().split(QLatin1Char('\n')).size(), 7);
    }

    // One row per control: its direct parent, its place within that parent, its caption with the
    // Alt marker, and its hint. A control moved to another parent needs new coordinates as well as
    // a new parent name.
    void geometry_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QRect>("rect"); // width -1: a label sizing itself
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("hint");
        // The control's name serves as the row's tag too, so a failure says which control is off.
        const auto row = [](const char* name, const char* parent, QRect rect, const char* caption,
                            const char* hint) {
            QTest::newRow(name) << QString::fromUtf8(name) << QString::fromUtf8(parent) << rect
                                << QString::fromUtf8(caption) << QString::fromUtf8(hint);
        };
        // QRect(x, y, -1, -1) still has (x, y) as its top left corner, which is all geometry()
        // compares for such a row.
        const auto at = [](int x, int y) { return QRect(x, y, -1, -1); };
        // Spans the window's full width and ends at its bottom edge: 408 + 19 = 427.
        row("sb", "Form1", QRect(0, 408, 532, 19), "", "");
        row("gbList", "TabSheet1", QRect(5, 8, 129, 209), "", "");
        // Moved a few pixels from the first layout, so their captions clear the control to
        // their right in this font (captionsFit).
        row("Label13", "gbList", at(3, 14), "Names to check:", "");
        row("btnAddFromFile", "gbList", QRect(88, 11, 18, 18), "L",
            "Load \"names to check\" list from a file...");
        row("btnSaveFroms", "gbList", QRect(106, 11, 18, 18), "S",
            "Save \"names to check\" list to a file...");
        row("lbFrom", "gbList", QRect(4, 32, 121, 169), "",
            "List of names to check (double click for a quick check)");
        // The four list groups overlap by two pixels each: gbList ends at 5 + 129 = 134 and this
        // one starts at 132. Changing one width or position therefore means checking its
        // neighbours.
        row("gbFound", "TabSheet1", QRect(132, 8, 130, 209), "", "");
        row("Label3", "gbFound", at(5, 14), "Reserved names:", "");
        row("btnSaveFounds", "gbFound", QRect(106, 11, 18, 18), "S",
            "Save \"reserved names\" list to a file...");
        // A child of the page, not of gbFound, unlike the other three lists. The place is the same
        // as theirs all the same: gbFound's (132, 8) plus the usual (4, 32) gives (136, 40).
        row("lbFound", "TabSheet1", QRect(136, 40, 121, 169), "",
            "List of reserved names  (double click for a quick check)");
        row("gbOnHold", "TabSheet1", QRect(260, 8, 130, 209), "", "");
        row("Label11", "gbOnHold", at(5, 14), "Names on hold:", "");
        row("btnSaveOnHold", "gbOnHold", QRect(106, 11, 18, 18), "S",
            "Save \"names on hold\" list to a file...");
        row("lbOnHold", "gbOnHold", QRect(4, 32, 121, 169), "",
            "List of names on hold  (double click for a quick check)");
        row("gbNotFound", "TabSheet1", QRect(388, 8, 130, 209), "", "");
        row("Label12", "gbNotFound", at(6, 14), "Available names:", "");
        row("btnSaveNotFounds", "gbNotFound", QRect(106, 11, 18, 18), "S",
            "Save \"available names\" list to a file...");
        row("lbNotFound", "gbNotFound", QRect(4, 32, 121, 169), "",
            "List of available names  (double click for a quick check)");
        row("gbAdd", "TabSheet1", QRect(5, 215, 220, 34), "", "");
        row("eItem", "gbAdd", QRect(4, 9, 106, 21), "",
            "Type a name to check and click on \"Add\"");
        row("btnAdd", "gbAdd", QRect(113, 7, 51, 25), "&Add",
            "Add name to the \"names to check\" list");
        row("btnRemove", "gbAdd", QRect(165, 7, 52, 25), "&Remove",
            "Remove selected names from the \"names to check\" list");
        row("Panel1", "TabSheet1", QRect(234, 220, 120, 29), "", "");
        // The -1 here is the y position, one pixel above the panel's top edge. It does not mark a
        // self-sizing label, as geometry() looks at the width alone for that.
        row("DocBtn2", "Panel1", QRect(1, -1, 114, 27), "", "Go to Namewick home page");
        row("gbGo", "TabSheet1", QRect(364, 215, 154, 34), "", "");
        row("btnCancel", "gbGo", QRect(4, 7, 53, 25), "&Cancel",
            "Cancel the name check in progress");
        row("btnViewLog", "gbGo", QRect(60, 7, 53, 25), "Re&port", "View detailed report");
        row("btnGO", "gbGo", QRect(116, 7, 33, 26), "&GO", "Start checking names");
        row("Memo1", "TabSheet1", QRect(5, 256, 513, 121), "", "Information window");
        row("GroupBox1", "TabSheet2", QRect(5, 8, 513, 249), " Settings ", "");
        row("Label4", "GroupBox1", at(8, 16), "Access name information using:", "");
        row("rbWeb", "GroupBox1", QRect(13, 40, 81, 17), "&Web server:", "");
        row("eURL1", "GroupBox1", QRect(104, 36, 273, 21), "",
            "Address of the web-based whois server to use (http://)");
        // Two pixels wider than first laid out, so its caption fits this font.
        row("rbWhoIs", "GroupBox1", QRect(13, 64, 88, 17), "Wh&oIs server:", "");
        row("eWIS1", "GroupBox1", QRect(104, 60, 273, 21), "",
            "Address of the whois server to use (whois)");
        row("Label5", "GroupBox1", at(8, 91), "Return text for:", "");
        row("Label15", "GroupBox1", at(16, 115), "\"no-hit:\"", "");
        row("eNotFoundText", "GroupBox1", QRect(64, 108, 121, 21), "",
            "Text to look for to determine a \"no-hit\" name");
        row("Label14", "GroupBox1", at(200, 116), "\"on-hold:\"", "");
        row("eOnHoldText", "GroupBox1", QRect(256, 109, 121, 21), "",
            "Text to look for to determine an \"on-hold\" name");
        row("Label16", "GroupBox1", at(8, 136), "Command to execute after each name lookup:", "");
        row("eCommand", "GroupBox1", QRect(24, 152, 353, 21), "",
            "Command to execute after each name lookup");
        row("Label17", "GroupBox1", at(8, 182), "Domain name options:", "");
        row("Label6", "GroupBox1", at(16, 208), "Prefix:", "");
        row("ePrefix", "GroupBox1", QRect(56, 199, 137, 21), "",
            "Text to add to the front of each name");
        row("Label7", "GroupBox1", at(205, 208), "Suffix:", "");
        row("eSuffix", "GroupBox1", QRect(240, 199, 137, 21), "",
            "Text to add to the end of each name");
        // Wider than first laid out (97), so the captions fit this font.
        row("cbMulPre", "GroupBox1", QRect(56, 224, 104, 17), "Multiple prefixes",
            "Check for multiple prefixes");
        row("cbMulSuf", "GroupBox1", QRect(240, 224, 104, 17), "Multiple suffixes",
            "Check for multiple suffixes");
        row("GroupBox3", "TabSheet2", QRect(5, 256, 514, 113), " About ", "");
        row("lTitle", "GroupBox3", at(8, 18), "Namewick 3.0A", "");
        // An empty caption on a label means that geometry() leaves its text unchecked. The texts
        // of this label and Label10 are looked at in window().
        row("Label8", "GroupBox3", at(8, 34), "", "");
        row("Label10", "GroupBox3", at(8, 94), "", "");
        row("Panel2", "TabSheet2", QRect(392, 269, 120, 29), "", "");
        row("DocBtn1", "Panel2", QRect(1, -1, 114, 27), "", "Go to Namewick home page");
    }
    // Compares one control with its row. The two checks for null come before the calls that would
    // use the pointers, as a failed QVERIFY returns from the test.
    void geometry() {
        QFETCH(QString, name);
        QFETCH(QString, parent);
        QFETCH(QRect, rect);
        QFETCH(QString, caption);
        QFETCH(QString, hint);
        QWidget* w = control(name);
        QVERIFY(w);
        QVERIFY(w->parentWidget());
        QCOMPARE(w->parentWidget()->objectName(), parent);
        // A self-sizing label's extent depends on the font, so only its position is fixed.
        if (rect.width() < 0)
            QCOMPARE(w->pos(), rect.topLeft());
        else
            QCOMPARE(w->geometry(), rect);
        QCOMPARE(w->toolTip(), hint);
        // Buttons are compared even when the expected caption is empty, which proves that the logo
        // buttons carry no text. A label with an empty caption falls through to the group box
        // cast, which gives null, and so goes unchecked, as do edits and lists.
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            QCOMPARE(b->text(), caption);
        else if (auto* l = qobject_cast<QLabel*>(w); l && !caption.isEmpty())
            QCOMPARE(l->text(), caption);
        else if (auto* g = qobject_cast<QGroupBox*>(w))
            QCOMPARE(g->title(), caption);
    }

    // QFontInfo tells the size of the font really matched, where QFont would only repeat the size
    // asked for.
    void fonts() {
        // Every control draws its text at the window's 11 pixels, whatever family serves.
        for (QWidget* w : form->findChildren<QWidget*>())
            QVERIFY2(QFontInfo(w->font()).pixelSize() == 11, qPrintable(w->objectName()));
        // The View and Settings pages; the Registries page has plain push buttons of its own.
        const auto buttons =
            form->TabSheet1->findChildren<TDocBtn*>() + form->TabSheet2->findChildren<TDocBtn*>();
        // Eleven on the View page (five list buttons, Add, Remove, Cancel, Report, GO and a logo)
        // and the other logo on the Settings page. The count keeps the loop below from passing
        // over an empty or shortened list.
        QCOMPARE(buttons.size(), 12);
        // The buttons with an Alt letter and the logos take no focus; "L" and "S" have
        // no letter, so the keyboard reaches them with Tab.
        for (TDocBtn* b : buttons) {
            QVERIFY2(b->font().bold(), qPrintable(b->objectName()));
            const bool listButton = b->text() == "L" || b->text() == "S";
            // The policy is compared whole, not bit by bit: a list button takes the focus by Tab
            // but not by a click.
            QCOMPARE(b->focusPolicy(), listButton ? Qt::TabFocus : Qt::NoFocus);
        }
        // The bold type belongs to the buttons and must not reach the edits.
        QVERIFY(!form->eItem->font().bold());
    }

    // Every caption within the room its control gives it, in the font the window uses.
    void captionsFit() {
        for (QAbstractButton* b : form->findChildren<QAbstractButton*>()) {
            // Logo buttons have no caption to measure. findChildren() also reaches buttons in
            // separate windows owned by the form, and those are left out by looking at the window
            // each button is in.
            if (b->text().isEmpty() || !dynamic_cast<TForm1*>(b->window())) continue;
            // Measured in the button's own font, since the bold captions need more room than the
            // window's normal type.
            const int needed = QFontMetrics(b->font()).horizontalAdvance(plain(b->text()));
            QVERIFY2(needed <= captionRoom(b), qPrintable(QStringLiteral("%1 needs %2 of %3")
                                                              .arg(b->objectName())
                                                              .arg(needed)
                                                              .arg(captionRoom(b))));
        }
        // A label or radio button keeps two pixels from the control to its right, and
        // stays within its parent.
        const QList<QPair<QString, QString>> pairs = {
            {"Label13", "btnAddFromFile"}, {"Label3", "btnSaveFounds"},
            {"Label11", "btnSaveOnHold"},  {"Label12", "btnSaveNotFounds"},
            {"Label15", "eNotFoundText"},  {"Label14", "eOnHoldText"},
            {"Label6", "ePrefix"},         {"Label7", "eSuffix"}};
        for (const auto& [labelName, nextName] : pairs) {
            // Both controls of a pair share a parent, so their x positions can be compared
            // directly.
            auto* label = qobject_cast<QLabel*>(control(labelName));
            QVERIFY(label);
            // Uses the width of the text rather than of the label. For Label13 at x 3 beside a
            // button at 88, 3 + width + 2 <= 88 lets the text take up to 83 pixels.
            const int textRight =
                label->x() + QFontMetrics(label->font()).horizontalAdvance(label->text());
            QVERIFY2(textRight + 2 <= control(nextName)->x(), qPrintable(labelName));
        }
        // Here the whole control counts, not just its text. right() is the last pixel inside, so
        // rbWhoIs ends at 13 + 88 - 1 = 100, and 102 < 104 holds; one more pixel of width would
        // still pass, two would not.
        for (const auto& [radio, edit] :
             {std::pair{form->rbWeb, form->eURL1}, std::pair{form->rbWhoIs, form->eWIS1}})
            QVERIFY2(radio->geometry().right() + 2 < edit->x(), qPrintable(radio->objectName()));
        for (QLabel* label : form->findChildren<QLabel*>()) {
            // Labels in the status bar are placed by the bar itself, so they are not part of the
            // fixed layout.
            if (label->text().isEmpty() || !label->parentWidget() ||
                label->parentWidget()->inherits("QStatusBar"))
                continue;
            // A wrapped label fits in lines, one that elides in its width.
            if (label->wordWrap()) {
                // The height needed follows from the width the label has now, so narrowing a
                // wrapped label can break this check as well.
                QVERIFY2(label->height() >= label->heightForWidth(label->width()),
                         qPrintable(label->objectName()));
                continue;
            }
            // The class is recognised by its name at run time, so renaming it would end this
            // exemption without a compile error.
            if (label->inherits("ElidedLabel")) continue;
            // What is left are single-line labels: each must be wide enough for its text, and the
            // text must end before the parent's right edge, where it would be clipped.
            const int width = QFontMetrics(label->font()).horizontalAdvance(label->text());
            QVERIFY2(label->width() >= width, qPrintable(label->objectName()));
            QVERIFY2(label->x() + width <= label->parentWidget()->width(),
                     qPrintable(label->objectName()));
        }
    }

    // A captioned group's caption stands in its frame line, which runs above the controls
    // laid out right under the group's top edge instead of through them.
    void captionedGroupFrames() {
        // Both groups are on the Settings page, so that page is brought to the front before they
        // are drawn.
        form->PageControl1->setCurrentIndex(1);
        form->show();
        for (auto [group, first] : {std::pair<QWidget*, QWidget*>{form->GroupBox1, form->Label4},
                                    std::pair<QWidget*, QWidget*>{form->GroupBox3, form->lTitle}}) {
            // The picture starts at the group's own top left corner, so at a scale of 1 its rows
            // match the y positions of the group's children.
            const QImage image = group->grab().toImage();
            const QRgb background = group->palette().color(QPalette::Window).rgb();
            int line = 0;
            // Walks down the middle column to the first pixel that is not background, which is the
            // frame's top line as long as the caption ends left of the middle. If there is no line
            // at all, the walk stops at the image height and the check below fails.
            while (line < image.height() && image.pixel(image.width() / 2, line) == background)
                ++line;
            // At least one clear row stays between the line and the first control: Label4 at y 16
            // allows a line at row 14 at the lowest, lTitle at 18 one at row 16.
            QVERIFY2(line + 2 <= first->y(),
                     qPrintable(QStringLiteral("%1: frame line at %2, %3 at %4")
                                    .arg(group->objectName())
                                    .arg(line)
                                    .arg(first->objectName())
                                    .arg(first->y())));
            // The caption is drawn over the line, left of the middle.
            const int captionRow = QFontMetrics(group->font()).height() / 2;
            QVERIFY(image.pixel(4, captionRow) != background);
        }
    }

    // At twice the scale the logo buttons show a picture drawn at that size, not the small
    // one blown up.
    void logoAtTwiceTheScale() {
        for (TDocBtn* logo : {form->DocBtn1, form->DocBtn2}) {
            QCOMPARE(logo->icon().pixmap(QSize(73, 23), 1.0).size(), QSize(73, 23));
            // The size is in device pixels: 73 x 2 = 146 and 23 x 2 = 46. QIcon does not enlarge a
            // pixmap beyond its own size, so an icon holding only the small picture would return
            // less and fail here.
            QCOMPARE(logo->icon().pixmap(QSize(73, 23), 2.0).size(), QSize(146, 46));
        }
    }

    // Measures from the top of one row to the top of the next, which takes in any spacing that the
    // height of a single item would miss.
    void listLineHeight() {
        form->lbFrom->AddEntry("a");
        form->lbFrom->AddEntry("b");
        form->show();
        const QRect first = form->lbFrom->visualItemRect(form->lbFrom->item(0));
        const QRect second = form->lbFrom->visualItemRect(form->lbFrom->item(1));
        QCOMPARE(second.top() - first.top(), 13);
    }

    void tabOrder() {
        form->show();
        // Until the window is active there may be no focus widget, and the chain below uses that
        // pointer without a check.
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        // Returns the start control's name and then the name reached after each Tab, so 9 steps
        // give 10 names. Each key goes to whichever control has the focus at that moment, as it
        // would for a user.
        const auto chain = [&](QWidget* start, int steps) {
            start->setFocus(Qt::TabFocusReason);
            QStringList names{QApplication::focusWidget()->objectName()};
            for (int i = 0; i < steps; ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                names << QApplication::focusWidget()->objectName();
            }
            return names;
        };
        // btnAdd and btnRemove do not show up after eItem because buttons with an Alt letter take
        // no focus (see fonts).
        QCOMPARE(chain(form->eItem, 9),
                 QStringList({"eItem", "btnAddFromFile", "btnSaveFroms", "lbFrom", "btnSaveFounds",
                              "lbFound", "btnSaveOnHold", "lbOnHold", "btnSaveNotFounds",
                              "lbNotFound"}));
        form->PageControl1->setCurrentIndex(1);
        // rbWeb is missing because the two radio buttons share one tab stop, the checked one, and
        // rbWhoIs is checked at the start.
        const QStringList settings = {"rbWhoIs",     "eURL1",    "eWIS1",   "eNotFoundText",
                                      "eOnHoldText", "eCommand", "ePrefix", "eSuffix",
                                      "cbMulPre",    "cbMulSuf"};
        QCOMPARE(chain(form->rbWhoIs, 9), settings);
        // Into the radio group from behind: the selected button takes the focus.
        form->rbWeb->setChecked(true);
        // eURL1 comes right after the radio group, so Shift+Tab from here enters the group from
        // behind.
        form->eURL1->setFocus(Qt::TabFocusReason);
        QTest::keyClick(form->eURL1, Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("rbWeb"));
        // The arrow keys move the selection within the group, and the tab stop with it.
        QTest::keyClick(form->rbWeb, Qt::Key_Down);
        QVERIFY(form->rbWhoIs->isChecked());
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("rbWhoIs"));
        form->eURL1->setFocus(Qt::TabFocusReason);
        QTest::keyClick(form->eURL1, Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("rbWhoIs"));
    }

    // The keys are sent to the form, not to the buttons, so it is the shortcut handling that has
    // to find the control.
    void accelerators() {
        form->show();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        form->eItem->setText(QStringLiteral("example"));
        QTest::keyClick(form.get(), Qt::Key_A, Qt::AltModifier);
        // The shortcut starts a click animation and the click follows when it ends, so the entry
        // is waited for.
        QTRY_COMPARE(form->lbFrom->Count(), 1);
        QCOMPARE(form->lbFrom->Entry(0), std::string("example"));
        // A shortcut works only while its control is visible, so the Settings page must be in
        // front for the letters of "&Web server:" and "Wh&oIs server:".
        form->PageControl1->setCurrentIndex(1);
        QTest::keyClick(form.get(), Qt::Key_W, Qt::AltModifier);
        QTRY_VERIFY(form->rbWeb->isChecked());
        QTest::keyClick(form.get(), Qt::Key_O, Qt::AltModifier);
        QTRY_VERIFY(form->rbWhoIs->isChecked());
    }

    // Alt and the caption's letter work the check buttons while they are enabled.
    void checkAccelerators() {
        form->show();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        // Two entries with one selected show that Alt+R removes the selection and not the whole
        // list.
        form->lbFrom->SetEntries({"gone", "kept"});
        form->lbFrom->item(0)->setSelected(true);
        QTest::keyClick(form.get(), Qt::Key_R, Qt::AltModifier);
        QTRY_COMPARE(form->lbFrom->Entries(), std::vector<std::string>({"kept"}));

        // With no names to check, GO goes straight to its summary of zeros, so the test needs no
        // lookup.
        form->lbFrom->SetEntries({});
        QTest::keyClick(form.get(), Qt::Key_G, Qt::AltModifier);
        QTRY_COMPARE(form->sb->currentMessage(),
                     QStringLiteral("0 names checked. 0 available, 0 on-hold and 0 reserved."));

        TAppSandbox::writeFile(QString::fromUtf8(kReportFileName), "x\r\n");
        // The Report button starts out disabled, as there was no report file when the form was
        // made. Going idle looks for the file again, and without that the shortcut would do
        // nothing.
        form->SetIdleState();
        QTest::keyClick(form.get(), Qt::Key_P, Qt::AltModifier);
        QTRY_COMPARE(box->shell.urls.size(), 1);

        QTest::keyClick(form.get(), Qt::Key_C, Qt::AltModifier); // disabled: nothing happens
        QTest::qWait(300); // longer than the click animation a shortcut starts
        QVERIFY(!form->FState.FCancelled);
        // Only the busy state enables Cancel, so the same key now sets the flag.
        form->SetBusyState();
        QTest::keyClick(form.get(), Qt::Key_C, Qt::AltModifier);
        QTRY_VERIFY(form->FState.FCancelled);
        // Checked without a wait: Cancel must already be disabled when the flag is seen, so it
        // works once per run.
        QVERIFY(!form->btnCancel->isEnabled());
    }

    void idleAndBusyStates() {
        // The controls a run locks and gives back. btnViewLog is not among them: a run disables it
        // too, but going idle enables it only if there is a report file.
        const QList<QWidget*> checkControls = {
            form->btnGO,        form->btnAdd,        form->btnRemove,     form->btnAddFromFile,
            form->btnSaveFroms, form->btnSaveFounds, form->btnSaveOnHold, form->btnSaveNotFounds,
            form->lbFrom,       form->lbFound,       form->lbOnHold,      form->lbNotFound,
            form->eItem};
        // Settings, logos, links and the information window stay usable during a run.
        const QList<QWidget*> untouched = {form->eURL1,    form->eWIS1, form->ePrefix,
                                           form->cbMulPre, form->rbWeb, form->DocBtn1,
                                           form->DocBtn2,  form->Memo1, form->Label10};
        // A new form has to be idle without a call to SetIdleState().
        QVERIFY(!form->btnCancel->isEnabled());
        for (QWidget* w : checkControls)
            QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));
        form->SetBusyState();
        QVERIFY(form->btnCancel->isEnabled());
        QVERIFY(!form->btnViewLog->isEnabled());
        for (QWidget* w : checkControls)
            QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
        for (QWidget* w : untouched)
            QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));
        form->SetIdleState();
        QVERIFY(!form->btnCancel->isEnabled());
        for (QWidget* w : checkControls)
            QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));
    }

    // Enabled exactly when the report file exists in the working directory.
    void reportButton() {
        // The sandbox starts without a report file.
        QVERIFY(!form->btnViewLog->isEnabled());
        TAppSandbox::writeFile(QString::fromUtf8(kReportFileName), "x\r\n");
        form->SetIdleState();
        QVERIFY(form->btnViewLog->isEnabled());
        // The old form is destroyed first. Assigning the new one directly would construct it while
        // the old one still existed. The new form must then find the file by itself, with no call
        // to SetIdleState().
        form.reset();
        form = std::make_unique<TForm1>();
        QVERIFY(form->btnViewLog->isEnabled());
        QFile::remove(QString::fromUtf8(kReportFileName));
        form->SetIdleState();
        QVERIFY(!form->btnViewLog->isEnabled());
    }

    // Checking either box clears the other, but unlike radio buttons both may be off: the third
    // click leaves neither checked.
    void exclusiveBoxes() {
        form->cbMulPre->click();
        QVERIFY(form->cbMulPre->isChecked());
        form->cbMulSuf->click();
        QVERIFY(form->cbMulSuf->isChecked());
        QVERIFY(!form->cbMulPre->isChecked());
        form->cbMulSuf->click();
        QVERIFY(!form->cbMulSuf->isChecked());
        QVERIFY(!form->cbMulPre->isChecked());
        // A change by the program runs the rule too.
        form->cbMulSuf->setChecked(true);
        form->cbMulPre->setChecked(true);
        QVERIFY(!form->cbMulSuf->isChecked());
        // Clearing one box from within the change of the other must leave the guard reading true
        // when all is done.
        QVERIFY(form->FExclusiveGuard);
    }

    void links() {
        form->show();
        form->DocBtn1->click();
        form->DocBtn2->click();
        QTest::mouseClick(form->Label10, Qt::LeftButton);
        QTest::mouseClick(form->Label8, Qt::LeftButton);
        // No report file was written, so the button is disabled and click() would do nothing. It
        // is enabled by hand, as only the address handed over matters here.
        form->btnViewLog->setEnabled(true);
        form->btnViewLog->click();
        const QUrl home(QStringLiteral(NAMEWICK_HOME_PAGE));
        const QUrl report = QUrl::fromLocalFile(QDir(box->work()).absoluteFilePath("log.txt"));
        // The sandbox records the addresses in the order they were opened: the two logos and
        // Label10 give the home page, Label8 the maker's page, and the button the report's
        // absolute path as a file address.
        QCOMPARE(box->shell.urls, QList<QUrl>({home, home, home,
                                               QUrl(QStringLiteral(NAMEWICK_MAKER_PAGE)), report}));
    }

    // A desktop with no program for the report says so, naming the file; nothing else opens.
    void reportWithoutProgram() {
        // Without a handler for the file scheme, the address goes to the desktop's own service
        // instead of the sandbox's recorder, and the test relies on that service being unable to
        // open it.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        form->btnViewLog->setEnabled(true);
        form->btnViewLog->click();
        QCOMPARE(box->errors.size(), std::size_t(1));
        const std::string path = QDir(box->work()).absoluteFilePath("log.txt").toStdString();
        QCOMPARE(box->errors[0], "The desktop has no program to open the report " + path + ".");
        // The recorder stays empty, so the report did not reach it and no web page was opened in
        // its place.
        QVERIFY(box->shell.urls.isEmpty());
    }

    void statusLine() {
        form->show();
        std::vector<std::string> shown;
        // The hook collects each text as it is shown, so the steps can be compared in order
        // although the status bar keeps only the last.
        form->OnStatusShown = [&](const std::string& text, bool) { shown.push_back(text); };
        form->ShowStatus("checking");
        QCOMPARE(form->sb->currentMessage(), QStringLiteral("checking"));
        // Sets the base text without showing it: the next entry in the list is already the one
        // from wwwOpen.
        form->FState.FStatusText = "1/3 : Looking up example.com";
        form->wwwOpen(nullptr);
        form->wwwSending(nullptr);
        // The stage is shown without the amounts: 40 of 100 leaves no trace in the text.
        form->whoisProgress(nullptr, 40, 100);
        form->wwwClosing(nullptr);
        // An empty text clears the line and still reaches the hook, as the last entry below.
        form->ShowStatus({});
        QCOMPARE(form->sb->currentMessage(), QString());
        const std::vector<std::string> expected = {
            "checking",
            "1/3 : Looking up example.com (openning connection)",
            "1/3 : Looking up example.com (sending info)",
            "1/3 : Looking up example.com (receiving info)",
            "1/3 : Looking up example.com (closing connection)",
            ""};
        QCOMPARE(shown, expected);
        // Each handler adds its stage to a copy of the base text. Were the stage stored back, the
        // next line would carry two of them.
        QCOMPARE(form->FState.FStatusText, std::string("1/3 : Looking up example.com"));
    }
};

// Supplies main() with a QApplication, which the widgets need, and runs the private slots. The moc
// output is included after it because the Q_OBJECT class is declared in a source file rather than
// a header.
QTEST_MAIN(TestLayout)
#include "tst_layout.moc"
