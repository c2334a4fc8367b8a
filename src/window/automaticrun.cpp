// SPDX-License-Identifier: MIT
#include "automaticrun.h"

#include "candidates.h"
#include "exception.h"
#include "hints.h"

#include <QDateTime>

#include <unordered_set>
#include <utility>

namespace {

const char* const kNoTldText =
    "no TLD: add a TLD, or a suffix such as .com (the Suffix box; DomainNameSuffix in the "
    "settings for --batch)";

// What the information window and the report show of a result: the WHOIS reply as sent,
// or for RDAP the HTTP status and the domain object's status values.
std::string replyOf(const registries::Result& r) {
    if (r.via != registries::Via::Rdap) return r.reply.toStdString();
    std::string text = "HTTP status " + std::to_string(r.httpStatus) + "\r\n";
    for (const QString& status : r.rdapStatus)
        text += "status: " + status.toStdString() + "\r\n";
    return text;
}

CandidateClass classOf(registries::Verdict verdict) {
    switch (verdict) {
    case registries::Verdict::Available:
        return CandidateClass::Available;
    case registries::Verdict::OnHold:
        return CandidateClass::OnHold;
    case registries::Verdict::Reserved:
    case registries::Verdict::Unknown:
        break;
    }
    return CandidateClass::Reserved;
}

} // namespace

AutomaticRun::AutomaticRun(TCheckHost& checkHost, TCheckState& checkState)
    : host(checkHost), state(checkState) {
    registries::registerMetaTypes();
}

AutomaticRun::~AutomaticRun() = default;

bool AutomaticRun::isRunning() const {
    return running;
}

std::vector<std::string> AutomaticRun::expand(const std::vector<std::string>& names) const {
    // The texts are read once here: the lookups run at once, not one after another.
    const TExpansionMode mode = ExpansionMode(host.MultiplePrefixes(), host.MultipleSuffixes());
    const std::string prefixes = host.PrefixText();
    const std::string suffixes = host.SuffixText();
    const int variants = VariantCount(mode, prefixes, suffixes);
    std::vector<std::string> all;
    for (const std::string& name : names)
        for (int k = 1; k <= variants; ++k)
            all.push_back(Variant(mode, name, prefixes, suffixes, k));
    return all;
}

void AutomaticRun::startBatch(const registries::Options& options) {
    BeginRun(host, state);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < host.NameCount(); ++i)
        names.push_back(host.NameAt(i));
    start(expand(names), true, options);
}

void AutomaticRun::startQuick(const std::string& name, bool expandName,
                              const registries::Options& options) {
    host.SetBusyState();
    state.FCancelled = false;
    start(expandName ? expand({name}) : std::vector<std::string>{name}, false, options);
}

void AutomaticRun::startRetry(std::vector<std::string> all, const registries::Options& options) {
    host.SetBusyState();
    state.FCancelled = false;
    // Unknown no longer unless they are again: filing an unknown result adds it back.
    const std::unordered_set<std::string> asked(all.begin(), all.end());
    std::erase_if(state.unknownNames, [&](const std::string& name) { return asked.count(name); });
    state.failedLookups = 0;
    state.reportFailed = false; // a run of its own: a report that fails is told again
    retry = true;
    start(std::move(all), true, options);
}

void AutomaticRun::start(std::vector<std::string> all, bool recordResults,
                         const registries::Options& options) {
    candidates = std::move(all);
    record = recordResults;
    running = true;
    unknownShown = false;
    settled = 0;
    const bool retrying = std::exchange(retry, false);
    retried = retrying;
    QString error;
    auto data = registries::RegistryData::load({}, &error);
    if (!data) {
        // Nothing was asked: the run ends at once, with the reason in the error box.
        state.runFailed = true;
        end();
        reportError(error.toStdString());
        return;
    }
    RecordedRun::Setup setup;
    setup.options = options;
    setup.store = results.reader();
    setup.record = true;
    setup.withReplies = true;
    setup.command = ResultStore::command();
    if (retrying) setup.continueRun = results.runId();
    // The run before may still commit its rest on a thread of its own, and be in one of its
    // own signals: it goes once the event loop has it.
    if (run) run->deleteLater();
    run = new RecordedRun(setup, this);
    QString storeError;
    if (!setup.store)
        storeError = results.openError();
    else if (!run->begin(&storeError))
        results.setRunId(0);
    else
        results.setRunId(run->runId());
    tellStore(storeError.isEmpty() ? storeError
                                   : storeError + QStringLiteral("; the results are not recorded"));
    connect(run, &RecordedRun::resultReady, this,
            [this](const RunResult& r) { guarded([&] { take(r); }); });
    connect(run, &RecordedRun::progressChanged, this,
            [this](const registries::Progress& p) { guarded([&] { showProgress(p); }); });
    connect(run, &RecordedRun::storeFailed, this, [this](const QString& failure) {
        guarded([&] { tellStore(failure + QStringLiteral("; the rest is not recorded")); });
    });
    connect(run, &RecordedRun::lookupsDone, this, [this] { guarded([this] { end(); }); });
    if (retrying)
        emit retryStarted(candidates.size());
    else
        emit started(candidates.size());
    QStringList list;
    list.reserve(qsizetype(candidates.size()));
    for (const std::string& c : candidates)
        list << QString::fromLocal8Bit(c.data(), qsizetype(c.size()));
    run->start(std::move(*data), std::make_unique<registries::ListSource>(list), list);
}

