// SPDX-License-Identifier: MIT
// The main window's controls: where each sits, its caption and hint, the tab order, and
// the handlers bound to them.
#include "mainwindow.h"

#include "exception.h"
#include "httpclient.h"
#include "registriespage.h"
#include "watchpage.h"
#include "whoisclient.h"

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>

namespace {

template <class W> W* place(W* widget, int left, int top, int width, int height) {
    widget->setGeometry(left, top, width, height);
    return widget;
}

QLabel* makeLabel(QWidget* parent, const char* text, int left, int top) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setTextFormat(Qt::PlainText);
    label->move(left, top);
    label->adjustSize(); // labels size themselves to their text
    return label;
}

TDocBtn* makeButton(QWidget* parent, const char* caption, const char* hint, int left, int top,
                    int width, int height) {
    auto* button = place(new TDocBtn(parent), left, top, width, height);
    button->setText(QString::fromUtf8(caption));
    button->setToolTip(QString::fromUtf8(hint));
    return button;
}

TEdit* makeEdit(QWidget* parent, const char* hint, int left, int top, int width, int height) {
    auto* edit = place(new TEdit(parent), left, top, width, height);
    edit->setToolTip(QString::fromUtf8(hint));
    return edit;
}

QGroupBox* makeGroup(QWidget* parent, const char* caption, int left, int top, int width,
                     int height) {
    const QString title = QString::fromUtf8(caption);
    auto* group = title.isEmpty() ? new QGroupBox(parent) : new TCaptionedGroup(title, parent);
    return place(group, left, top, width, height);
}

// A white panel with a single border holding a logo button.
QFrame* makeLogoPanel(QWidget* parent, int left, int top, TDocBtn*& button) {
    auto* panel = place(new QFrame(parent), left, top, 120, 29);
    panel->setFrameStyle(QFrame::Box | QFrame::Plain);
    panel->setLineWidth(1);
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, Qt::white);
    panel->setPalette(palette);
    panel->setAutoFillBackground(true);
    button = place(new TDocBtn(panel), 1, -1, 114, 27);
    // Both sizes named: Qt would look for the larger one only on a screen scaled at start.
    QIcon logo(QStringLiteral(":/logo.png"));
    logo.addFile(QStringLiteral(":/logo@2x.png"));
    button->setIcon(logo);
    button->setIconSize(QSize(73, 23));
    button->setFlat(true);
    button->setToolTip(QStringLiteral("Go to Namewick home page"));
    return panel;
}

TListBox* makeList(QWidget* parent, bool sorted, const char* hint, int left, int top) {
    auto* list = place(new TListBox(parent, sorted), left, top, 121, 169);
    list->setToolTip(QString::fromUtf8(hint));
    return list;
}
} // namespace

QIcon ApplicationIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/namewick-%1.png").arg(size), QSize(size, size));
    return icon;
}

