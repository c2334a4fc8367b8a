// SPDX-License-Identifier: MIT
#pragma once

// The check operations of the main window: one name, one candidate, the batch run and the
// cancel. They see the window only through TCheckHost, so the window and the headless
// batch mode share this one code path, and no widget is known here.

#include "classify.h"
#include "memolines.h"
#include "memorystream.h"
#include "stringlist.h"

#include <QDateTime>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TagWhoIs;
class TagHTTP;

// Fields of the main window that the checks read and change. The window owns the struct.
struct TCheckState {
    bool FCancelled = false;
    std::string FVariantTag;
    std::string FProxy;
    std::string FStatusText;
    // The defaults serve until the settings are read, and go on serving for any that a
    // start-up error left unread.
    int FTimeOut = 120;
    int FWWWPort = 80;
    int FWhoIsPort = 43;
    // Candidates logged in the current batch run; null only after the window released it.
    std::unique_ptr<TStringList> FCheckedNames;
    // Lookups of the current batch run that got no answer (a cancelled one aside).
    std::size_t failedLookups = 0;
    // A write of the report failed in the current run (or, outside a run, since the last
    // one), and was told: it is told once, not once a candidate.
    bool reportFailed = false;
    // The current run could not start at all (the automatic lookup's registry data did not
    // load): it was told, and --batch must not end as if it had run.
    bool runFailed = false;
    // Candidates of the current run of GO that the automatic lookup left unknown, in the
    // order they were filed.
    std::vector<std::string> unknownNames;
};

// What the checks need of the window. The settings are read afresh for every candidate,
// because the user may change them while a run goes on.
class TCheckHost {
  public:
    virtual ~TCheckHost() = default;

    virtual std::string PrefixText() const = 0;      // ePrefix
    virtual std::string SuffixText() const = 0;      // eSuffix
    virtual bool MultiplePrefixes() const = 0;       // cbMulPre
    virtual bool MultipleSuffixes() const = 0;       // cbMulSuf
    virtual bool WebMethodSelected() const = 0;      // rbWeb
    virtual std::string WhoIsServerText() const = 0; // eWIS1
    virtual std::string GatewayText() const = 0;     // eURL1
    virtual std::string NoHitText() const = 0;       // eNotFoundText
    virtual std::string OnHoldText() const = 0;      // eOnHoldText
    virtual std::string CommandText() const = 0;     // eCommand

    // The names-to-check list (lbFrom).
    virtual std::size_t NameCount() const = 0;
    virtual std::string NameAt(std::size_t index) const = 0;

    // The three result lists.
    virtual void ClearResults() = 0;
    virtual void AddResult(CandidateClass cls, const std::string& candidate) = 0;
    virtual std::vector<std::string> ResultEntries(CandidateClass cls) const = 0;

    // The information window (Memo1). SetInfoText replaces its lines (TMemoLines rules,
    // so it may raise "Text exceeds memo capacity"); InfoLines gives them as read back.
    virtual void SetInfoText(std::string_view text) = 0;
    virtual const TMemoLines& InfoLines() const = 0;
    virtual void RepaintInfo() = 0;

    virtual void ShowStatus(const std::string& text) = 0;
    // Shows an error as the error box does, but the run does not wait for it: a lookup may
    // be in progress.
    virtual void ShowError(const std::string& message) = 0;
    // The closing summary of a run; the window shows it in the status line.
    virtual void ShowSummary(const std::string& text) = 0;
    virtual void SetBusyState() = 0;
    virtual void SetIdleState() = 0;
    virtual void DisableCancel() = 0;
};

// The post-lookup command: the command text split into words (splitCommandWords), the
// candidate and the class code appended as two more arguments, all as bytes, started
// detached without a shell through the process's TCommandQueue; the result is not looked
// at. Nothing starts for a command of no words.
void StartPostLookupCommand(const std::string& command, const std::string& candidate, int code);

// The class code the post-lookup command gets for a candidate the automatic lookup could
// not decide.
inline constexpr int kUnknownClassCode = 4;

// A candidate whose lookup has ended, as either way of running files it.
struct TFiling {
    std::string candidate;
    // Its class; none for a candidate the automatic lookup left unknown, which goes to no
    // result list.
    std::optional<CandidateClass> cls;
    // The reply as the information window holds it, for the report; null when there is
    // nothing to report (the lookup failed, or left the candidate unknown).
    const TMemoLines* reply = nullptr;
    // When its lookup started (UTC): the report's header shows it when it opens the report.
    QDateTime started;
    // A run of GO: the result list and the post-lookup command too; a quick check only
    // reports.
    bool record = false;
    // Why the automatic lookup left it unknown (no class): the report then gets an entry
    // for it with this reason, and reply (when given) is what the server sent.
    std::string unknownReason;
};

// Files a candidate: with a reply, adds it to the checked names and appends its entry to
// the report (the header first when there is no report yet); when recorded, adds it to
// its result list and starts the post-lookup command with its class code. A candidate
// left unknown gets its entry with the reason, and when recorded joins the run's unknown
// names instead of a list. A report that cannot be written is told through the host's
// ShowError with the write's error ("Cannot create file log.txt", "Stream write error"),
// the first time in a run; the filing goes on. Gives why the checked names refused it, or
// nothing; an error of the result list or the command is raised.
std::string FileCandidate(TCheckHost& host, TCheckState& state, const TFiling& filing);

// "%d names checked. %d available, %d on-hold and %d reserved."
std::string SummaryText(std::size_t checked, std::size_t available, std::size_t onHold,
                        std::size_t reserved);

// The start of a run of GO, whichever way it looks names up: the checked names, the
// failures (the report's too) and the cancel cleared, the result lists emptied, the window
// busy, the old report deleted.
void BeginRun(TCheckHost& host, TCheckState& state);
// Its end: the summary appended to the report (a failure told as FileCandidate tells it),
// the window idle, the summary shown. A run of the automatic lookup (automatic true)
// closes the report's summary with its unknown names and counts them in the status line
// ("...; 2 unknown."); its checked names are those its result lists hold, so that the
// counts add up, and when it was cancelled the line says so with the candidates it left
// unchecked ("... Cancelled: 12 not checked.").
void EndRun(TCheckHost& host, TCheckState& state, bool automatic = false,
            std::size_t notChecked = 0);

class TNameChecker {
  public:
    TNameChecker(TCheckHost& host, TCheckState& state, TagWhoIs& whois, TagHTTP& www);

    void CheckName(const std::string& Name, bool Expand, bool Record, int Total, int Position);
    void LookupCandidate(const std::string& Candidate, bool Record, int Total, int Position);
    // The body of btnGOClick: the whole run, through the summary.
    void RunBatch();
    // The body of btnCancelClick: the cancel goes to the component that the radio buttons
    // select at the moment of the click, which need not be the one in use.
    void CancelCheck();

  private:
    // The selected component takes the settings of this candidate.
    void Configure(bool web, const std::string& Candidate);
    // The exchange; the reply stream of the component that ran it.
    const TMemoryStream& Execute(bool web);

    TCheckHost& FHost;
    TCheckState& FState;
    TagWhoIs& FWhoIs;
    TagHTTP& FWWW;
};
