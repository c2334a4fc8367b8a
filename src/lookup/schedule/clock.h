// SPDX-License-Identifier: MIT
#pragma once

// The time the scheduler reads and the alarms that wake it, given from outside: the real
// time by default, a clock the test moves in a test, so that a whole schedule of waits
// runs without waiting.

#include <QtGlobal>

#include <functional>
#include <memory>

namespace registries {

class Clock {
  public:
    // One wake-up at a time of the clock: start() again moves it, destroying it stops it.
    // It rings from the event loop of the thread that made it, never inside start().
    class Alarm {
      public:
        virtual ~Alarm() = default;
        virtual void start(qint64 atMs) = 0;
    };

    virtual ~Clock() = default;
    // Milliseconds of a steady clock, from any start; never goes back.
    virtual qint64 nowMs() const = 0;
    virtual std::unique_ptr<Alarm> alarm(std::function<void()> ring) = 0;

    // The real time: what a checker given no clock of its own runs on.
    static Clock& steady();
};

} // namespace registries
