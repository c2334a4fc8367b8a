// SPDX-License-Identifier: MIT
#include "mainwindow.h"

#include "httpclient.h"
#include "whoisclient.h"
#include "buildconfig.h"
#include "exception.h"
#include "report.h"
#include "settings.h"
#include "stringlist.h"
#include "integertext.h"
#include "trimspaces.h"
#include "regstrings.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCollator>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QUrl>

#include <algorithm>
#include <limits>
#include <utility>

// Outside any namespace, as the resource initialiser requires; the resources live in a
// static library, so nothing would pull them in otherwise.
static void initResources() {
    Q_INIT_RESOURCE(resources);
}

// Set by the constructor and cleared by the destructor, so it is null whenever no form has been
// created yet or the current one is gone.
TForm1* Form1 = nullptr;

namespace {

const char* const kProductTitle = "Namewick 3.0A";
const char* const kMakerNotice = "Copyright (C) Quarn. All rights reserved.";
// Indexed with the numbers that LoadListFiles and SaveListFiles cast to TListIndex, so the order
// here must follow that enum; swapping two names would load one list's file into another list's
// box. The names are relative and follow the working directory, which TFileDialog::Execute can
// change.
const char* const kListFiles[] = {"list.txt", "onhold.txt", "found.txt", "notfound.txt"};

// Passes the length along, so a zero byte inside an entry does not cut it short. Bytes that are
// invalid in the locale's encoding do not survive the way to QString and back through bytesOf, so
// TEdit and TListBox keep the original bytes beside the shown text.
QString local(const std::string& bytes) {
    return QString::fromLocal8Bit(bytes.data(), static_cast<qsizetype>(bytes.size()));
}
std::string bytesOf(const QString& text) {
    const QByteArray b = text.toLocal8Bit();
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

// The list boxes draw 13 pixels per line.
class TLineDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Keeps the width the base class measured, so long entries can still be scrolled to, and fixes
    // only the height.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return QSize(QStyledItemDelegate::sizeHint(option, index).width(), 13);
    }
};

// Built once, at the first call, with the default locale of that moment. AddEntry and SetEntries
// must both order by this one collator, because the binary search in AddEntry relies on the order
// SetEntries left. Case is ignored: "Abc" and "abc" compare equal.
QCollator& listCollator() {
    static QCollator collator = [] {
        QCollator c{QLocale()};
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator;
}

// Runs while a check is in progress, so a close during it can leave the state in place.
class TCheckScope {
public:
    // Counts a check in for as long as the object lives. The count is a depth and not a flag, so a
    // check started inside another one does not look like the end of the outer one.
    TCheckScope(int& depth, std::function<void()> ended) : FDepth(depth), FEnded(std::move(ended)) {
        ++FDepth;
    }
    // Runs on an exception as well, so the depth cannot stay raised after a failed check. The
    // count drops before the callback, because CheckEnded tests for zero. The callback must not
    // throw, since an exception leaving a destructor ends the program.
    ~TCheckScope() {
        --FDepth;
        FEnded();
    }
    // A copy would lower the depth a second time when destroyed.
    TCheckScope(const TCheckScope&) = delete;
    TCheckScope& operator=(const TCheckScope&) = delete;

private:
    // Refers to the form's own counter, so the form must outlive the scope.
    int& FDepth;
    std::function<void()> FEnded;
};

// Returns the same pointer with its exact type, so a widget can be created, placed and stored in
// one expression. Coordinates are relative to the widget's parent.
template <class W> W* place(W* widget, int left, int top, int width, int height) {
    widget->setGeometry(left, top, width, height);
    return widget;
}

QLabel* makeLabel(QWidget* parent, const char* text, int left, int top) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    // Plain text keeps Qt from taking a caption with angle brackets for rich text.
    label->setTextFormat(Qt::PlainText);
    label->move(left, top);
    label->adjustSize(); // labels size themselves to their text
    return label;
}

// An ampersand in the caption marks the shortcut letter: "&Add" answers to Alt+A and "Re&port" to
// Alt+P.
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
    return place(new QGroupBox(QString::fromUtf8(caption), parent), left, top, width, height);
}

// A white panel with a single border holding a logo button.
QFrame* makeLogoPanel(QWidget* parent, int left, int top, TDocBtn*& button) {
    auto* panel = place(new QFrame(parent), left, top, 120, 29);
    panel->setFrameStyle(QFrame::Box | QFrame::Plain);
    panel->setLineWidth(1);
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, Qt::white);
    panel->setPalette(palette);
    // A child widget does not paint its own background by default; without this the white set in
    // the palette would not show.
    panel->setAutoFillBackground(true);
    // Placed one pixel above the panel's top edge; the button is a child of the panel, so the
    // panel clips what reaches outside it.
    button = place(new TDocBtn(panel), 1, -1, 114, 27);
    button->setIcon(QIcon(QStringLiteral(":/logo.png")));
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

// The shell's open for a file or an address; a failure is not shown.
void openInShell(const QUrl& url) {
    QDesktopServices::openUrl(url);
}

} // namespace

// --- TEdit -------------------------------------------------------------------------------