void TForm1::BuildLayout() {
    // The font the layout was measured with does not exist here: DejaVu Sans at the same
    // 11 pixels, a little condensed so the captions keep to their controls.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(11);
    font.setStretch(QFont::SemiCondensed);
    setFont(font);

    setWindowTitle(QString::fromUtf8(kProductTitle));
    setWindowIcon(ApplicationIcon());
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(532, 427);
    if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());

    sb = place(new QStatusBar(this), 0, 408, 532, 19);
    sb->setSizeGripEnabled(false);
    PageControl1 = place(new QTabWidget(this), 0, 0, 532, 408);
    TabSheet1 = new QWidget;
    TabSheet2 = new QWidget;
    PageControl1->addTab(TabSheet1, QStringLiteral(" View "));
    PageControl1->addTab(TabSheet2, QStringLiteral(" Settings / About "));
    registriesPage = new RegistriesPage;
    registriesPage->setObjectName(QStringLiteral("registriesPage"));
    PageControl1->addTab(registriesPage, QStringLiteral(" Registries "));
    watchPage = new WatchPage;
    watchPage->setObjectName(QStringLiteral("watchPage"));
    PageControl1->addTab(watchPage, QStringLiteral(" Watch "));
    PageControl1->setCurrentIndex(0);

    // Page " View ".
    QWidget* page = TabSheet1;
    gbList = makeGroup(page, "", 5, 8, 129, 209);
    // Two pixels left of the layout, so the caption clears the "L" button in this font.
    Label13 = makeLabel(gbList, "Names to check:", 3, 14);
    btnAddFromFile =
        makeButton(gbList, "L", "Load \"names to check\" list from a file...", 88, 11, 18, 18);
    btnSaveFroms =
        makeButton(gbList, "S", "Save \"names to check\" list to a file...", 106, 11, 18, 18);
    lbFrom =
        makeList(gbList, true, "List of names to check (double click for a quick check)", 4, 32);
    lbFrom->setSelectionMode(QAbstractItemView::ExtendedSelection);

    gbFound = makeGroup(page, "", 132, 8, 130, 209);
    Label3 = makeLabel(gbFound, "Reserved names:", 5, 14);
    btnSaveFounds =
        makeButton(gbFound, "S", "Save \"reserved names\" list to a file...", 106, 11, 18, 18);
    // This one lies on the page, inside the frame of its group box.
    lbFound =
        makeList(page, false, "List of reserved names  (double click for a quick check)", 136, 40);

    gbOnHold = makeGroup(page, "", 260, 8, 130, 209);
    Label11 = makeLabel(gbOnHold, "Names on hold:", 5, 14);
    btnSaveOnHold =
        makeButton(gbOnHold, "S", "Save \"names on hold\" list to a file...", 106, 11, 18, 18);
    lbOnHold =
        makeList(gbOnHold, false, "List of names on hold  (double click for a quick check)", 4, 32);

    gbNotFound = makeGroup(page, "", 388, 8, 130, 209);
    Label12 = makeLabel(gbNotFound, "Available names:", 6, 14);
    btnSaveNotFounds =
        makeButton(gbNotFound, "S", "Save \"available names\" list to a file...", 106, 11, 18, 18);
    lbNotFound = makeList(gbNotFound, false,
                          "List of available names  (double click for a quick check)", 4, 32);

    gbAdd = makeGroup(page, "", 5, 215, 220, 34);
    eItem = makeEdit(gbAdd, "Type a name to check and click on \"Add\"", 4, 9, 106, 21);
    btnAdd = makeButton(gbAdd, "&Add", "Add name to the \"names to check\" list", 113, 7, 51, 25);
    btnRemove = makeButton(
        gbAdd, "&Remove", "Remove selected names from the \"names to check\" list", 165, 7, 52, 25);

    Panel1 = makeLogoPanel(page, 234, 220, DocBtn2);

    gbGo = makeGroup(page, "", 364, 215, 154, 34);
    gbGo->setAutoFillBackground(true);
    btnCancel = makeButton(gbGo, "&Cancel", "Cancel the name check in progress", 4, 7, 53, 25);
    btnViewLog = makeButton(gbGo, "Re&port", "View detailed report", 60, 7, 53, 25);
    btnGO = makeButton(gbGo, "&GO", "Start checking names", 116, 7, 33, 26);

    Memo1 = place(new QPlainTextEdit(page), 5, 256, 513, 121);
    Memo1->setReadOnly(true);
    Memo1->setFrameStyle(QFrame::NoFrame);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setFocusPolicy(Qt::ClickFocus); // not a tab stop
    Memo1->setToolTip(QStringLiteral("Information window"));
    {
        QPalette palette = Memo1->palette();
        palette.setColor(QPalette::Base, palette.color(QPalette::Button));
        Memo1->setPalette(palette);
    }

    // Page " Settings / About ".
    page = TabSheet2;
    GroupBox1 = makeGroup(page, " Settings ", 5, 8, 513, 249);
    Label4 = makeLabel(GroupBox1, "Access name information using:", 8, 16);
    // The radio buttons sit three pixels left of the layout, and the second is two pixels
    // wider: in this font the captions need the room, and would touch the edits.
    rbWeb = place(new QRadioButton(QStringLiteral("&Web server:"), GroupBox1), 13, 40, 81, 17);
    eURL1 = makeEdit(GroupBox1, "Address of the web-based whois server to use (http://)", 104, 36,
                     273, 21);
    rbWhoIs = place(new QRadioButton(QStringLiteral("Wh&oIs server:"), GroupBox1), 13, 64, 88, 17);
    rbWhoIs->setChecked(true);
    eWIS1 = makeEdit(GroupBox1, "Address of the whois server to use (whois)", 104, 60, 273, 21);
    Label5 = makeLabel(GroupBox1, "Return text for:", 8, 91);
    Label15 = makeLabel(GroupBox1, "\"no-hit:\"", 16, 115);
    eNotFoundText =
        makeEdit(GroupBox1, "Text to look for to determine a \"no-hit\" name", 64, 108, 121, 21);
    Label14 = makeLabel(GroupBox1, "\"on-hold:\"", 200, 116);
    eOnHoldText =
        makeEdit(GroupBox1, "Text to look for to determine an \"on-hold\" name", 256, 109, 121, 21);
    Label16 = makeLabel(GroupBox1, "Command to execute after each name lookup:", 8, 136);
    eCommand = makeEdit(GroupBox1, "Command to execute after each name lookup", 24, 152, 353, 21);
    Label17 = makeLabel(GroupBox1, "Domain name options:", 8, 182);
    Label6 = makeLabel(GroupBox1, "Prefix:", 16, 208);
    Label6->setAlignment(Qt::AlignRight | Qt::AlignTop);
    ePrefix = makeEdit(GroupBox1, "Text to add to the front of each name", 56, 199, 137, 21);
    // Three pixels left of the layout, so the caption clears its edit in this font.
    Label7 = makeLabel(GroupBox1, "Suffix:", 205, 208);
    Label7->setAlignment(Qt::AlignRight | Qt::AlignTop);
    eSuffix = makeEdit(GroupBox1, "Text to add to the end of each name", 240, 199, 137, 21);
    // Wider than laid out (97): the captions need 104 pixels with the indicator here.
    cbMulPre =
        place(new QCheckBox(QStringLiteral("Multiple prefixes"), GroupBox1), 56, 224, 104, 17);
    cbMulPre->setToolTip(QStringLiteral("Check for multiple prefixes"));
    cbMulSuf =
        place(new QCheckBox(QStringLiteral("Multiple suffixes"), GroupBox1), 240, 224, 104, 17);
    cbMulSuf->setToolTip(QStringLiteral("Check for multiple suffixes"));

    GroupBox3 = makeGroup(page, " About ", 5, 256, 514, 113);
    lTitle = makeLabel(GroupBox3, "", 8, 18);
    {
        QFont bold = lTitle->font();
        bold.setBold(true);
        lTitle->setFont(bold);
    }
    Label8 = new TClickLabel(GroupBox3);
    Label8->setTextFormat(Qt::PlainText);
    Label8->move(8, 34);
    Label8->setCursor(Qt::PointingHandCursor);
    Label10 = new TClickLabel(GroupBox3);
    Label10->setTextFormat(Qt::PlainText);
    Label10->move(8, 94);
    Label10->setCursor(Qt::PointingHandCursor);
    Panel2 = makeLogoPanel(page, 392, 269, DocBtn1);

    // The controls bear the names of the layout, so tests and tools can find them.
