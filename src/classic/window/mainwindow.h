// SPDX-License-Identifier: MIT
#pragma once

// The main window: its layout, creation and closing, idle and busy states, status line,
// the lists and their files. The checks themselves run in TNameChecker (lookup.h), which
// sees this window through TCheckHost.

#include "buildconfig.h"
#include "docbutton.h"
#include "lookup.h"
#include "memolines.h"
#include "regstrings.h"
#include "settings.h"
#include "windowcontrols.h"

#include <QIcon>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QCloseEvent;
class QFrame;
class QGroupBox;
class QMessageBox;
class QPlainTextEdit;
class QRadioButton;
class QShowEvent;
class QStatusBar;
class QTabWidget;
class AutomaticRun;
class RegistriesPage;
class WatchPage;
class TagHTTP;
class TagWhoIs;

// The application icon, the logo at every size from 16 to 256 pixels, so that each screen
// scale finds a sharp one.
QIcon ApplicationIcon();

class TForm1 : public QWidget, public TCheckHost {
  public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // Operations shared with the checks and the lists.
    void ShowStatus(const std::string& Text) override;
    void SetIdleState() override;
    void SetBusyState() override;
    void CheckName(const std::string& Name, bool Expand, bool Record, int Total, int Position);

    // The close steps (settings, list files, release); false when one failed, after the
    // error box; closeEvent uses it.
    bool RunCloseSteps();
    // The close steps after a headless batch run: the settings and the three result lists,
    // each tried whatever became of the others, each failure reported; false when one
    // failed. The names to check are not written back: nothing in such a run changes
    // them, and their file may have been edited meanwhile.
    bool RunBatchCloseSteps();
    // Every one of the thirteen settings was read at start.
    bool SettingsLoaded() const;

    // Called with every text the status line shows, and with the run's summary (summary
    // true). The headless batch mode and tests listen here.
    std::function<void(const std::string& text, bool summary)> OnStatusShown;

    // Handlers bound by the layout.
    void FormCreate();
    void FormClose();
    void btnViewLogClick();
    void DocBtn2Click();
    void Label10Click();
    void Label8Click();
    void cbMulPreClick();
    void cbMulSufClick();
    void wwwOpen(QObject* Sender);
    void wwwSending(QObject* Sender);
    void whoisProgress(QObject* Sender, int Perc, int Transferred);
    void wwwClosing(QObject* Sender);
    void btnGOClick();
    void btnCancelClick();
    void btnAddClick();
    void btnRemoveClick();
    void btnAddFromFileClick();
    void btnSaveFromsClick();
    void btnSaveFoundsClick();
    void btnSaveOnHoldClick();
    void btnSaveNotFoundsClick();
    void lbFromDblClick();
    void lbFoundDblClick();
    void lbOnHoldDblClick();
    void lbNotFoundDblClick();

    // Fields (the check state lives in FState so the checks can share it).
    TCheckState FState;
    bool FExclusiveGuard = true;

    // Controls.
    QStatusBar* sb = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr;
    QWidget* TabSheet2 = nullptr;

    QGroupBox* gbList = nullptr;
    QLabel* Label13 = nullptr;
    TDocBtn* btnAddFromFile = nullptr;
    TDocBtn* btnSaveFroms = nullptr;
    TListBox* lbFrom = nullptr;
    QGroupBox* gbFound = nullptr;
    QLabel* Label3 = nullptr;
    TDocBtn* btnSaveFounds = nullptr;
    TListBox* lbFound = nullptr;
    QGroupBox* gbOnHold = nullptr;
    QLabel* Label11 = nullptr;
    TDocBtn* btnSaveOnHold = nullptr;
    TListBox* lbOnHold = nullptr;
    QGroupBox* gbNotFound = nullptr;
    QLabel* Label12 = nullptr;
    TDocBtn* btnSaveNotFounds = nullptr;
    TListBox* lbNotFound = nullptr;
    QGroupBox* gbAdd = nullptr;
    TEdit* eItem = nullptr;
    TDocBtn* btnAdd = nullptr;
    TDocBtn* btnRemove = nullptr;
    QFrame* Panel1 = nullptr;
    TDocBtn* DocBtn2 = nullptr;
    QGroupBox* gbGo = nullptr;
    TDocBtn* btnCancel = nullptr;
    TDocBtn* btnViewLog = nullptr;
    TDocBtn* btnGO = nullptr;
    QPlainTextEdit* Memo1 = nullptr;

