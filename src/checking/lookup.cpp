// SPDX-License-Identifier: MIT
#include "lookup.h"

#include "httpclient.h"
#include "whoisclient.h"
#include "candidates.h"
#include "exception.h"
#include "report.h"

#include <QDateTime>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace {

QString local(const std::string& bytes) {
    return QString::fromLocal8Bit(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// A line break in a candidate would end the query line early and let the rest of the
// candidate reach the server as a second line, so such a candidate is never sent.
bool holdsLineBreak(const std::string& candidate) {
    return candidate.find_first_of("\r\n") != std::string::npos;
}

} // namespace

void StartPostLookupCommand(const std::string& command, const std::string& candidate,
                            CandidateClass cls) {
    QStringList words = QProcess::splitCommand(local(command));
    if (words.isEmpty()) return;
    const QString program = words.takeFirst();
    words << local(candidate) << QString::number(ClassCode(cls));
    QProcess::startDetached(program, words);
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
    if (web) {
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
    // Local time only when the header is written: converting costs a time-zone lookup.
    const QDateTime started = QDateTime::currentDateTimeUtc();
    CandidateClass cls = CandidateClass::Reserved;
    try {
        FState.FStatusText = std::to_string(Position) + FState.FVariantTag + "/" +
                             std::to_string(Total) + " : Looking up " + Candidate;
        FHost.ShowStatus(FState.FStatusText);
        // Neither component is given a candidate that cannot be sent; its lookup fails
        // under the lookup's own guard, so it counts as reserved like any failed lookup.
        const bool sendable = !holdsLineBreak(Candidate);
        if (sendable) Configure(web, Candidate);
        try {
            if (!sendable) throw Exception("The name holds a line break and is not looked up");
            FHost.SetInfoText(Execute(web).Remaining());
            const std::vector<std::string> lines = FHost.InfoLines();
            cls = Classify(lines, FHost.NoHitText(), FHost.OnHoldText());
            if (!FState.FCancelled) {
                FState.FCheckedNames->Add(Candidate);
                if (!ReportExists()) WriteReportHeader(started.toLocalTime());
                AppendReportEntry(Candidate, cls, lines);
            }
            FHost.RepaintInfo();
        } catch (...) {
            // A failed lookup is no error to the user: the candidate counts as reserved.
        }
        if (Record && !FState.FCancelled) {
            FHost.AddResult(cls, Candidate);
            if (const std::string command = FHost.CommandText(); !command.empty())
                StartPostLookupCommand(command, Candidate, cls);
        }
    } catch (...) {
        // A component that refuses its settings, or a result that cannot be filed, ends
        // this lookup only.
    }
    FHost.ShowStatus({});
}

void TNameChecker::RunBatch() {
    FState.FCheckedNames->Clear();
    FState.FCancelled = false;
    FHost.ClearResults();
    FHost.SetBusyState();
    DeleteReport();
    std::size_t i = 0;
    while (!FState.FCancelled && i < FHost.NameCount()) {
        const std::size_t total = FHost.NameCount();
        CheckName(FHost.NameAt(i), true, true, static_cast<int>(total), static_cast<int>(i + 1));
        if (!FState.FCancelled) ++i;
    }
    const auto available = FHost.ResultEntries(CandidateClass::Available);
    const auto onHold = FHost.ResultEntries(CandidateClass::OnHold);
    const auto reserved = FHost.ResultEntries(CandidateClass::Reserved);
    AppendReportSummary(FState.FCheckedNames->Strings, available, onHold, reserved);
    FHost.SetIdleState();
    FHost.ShowSummary(SummaryText(FState.FCheckedNames->Count(), available.size(), onHold.size(),
                                  reserved.size()));
}

void TNameChecker::CancelCheck() {
    FHost.DisableCancel();
    FState.FCancelled = true;
    if (FHost.WebMethodSelected())
        FWWW.Cancel();
    else
        FWhoIs.Cancel();
}