#define NW_NAME(control) control->setObjectName(QStringLiteral(#control))
    NW_NAME(sb);
    NW_NAME(PageControl1);
    NW_NAME(TabSheet1);
    NW_NAME(TabSheet2);
    NW_NAME(gbList);
    NW_NAME(Label13);
    NW_NAME(btnAddFromFile);
    NW_NAME(btnSaveFroms);
    NW_NAME(lbFrom);
    NW_NAME(gbFound);
    NW_NAME(Label3);
    NW_NAME(btnSaveFounds);
    NW_NAME(lbFound);
    NW_NAME(gbOnHold);
    NW_NAME(Label11);
    NW_NAME(btnSaveOnHold);
    NW_NAME(lbOnHold);
    NW_NAME(gbNotFound);
    NW_NAME(Label12);
    NW_NAME(btnSaveNotFounds);
    NW_NAME(lbNotFound);
    NW_NAME(gbAdd);
    NW_NAME(eItem);
    NW_NAME(btnAdd);
    NW_NAME(btnRemove);
    NW_NAME(Panel1);
    NW_NAME(DocBtn2);
    NW_NAME(gbGo);
    NW_NAME(btnCancel);
    NW_NAME(btnViewLog);
    NW_NAME(btnGO);
    NW_NAME(Memo1);
    NW_NAME(GroupBox1);
    NW_NAME(Label4);
    NW_NAME(rbWeb);
    NW_NAME(eURL1);
    NW_NAME(rbWhoIs);
    NW_NAME(eWIS1);
    NW_NAME(Label5);
    NW_NAME(Label15);
    NW_NAME(eNotFoundText);
    NW_NAME(Label14);
    NW_NAME(eOnHoldText);
    NW_NAME(Label16);
    NW_NAME(eCommand);
    NW_NAME(Label17);
    NW_NAME(Label6);
    NW_NAME(ePrefix);
    NW_NAME(Label7);
    NW_NAME(eSuffix);
    NW_NAME(cbMulPre);
    NW_NAME(cbMulSuf);
    NW_NAME(GroupBox3);
    NW_NAME(lTitle);
    NW_NAME(Label8);
    NW_NAME(Label10);
    NW_NAME(Panel2);
    NW_NAME(DocBtn1);