TEdit::TEdit(QWidget* parent) : QLineEdit(parent) {
    // QLineEdit stops at 32767 characters by default and would cut a longer text, which would then
    // be stored shortened at close.
    setMaxLength(std::numeric_limits<int>::max());
}

// Remembers the bytes together with the text they decode to, so that Bytes can tell whether the
// field was edited since.
void TEdit::SetBytes(const std::string& bytes) {
    FBytes = bytes;
    FShown = local(bytes);
    setText(FShown);
}

std::string TEdit::Bytes() const {
    const QString shown = text();
    // While the text is unchanged the original bytes are returned, even those the locale could not
    // decode. In a UTF-8 locale a lone byte 0xFF shows as a replacement character but comes back
    // as 0xFF. After an edit the whole text is encoded anew. A text edited and then typed back to
    // what it was counts as unchanged.
    return shown == FShown ? FBytes : bytesOf(shown);
}

// --- TListBox ----------------------------------------------------------------------------

TListBox::TListBox(QWidget* parent, bool sorted) : QListWidget(parent), FSorted(sorted) {
    setItemDelegate(new TLineDelegate(this));
    // Lets the view measure one item and use its size for the rest, which keeps long lists fast;
    // it holds because TLineDelegate gives every line the same height.
    setUniformItemSizes(true);
}

// Stores the entry twice: decoded as the text to show and sort by, and as raw bytes under
// UserRole, which is what Entry reads back. The item belongs to nobody until addItem or insertItem
// hands it to the list.
QListWidgetItem* TListBox::makeItem(const std::string& entry) const {
    auto* item = new QListWidgetItem(local(entry));
    item->setData(Qt::UserRole, QByteArray(entry.data(), static_cast<qsizetype>(entry.size())));
    return item;
}

// The index must lie between 0 and count() - 1: item() gives a null pointer outside that range,
// and the result is used unchecked.
std::string TListBox::Entry(int index) const {
    const QByteArray b = item(index)->data(Qt::UserRole).toByteArray();
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

// Gives the raw bytes in the order shown, so a list that is saved and loaded again keeps its
// content and, when unsorted, its order.
std::vector<std::string> TListBox::Entries() const {
    std::vector<std::string> entries;
    entries.reserve(static_cast<std::size_t>(count()));
    for (int i = 0; i < count(); ++i)
        entries.push_back(Entry(i));
    return entries;
}

// An unsorted list appends. A sorted one finds the place by binary search, which needs the items
// to be in collator order already. Duplicates are kept in both cases.
void TListBox::AddEntry(const std::string& entry) {
    QListWidgetItem* item = makeItem(entry);
    if (!FSorted) {
        addItem(item);
        return;
    }
    // After the entries that sort equal, so equal names keep the order they came in.
    const QCollator& collator = listCollator();
    const QString text = item->text();
    int low = 0;
    int high = count();
    // Finds the first position whose text sorts after the new one. With a, b, b, c and the new
    // entry "B": low 0 and high 4 give mid 2, equal, so low becomes 3; mid 3 is "c", which sorts
    // after, so high becomes 3. "B" goes in at 3, behind both b's.
    while (low < high) {
        const int mid = (low + high) / 2;
        // The local variable item hides the member function of that name, hence the explicit this.
        if (collator.compare(text, this->item(mid)->text()) < 0)
            high = mid;
        else
            low = mid + 1;
    }
    insertItem(low, item);
}

// Replaces the whole content. Sorting the new items once before they are added gives the same
// order as calling AddEntry for each in turn, without a search and an insertion in the middle for
// every entry.
void TListBox::SetEntries(std::vector<std::string> entries) {
    // Deletes the old items too, so pointers to them held elsewhere are invalid from here on.
    clear();
    std::vector<QListWidgetItem*> items;
    items.reserve(entries.size());
    for (const auto& entry : entries)
        items.push_back(makeItem(entry));
    if (FSorted) {
        const QCollator& collator = listCollator();
        // Stable, so names that compare equal keep their order in the file, as AddEntry keeps
        // their order of arrival.
        std::stable_sort(items.begin(), items.end(), [&](QListWidgetItem* a, QListWidgetItem* b) {
            return collator.compare(a->text(), b->text()) < 0;
        });
    }
    for (auto* item : items)
        addItem(item);
}

// Tells whether anything was removed, which btnRemoveClick needs to decide if the list has
// changed.
bool TListBox::RemoveSelected() {
    bool removed = false;
    // The count is read anew on each pass because it shrinks. With rows 1 and 2 of four selected,
    // removing row 1 moves the old row 2 into its place, so it is tested next; stepping on after a
    // removal would skip it.
    for (int i = 0; i < count();) {
        if (item(i)->isSelected()) {
            // takeItem hands the item over to the caller, so it has to be deleted here.
            delete takeItem(i); // the walk stays at the same position
            removed = true;
        } else {
            ++i;
        }
    }
    return removed;
}

// --- TClickLabel -------------------------------------------------------------------------

void TClickLabel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    // An empty std::function would throw when called, so a label without a handler does nothing.
    // The event's button is not looked at, so releasing any mouse button counts as a click.
    if (OnClick) guarded(OnClick);
}

// --- TFileDialog -------------------------------------------------------------------------

