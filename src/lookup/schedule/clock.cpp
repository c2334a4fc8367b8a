// SPDX-License-Identifier: MIT
#include "clock.h"

#include <QElapsedTimer>
#include <QTimer>

#include <climits>

namespace registries {

namespace {

// Supplies the real time that waits are measured on. SteadyClock counts milliseconds from its own
// construction, and the alarms it makes turn an absolute time on that count into a delay for a
// single-shot Qt timer.
class TimerAlarm final : public Clock::Alarm {
  public:
    TimerAlarm(const Clock& owner, std::function<void()> ring) : clock(owner) {
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, std::move(ring));
    }
    void start(qint64 atMs) override {
        // A time already past becomes a delay of 0, which still rings from the event loop; 5000
        // set at 4200 waits 800 ms.
        timer.start(int(qBound(qint64(0), atMs - clock.nowMs(), qint64(INT_MAX))));
    }

  private:
    const Clock& clock;
    QTimer timer;
};

class SteadyClock final : public Clock {
  public:
    SteadyClock() { started.start(); }
    qint64 nowMs() const override { return started.elapsed(); }
    std::unique_ptr<Alarm> alarm(std::function<void()> ring) override {
        return std::make_unique<TimerAlarm>(*this, std::move(ring));
    }

  private:
    QElapsedTimer started;
};

} // namespace

Clock& Clock::steady() {
    static SteadyClock clock;
    return clock;
}

} // namespace registries
