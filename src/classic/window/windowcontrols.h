// SPDX-License-Identifier: MIT
#pragma once

// The controls of the main window that keep bytes: the one-line edit, the list box, the
// clickable label and the file dialogs of the list buttons.

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QKeyEvent;
class QPaintEvent;
class QMouseEvent;

// Bytes shown in and taken from the widgets in the local encoding.
inline QString local(const std::string& bytes) {
    return QString::fromLocal8Bit(bytes.data(), static_cast<qsizetype>(bytes.size()));
}
inline std::string bytesOf(const QString& text) {
    const QByteArray b = text.toLocal8Bit();
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

// A one-line edit that gives back the bytes it was filled with as long as the user has
// not changed its text, so a setting that is not valid in the local encoding is stored
// again unchanged. It holds texts of any length: a long suffix list is not cut.
class TEdit : public QLineEdit {
  public:
    explicit TEdit(QWidget* parent);
    void SetBytes(const std::string& bytes);
    std::string Bytes() const;

  private:
    std::string FBytes;
    QString FShown;
};

// A list box of byte strings: the entries are kept as read from the list files and shown
// converted. A sorted box keeps its entries in the user's locale order, case ignored.
class TListBox : public QListWidget {
  public:
    TListBox(QWidget* parent, bool sorted);

    int Count() const;
    std::string Entry(int index) const;
    std::vector<std::string> Entries() const;
    // At its sorted place in a sorted box, at the end otherwise.
    void AddEntry(const std::string& entry);
    void SetEntries(std::vector<std::string> entries);
    // Removes the selected entries; true when one was removed.
    bool RemoveSelected();

    // The keys a list answers: Enter on an entry, Delete. A key without a handler does
    // what the list box does by default.
    std::function<void()> OnEnterKey;
    std::function<void()> OnDeleteKey;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    QListWidgetItem* makeItem(const std::string& entry) const;
    void insertEntry(const std::string& entry);
    // The view lays out all its rows again after each insertion, so the entries a run
    // adds to a shown box (disabled while the run goes on) go in together once a frame.
    // Every read of the box inserts them first.
    void insertPending() const;
    bool FSorted;
    mutable std::vector<std::string> FPending;
    QTimer FPendingTimer;
};

// A group box whose caption stands in its frame line, a little in from the left, so the
// controls laid out right under its top edge stay clear of the frame. The style here
// would draw the caption above the frame and push the frame line down onto them.
class TCaptionedGroup : public QGroupBox {
  public:
    using QGroupBox::QGroupBox;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// A label that reports clicks (the About links).
class TClickLabel : public QLabel {
  public:
    using QLabel::QLabel;
    std::function<void()> OnClick;

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// The open and save dialogs of the list buttons. Each remembers the name chosen last in
// it and offers it again. Choosing a file in another folder leaves the working directory
// alone, so the list files and the report stay in the folder the program started in.
class TFileDialog {
  public:
    enum class TKind { Open, Save };
    explicit TFileDialog(TKind kind) : Kind(kind) {}

    // True when the user confirmed a file; FileName then holds it.
    bool Execute(QWidget* parent);

    const TKind Kind;
    std::string FileName;

    // Lets tests answer the dialogs: when set, it is asked instead of showing a dialog and
    // gives the chosen file name, or nothing for a cancel.
    static std::function<std::optional<std::string>(const TFileDialog& dialog)> Answer;
};