std::function<std::optional<std::string>(const TFileDialog&)> TFileDialog::Answer;

// On false, after a cancel or an empty name, FileName and the working directory are as before. On
// true, FileName is an absolute path and the working directory is the folder of that file.
bool TFileDialog::Execute(QWidget* parent) {
    std::optional<std::string> chosen;
    // When Answer is set it takes the place of the dialog and no window opens; what it returns
    // goes through the same steps below as a name the user picked.
    if (Answer) {
        chosen = Answer(*this);
    } else {
        QFileDialog dialog(parent);
        dialog.setAcceptMode(Kind == TKind::Open ? QFileDialog::AcceptOpen
                                                 : QFileDialog::AcceptSave);
        dialog.setFileMode(Kind == TKind::Open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
        dialog.setNameFilter(QStringLiteral("Text File (*.txt)"));
        dialog.setDefaultSuffix(QStringLiteral("txt"));
        dialog.setDirectory(QDir::currentPath());
        // Offers the file chosen last time with this dialog object.
        if (!FileName.empty()) dialog.selectFile(local(FileName));
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            chosen = bytesOf(dialog.selectedFiles().constFirst());
    }
    if (!chosen || chosen->empty()) return false;
    QString name = local(*chosen);
    // Covers names the dialog did not complete, such as those from Answer: "names" becomes
    // "names.txt", while "names.old" stays as it is.
    if (QFileInfo(name).suffix().isEmpty()) name += QStringLiteral(".txt");
    const QFileInfo file(name);
    // Made absolute before the working directory changes; a relative name would point into another
    // folder afterwards.
    FileName = bytesOf(file.absoluteFilePath());
    // The dialog does not restore the working directory: the folder of the chosen file
    // becomes the one the list files and the report are kept in.
    QDir::setCurrent(file.absolutePath());
    return true;
}

// --- TForm1 ------------------------------------------------------------------------------

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
    // Has to come before BuildLayout, which loads the logo from the resources.
    initResources();
    Form1 = this;
    setObjectName(QStringLiteral("Form1"));
    BuildLayout();

    // Both components get the form as parent. They must exist before the checker, which is given
    // references to them, and before BindHandlers, which sets their events.
    whois = new TagWhoIs(this);
    whois->SetWinsockLoaded(true);
    whois->DefaultPort = 43;
    whois->Server = NAMEWICK_DEFAULT_WHOIS_SERVER;
    www = new TagHTTP(this);
    www->SetWinsockLoaded(true);
    www->DefaultPort = 80;
    FChecker = std::make_unique<TNameChecker>(*this, FState, *whois, *www);

    // The handlers are connected before FormCreate loads the settings, so that setting a box or
    // radio button from a stored value already runs the exclusive-box and focus handlers.
    BindHandlers();
    FormCreate();
}

TForm1::~TForm1() {
    // Leaves the pointer alone if another form has taken it over in the meantime.
    if (Form1 == this) Form1 = nullptr;
}

