// SPDX-License-Identifier: MIT
#include "resultorder.h"

#include "hints.h"
#include "normalise.h"
#include "resultrecord.h"
#include "store.h"

namespace {

// Puts the results of lines answered without a lookup back among the lookup's results, in the
// order of the input. On the source's side, AnsweringSource::next turns each line into a hint, a
// stored result, a repeat or a question; ResultOrder queues the answered ones, each marked with
// the index of the last candidate asked before it. On the run's side, take releases the queue
// around each lookup result, and rest hands out what is left at the end. Both sides share the
// queue, the ring and the counters with no lock between them, and results have to be taken in
// index order.
QString keyOf(const QString& candidate) {
    QString key = candidate.trimmed().toLower();
    if (key.endsWith(u'.')) key.chop(1);
    return key;
}

} // namespace

bool RunResult::changed() const {
    return result.verdict != registries::Verdict::Unknown && !earlier.isEmpty() &&
           earlier != registries::verdictText(result.verdict);
}

// At least 1, because slots are found by index % recentLimit. With exactly 1, admit's distance
// test never holds, so no line counts as a repeat.
ResultOrder::ResultOrder(int recentNames, int maxWaiting)
    : recentLimit(qMax(1, recentNames)), waitingLimit(maxWaiting) {}

bool ResultOrder::answerHint(const QString& candidate) {
    const QString hint = candidateHint(candidate);
    if (hint.isEmpty()) return false;
    registries::Result r;
    r.candidate = candidate;
    r.reason = hint;
    answer(std::move(r), {});
    return true;
}

void ResultOrder::answer(registries::Result result, const QDateTime& stored) {
    // asked - 1 is the last index given out. Before the first question it is -1, so the line
    // leaves ahead of result 0.
    waiting.push_back({asked - 1, -1, {std::move(result), stored, {}}});
    ++answered;
}

bool ResultOrder::admit(const QString& candidate) {
    const qint64 after = asked - 1;
    const QString key = keyOf(candidate);
    // With a limit of 1024, a name asked at index 0 still counts as a repeat after index 1022, but
    // after 1023 it is asked again.
    const auto it = recent.constFind(key);
    // Its result must still be in the ring when this line's place comes.
    if (it != recent.constEnd() && after - *it < recentLimit - 1 &&
        qsizetype(waiting.size()) < waitingLimit) {
        registries::Result r;
        r.candidate = candidate;
        waiting.push_back({after, *it, {std::move(r), {}, {}}});
        ++answered;
        return false;
    }
    if (it == recent.constEnd()) {
        // Runs before ++asked, so the stored value is the index this candidate is about to get.
        recent.insert(key, asked);
        recentOrder.push_back(key);
        if (qsizetype(recentOrder.size()) > recentLimit) {
            recent.remove(recentOrder.front());
            recentOrder.pop_front();
        }
    }
    ++asked;
    return true;
}

RunResult ResultOrder::resolve(const Waiting& w) const {
    if (w.repeatOf < 0) return w.line;
    static const std::pair<qint64, registries::Result> none{-1, {}};
    const std::size_t slot = std::size_t(w.repeatOf % recentLimit);
    const auto& [index, original] = slot < ring.size() ? ring[slot] : none;
    RunResult line{original, {}, {}};
    line.result.candidate = w.line.result.candidate;
    if (index != w.repeatOf) { // cannot happen by admit()'s rule; never a wrong answer
        line = w.line;
        line.result.reason = QStringLiteral("a repeated line whose result is gone");
    }
    return line;
}

void ResultOrder::emitWaiting(qint64 upTo, const std::function<void(RunResult&&)>& out) {
    // asked never falls, so the queue is sorted by after, and the first line still too early ends
    // the loop.
    while (!waiting.empty() && waiting.front().after <= upTo) {
        Waiting w = std::move(waiting.front());
        waiting.pop_front();
        out(w.repeatOf < 0 ? std::move(w.line) : resolve(w));
    }
}

void ResultOrder::take(const registries::Result& result,
                       const std::function<void(RunResult&&)>& out) {
    const qint64 index = qint64(result.index);
    // For index 5, lines marked 4 or lower go out first, then result 5, then those marked 5.
    emitWaiting(index - 1, out); // before the ring takes this one, so theirs is still there
    // The ring grows with the run up to its size: a short run never makes all of it.
    const std::size_t slot = std::size_t(index % recentLimit);
    if (slot >= ring.size()) ring.resize(slot + 1, {-1, {}});
    auto& [keptIndex, kept] = ring[slot];
    keptIndex = index;
    kept = result;
    kept.reply.clear(); // no line shows it; the ring stays small
    taken = index;
    out(RunResult{result, {}, {}});
    // A repeat directly behind its original carries this same index, so it can be resolved only
    // now that the ring holds the result.
    emitWaiting(index, out);
}

QList<RunResult> ResultOrder::take(const registries::Result& result) {
    QList<RunResult> lines;
    take(result, [&lines](RunResult&& line) { lines << std::move(line); });
    return lines;
}

QList<RunResult> ResultOrder::rest(bool complete) {
    QList<RunResult> lines;
    // With 10 asked and 6 the last index taken, a cut run leaves lines marked 7 to 9 in the queue.
    emitWaiting(complete ? asked : taken, [&lines](RunResult&& line) { lines << std::move(line); });
    return lines;
}

AnsweringSource::AnsweringSource(std::unique_ptr<registries::CandidateSource> source,
                                 ResultOrder& resultOrder, bool screenLines, store::Store* store,
                                 QDateTime checkedSince)
    : StackedSource(std::move(source)), order(resultOrder), screen(screenLines), db(store),
      since(std::move(checkedSince)) {}

bool AnsweringSource::next(QString& candidate) {
    while (inner->next(candidate)) {
        if (screen && order.answerHint(candidate)) continue;
        if (db) {
            const QString ace = registries::normalise(candidate).ace;
            if (!ace.isEmpty()) {
                if (std::optional<store::Record> record = db->lastDecided(ace, since)) {
                    registries::Result r = resultOf(*record);
                    r.candidate = candidate;
                    order.answer(std::move(r), record->checked);
                    continue;
                }
            }
        }
        if (!screen) {
            // Repeats are not looked for here, but the count must still advance, as answer()
            // places stored lines by it.
            order.passOn();
            return true;
        }
        if (order.admit(candidate)) return true;
    }
    return false;
}
