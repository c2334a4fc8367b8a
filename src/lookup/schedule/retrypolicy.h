// SPDX-License-Identifier: MIT
#pragma once

// Whether an attempt that brought no answer is made again, and when: the wait that doubles
// with each attempt, the server's own wait, the candidate's deadline, and the reason a
// result gives. It keeps no time and no state; the clock's reading is passed in, so the
// rule runs without waiting, beside the server's Politeness.

#include <QString>

#include <optional>

namespace registries {

struct Options;
class Politeness;

// How one attempt ended, as far as trying again goes.
enum class AttemptEnd {
    Answered,         // a reply that is no limit, usable or not
    RateLimited,      // a limit text or 429
    TimedOut,         // no whole answer in time
    ConnectionFailed, // refused, reset or broken off
};

// The end told to the server's Politeness: true when a limit cost only a slot.
bool tellEnd(Politeness& pace, AttemptEnd how, qint64 retryAfterMs, qint64 now);

// One candidate's attempt on a server that has just ended.
struct EndedAttempt {
    AttemptEnd how = AttemptEnd::Answered;
    QString reason;           // the judgement's own: kept for an answer and a failed connection
    qint64 retryAfterMs = -1; // the server's own wait; -1: none given
    bool slotLost = false;    // the limit cost only a slot (Politeness::onSlowDown)
    // When the server may start its next lookup, told of this end (Politeness::nextStart;
    // Politeness::never while every slot is taken).
    qint64 pacedStartMs = 0;
    int attempt = 0;         // the retries before it: 0 for the first attempt
    qint64 firstStartMs = 0; // the candidate's deadline counts from here
};

struct RetryDecision {
    bool retry = false;
    qint64 retryAtMs = 0; // the retry's own time; the server's pace may hold it longer
    // Why the attempt ended so, without the attempts: a retry keeps it for a deadline that
    // ends its wait, a server given up for it says it.
    QString reason;
    QString endReason; // when it ends: the result's reason, with the attempts it took
};

class RetryPolicy {
  public:
    // A server that asks for a longer wait is not asked again.
    static constexpr qint64 defaultMaxRetryWaitMs = 120000;

    RetryPolicy(int retries, qint64 backoffMs, qint64 deadlineMs,
                qint64 maxRetryWaitMs = defaultMaxRetryWaitMs);
    explicit RetryPolicy(const Options& options);

    RetryDecision decide(EndedAttempt ended, const QString& server, qint64 now) const;
    // A retry waiting for its server: the reason it ends with when the candidate's time is up
    // by now. A first attempt waits for its start however long it takes.
    std::optional<QString> waitEnds(int attempt, qint64 firstStartMs, const QString& lastReason,
                                    qint64 now) const;

    static QString withAttempts(const QString& reason, int attempts);

  private:
    int allowedRetries;
    qint64 firstBackoffMs; // doubles with each attempt
    qint64 candidateDeadlineMs;
    qint64 longestRetryWaitMs;
};

} // namespace registries