    QGroupBox* GroupBox1 = nullptr;
    QLabel* Label4 = nullptr;
    QRadioButton* rbWeb = nullptr;
    TEdit* eURL1 = nullptr;
    QRadioButton* rbWhoIs = nullptr;
    TEdit* eWIS1 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label15 = nullptr;
    TEdit* eNotFoundText = nullptr;
    QLabel* Label14 = nullptr;
    TEdit* eOnHoldText = nullptr;
    QLabel* Label16 = nullptr;
    TEdit* eCommand = nullptr;
    QLabel* Label17 = nullptr;
    QLabel* Label6 = nullptr;
    TEdit* ePrefix = nullptr;
    QLabel* Label7 = nullptr;
    TEdit* eSuffix = nullptr;
    QCheckBox* cbMulPre = nullptr;
    QCheckBox* cbMulSuf = nullptr;
    QGroupBox* GroupBox3 = nullptr;
    QLabel* lTitle = nullptr;
    TClickLabel* Label8 = nullptr;
    TClickLabel* Label10 = nullptr;
    QFrame* Panel2 = nullptr;
    TDocBtn* DocBtn1 = nullptr;

    // The third page and the run it switches GO and the quick checks to.
    RegistriesPage* registriesPage = nullptr;
    WatchPage* watchPage = nullptr;
    std::unique_ptr<AutomaticRun> automaticRun;

    // Components and dialogs.
    TagWhoIs* whois = nullptr;
    TagHTTP* www = nullptr;
    TFileDialog dlgLoad{TFileDialog::TKind::Open};
    TFileDialog dlgSave{TFileDialog::TKind::Save};

    // What the information window holds, as bytes.
    const TMemoLines& MemoLines() const { return FMemoLines; }

    // TCheckHost.
    std::string PrefixText() const override;
    std::string SuffixText() const override;
    bool MultiplePrefixes() const override;
    bool MultipleSuffixes() const override;
    bool WebMethodSelected() const override;
    std::string WhoIsServerText() const override;
    std::string GatewayText() const override;
    std::string NoHitText() const override;
    std::string OnHoldText() const override;
    std::string CommandText() const override;
    std::size_t NameCount() const override;
    std::string NameAt(std::size_t index) const override;
    void ClearResults() override;
    void AddResult(CandidateClass cls, const std::string& candidate) override;
    std::vector<std::string> ResultEntries(CandidateClass cls) const override;
    void SetInfoText(std::string_view text) override;
    const TMemoLines& InfoLines() const override;
    void RepaintInfo() override;
    void ShowSummary(const std::string& text) override;
    void ShowError(const std::string& message) override;
    void DisableCancel() override;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    // The four list files in the order they are loaded and saved.
    enum TListIndex { kNames, kOnHold, kFound, kNotFound, kListCount };

    void BuildLayout();
    void BindHandlers();
    void LoadSettings(const TRegStringReader& stored);
    void RememberSettingsAtStart();
    void SaveSettings();
    void LoadListFiles();
    void SaveListFile(TListIndex index);
    void SaveListFiles();
    TListBox* ListOf(CandidateClass cls) const;
    TListBox* ListAt(TListIndex index) const;
    void QuickCheck(TListBox* list, bool expand);
    // Before a run of the WHOIS method: the status line tells of candidates the server of
    // the Settings page does not serve by the registry table (OneServerWarning); a shown
    // window says it in a box beside itself as well, since the run's own status texts
    // replace that line at once.
    void WarnOfOneServer();
    void SaveListByDialog(TListBox* list);
    void ShowStatusText(const std::string& text, bool summary);
    void RenderMemo();
    // A check (run or quick check) has ended; releases what a close during it left.
    void CheckEnded();

    QPointer<QMessageBox> FOneServerBox; // not modal: the run goes on beside it
    QPointer<QMessageBox> FErrorBox;     // ShowError's, not modal either
    TMemoLines FMemoLines;
    bool FMemoStale = false;
    std::unique_ptr<TNameChecker> FChecker; // made once the components exist

    // A close during a check runs its save steps at once but leaves the state in place
    // until the outermost check returns.
    int FCheckDepth = 0;
    bool FReleasePending = false;

    // Which settings were read at start, in the order they are read: a value that was
    // never read is written back at close only when the user has changed it since (its
    // text differs from FSettingsAtStart), so a start-up error does not overwrite the
    // stored settings with defaults, nor drop what the user set later.
    unsigned FLoadedSettings = 0;
    // The text each setting would be stored as when the start-up ended.
    std::array<std::string, kSettingCount> FSettingsAtStart;
    // A list stands for its file when the file was read whole (or missing) at start, or
    // the list was given new content since; only such lists are written back at close.
    std::array<bool, kListCount> FListOwned{};
};
