// SPDX-License-Identifier: MIT
#pragma once

// The window's third page, " Registries ": the switch to the automatic lookup, its
// limits, the registry data in use, the progress of a run, and the results of the last
// automatic run as a sortable, filterable table with export in a resizable window of its
// own ("Show results"), so the fixed main window keeps its size.

#include "registrydata.h"
#include "regstrings.h"

#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class AutomaticRun;
class ElidedLabel;
class QCheckBox;
class QDialog;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSortFilterProxyModel;
class QSpinBox;
class QTableView;
class ResultsModel;
namespace registries {
class BootstrapUpdater;
}

class RegistriesPage : public QWidget {
    Q_OBJECT
  public:
    explicit RegistriesPage(QWidget* parent = nullptr);

    // Checked: GO and the quick checks use the automatic lookup.
    bool automaticLookup() const;
    // The limits of the spin boxes.
    registries::Options options() const;
    // The registry data as the files hold it now; nothing and *error when they cannot be read.
    static std::optional<registries::RegistryData> loadData(QString* error);

    // The page's values in the settings store, beside the window's own. A value is written
    // back only when it was stored already or differs from its default, so a user who never
    // turns the automatic lookup on keeps the settings file as it was. A first start (no
    // value stored at all) turns the automatic lookup on.
    void loadSettings(const TRegStringReader& stored);
    // The (name, text) pairs to store at close, with the window's own in one replacement.
    std::vector<std::pair<std::string, std::string>> settingsToStore() const;

    // Shows the results and the progress of every run of the automatic lookup.
    void follow(const AutomaticRun& run);

    // The results table and the progress of a run.
    void clearResults(quint64 total);
    void addResult(const registries::Result& result);
    void showProgress(const registries::Progress& progress);
    ResultsModel* results() const { return model; }

    // Writes the rows as the table shows them (sorted, filtered): JSON lines when the name
    // ends in ".json", else CSV. Gives the error text, or nothing.
    QString exportTable(const QString& fileName) const;
    // The whole reply of a row of the table as shown (the text of the reply view).
    QString replyText(int viewRow) const;

    // Where "Update registry data" fetches the RDAP bootstrap from (empty: IANA), and a CA
    // it trusts besides the system's; a test points them at a server of its own.
    QUrl bootstrapUrl;
    QString bootstrapCaCertFile;

    // The progress bar between runs.
    void showIdle();

    QCheckBox* automaticCheckBox = nullptr;
    QLabel* methodLabel = nullptr; // what the box changes
    QSpinBox* jobsSpinBox = nullptr;
    QSpinBox* perServerSpinBox = nullptr;
    QSpinBox* timeoutSpinBox = nullptr;
    ElidedLabel* dataLabel = nullptr;
    QPushButton* updateDataButton = nullptr;
    QProgressBar* progressBar = nullptr;
    QLabel* progressLabel = nullptr;
    QPushButton* showResultsButton = nullptr;
    // The results window: a top-level window of the page, shown, never run.
    QWidget* resultsWindow = nullptr;
    QLineEdit* filterEdit = nullptr;
    QPushButton* exportButton = nullptr;
    QTableView* resultsView = nullptr;
    QDialog* replyDialog = nullptr; // shown, not run: the window goes on working beside it
    QPlainTextEdit* replyView = nullptr;

  private:
    // One of the page's values in the settings key, beside the window's thirteen.
    struct Setting {
        const char* name;
        int fallback;
        std::function<int()> get;
        std::function<void(int)> set;
    };
    std::vector<Setting> settings() const;

    void showData();
    void showResults();
    void updateData();
    void chooseExportFile();
    void showReply(int viewRow);

    ResultsModel* model = nullptr;
    QSortFilterProxyModel* view = nullptr;
    registries::BootstrapUpdater* updater = nullptr;
    unsigned storedSettings = 0; // which page values the store held at start
};
