// SPDX-License-Identifier: MIT
#include "mainwindow.h"

#include "automaticrun.h"
#include "buildconfig.h"
#include "candidates.h"
#include "exception.h"
#include "framepacer.h"
#include "httpclient.h"
#include "integertext.h"
#include "registriespage.h"
#include "regstrings.h"
#include "report.h"
#include "serverwarning.h"
#include "settings.h"
#include "stringlist.h"
#include "whoisclient.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGroupBox>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStatusBar>
#include <QUrl>

#include <utility>

// Outside any namespace, as the resource initialiser requires; the resources live in a
// static library, so nothing would pull them in otherwise.
static void initResources() {
    Q_INIT_RESOURCE(resources);
}

namespace {

const char* const kMakerNotice = "Copyright (C) Quarn. All rights reserved.";

// Runs while a check is in progress, so a close during it can leave the state in place.
class TCheckScope {
  public:
    TCheckScope(int& depth, std::function<void()> ended) : FDepth(depth), FEnded(std::move(ended)) {
        ++FDepth;
    }
    ~TCheckScope() {
        --FDepth;
        FEnded();
    }
    TCheckScope(const TCheckScope&) = delete;
    TCheckScope& operator=(const TCheckScope&) = delete;

  private:
    int& FDepth;
    std::function<void()> FEnded;
};

// The shell's open for a file or an address; a failure is not shown.
void openInShell(const QUrl& url) {
    QDesktopServices::openUrl(url);
}

} // namespace

// --- TForm1 ------------------------------------------------------------------------------

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
    initResources();
    setObjectName(QStringLiteral("Form1"));
    BuildLayout();
    connect(new FramePacer(this), &FramePacer::frameDue, this, [this] { RenderMemo(); });

    whois = new TagWhoIs(this);
    whois->SetWinsockLoaded(true);
    whois->DefaultPort = 43;
    whois->Server = NAMEWICK_DEFAULT_WHOIS_SERVER;
    www = new TagHTTP(this);
    www->SetWinsockLoaded(true);
    www->DefaultPort = 80;
    FChecker = std::make_unique<TNameChecker>(*this, FState, *whois, *www);
    automaticRun = std::make_unique<AutomaticRun>(*this, FState);
    registriesPage->follow(*automaticRun);
    registriesPage->onRetry = [this](std::vector<std::string> candidates) {
        if (btnGO->isEnabled()) // no run of either kind is going on
            automaticRun->startRetry(std::move(candidates), registriesPage->options());
    };

    BindHandlers();
    FormCreate();
}

TForm1::~TForm1() = default;

// --- Creation and closing ----------------------------------------------------------------

void TForm1::FormCreate() {
    FState.FCheckedNames = std::make_unique<TStringList>();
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
    FMemoStale = true;

    // A settings error is shown and ends the loading of the settings; the window still
    // opens with the rest of its creation done, and the values never read are left alone
    // in the store at close unless the user changes them.
    const TRegStringReader stored(kSettingsKey); // the settings file is read once
    try {
        LoadSettings(stored);
    } catch (const std::exception& error) {
        handleException(error);
    }
    // A file that could not be read at all has been said already.
    if (stored.FileRead()) guarded([&] { registriesPage->loadSettings(stored); });
    RememberSettingsAtStart();
    eItem->clear();
    LoadListFiles();
    btnCancel->setEnabled(false);
    // The hints were given to the controls by the layout; Qt shows them from now on.
}

bool TForm1::SettingsLoaded() const {
    return FLoadedSettings == (1u << kSettingCount) - 1;
}