// Creates the controls at fixed pixel positions, so it must run before anything else that touches
// a control. Positions count from the parent: those inside a group box start at the box's own
// corner.
void TForm1::BuildLayout() {
    // The font the layout was measured with does not exist here: DejaVu Sans at the same
    // 11 pixels, a little condensed so the captions keep to their controls.
    QFont font(QStringLiteral("DejaVu Sans"));
    // Set in pixels and not in points, because the positions are pixels too; a point size would
    // grow with the screen's resolution and outgrow the controls.
    font.setPixelSize(11);
    font.setStretch(QFont::SemiCondensed);
    setFont(font);

    setWindowTitle(QString::fromUtf8(kProductTitle));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    // The height is the tab area plus the status bar: 408 + 19 = 427. The positions below do not
    // adapt, so the window may not be resized.
    setFixedSize(532, 427);
    if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());

    sb = place(new QStatusBar(this), 0, 408, 532, 19);
    sb->setSizeGripEnabled(false);
    PageControl1 = place(new QTabWidget(this), 0, 0, 532, 408);
    // Created without a parent; addTab makes the tab widget their owner.
    TabSheet1 = new QWidget;
    TabSheet2 = new QWidget;
    PageControl1->addTab(TabSheet1, QStringLiteral(" View "));
    PageControl1->addTab(TabSheet2, QStringLiteral(" Settings / About "));
    PageControl1->setCurrentIndex(0);

    // Page " View ".
    QWidget* page = TabSheet1;
    gbList = makeGroup(page, "", 5, 8, 129, 209);
    Label13 = makeLabel(gbList, "Names to check:", 5, 14);
    btnAddFromFile =
        makeButton(gbList, "L", "Load \"names to check\" list from a file...", 88, 11, 18, 18);
    btnSaveFroms =
        makeButton(gbList, "S", "Save \"names to check\" list to a file...", 106, 11, 18, 18);
    // The only list created sorted; the three result lists keep the order in which their entries
    // are added.
    lbFrom =
        makeList(gbList, true, "List of names to check (double click for a quick check)", 4, 32);
    // Allows several names to be selected at once for the Remove button; the result lists keep
    // Qt's single selection.
    lbFrom->setSelectionMode(QAbstractItemView::ExtendedSelection);

    // The list belonging to this box is its sibling, so it must be created after the box to lie on
    // top and get the mouse. Its position repeats the offset the other lists have in their boxes:
    // 132 + 4 = 136 and 8 + 32 = 40.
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
    // Needed for the background colour that SetIdleState puts into this box's palette to be
    // painted.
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
        // A text edit paints its background with the Base colour; taking the Button colour makes
        // the read-only field look like part of the page and not like an input.
        palette.setColor(QPalette::Base, palette.color(QPalette::Button));
        Memo1->setPalette(palette);
    }

    // Page " Settings / About ".
    page = TabSheet2;
    GroupBox1 = makeGroup(page, " Settings ", 5, 8, 513, 249);
    Label4 = makeLabel(GroupBox1, "Access name information using:", 8, 16);
    // The two radio buttons share one parent, which is what makes Qt uncheck one when the other is
    // checked.
    rbWeb = place(new QRadioButton(QStringLiteral("&Web server:"), GroupBox1), 16, 40, 81, 17);
    eURL1 = makeEdit(GroupBox1, "Address of the web-based whois server to use (http://)", 104, 36,
                     273, 21);
    // Two pixels wider than laid out: the caption needs them in this font.
    rbWhoIs = place(new QRadioButton(QStringLiteral("Wh&oIs server:"), GroupBox1), 16, 64, 88, 17);
    // The choice that stays when the stored server type is unknown or could not be read.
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
    Label7 = makeLabel(GroupBox1, "Suffix:", 208, 208);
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
    // This label and Label10 have no text yet, hence no useful size; FormCreate sets the text and
    // then calls adjustSize, without which the clickable area would not fit it.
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
    // The macro turns the member's own name into the string, so NW_NAME(btnGO) sets "btnGO".
    // Renaming a member therefore changes the name that a search by object name has to use.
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

    // Tab order: the View page, then the Settings page.
    QWidget::setTabOrder(eItem, lbFrom);
    // Each call puts its second widget right behind its first, so the calls must follow the chain
    // from front to back; another order would break links set before.
    QWidget::setTabOrder(lbFrom, lbFound);
    QWidget::setTabOrder(lbFound, lbOnHold);
    QWidget::setTabOrder(lbOnHold, lbNotFound);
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
    // Connects a button to a member function, run through guarded so that an exception does not
    // travel up into Qt's event loop. The handler pointer is captured by value because the
    // connection outlives this call.
    const auto bind = [this](QAbstractButton* button, void (TForm1::*handler)()) {
        connect(button, &QAbstractButton::clicked, this,
                [this, handler] { guarded([&] { (this->*handler)(); }); });
    };
    bind(btnViewLog, &TForm1::btnViewLogClick);
    // Both logo buttons open the same page, so they share one handler.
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
    // These need no guard here: TClickLabel wraps the call itself.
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
    // Called once by hand, because BuildLayout checked a button before the signals were connected.
    radioStops();

    // toggled fires only when the state changes, by the user or by the program.
    connect(cbMulPre, &QCheckBox::toggled, this, [this] { guarded([this] { cbMulPreClick(); }); });
    connect(cbMulSuf, &QCheckBox::toggled, this, [this] { guarded([this] { cbMulSufClick(); }); });

    // The signal's item is not passed on; QuickCheck goes by the list's current row instead.
    const auto bindList = [this](TListBox* list, void (TForm1::*handler)()) {
        connect(list, &QListWidget::itemDoubleClicked, this,
                [this, handler] { guarded([&] { (this->*handler)(); }); });
    };
    bindList(lbFrom, &TForm1::lbFromDblClick);
    bindList(lbFound, &TForm1::lbFoundDblClick);
    bindList(lbOnHold, &TForm1::lbOnHoldDblClick);
    bindList(lbNotFound, &TForm1::lbNotFoundDblClick);

    // The component events fire inside Execute, under the lookup's own guard.
    whois->OnOpen = [this](QObject* s) { wwwOpen(s); };
    // The two components share these four handlers, so a lookup shows the same status texts
    // whichever server type is in use.
    whois->OnSendingQuery = [this](QObject* s) { wwwSending(s); };
    whois->OnProgress = [this](QObject* s, int p, int t) { whoisProgress(s, p, t); };
    whois->OnClosing = [this](QObject* s) { wwwClosing(s); };
    www->OnOpen = [this](QObject* s) { wwwOpen(s); };
    www->OnSending = [this](QObject* s) { wwwSending(s); };
    www->OnProgress = [this](QObject* s, int p, int t) { whoisProgress(s, p, t); };
    www->OnClosing = [this](QObject* s) { wwwClosing(s); };
}

// --- Creation and closing ----------------------------------------------------------------

