// SPDX-License-Identifier: MIT
#include "lookup.h"

#include "ascii.h"
#include "candidates.h"
#include "commandqueue.h"
#include "exception.h"
#include "httpclient.h"
#include "report.h"
#include "whoisclient.h"

#include <QDateTime>

#include <algorithm>

namespace {

// A control character in a candidate would end the query line early, split its line in a
// list file, or forge a marker line in the report: such a candidate is neither sent nor
// filed.
bool holdsControlCharacter(const std::string& candidate) {
    return std::any_of(candidate.begin(), candidate.end(),
                       [](char c) { return isAsciiControl(c); });
}
const char* const kControlCharacterText =
    "The name holds a line break or another control character and is not looked up";
const char* const kBlankText = "The name holds a blank and is not looked up";
const char* const kSecureGatewayText = "The web method speaks plain HTTP only; for HTTPS "
                                       "registries use the automatic lookup (Registries page)";

bool startsWithSecureScheme(const std::string& address) {
    return asciiLower(std::string_view(address).substr(0, 8)) == "https://";
}

// A report that cannot be written is told as a result list that cannot be saved is, but
// once a run: the next candidate's entry would fail the same way, thousands of times.
void TellReportFailure(TCheckHost& host, TCheckState& state, const TReportWrite& written) {
    if (written || state.reportFailed) return;
    state.reportFailed = true;
    host.ShowError(written.Error());
}

// The header first when there is no report yet; local time only then: converting costs a
// time-zone lookup.
TReportWrite EnsureReportHeader(const QDateTime& started) {
    return ReportExists() ? TReportWrite() : WriteReportHeader(started.toLocalTime());
}

} // namespace

void StartPostLookupCommand(const std::string& command, const std::string& candidate, int code) {
    std::vector<std::string> words = splitCommandWords(command);
    if (words.empty()) return;
    words.push_back(candidate);
    words.push_back(std::to_string(code));
    TCommandQueue::Instance().Start(std::move(words));
}

std::string FileCandidate(TCheckHost& host, TCheckState& state, const TFiling& filing) {
    std::string refused;
    if (!filing.cls && !filing.unknownReason.empty()) {
        try {
            TReportWrite written = EnsureReportHeader(filing.started);
            if (written)
                written = AppendReportUnknownEntry(filing.candidate, filing.unknownReason,
                                                   filing.reply ? *filing.reply : TMemoLines());
            TellReportFailure(host, state, written);
        } catch (const std::exception& error) {
            refused = error.what();
        }
        if (filing.record) state.unknownNames.push_back(filing.candidate);
    } else if (filing.reply) {
        try {
            state.FCheckedNames->Add(filing.candidate);
            TReportWrite written = EnsureReportHeader(filing.started);
            if (written)
                written = AppendReportEntry(
                    filing.candidate, filing.cls.value_or(CandidateClass::Reserved), *filing.reply);
            TellReportFailure(host, state, written);
        } catch (const std::exception& error) {
            refused = error.what();
        }
    }
    if (!filing.record) return refused;
    if (filing.cls) host.AddResult(*filing.cls, filing.candidate);
    if (const std::string command = host.CommandText(); !command.empty())
        StartPostLookupCommand(command, filing.candidate,
                               filing.cls ? ClassCode(*filing.cls) : kUnknownClassCode);
    return refused;
}

std::string SummaryText(std::size_t checked, std::size_t available, std::size_t onHold,
                        std::size_t reserved) {
    return std::to_string(checked) + " names checked. " + std::to_string(available) +
           " available, " + std::to_string(onHold) + " on-hold and " + std::to_string(reserved) +
           " reserved.";
}

TNameChecker::TNameChecker(TCheckHost& host, TCheckState& state, TagWhoIs& whois, TagHTTP& www)
    : FHost(host), FState(state), FWhoIs(whois), FWWW(www) {}

void TNameChecker::CheckName(const std::string& Name, bool Expand, bool Record, int Total,
                             int Position) {
    FState.FVariantTag.clear();
    if (!Expand) {
        LookupCandidate(Name, Record, Total, Position);
        return;
    }
    const TExpansionMode mode = ExpansionMode(FHost.MultiplePrefixes(), FHost.MultipleSuffixes());
    if (mode == TExpansionMode::Single) {
        LookupCandidate(Variant(mode, Name, FHost.PrefixText(), FHost.SuffixText(), 1), Record,
                        Total, Position);
        return;
    }
    // The count is fixed here; the texts are read again for every variant.
    const int n = VariantCount(mode, FHost.PrefixText(), FHost.SuffixText());
    for (int k = 1; k <= n; ++k) {
        FState.FVariantTag = VariantTag(k, n);
        LookupCandidate(Variant(mode, Name, FHost.PrefixText(), FHost.SuffixText(), k), Record,
                        Total, Position);
        if (FState.FCancelled) break;
    }
}

