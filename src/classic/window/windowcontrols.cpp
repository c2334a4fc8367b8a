// SPDX-License-Identifier: MIT
#include "windowcontrols.h"

#include "exception.h"
#include "framepacer.h"

#include <QCollator>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>
#include <limits>
#include <utility>

namespace {

// The list boxes draw 13 pixels per line.
class TLineDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Takes the width from the base class and replaces only the height, so a row's height never
    // depends on its font or text.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return QSize(QStyledItemDelegate::sizeHint(option, index).width(), 13);
    }
};

// Shared by insertEntry and SetEntries, so both sort by the same rule. It is built at first use,
// from the default locale of that moment.
QCollator& listCollator() {
    static QCollator collator = [] {
        QCollator c{QLocale()};
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator;
}
} // namespace

// --- TEdit -------------------------------------------------------------------------------

TEdit::TEdit(QWidget* parent) : QLineEdit(parent) {
    // QLineEdit cuts its text at 32767 characters unless told otherwise.
    setMaxLength(std::numeric_limits<int>::max());
}

void TEdit::SetBytes(const std::string& bytes) {
    FBytes = bytes;
    FShown = local(bytes);
    setText(FShown);
}

std::string TEdit::Bytes() const {
    const QString shown = text();
    // Compares texts, so a change typed and then undone still gives the first bytes. In a UTF-8
    // locale the byte FF shows as U+FFFD, and converting that back would give the three bytes EF
    // BF BD.
    return shown == FShown ? FBytes : bytesOf(shown);
}

// --- TListBox ----------------------------------------------------------------------------

TListBox::TListBox(QWidget* parent, bool sorted) : QListWidget(parent), FSorted(sorted) {
    setItemDelegate(new TLineDelegate(this));
    setUniformItemSizes(true);
    FPendingTimer.setSingleShot(true);
    FPendingTimer.setInterval(FramePacer::kFrameMs);
    connect(&FPendingTimer, &QTimer::timeout, this, [this] { insertPending(); });
}

int TListBox::Count() const {
    insertPending();
    return count();
}

QListWidgetItem* TListBox::makeItem(const std::string& entry) const {
    auto* item = new QListWidgetItem(local(entry));
    // The shown text may have lost bytes in the conversion, so Entry reads this copy. The item
    // belongs to no list yet: the caller has to insert it.
    item->setData(Qt::UserRole, QByteArray(entry.data(), static_cast<qsizetype>(entry.size())));
    return item;
}