void AutomaticRun::showProgress(const registries::Progress& p) {
    emit progressed(p);
    if (unknownShown) return;
    std::string text = "Automatic lookup: " + std::to_string(p.done) + " of " +
                       std::to_string(candidates.size()) + " done";
    // Results held back behind a slow candidate are never left unexplained.
    if (!p.waitingFor.isEmpty())
        text += ", waiting for " + p.waitingFor.toLocal8Bit().toStdString() + ", " +
                std::to_string(p.held) + (p.held == 1 ? " result ready" : " results ready");
    host.ShowStatus(text + storeNote.toStdString());
}

void AutomaticRun::tellStore(const QString& failure) {
    storeNote.clear();
    if (failure.isEmpty()) return;
    host.ShowStatus(failure.toStdString());
    storeNote = QStringLiteral(" (not recorded)");
}

void AutomaticRun::cancel() {
    host.DisableCancel();
    state.FCancelled = true;
    if (run) run->cancel();
}

void AutomaticRun::take(const RunResult& line) {
    // A window closed during the run has released its state; nothing more is filed. After
    // Cancel the results decided by then still come, and are filed as any other.
    if (!state.FCheckedNames) return;
    const registries::Result& r = line.result;
    const std::string& candidate = candidates.at(std::size_t(r.index));
    const bool decided = r.verdict != registries::Verdict::Unknown;
    // A name without a TLD is told as check tells it, with the window's way to add one.
    const bool noTld = !decided && !r.interrupted && !hasTld(r.candidate);
    if (noTld) {
        RunResult told = line;
        told.result.reason = QString::fromLatin1(kNoTldText);
        emit resultTaken(told);
    } else {
        emit resultTaken(line);
    }
    // Cut short by Cancel: in the table, filed nowhere; a retried one is still unknown.
    if (r.interrupted) {
        if (retried) state.unknownNames.push_back(candidate);
        return;
    }
    ++settled;
    const std::string reason = noTld                ? std::string(kNoTldText)
                               : r.reason.isEmpty() ? std::string("no reason given")
                                                    : r.reason.toStdString();
    // The report files the reply as the information window's lines would hold it, made
    // here from the reply itself rather than read back from the window.
    const std::string replyText = replyOf(r);
    TMemoLines lines;
    const TMemoLines* reply = &lines;
    std::string notFiled; // why the reply is not reported
    try {
        lines.SetText(replyText);
    } catch (const Exception& error) {
        // As with a lookup of the window's own methods, a reply the information window
        // cannot hold is not reported (an unknown one leaves its entry empty); the verdict
        // still stands.
        if (decided) reply = nullptr;
        notFiled = candidate + ": the reply is not reported: " + error.what();
    }
    try {
        host.SetInfoText(decided ? replyText : "unknown: " + reason);
        host.RepaintInfo();
    } catch (const Exception& error) {
        if (notFiled.empty()) notFiled = candidate + ": " + error.what();
    }
    std::optional<CandidateClass> cls;
    if (decided) {
        cls = classOf(r.verdict);
        unknownShown = false;
        if (!notFiled.empty()) host.ShowStatus(notFiled);
    } else {
        // Told by name, and it stays on the status line until a candidate is decided.
        host.ShowStatus("unknown: " + candidate + ": " + reason);
        unknownShown = true;
    }
    FileCandidate(host, state,
                  {candidate, cls, reply, QDateTime::currentDateTimeUtc(), record,
                   decided ? std::string() : reason});
    // A candidate left unknown got no answer that counts.
    if (record && !decided) ++state.failedLookups;
}

void AutomaticRun::end() {
    running = false;
    if (state.FCheckedNames) summarise(); // else the window has closed
    emit finished();
}

void AutomaticRun::summarise() {
    if (record) return EndRun(host, state, true, candidates.size() - settled);
    host.SetIdleState();
    host.ShowStatus({});
}