void TForm1::FormCreate() {
    // Lives until the form closes; FormClose releases it, or CheckEnded does when a check is still
    // running at that time.
    FState.FCheckedNames = std::make_unique<TStringList>();
    // Must be true before LoadSettings checks a box: while it is false the box handlers return
    // without unchecking the other box.
    FExclusiveGuard = true;
    FState.FVariantTag.clear();
    SetIdleState();
    setWindowTitle(QString::fromUtf8(kProductTitle));
    lTitle->setText(QString::fromUtf8(kProductTitle));
    lTitle->adjustSize();
    const std::string home = NAMEWICK_HOME_PAGE;
    Label10->setText(local("Visit  " + home + "  for details on Namewick."));
    Label10->adjustSize();
    Label8->setText(QString::fromUtf8(kMakerNotice));
    Label8->adjustSize();

    FMemoLines.Clear();
    FMemoLines.Add("Visit  " + home + "  to obtain");
    FMemoLines.Add("");
    FMemoLines.Add("  - full documentation including help on using Namewick,");
    FMemoLines.Add("");
    FMemoLines.Add("  - program updates,");
    FMemoLines.Add("");
    FMemoLines.Add("  - and other Namewick related information.");
    // The form is not visible during construction, so this only marks the text as stale; showEvent
    // fills the control.
    RenderMemo();

    // A settings error is shown and ends the loading of the settings; the window still
    // opens with the rest of its creation done, and the values never read are left alone
    // in the store at close.
    try {
        LoadSettings();
    } catch (const std::exception& error) {
        handleException(error);
    }
    eItem->clear();
    // Runs whether or not the settings could be read, so a bad setting does not cost the user the
    // lists.
    LoadListFiles();
    btnCancel->setEnabled(false);
    // The hints were given to the controls by the layout; Qt shows them from now on.
}

// True once each setting has its bit. Thirteen settings give (1 << 13) - 1 = 0x1FFF; one failure
// leaves a gap and the result is false. The batch mode refuses to run in that case.
bool TForm1::SettingsLoaded() const {
    return FLoadedSettings == (1u << kSettingCount) - 1;
}

namespace {

// One stored setting: how the window takes its text at start and gives it back at close.
struct TSettingLink {
    // The two texts are not copied, so they must be constants that outlive the link.
    const char* Name;
    const char* Default;
    std::function<void(const std::string& stored)> Load;
    std::function<std::string()> Save;
};

// Goes through SetBytes and Bytes, so a setting the user did not edit is written back byte for
// byte.
TSettingLink textLink(const char* name, const char* def, TEdit* edit) {
    return {name, def, [edit](const std::string& s) { edit->SetBytes(s); },
            [edit] { return edit->Bytes(); }};
}

// Captures the field by reference, so the links may only be used while the form exists. When
// StrToInt throws, the assignment does not happen and the field keeps its value.
TSettingLink numberLink(const char* name, const char* def, int& field) {
    return {name, def, [&field](const std::string& s) { field = StrToInt(s); },
            [&field] { return IntToStr(field); }};
}

// The thirteen settings in the order they are read and written.
std::vector<TSettingLink> settingLinks(TForm1& f) {
    // The position in this list is also the bit number in FLoadedSettings. Loading and saving both
    // build the list here, so the bits agree; a new entry also needs kSettingCount raised, or
    // SettingsLoaded compares with the wrong mask.
    return {
        textLink(kValueCommand, kDefaultCommand, f.eCommand),
        textLink(kValueTextNoMatch, kDefaultTextNoMatch, f.eNotFoundText),
        textLink(kValueTextOnHold, kDefaultTextOnHold, f.eOnHoldText),
        textLink(kValueDomainNamePrefix, kDefaultDomainNamePrefix, f.ePrefix),
        textLink(kValueDomainNameSuffix, kDefaultDomainNameSuffix, f.eSuffix),
        textLink(kValueURLWhoIs, kDefaultURLWhoIs, f.eURL1),
        textLink(kValueURLWhoIs2, kDefaultURLWhoIs2, f.eWIS1),
        numberLink(kValueTimeOut, kDefaultTimeOut, f.FState.FTimeOut),
        numberLink(kValueWWWPort, kDefaultWWWPort, f.FState.FWWWPort),
        numberLink(kValueWhoIsPort, kDefaultWhoIsPort, f.FState.FWhoIsPort),
        {kValueWWWProxy, kDefaultWWWProxy, [&f](const std::string& s) { f.FState.FProxy = s; },
         [&f] { return f.FState.FProxy; }},
        {kValueMulPreSuf, kDefaultMulPreSuf,
         [&f](const std::string& s) {
             // Checking a box runs its handler, which unchecks the other one.
             const TMultipleMode mode = MulPreSufFromText(s);
             // An unknown text leaves both boxes as they are.
             if (mode.Known) {
                 f.cbMulPre->setChecked(mode.Prefixes);
                 // Comes after the prefix box, so if both were ever set, checking this one would
                 // uncheck the other and the suffixes would win.
                 f.cbMulSuf->setChecked(mode.Suffixes);
             }
         },
         [&f] { return MulPreSufToText(f.cbMulPre->isChecked(), f.cbMulSuf->isChecked()); }},
        {kValueServerType, kDefaultServerType,
         [&f](const std::string& s) {
             switch (ServerTypeFromText(s)) {
             case TServerType::Web:
                 // Checking one button is enough, as Qt unchecks the other.
                 f.rbWeb->setChecked(true);
                 break;
             case TServerType::WhoIs:
                 f.rbWhoIs->setChecked(true);
                 break;
             case TServerType::Unknown:
                 break; // left as the window starts
             }
         },
         [&f] { return ServerTypeToText(f.rbWeb->isChecked()); }},
    };
}

} // namespace