#undef NW_NAME

    // The list buttons are the only way to load and save a list, so they take the focus
    // from the keyboard (Tab, then Space), each just before its list; the other buttons
    // have their Alt letters.
    for (TDocBtn* b :
         {btnAddFromFile, btnSaveFroms, btnSaveFounds, btnSaveOnHold, btnSaveNotFounds})
        b->setFocusPolicy(Qt::TabFocus);

    // Tab order: the View page, then the Settings page.
    QWidget* const viewOrder[] = {
        eItem,   btnAddFromFile, btnSaveFroms, lbFrom,           btnSaveFounds,
        lbFound, btnSaveOnHold,  lbOnHold,     btnSaveNotFounds, lbNotFound};
    for (std::size_t i = 1; i < std::size(viewOrder); ++i)
        QWidget::setTabOrder(viewOrder[i - 1], viewOrder[i]);
    QWidget::setTabOrder(rbWeb, rbWhoIs);
    QWidget::setTabOrder(rbWhoIs, eURL1);
    QWidget::setTabOrder(eURL1, eWIS1);
    QWidget::setTabOrder(eWIS1, eNotFoundText);
    QWidget::setTabOrder(eNotFoundText, eOnHoldText);
    QWidget::setTabOrder(eOnHoldText, eCommand);
    QWidget::setTabOrder(eCommand, ePrefix);
    QWidget::setTabOrder(ePrefix, eSuffix);
    QWidget::setTabOrder(eSuffix, cbMulPre);
    QWidget::setTabOrder(cbMulPre, cbMulSuf);
}

void TForm1::BindHandlers() {
    const auto bind = [this](QAbstractButton* button, void (TForm1::*handler)()) {
        connect(button, &QAbstractButton::clicked, this,
                [this, handler] { guarded([&] { (this->*handler)(); }); });
    };
    bind(btnViewLog, &TForm1::btnViewLogClick);
    bind(DocBtn1, &TForm1::DocBtn2Click);
    bind(DocBtn2, &TForm1::DocBtn2Click);
    bind(btnGO, &TForm1::btnGOClick);
    bind(btnCancel, &TForm1::btnCancelClick);
    bind(btnAdd, &TForm1::btnAddClick);
    bind(btnRemove, &TForm1::btnRemoveClick);
    bind(btnAddFromFile, &TForm1::btnAddFromFileClick);
    bind(btnSaveFroms, &TForm1::btnSaveFromsClick);
    bind(btnSaveFounds, &TForm1::btnSaveFoundsClick);
    bind(btnSaveOnHold, &TForm1::btnSaveOnHoldClick);
    bind(btnSaveNotFounds, &TForm1::btnSaveNotFoundsClick);
    Label10->OnClick = [this] { Label10Click(); };
    Label8->OnClick = [this] { Label8Click(); };

    // The radio group is one tab stop, its selected button; the arrow keys still move
    // between the two.
    const auto radioStops = [this] {
        guarded([this] {
            for (QRadioButton* rb : {rbWeb, rbWhoIs})
                rb->setFocusPolicy(rb->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
        });
    };
    connect(rbWeb, &QRadioButton::toggled, this, radioStops);
    connect(rbWhoIs, &QRadioButton::toggled, this, radioStops);
    radioStops();

    // toggled fires only when the state changes, by the user or by the program.
    connect(cbMulPre, &QCheckBox::toggled, this, [this] { guarded([this] { cbMulPreClick(); }); });
    connect(cbMulSuf, &QCheckBox::toggled, this, [this] { guarded([this] { cbMulSufClick(); }); });

    // Enter on an entry does what the double click does.
    const auto bindList = [this](TListBox* list, void (TForm1::*handler)()) {
        connect(list, &QListWidget::itemDoubleClicked, this,
                [this, handler] { guarded([&] { (this->*handler)(); }); });
        list->OnEnterKey = [this, handler] { (this->*handler)(); };
    };
    bindList(lbFrom, &TForm1::lbFromDblClick);
    bindList(lbFound, &TForm1::lbFoundDblClick);
    bindList(lbOnHold, &TForm1::lbOnHoldDblClick);
    bindList(lbNotFound, &TForm1::lbNotFoundDblClick);
    lbFrom->OnDeleteKey = [this] { btnRemoveClick(); };
    connect(eItem, &QLineEdit::returnPressed, this, [this] { guarded([this] { btnAddClick(); }); });

    // The component events fire inside Execute, under the lookup's own guard.
    whois->OnOpen = [this](QObject* s) { wwwOpen(s); };
    whois->OnSendingQuery = [this](QObject* s) { wwwSending(s); };
    whois->OnProgress = [this](QObject* s, int p, int t) { whoisProgress(s, p, t); };
    whois->OnClosing = [this](QObject* s) { wwwClosing(s); };
    www->OnOpen = [this](QObject* s) { wwwOpen(s); };
    www->OnSending = [this](QObject* s) { wwwSending(s); };
    www->OnProgress = [this](QObject* s, int p, int t) { whoisProgress(s, p, t); };
    www->OnClosing = [this](QObject* s) { wwwClosing(s); };
}
