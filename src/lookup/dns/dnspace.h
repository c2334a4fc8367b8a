// SPDX-License-Identifier: MIT
#pragma once

// How fast the DNS stage asks one server. Kept to this small interface so that the
// registry scheduler's per-server politeness can take its place later.

#include <QtGlobal>

#include <memory>

namespace registries {

class DnsPace {
  public:
    virtual ~DnsPace() = default;
    // Milliseconds until the next query may go out; 0: now.
    virtual qint64 waitMs(qint64 nowMs) const = 0;
    virtual void sent(qint64 nowMs) = 0;
    // An answer dropped: the server may limit our rate. A truncated UDP answer is not such
    // a sign: it is asked again over TCP, and the exchange counts by how that one ends.
    virtual void limited() = 0;
    // A whole answer came (over UDP, or over TCP after a truncated one).
    virtual void answered() = 0;
};

// A steady rate that halves at each dropped answer, down to one query a second, and comes
// back a little with each whole answer.
class RatePace : public DnsPace {
  public:
    static constexpr double slowestMs = 1000;
    // Lateness of the event loop that may be made up by sending a few at once.
    static constexpr double catchUpMs = 10;
    static constexpr double recoveryFactor = 0.9;

    explicit RatePace(double perSecond)
        : baseMs(1000.0 / qMax(0.001, perSecond)), intervalMs(baseMs) {}

    qint64 waitMs(qint64 nowMs) const override {
        return nextMs <= double(nowMs) ? 0 : qint64(nextMs - double(nowMs)) + 1;
    }
    void sent(qint64 nowMs) override {
        nextMs = qMax(nextMs, double(nowMs) - catchUpMs) + intervalMs;
    }
    void limited() override { intervalMs = qMax(baseMs, qMin(slowestMs, intervalMs * 2)); }
    void answered() override { intervalMs = qMax(baseMs, intervalMs * recoveryFactor); }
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