// Reads the settings in order and lets an exception out at the first that fails; FormCreate shows
// it. The settings after that point keep the values the window started with.
void TForm1::LoadSettings() {
    FLoadedSettings = 0;
    const auto links = settingLinks(*this);
    for (std::size_t i = 0; i < links.size(); ++i) {
        links[i].Load(ReadRegString(kSettingsKey, links[i].Name, links[i].Default));
        // Set only after Load has returned. If the time-out at index 7 cannot be read, the mask
        // stays at 0x7F and SaveSettings writes back just the seven settings before it.
        FLoadedSettings |= 1u << i;
    }
}

// Skips settings whose bit is missing: the window holds only a start value for them, and writing
// it would replace the stored one.
void TForm1::SaveSettings() {
    const auto links = settingLinks(*this);
    for (std::size_t i = 0; i < links.size(); ++i)
        if (FLoadedSettings & (1u << i))
            WriteRegString(kSettingsKey, links[i].Name, links[i].Save());
}

// Null for kListCount, which is a count and not a list. The callers here use the result unchecked,
// so they must pass a real list index.
TListBox* TForm1::ListAt(TListIndex index) const {
    switch (index) {
    case kNames:
        return lbFrom;
    case kOnHold:
        return lbOnHold;
    case kFound:
        return lbFound;
    case kNotFound:
        return lbNotFound;
    case kListCount:
        break;
    }
    return nullptr;
}

void TForm1::LoadListFiles() {
    try {
        for (int i = 0; i < kListCount; ++i) {
            const std::string name = kListFiles[i];
            // A missing file is no error: the list stays empty but counts as read, so the file is
            // created at close.
            if (QFile::exists(local(name))) {
                TStringList list;
                list.LoadFromFile(name);
                ListAt(static_cast<TListIndex>(i))->SetEntries(std::move(list.Strings));
            }
            // Reached only if the file was read or does not exist. If found.txt, at index 2,
            // fails, then 0 and 1 are owned while 2 and 3 are not, and SaveListFiles leaves those
            // two files untouched unless the user or a run changes their lists.
            FListOwned[static_cast<std::size_t>(i)] = true;
        }
    } catch (...) {
        // The first unreadable file ends the loading; the lists after it stay empty.
    }
}

void TForm1::SaveListFiles() {
    for (int i = 0; i < kListCount; ++i) {
        if (!FListOwned[static_cast<std::size_t>(i)])
            continue; // the stored list was never read: keep it as it is
        TStringList list;
        list.Strings = ListAt(static_cast<TListIndex>(i))->Entries();
        // An exception here ends the loop and leaves the later files unwritten; closing again
        // starts from the first one.
        list.SaveToFile(kListFiles[i]);
    }
}

// Saves before it releases anything, so when saving throws the form is still complete and can go
// on being used or be closed again.
void TForm1::FormClose() {
    SaveSettings();
    SaveListFiles();
    if (FCheckDepth > 0) {
        // Closed from inside a check: the check is ended, and what it still uses is
        // released when it has returned.
        FReleasePending = true;
        // The flag and both Cancel calls go together: the flag is for the checker's state, the
        // calls are for whichever component is in a lookup.
        FState.FCancelled = true;
        whois->Cancel();
        www->Cancel();
        return;
    }
    // Resetting an already empty pointer does nothing, so closing twice is harmless here.
    FState.FCheckedNames.reset();
}

// The flag is set only after FormClose has returned. An exception is dealt with by guarded and
// leaves it false, which closeEvent turns into a window that stays open.
bool TForm1::RunCloseSteps() {
    bool closed = false;
    guarded([&] {
        FormClose();
        closed = true;
    });
    return closed;
}

void TForm1::closeEvent(QCloseEvent* event) {
    // A failed save keeps the window open; closing again repeats every step.
    if (RunCloseSteps())
        event->accept();
    else
        event->ignore();
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The form already counts as visible when this event arrives, so RenderMemo does the
    // conversion it put off earlier.
    if (FMemoStale) RenderMemo();
}

// Called at the end of each check scope, with the depth already lowered. Releases the checked
// names only when the outermost check has ended and a close asked for it.
void TForm1::CheckEnded() {
    if (FCheckDepth == 0 && FReleasePending) {
        FReleasePending = false;
        FState.FCheckedNames.reset();
    }
}

// --- States and status line --------------------------------------------------------------

void TForm1::SetIdleState() {
    btnCancel->setEnabled(false);
    for (QWidget* w : std::initializer_list<QWidget*>{
             btnGO, btnAdd, btnRemove, btnAddFromFile, btnSaveFroms, btnSaveFounds, btnSaveOnHold,
             btnSaveNotFounds, lbFrom, lbFound, lbOnHold, lbNotFound, eItem})
        w->setEnabled(true);
    // Depends on whether a report exists at this moment, so the button becomes usable after the
    // first run that wrote one.
    btnViewLog->setEnabled(ReportExists());
    QPalette palette = gbGo->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Button));
    gbGo->setPalette(palette);
}