namespace {

// One stored setting: how the window takes its text at start and gives it back at close.
struct TSettingLink {
    const char* Name;
    const char* Default;
    std::function<void(const std::string& stored)> Load;
    std::function<std::string()> Save;
};

TSettingLink textLink(const char* name, const char* def, TEdit* edit) {
    return {name, def, [edit](const std::string& s) { edit->SetBytes(s); },
            [edit] { return edit->Bytes(); }};
}

TSettingLink numberLink(const char* name, const char* def, int& field) {
    return {name, def, [&field](const std::string& s) { field = StrToInt(s); },
            [&field] { return IntToStr(field); }};
}

// The thirteen settings in the order they are read and written.
std::vector<TSettingLink> settingLinks(TForm1& f) {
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
             if (mode.Known) {
                 f.cbMulPre->setChecked(mode.Prefixes);
                 f.cbMulSuf->setChecked(mode.Suffixes);
             }
         },
         [&f] { return MulPreSufToText(f.cbMulPre->isChecked(), f.cbMulSuf->isChecked()); }},
        {kValueServerType, kDefaultServerType,
         [&f](const std::string& s) {
             switch (ServerTypeFromText(s)) {
             case TServerType::Web:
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

void TForm1::LoadSettings(const TRegStringReader& stored) {
    FLoadedSettings = 0;
    const auto links = settingLinks(*this);
    for (std::size_t i = 0; i < links.size(); ++i) {
        links[i].Load(stored.Read(links[i].Name, links[i].Default));
        FLoadedSettings |= 1u << i;
    }
}

void TForm1::RememberSettingsAtStart() {
    const auto links = settingLinks(*this);
    for (std::size_t i = 0; i < links.size(); ++i)
        FSettingsAtStart[i] = links[i].Save();
}

void TForm1::SaveSettings() {
    // A value that was never read is stored only when the user has changed it since the
    // start: otherwise it keeps the stored text instead of the window's default.
    const auto links = settingLinks(*this);
    std::vector<std::pair<std::string, std::string>> values;
    for (std::size_t i = 0; i < links.size(); ++i) {
        std::string text = links[i].Save();
        if ((FLoadedSettings & (1u << i)) || text != FSettingsAtStart[i])
            values.emplace_back(links[i].Name, std::move(text));
    }
    for (auto& value : registriesPage->settingsToStore())
        values.push_back(std::move(value));
    WriteRegStrings(kSettingsKey, values); // one replacement: all values or none
}

void TForm1::FormClose() {
    SaveSettings();
    SaveListFiles();
    if (automaticRun->isRunning()) automaticRun->cancel();
    if (FCheckDepth > 0) {
        // Closed from inside a check: the check is ended, and what it still uses is
        // released when it has returned.
        FReleasePending = true;
        FState.FCancelled = true;
        whois->Cancel();
        www->Cancel();
        return;
    }
    FState.FCheckedNames.reset();
}

bool TForm1::RunCloseSteps() {
    bool closed = false;
    guarded([&] {
        FormClose();
        closed = true;
    });
    return closed;
}

bool TForm1::RunBatchCloseSteps() {
    bool ok = true;
    const auto attempt = [&ok](const std::function<void()>& step) {
        bool done = false;
        guarded([&] {
            step();
            done = true;
        });
        ok = ok && done;
    };
    attempt([this] { SaveSettings(); });
    for (const TListIndex i : {kOnHold, kFound, kNotFound})
        attempt([this, i] { SaveListFile(i); });
    FState.FCheckedNames.reset();
    return ok;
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
    RenderMemo();
}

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
    btnViewLog->setEnabled(ReportExists());
    QPalette palette = gbGo->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Button));
    gbGo->setPalette(palette);
}

void TForm1::SetBusyState() {
    btnCancel->setEnabled(true);
    for (QWidget* w : std::initializer_list<QWidget*>{
             btnGO, btnAdd, btnRemove, btnAddFromFile, btnSaveFroms, btnSaveFounds, btnSaveOnHold,
             btnSaveNotFounds, lbFrom, lbFound, lbOnHold, lbNotFound, eItem, btnViewLog})
        w->setEnabled(false);
}

void TForm1::ShowStatusText(const std::string& text, bool summary) {
    sb->showMessage(local(text)); // on the screen with the window's next frame (FramePacer)
    if (OnStatusShown) OnStatusShown(text, summary);
}

void TForm1::ShowStatus(const std::string& Text) {
    ShowStatusText(Text, false);
}
void TForm1::ShowSummary(const std::string& text) {
    ShowStatusText(text, true);
}

void TForm1::ShowError(const std::string& message) {
    // --batch: on stderr as every error is, so nothing waits for a click.
    if (!isVisible()) return reportError(message);
    if (!FErrorBox) {
        FErrorBox = new QMessageBox(QMessageBox::Critical, QStringLiteral("Namewick"), {},
                                    QMessageBox::Ok, this);
        FErrorBox->setAttribute(Qt::WA_DeleteOnClose);
        FErrorBox->setModal(false);
    }
    FErrorBox->setText(local(errorBoxText(message)));
    FErrorBox->show();
}

