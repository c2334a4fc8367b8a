// SPDX-License-Identifier: MIT
#pragma once

// The window's third page, " Registries ": the switch to the automatic lookup, its
// limits, the registry data in use, the progress of a run, and the results of the last
// automatic run as a sortable, filterable table with export in a resizable window of its
// own ("Show results"), so the fixed main window keeps its size. The table shows the last
// run again after a restart (from the store), and asks its unknown rows again on request.

#include "recordedrun.h"
#include "registrydata.h"
#include "regstrings.h"

#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class AutomaticRun;
class ElidedLabel;
class QCheckBox;
class QDialog;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSortFilterProxyModel;
class QSpinBox;
class QTableView;
class QVBoxLayout;
class ResultsFilter;
class ResultStore;
class ResultsModel;
class ReplySpool;
namespace registries {
class BootstrapUpdater;
}

class RegistriesPage : public QWidget {
    Q_OBJECT
  public:
    explicit RegistriesPage(QWidget* parent = nullptr);
    ~RegistriesPage() override;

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

    // Shows the results and the progress of every run of the automatic lookup, and the
    // results of the run before this start, read from the run's store.
    void follow(AutomaticRun& run);
    // "Retry unknown": the unknown rows' candidates, for the window to ask again when idle.
    std::function<void(std::vector<std::string> candidates)> onRetry;

    // The results table and the progress of a run.
    void clearResults(quint64 total);
    void addResult(const RunResult& line);
    // The rows of the unknown candidates are asked again; their new results take their place.
    void retryUnknown();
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
    QCheckBox* dnsCheckBox = nullptr;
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
    QPushButton* retryButton = nullptr;
    QCheckBox* changedCheckBox = nullptr; // only the rows changed since the run before
    QTableView* resultsView = nullptr;
    QDialog* replyDialog = nullptr; // shown, not run: the window goes on working beside it
    QPlainTextEdit* replyView = nullptr;

  private:
    // The parts of the page, made once by the constructor in this order: the table's data,
    // the page (its lookup options, the registry data in use, the progress of a run), the
    // results window and its reply dialog, then their signals and object names.
    void createResultsModel();
    void addLookupOptions(QVBoxLayout* page);
    QHBoxLayout* limitsRow();
    void addRegistryData(QVBoxLayout* page);
    void addRunProgress(QVBoxLayout* page);
    void createResultsTable();
    void createResultsWindow();
    void createReplyDialog();
    void connectControls();
    void nameWidgets();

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
    void showStoredRun();
    void beginRetry(quint64 total);

    ResultsModel* model = nullptr;
    ResultsFilter* view = nullptr;
    ResultStore* store = nullptr; // the run's, once followed
    std::unique_ptr<ReplySpool> replies;
    std::vector<int> retryRows;        // by index of a retry's candidates: the row it replaces
    std::vector<int> pendingRetryRows; // asked for, not yet started
    registries::BootstrapUpdater* updater = nullptr;
    unsigned storedSettings = 0; // which page values the store held at start
};