// The index counts rows after the waiting entries have gone in, which can shift them in a sorted
// box. It must lie between 0 and Count() - 1, because item() gives null outside that range.
std::string TListBox::Entry(int index) const {
    insertPending();
    const QByteArray b = item(index)->data(Qt::UserRole).toByteArray();
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

std::vector<std::string> TListBox::Entries() const {
    insertPending();
    std::vector<std::string> entries;
    entries.reserve(static_cast<std::size_t>(count()));
    for (int i = 0; i < count(); ++i)
        entries.push_back(Entry(i));
    return entries;
}

void TListBox::AddEntry(const std::string& entry) {
    if (isVisible() && !isEnabled()) {
        FPending.push_back(entry);
        // A running timer is left alone: restarting it for each entry would put off the insertion
        // for as long as entries keep coming quickly.
        if (!FPendingTimer.isActive()) FPendingTimer.start();
        return;
    }
    insertEntry(entry);
}

void TListBox::insertPending() const {
    if (FPending.empty()) return;
    // Reading the box does not change what it holds: the entries are in it already.
    auto* self = const_cast<TListBox*>(this);
    // Empties FPending before the first insertion, so a read made while inserting finds nothing to
    // insert a second time.
    for (const auto& entry : std::exchange(FPending, {}))
        self->insertEntry(entry);
}

void TListBox::changeEvent(QEvent* event) {
    QListWidget::changeEvent(event);
    // From now on AddEntry inserts directly, so the entries that waited must go in first to keep
    // the order of arrival.
    if (event->type() == QEvent::EnabledChange && isEnabled()) insertPending();
}

void TListBox::insertEntry(const std::string& entry) {
    QListWidgetItem* item = makeItem(entry);
    if (!FSorted) {
        addItem(item);
        return;
    }
    // After the entries that sort equal, so equal names keep the order they came in.
    const QCollator& collator = listCollator();
    const QString text = item->text();
    // Rows before low sort at or before the text, rows from high on sort after it. Adding "b" to
    // a, B, c: mid 1 is equal, so low becomes 2; mid 2 sorts after, so high becomes 2, and "b"
    // lands behind "B".
    int low = 0;
    int high = count();
    while (low < high) {
        const int mid = (low + high) / 2;
        if (collator.compare(text, this->item(mid)->text()) < 0)
            high = mid;
        else
            low = mid + 1;
    }
    insertItem(low, item);
}

void TListBox::SetEntries(std::vector<std::string> entries) {
    // Waiting entries belong to the old content and must not turn up in the new one later.
    FPending.clear();
    clear();
    std::vector<QListWidgetItem*> items;
    items.reserve(entries.size());
    for (const auto& entry : entries)
        items.push_back(makeItem(entry));
    if (FSorted) {
        const QCollator& collator = listCollator();
        // The stable sort leaves equal entries in the order given, the same result as adding them
        // one by one.
        std::stable_sort(items.begin(), items.end(), [&](QListWidgetItem* a, QListWidgetItem* b) {
            return collator.compare(a->text(), b->text()) < 0;
        });
    }
    for (auto* item : items)
        addItem(item);
}

bool TListBox::RemoveSelected() {
    insertPending();
    bool removed = false;
    for (int i = 0; i < count();) {
        if (item(i)->isSelected()) {
            delete takeItem(i); // the walk stays at the same position
            removed = true;
        } else {
            ++i;
        }
    }
    return removed;
}

void TListBox::keyPressEvent(QKeyEvent* event) {
    const std::function<void()>* handler = nullptr;
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        handler = &OnEnterKey;
    else if (event->key() == Qt::Key_Delete)
        handler = &OnDeleteKey;
    // Enter on the keypad carries KeypadModifier, so that one is ignored; with Ctrl, Shift or Alt
    // held the key goes to the list box.
    if (handler && *handler && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        guarded(*handler);
        return;
    }
    QListWidget::keyPressEvent(event);
}

// --- TCaptionedGroup ---------------------------------------------------------------------

void TCaptionedGroup::paintEvent(QPaintEvent*) {
    // The style's own group frame keeps room for a caption above it, so the frame is
    // drawn here: a thin line in the shade of the uncaptioned groups beside it.
    QPainter painter(this);
    const QFontMetrics metrics = fontMetrics();
    const QRect caption(8, 0, metrics.horizontalAdvance(title()), metrics.height());
    // Cuts the caption's place out of the drawing area, which leaves the gap in the frame line.
    painter.setClipRegion(QRegion(rect()) - caption);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(palette().color(QPalette::Window).darker(125));
    // The half pixels put the thin line on pixel centres, so it stays sharp with antialiasing.
    // With a text height of 13 the top line is at 6 + 0.5, the middle row of the caption.
    const QRectF frame = QRectF(rect()).adjusted(0.5, metrics.height() / 2 + 0.5, -0.5, -0.5);
    painter.drawRoundedRect(frame, 2, 2);
    // The caption lies in the part cut out, so it would not show with the clipping still on.
    painter.setClipping(false);
    style()->drawItemText(&painter, caption, Qt::AlignLeft | Qt::AlignVCenter, palette(),
                          isEnabled(), title(), QPalette::WindowText);
}

// --- TClickLabel -------------------------------------------------------------------------

void TClickLabel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    if (OnClick) guarded(OnClick);
}

// --- TFileDialog -------------------------------------------------------------------------

std::function<std::optional<std::string>(const TFileDialog&)> TFileDialog::Answer;

bool TFileDialog::Execute(QWidget* parent) {
    std::optional<std::string> chosen;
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
        // Has to follow setDirectory: a name confirmed before is an absolute path, and selecting
        // it moves the dialog to its folder.
        if (!FileName.empty()) dialog.selectFile(local(FileName));
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            chosen = bytesOf(dialog.selectedFiles().constFirst());
    }
    // A cancel or an empty answer leaves FileName as it was, so the next dialog still offers the
    // last confirmed name.
    if (!chosen || chosen->empty()) return false;
    QString name = local(*chosen);
    // Also covers names from Answer, which no dialog has completed: "names" becomes "names.txt",
    // while "names.lst" stays.
    if (QFileInfo(name).suffix().isEmpty()) name += QStringLiteral(".txt");
    // The working directory stays where it was at start: the list files and the report
    // are kept there, wherever the chosen file lies.
    FileName = bytesOf(QFileInfo(name).absoluteFilePath());
    return true;
}