void TForm1::SetBusyState() {
    // Cancel becomes the one usable command. Disabled buttons and lists send no clicks, so no
    // second check can be started from them while one is running.
    btnCancel->setEnabled(true);
    for (QWidget* w : std::initializer_list<QWidget*>{
             btnGO, btnAdd, btnRemove, btnAddFromFile, btnSaveFroms, btnSaveFounds, btnSaveOnHold,
             btnSaveNotFounds, lbFrom, lbFound, lbOnHold, lbNotFound, eItem, btnViewLog})
        w->setEnabled(false);
}

void TForm1::ShowStatusText(const std::string& text, bool summary) {
    sb->showMessage(local(text));
    sb->repaint(); // on the screen now, while the lookup still runs
    // Set by the batch mode to print each status; in the window mode it is empty and skipped.
    if (OnStatusShown) OnStatusShown(text, summary);
}

void TForm1::ShowStatus(const std::string& Text) {
    ShowStatusText(Text, false);
}
void TForm1::ShowSummary(const std::string& text) {
    // The flag lets the batch mode send this line to stdout, while other status texts go to
    // stderr.
    ShowStatusText(text, true);
}

void TForm1::wwwOpen(QObject*) {
    ShowStatus(FState.FStatusText + " (openning connection)");
}
void TForm1::wwwSending(QObject*) {
    ShowStatus(FState.FStatusText + " (sending info)");
}
void TForm1::whoisProgress(QObject*, int, int) {
    // The progress numbers are not shown, so each block gives the same text; the batch mode relies
    // on that to drop the repeats.
    ShowStatus(FState.FStatusText + " (receiving info)");
}
void TForm1::wwwClosing(QObject*) {
    ShowStatus(FState.FStatusText + " (closing connection)");
}

// --- Links and the exclusive boxes -------------------------------------------------------

void TForm1::btnViewLogClick() {
    // Made absolute against the present working directory, so after a file dialog the report is
    // looked for in the folder chosen there.
    openInShell(
        QUrl::fromLocalFile(QFileInfo(QString::fromUtf8(kReportFileName)).absoluteFilePath()));
}
void TForm1::DocBtn2Click() {
    openInShell(QUrl(QStringLiteral(NAMEWICK_HOME_PAGE)));
}
void TForm1::Label10Click() {
    openInShell(QUrl(QStringLiteral(NAMEWICK_HOME_PAGE)));
}
void TForm1::Label8Click() {
    openInShell(QUrl(QStringLiteral(NAMEWICK_MAKER_PAGE)));
}

// Unchecking the other box fires its toggled signal at once, inside setChecked. With the guard
// down cbMulSufClick returns immediately; without it, that handler would uncheck the box the user
// has just checked. Unchecking a box finds the other already off, so both can be off together.
void TForm1::cbMulPreClick() {
    if (!FExclusiveGuard) return;
    FExclusiveGuard = false;
    cbMulSuf->setChecked(false);
    FExclusiveGuard = true;
}

// The mirror image of cbMulPreClick; both use the same guard, which is what stops either from
// answering the other.
void TForm1::cbMulSufClick() {
    if (!FExclusiveGuard) return;
    FExclusiveGuard = false;
    cbMulPre->setChecked(false);
    FExclusiveGuard = true;
}

// --- Checks ------------------------------------------------------------------------------

void TForm1::CheckName(const std::string& Name, bool Expand, bool Record, int Total, int Position) {
    FChecker->CheckName(Name, Expand, Record, Total, Position);
}

void TForm1::btnGOClick() {
    // Marks the check as running, so that a close during it leaves the checked names in place
    // until RunBatch has returned.
    TCheckScope scope(FCheckDepth, [this] { CheckEnded(); });
    FChecker->RunBatch();
}

void TForm1::btnCancelClick() {
    FChecker->CancelCheck();
}

void TForm1::QuickCheck(TListBox* list, bool expand) {
    const int row = list->currentRow();
    // The current row is -1 when the list has none; nothing is counted or disabled then.
    if (row < 0) return;
    TCheckScope scope(FCheckDepth, [this] { CheckEnded(); });
    SetBusyState();
    // Clears a cancel left from an earlier check, which would otherwise still be set when this one
    // starts.
    FState.FCancelled = false;
    // One name out of one, with recording off. The entry is copied out of the list before the
    // check begins.
    CheckName(list->Entry(row), expand, false, 1, 1);
    SetIdleState();
}

void TForm1::lbFromDblClick() {
    // Only this list asks for expansion, since it holds names as typed; the result lists hold
    // finished candidates, so their handlers pass false.
    QuickCheck(lbFrom, true);
}
void TForm1::lbFoundDblClick() {
    QuickCheck(lbFound, false);
}
void TForm1::lbOnHoldDblClick() {
    QuickCheck(lbOnHold, false);
}
void TForm1::lbNotFoundDblClick() {
    QuickCheck(lbNotFound, false);
}

// --- Lists -------------------------------------------------------------------------------

void TForm1::btnAddClick() {
    const std::string name = TrimSpaces(eItem->Bytes());
    // An entry of nothing but spaces is not added and stays in the field; the focus and the status
    // line are still reset below.
    if (!name.empty()) {
        lbFrom->AddEntry(name);
        // The list now holds something the user entered, so it is saved at close even if list.txt
        // could not be read at start.
        FListOwned[kNames] = true;
        eItem->clear();
    }
    eItem->setFocus();
    ShowStatus({});
}

