// SPDX-License-Identifier: MIT
#pragma once

// The window's fourth page, " Watch ": the names `namewick watch` keeps in the store, with
// their latest verdict, the life stage and earliest release their watch last saw and where
// their alerts go; names added (with targets) and removed here as with `watch add` and
// `watch remove`; and the last alerts with whether each was delivered. The checks
// themselves are `watch run`'s, which the user timer starts without the window.

#include <QWidget>

#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
namespace store {
class Store;
}

class WatchPage : public QWidget {
    Q_OBJECT
  public:
    // location: the store, as store::Store::open takes it; empty: the default file.
    explicit WatchPage(QString location = {}, QWidget* parent = nullptr);
    ~WatchPage() override;

    // Reads the watch list and the last alerts again.
    void refresh();
    // Watches the names of the name field with the targets of the alerts field; false with
    // the reason on the page when one cannot be taken.
    bool addNames();
    // Stops watching the selected names.
    void removeSelected();

    static constexpr int alertsShown = 50;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    store::Store* db();
    void tell(const QString& text);

    QString location;
    std::unique_ptr<store::Store> opened;
    QTreeWidget* watchedTree = nullptr;
    QTreeWidget* alertsTree = nullptr;
    QLineEdit* nameEdit = nullptr;
    QLineEdit* notifyEdit = nullptr;
    QPushButton* addButton = nullptr;
    QPushButton* removeButton = nullptr;
    QPushButton* refreshButton = nullptr;
    QLabel* statusLabel = nullptr;
};
