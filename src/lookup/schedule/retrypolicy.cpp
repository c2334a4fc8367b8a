// SPDX-License-Identifier: MIT
#include "retrypolicy.h"

#include "politeness.h"
#include "registries.h"

namespace registries {

// Turns the end of one attempt into a retry or a final reason. tellEnd() reports the end to the
// server's Politeness first, since decide() needs what comes of it: whether only a slot was lost,
// and when the server may start again. waitEnds() then covers a retry that was granted but held
// back until its candidate's time ran out.
RetryPolicy::RetryPolicy(int retries, qint64 backoffMs, qint64 deadlineMs, qint64 maxRetryWaitMs)
    : allowedRetries(retries), firstBackoffMs(backoffMs), candidateDeadlineMs(deadlineMs),
      longestRetryWaitMs(maxRetryWaitMs) {}

RetryPolicy::RetryPolicy(const Options& options)
    : RetryPolicy(options.retries, options.backoffMs, options.effectiveDeadlineMs()) {}

RetryDecision RetryPolicy::decide(EndedAttempt ended, const QString& server, qint64 now) const {
    RetryDecision decision;
    switch (ended.how) {
    case AttemptEnd::RateLimited:
        decision.reason = QStringLiteral("rate limited by %1").arg(server);
        break;
    case AttemptEnd::TimedOut:
        decision.reason = QStringLiteral("no answer in time from %1").arg(server);
        break;
    case AttemptEnd::Answered:
    case AttemptEnd::ConnectionFailed:
        decision.reason = std::move(ended.reason);
        break;
    }
    if (ended.how != AttemptEnd::Answered) {
        // Too many at once, not too fast: the retry needs a free slot, not a wait.
        const qint64 backoff = ended.slotLost ? 0 : firstBackoffMs << qMin(ended.attempt, 16);
        // With a first backoff of 500 ms, attempt 2 gives 500 << 2 = 2000 ms; a retryAfterMs of -1
        // loses to any backoff, even the 0 of a lost slot.
        const qint64 wait = qMax(ended.retryAfterMs, backoff);
        // The retry must be able to start before the candidate's deadline, also when the
        // server's pace holds it longer than its own wait.
        const qint64 deadline = ended.firstStartMs + candidateDeadlineMs;
        // The never value would fail the deadline test below and refuse every retry while the
        // slots are merely taken, so now stands in for it.
        const qint64 paced = ended.pacedStartMs == Politeness::never ? now : ended.pacedStartMs;
        const qint64 earliest = qMax(now + wait, paced);
        if (ended.attempt < allowedRetries && ended.retryAfterMs <= longestRetryWaitMs &&
            earliest < deadline) {
            decision.retry = true;
            // Leaves out the pace, which counts only towards the deadline test.
            decision.retryAtMs = now + wait;
            return decision;
        }
    }
    // Attempts count from 0, so the one that just ended adds one.
    decision.endReason = withAttempts(decision.reason, ended.attempt + 1);
    return decision;
}

// Here attempt numbers the retry still waiting, so it equals the attempts already made: no + 1 as
// in decide().
std::optional<QString> RetryPolicy::waitEnds(int attempt, qint64 firstStartMs,
                                             const QString& lastReason, qint64 now) const {
    // The server's pace held the retry past the candidate's deadline.
    if (attempt > 0 && now >= firstStartMs + candidateDeadlineMs)
        return withAttempts(lastReason, attempt);
    return std::nullopt;
}

QString RetryPolicy::withAttempts(const QString& reason, int attempts) {
    return attempts > 1 ? QStringLiteral("%1 (%2 attempts)").arg(reason).arg(attempts) : reason;
}

bool tellEnd(Politeness& pace, AttemptEnd how, qint64 retryAfterMs, qint64 now) {
    switch (how) {
    case AttemptEnd::Answered:
        pace.onAnswer();
        return false;
    case AttemptEnd::RateLimited:
        return pace.onSlowDown(retryAfterMs, now);
    case AttemptEnd::TimedOut:
    case AttemptEnd::ConnectionFailed:
        pace.onFailure(now);
        return false;
    }
    return false;
}

} // namespace registries