void TForm1::wwwOpen(QObject*) {
    ShowStatus(FState.FStatusText + " (openning connection)");
}
void TForm1::wwwSending(QObject*) {
    ShowStatus(FState.FStatusText + " (sending info)");
}
void TForm1::whoisProgress(QObject*, int, int) {
    ShowStatus(FState.FStatusText + " (receiving info)");
}
void TForm1::wwwClosing(QObject*) {
    ShowStatus(FState.FStatusText + " (closing connection)");
}

// --- Links and the exclusive boxes -------------------------------------------------------

void TForm1::btnViewLogClick() {
    // Unlike a home page, the report is the user's work: a desktop that cannot open it says
    // so, naming the file, so that it can be opened some other way.
    const QString path = QFileInfo(QString::fromUtf8(kReportFileName)).absoluteFilePath();
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        reportError("The desktop has no program to open the report " + path.toStdString());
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

void TForm1::cbMulPreClick() {
    if (!FExclusiveGuard) return;
    FExclusiveGuard = false;
    cbMulSuf->setChecked(false);
    FExclusiveGuard = true;
}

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

void TForm1::WarnOfOneServer() {
    QString error;
    const auto registryData = RegistriesPage::loadData(&error);
    // The automatic lookup says why the data cannot be read when it is ticked; here it only
    // warns.
    if (!registryData) return;
    const TExpansionMode mode = ExpansionMode(MultiplePrefixes(), MultipleSuffixes());
    const std::string prefixes = PrefixText();
    const std::string suffixes = SuffixText();
    const int variants = VariantCount(mode, prefixes, suffixes);
    std::vector<std::string> candidates;
    for (std::size_t i = 0; i < NameCount(); ++i)
        for (int k = 1; k <= variants; ++k)
            candidates.push_back(Variant(mode, NameAt(i), prefixes, suffixes, k));
    const std::string warning = OneServerWarning(candidates, WhoIsServerText(), *registryData);
    if (warning.empty()) return;
    if (!isVisible()) { // --batch: the status line is on stderr, and there is no page to tick
        ShowStatus(warning + "; without the window: namewick --batch --automatic, or "
                             "\"AutoLookup\"=\"1\" in the settings");
        return;
    }
    ShowStatus(warning);
    if (!FOneServerBox) {
        FOneServerBox = new QMessageBox(QMessageBox::Warning, QStringLiteral("Namewick"), {},
                                        QMessageBox::Ok, this);
        FOneServerBox->setAttribute(Qt::WA_DeleteOnClose);
        FOneServerBox->setModal(false);
    }
    FOneServerBox->setText(local(warning + '.'));
    FOneServerBox->show();
}

void TForm1::btnGOClick() {
    if (registriesPage->automaticLookup())
        return automaticRun->startBatch(registriesPage->options());
    if (!WebMethodSelected()) WarnOfOneServer();
    TCheckScope scope(FCheckDepth, [this] { CheckEnded(); });
    FChecker->RunBatch();
}

void TForm1::btnCancelClick() {
    if (automaticRun->isRunning()) return automaticRun->cancel();
    FChecker->CancelCheck();
}

void TForm1::QuickCheck(TListBox* list, bool expand) {
    const int row = list->currentRow();
    if (row < 0) return;
    if (registriesPage->automaticLookup())
        return automaticRun->startQuick(list->Entry(row), expand, registriesPage->options());
    TCheckScope scope(FCheckDepth, [this] { CheckEnded(); });
    SetBusyState();
    FState.FCancelled = false;
    CheckName(list->Entry(row), expand, false, 1, 1);
    SetIdleState();
}

void TForm1::lbFromDblClick() {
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

// --- TCheckHost --------------------------------------------------------------------------

std::string TForm1::PrefixText() const {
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
    return lbFrom->Entry(static_cast<int>(index));
}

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
    FMemoLines.SetText(text);
    FMemoStale = true;
    Memo1->viewport()->update(); // converted and shown with the window's next frame
}
const TMemoLines& TForm1::InfoLines() const {
    return FMemoLines;
}

void TForm1::RepaintInfo() {
    Memo1->viewport()->update(); // with the window's next frame (FramePacer)
}

void TForm1::RenderMemo() {
    // The lines are converted at most once a frame, and by an unshown window (the headless
    // batch mode) only when it is shown.
    if (!FMemoStale || !isVisible()) return;
    FMemoStale = false;
    Memo1->setPlainText(local(FMemoLines.Joined('\n')));
}

void TForm1::DisableCancel() {
    btnCancel->setEnabled(false);
}