void TForm1::btnRemoveClick() {
    // Removing nothing does not claim the list, so an unread list.txt is still protected from
    // being overwritten.
    if (lbFrom->RemoveSelected()) FListOwned[kNames] = true;
    ShowStatus({});
}

void TForm1::btnAddFromFileClick() {
    if (!dlgLoad.Execute(this)) return;
    TStringList list;
    // Read into a separate list first: if this throws, the names in the window are still the old
    // ones.
    list.LoadFromFile(dlgLoad.FileName);
    lbFrom->SetEntries(std::move(list.Strings));
    FListOwned[kNames] = true;
}

// Writes a copy of the entries and leaves the box and its ownership flag alone. The list files are
// still written at close, in whatever working directory is current then.
void TForm1::SaveListByDialog(TListBox* list) {
    if (!dlgSave.Execute(this)) return;
    TStringList entries;
    entries.Strings = list->Entries();
    entries.SaveToFile(dlgSave.FileName);
}

void TForm1::btnSaveFromsClick() {
    SaveListByDialog(lbFrom);
}
void TForm1::btnSaveFoundsClick() {
    SaveListByDialog(lbFound);
}
void TForm1::btnSaveOnHoldClick() {
    SaveListByDialog(lbOnHold);
}
void TForm1::btnSaveNotFoundsClick() {
    SaveListByDialog(lbNotFound);
}

// --- TCheckHost --------------------------------------------------------------------------

std::string TForm1::PrefixText() const {
    // This and the accessors after it read the controls at the moment of the call, so the checker
    // sees the present settings without a copy to keep in step.
    return ePrefix->Bytes();
}
std::string TForm1::SuffixText() const {
    return eSuffix->Bytes();
}
bool TForm1::MultiplePrefixes() const {
    return cbMulPre->isChecked();
}
bool TForm1::MultipleSuffixes() const {
    return cbMulSuf->isChecked();
}
bool TForm1::WebMethodSelected() const {
    return rbWeb->isChecked();
}
std::string TForm1::WhoIsServerText() const {
    return eWIS1->Bytes();
}
std::string TForm1::GatewayText() const {
    return eURL1->Bytes();
}
std::string TForm1::NoHitText() const {
    return eNotFoundText->Bytes();
}
std::string TForm1::OnHoldText() const {
    return eOnHoldText->Bytes();
}
std::string TForm1::CommandText() const {
    return eCommand->Bytes();
}
std::size_t TForm1::NameCount() const {
    return static_cast<std::size_t>(lbFrom->Count());
}
std::string TForm1::NameAt(std::size_t index) const {
    // The index must be below NameCount, as Entry does not check it.
    return lbFrom->Entry(static_cast<int>(index));
}

// Sorts a verdict to its box: available candidates go to lbNotFound and reserved ones to lbFound,
// because the boxes are named after the outcome of the search. A value outside the enum falls to
// the reserved list.
TListBox* TForm1::ListOf(CandidateClass cls) const {
    switch (cls) {
    case CandidateClass::Available:
        return lbNotFound;
    case CandidateClass::OnHold:
        return lbOnHold;
    case CandidateClass::Reserved:
        return lbFound;
    }
    return lbFound;
}

void TForm1::ClearResults() {
    // The list of names to check is left out on purpose of the loop's index set: a run reads it
    // and must not empty it.
    for (TListIndex i : {kOnHold, kFound, kNotFound}) {
        ListAt(i)->clear();
        FListOwned[i] = true; // a run gives these lists new content
    }
}

void TForm1::AddResult(CandidateClass cls, const std::string& candidate) {
    ListOf(cls)->AddEntry(candidate);
}
std::vector<std::string> TForm1::ResultEntries(CandidateClass cls) const {
    return ListOf(cls)->Entries();
}

void TForm1::SetInfoText(std::string_view text) {
    // FMemoLines holds the text itself and the control is only its display, so InfoLines gives the
    // right answer even while the window is unshown.
    FMemoLines.SetText(text);
    RenderMemo();
}
std::vector<std::string> TForm1::InfoLines() const {
    return FMemoLines.Lines();
}

void TForm1::RepaintInfo() {
    // Paints at once instead of waiting for the event loop, so the text appears while a lookup
    // still keeps the program busy.
    Memo1->repaint();
}

void TForm1::RenderMemo() {
    // An unshown window (the headless batch mode) converts the lines only when it is shown.
    if (!isVisible()) {
        // Several changes while unshown leave just this one mark, and showEvent then renders the
        // latest lines once.
        FMemoStale = true;
        return;
    }
    FMemoStale = false;
    QStringList lines;
    lines.reserve(static_cast<qsizetype>(FMemoLines.Count()));
    for (const auto& line : FMemoLines.Stored())
        lines << local(line);
    // Replaces the whole text, so lines from an earlier call cannot remain.
    Memo1->setPlainText(lines.join(QLatin1Char('\n')));
}

void TForm1::DisableCancel() {
    btnCancel->setEnabled(false);
}
