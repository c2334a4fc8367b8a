// SPDX-License-Identifier: MIT
#pragma once

// How fast the DNS stage asks one server. A run paces each server itself (RatePace); a run
// that holds a budget shared with other runs is handed paces over that budget instead (made
// by the schedule, which this folder does not see), so one small interface serves both.

#include <QString>
#include <QtGlobal>

#include <limits>
#include <memory>

namespace registries {

class DnsPace {
  public:
    // From start(): no time is known; the pace wakes the stage when a query may go.
    static constexpr qint64 untilWoken = std::numeric_limits<qint64>::max();
    // How an exchange with the server ended.
    enum class End {
        Whole,   // a whole answer (over UDP, or over TCP after a truncated one)
        Reply,   // a reply that is no whole answer: REFUSED, SERVFAIL, lame, malformed
        Dropped, // no answer in time: the server may limit our rate
        Failed,  // refused or broken off (ICMP unreachable, a TCP reset)
    };

    virtual ~DnsPace() = default;
    // One query at nowMs (the stage's clock), for a stage with waiting names ready for the
    // server: 0: it goes out now and counts as sent; else milliseconds until asking again,
    // or untilWoken.
    virtual qint64 start(qint64 nowMs, int waiting) = 0;
    // Exactly once for each start. A truncated UDP answer is no end: it is asked again over
    // TCP, and the exchange ends as that one does.
    virtual void ended(End how) = 0;
    // Why no query can go out any more (the store that keeps a shared budget went away), or
    // empty. Once set it stays.
    virtual QString failure() const { return {}; }
};

// A steady rate that halves at each dropped answer, down to one query a second, and comes
// back a little with each whole answer.
class RatePace final : public DnsPace {
  public:
    static constexpr double slowestMs = 1000;
    // Lateness of the event loop that may be made up by sending a few at once.
    static constexpr double catchUpMs = 10;
    static constexpr double recoveryFactor = 0.9;

    explicit RatePace(double perSecond)
        : baseMs(1000.0 / qMax(0.001, perSecond)), intervalMs(baseMs) {}

    qint64 start(qint64 nowMs, int) override {
        const double now = double(nowMs);
        if (nextMs > now) return qint64(nextMs - now) + 1;
        nextMs = qMax(nextMs, now - catchUpMs) + intervalMs;
        return 0;
    }
    void ended(End how) override {
        if (how == End::Dropped)
            intervalMs = qMax(baseMs, qMin(slowestMs, intervalMs * 2));
        else if (how == End::Whole)
            intervalMs = qMax(baseMs, intervalMs * recoveryFactor);
    }
    double currentIntervalMs() const { return intervalMs; }

  private:
    double baseMs;
    double intervalMs;
    double nextMs = 0;
};

inline std::unique_ptr<DnsPace> makeDnsPace(double perSecond) {
    return std::make_unique<RatePace>(perSecond);
}

} // namespace registries
