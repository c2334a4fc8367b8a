// SPDX-License-Identifier: MIT
#include "screening.h"

#include "hints.h"

namespace {

// Answers some candidates without a lookup and weaves their results back into the order of the
// input. admit() numbers the candidates it lets through from 0, and take() must get their results
// in that same order with those numbers as index. A line answered here waits in a queue under the
// number of the last candidate let through before it; rest() empties the queue at the end. Repeats
// are found by a key without case, outer blanks or one final dot, so "Example.com." repeats
// "example.com". The source classes wrap another source and filter or watch what it yields.
QString keyOf(const QString& candidate) {
    QString key = candidate.trimmed().toLower();
    if (key.endsWith(u'.')) key.chop(1);
    return key;
}

} // namespace

// The limit is at least 1 because it sizes the ring and is the divisor for its slots. Slots start
// with index -1, which no result has.
Screening::Screening(int recentNames, int maxWaiting)
    : recentLimit(qMax(1, recentNames)), waitingLimit(maxWaiting),
      ring(std::size_t(recentLimit), {-1, {}}) {}

bool Screening::admit(const QString& candidate) {
    const qint64 after = asked - 1;
    if (const QString hint = candidateHint(candidate); !hint.isEmpty()) {
        registries::Result r;
        r.candidate = candidate;
        r.reason = hint;
        waiting.push_back({after, -1, std::move(r)});
        ++answered;
        return false;
    }
    const QString key = keyOf(candidate);
    // With a limit of 1024, a repeat of index 0 is answered here while the last index asked is
    // 1022 or less; index 1024 would overwrite its slot. When the queue is full the repeat is
    // asked like a new name.
    const auto it = recent.constFind(key);
    // Its result must still be in the ring when this line's place comes.
    if (it != recent.constEnd() && after - *it < recentLimit - 1 &&
        qsizetype(waiting.size()) < waitingLimit) {
        registries::Result r;
        r.candidate = candidate;
        waiting.push_back({after, *it, std::move(r)});
        ++answered;
        return false;
    }
    // recent and recentOrder grow and shrink together, one entry for each key, so the front of the
    // deque is the oldest key in the hash.
    if (it == recent.constEnd()) {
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

// A line answered by a hint carries its own result. A repeat gets a copy of the earlier result
// under its own spelling, without the raw reply, which take() does not keep.
registries::Result Screening::resolve(const Waiting& w) const {
    if (w.repeatOf < 0) return w.result;
    const auto& [index, original] = ring[std::size_t(w.repeatOf % recentLimit)];
    registries::Result r = original;
    r.candidate = w.result.candidate;
    if (index != w.repeatOf) { // cannot happen by admit()'s rule; never a wrong answer
        r = w.result;
        r.reason = QStringLiteral("a repeated line whose result is gone");
    }
    return r;
}

// Lines are queued with a number that never falls, so looking at the front is enough: once it is
// too late for upTo, all behind it are too.
void Screening::emitWaiting(qint64 upTo, QList<registries::Result>& out) {
    while (!waiting.empty() && waiting.front().after <= upTo) {
        out << resolve(waiting.front());
        waiting.pop_front();
    }
}

// For the lines a.com, a.com, b.com the indexes asked are 0 and 1, and the second line waits after
// 0. Taking 0 gives both a.com lines, taking 1 gives b.com. Lines before the first candidate asked
// wait after -1 and come out ahead of result 0.
QList<registries::Result> Screening::take(const registries::Result& result) {
    QList<registries::Result> out;
    const qint64 index = qint64(result.index);
    emitWaiting(index - 1, out); // before the ring takes this one, so theirs is still there
    registries::Result kept = result;
    kept.reply.clear(); // no line shows it; the ring stays small
    ring[std::size_t(index % recentLimit)] = {index, std::move(kept)};
    out << result;
    taken = index;
    emitWaiting(index, out);
    return out;
}

QList<registries::Result> Screening::rest(bool complete) {
    QList<registries::Result> out;
    // asked is above every number in the queue, so it releases all; taken stops at the last result
    // that arrived.
    emitWaiting(complete ? asked : taken, out);
    return out;
}

ScreenedSource::ScreenedSource(std::unique_ptr<registries::CandidateSource> source, Screening& s)
    : StackedSource(std::move(source)), screening(s) {}

bool ScreenedSource::next(QString& candidate) {
    // Refused candidates are already in the screening's queue, so the loop just reads on. Those
    // after the last one let through come out of rest().
    while (inner->next(candidate))
        if (screening.admit(candidate)) return true;
    return false;
}

LengthSource::LengthSource(std::unique_ptr<registries::CandidateSource> source, int least, int most)
    : StackedSource(std::move(source)), min(least), max(most) {}

bool LengthSource::next(QString& candidate) {
    while (inner->next(candidate)) {
        const QString trimmed = candidate.trimmed();
        const qsizetype dot = trimmed.indexOf(u'.');
        // "example.com" counts as 7, and so does "example" without a dot. Both bounds are
        // inclusive.
        const qsizetype length = dot < 0 ? trimmed.size() : dot;
        if (length >= min && length <= max) return true;
    }
    return false;
}

TldWatchSource::TldWatchSource(std::unique_ptr<registries::CandidateSource> source,
                               std::function<void(const QString&)> onFirst)
    : StackedSource(std::move(source)), warn(std::move(onFirst)) {}

bool TldWatchSource::next(QString& candidate) {
    if (!inner->next(candidate)) return false;
    if (warn && hasTld(candidate)) {
        warn(candidate);
        // Emptying the function is what makes the call happen once; an empty one passed in is
        // never called.
        warn = nullptr;
    }
    return true;
}