void TNameChecker::Configure(bool web, const std::string& Candidate) {
    // A blank is in no domain name: such a candidate is not sent, and its lookup fails.
    if (Candidate.find(' ') != std::string::npos) throw Exception(kBlankText);
    if (web) {
        // Refused here with its reason: the component would only call it an invalid URL.
        if (startsWithSecureScheme(FHost.GatewayText())) throw Exception(kSecureGatewayText);
        FWWW.SetTimeOut(FState.FTimeOut);
        FWWW.SetURL(FHost.GatewayText() + "?" + Candidate);
        FWWW.DefaultPort = static_cast<Word>(FState.FWWWPort & 0xFFFF);
        // An empty setting leaves the component's proxy as it is.
        if (!FState.FProxy.empty()) FWWW.SetProxy(FState.FProxy);
        return;
    }
    FWhoIs.SetTimeOut(FState.FTimeOut);
    FWhoIs.Server = FHost.WhoIsServerText();
    FWhoIs.Query = Candidate;
    FWhoIs.DefaultPort = static_cast<Word>(FState.FWhoIsPort & 0xFFFF);
}

const TMemoryStream& TNameChecker::Execute(bool web) {
    if (web) {
        FWWW.Execute(); // the status code is not used: an error page is a reply like any other
        return FWWW.ResponseBody();
    }
    FWhoIs.Execute();
    return FWhoIs.Reply();
}

void TNameChecker::LookupCandidate(const std::string& Candidate, bool Record, int Total,
                                   int Position) {
    const bool web = FHost.WebMethodSelected();
    const QDateTime started = QDateTime::currentDateTimeUtc();
    CandidateClass cls = CandidateClass::Reserved;
    const std::string position =
        std::to_string(Position) + FState.FVariantTag + "/" + std::to_string(Total) + " : ";
    std::string failure; // why the lookup got no answer; empty when it got one
    try {
        FState.FStatusText = position + "Looking up " + Candidate;
        FHost.ShowStatus(FState.FStatusText);
        if (holdsControlCharacter(Candidate)) {
            failure = kControlCharacterText;
        } else {
            const TMemoLines* reply = nullptr;
            try {
                Configure(web, Candidate);
                FHost.SetInfoText(Execute(web).Remaining());
                const TMemoLines& lines = FHost.InfoLines();
                cls = Classify(lines, FHost.NoHitText(), FHost.OnHoldText());
                FHost.RepaintInfo();
                reply = &lines;
            } catch (const std::exception& error) {
                // The candidate counts as reserved, as lists and commands expect.
                failure = error.what();
            }
            if (!FState.FCancelled) {
                const std::string refused =
                    FileCandidate(FHost, FState, {Candidate, cls, reply, started, Record, {}});
                if (!refused.empty()) failure = refused;
            }
        }
        // A cancel is the user's own doing and needs no telling; any other failure stays
        // on the status line and in the information window until the next lookup.
        if (!failure.empty() && !FState.FCancelled) {
            ++FState.failedLookups;
            FHost.SetInfoText(Candidate + ": " + failure);
            FHost.RepaintInfo();
            FHost.ShowStatus(position + Candidate + ": " + failure);
            return;
        }
    } catch (const std::exception& error) {
        // A result that cannot be filed ends this lookup only; the status line says why.
        FHost.ShowStatus(position + Candidate + ": " + error.what());
        return;
    } catch (...) {
        FHost.ShowStatus(position + Candidate + ": Unknown error");
        return;
    }
    FHost.ShowStatus({});
}

void BeginRun(TCheckHost& host, TCheckState& state) {
    state.FCheckedNames->Clear();
    state.failedLookups = 0;
    state.reportFailed = false;
    state.runFailed = false;
    state.unknownNames.clear();
    state.FCancelled = false;
    host.ClearResults();
    host.SetBusyState();
    DeleteReport();
}

void EndRun(TCheckHost& host, TCheckState& state, bool automatic, std::size_t notChecked) {
    const auto available = host.ResultEntries(CandidateClass::Available);
    const auto onHold = host.ResultEntries(CandidateClass::OnHold);
    const auto reserved = host.ResultEntries(CandidateClass::Reserved);
    // A run that logged nothing has no report to close: that is no failure.
    if (ReportExists())
        TellReportFailure(host, state,
                          AppendReportSummary(state.FCheckedNames->Strings, available, onHold,
                                              reserved, kReportFileName,
                                              automatic ? &state.unknownNames : nullptr));
    const std::size_t unknown = automatic ? state.unknownNames.size() : 0;
    host.SetIdleState();
    // The window's own methods count a failed lookup as reserved but not as checked, as
    // they always have; every name the automatic lookup files is one it checked.
    const std::size_t checked = automatic ? available.size() + onHold.size() + reserved.size()
                                          : state.FCheckedNames->Count();
    std::string summary = SummaryText(checked, available.size(), onHold.size(), reserved.size());
    if (unknown > 0) {
        summary.pop_back(); // the closing full stop comes after the unknown count
        summary += "; " + std::to_string(unknown) + " unknown.";
    }
    if (automatic && state.FCancelled)
        summary += " Cancelled: " + std::to_string(notChecked) + " not checked.";
    host.ShowSummary(summary);
}

void TNameChecker::RunBatch() {
    BeginRun(FHost, FState);
    std::size_t i = 0;
    while (!FState.FCancelled && i < FHost.NameCount()) {
        const std::size_t total = FHost.NameCount();
        CheckName(FHost.NameAt(i), true, true, static_cast<int>(total), static_cast<int>(i + 1));
        if (!FState.FCancelled) ++i;
    }
    EndRun(FHost, FState);
}

void TNameChecker::CancelCheck() {
    FHost.DisableCancel();
    FState.FCancelled = true;
    if (FHost.WebMethodSelected())
        FWWW.Cancel();
    else
        FWhoIs.Cancel();
}
