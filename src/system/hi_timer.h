// HiTimer: interval timing on the clock's counter, and the waits of the drive layer.
#pragma once

#include <cstdint>

#include "system/clock.h"

namespace tindle {

class HiTimer {
public:
    explicit HiTimer(Clock& clock);
    ~HiTimer();
    HiTimer(const HiTimer&) = delete;
    HiTimer& operator=(const HiTimer&) = delete;

    void Start(bool reset);
    void Stop();
    void Reset();
    // Seconds since the last Start; 0.0 while stopped. The timer keeps running.
    double ElapsedSinceStart();
    // Seconds collected by completed start/stop pairs, plus the running interval up to the
    // last reading when the timer runs. Takes no new reading.
    double TotalSeconds() const;
    // Waits without spinning: the calling thread sleeps, or runs its pending UI events when
    // it is the UI thread (see Clock::pause).
    void WaitSeconds(double seconds);
    void WaitMilliseconds(double milliseconds);

    bool running() const { return running_; }
    bool isUnavailable() const { return unavailable; }
    // Ticks that one empty start/stop pair costs (unit: ticks).
    std::int64_t calibratedOverhead() const { return overhead; }

private:
    Ticks read();

    Clock& clock_;
    std::int64_t frequency = 0;    // unit: ticks per second
    std::int64_t startCount = 0;   // unit: ticks; 0 while stopped
    bool running_ = false;         // a counter may legitimately read 0, so this is kept apart
    std::int64_t lastReading = 0;  // unit: ticks
    std::int64_t accumulated = 0;  // unit: ticks
    std::int64_t overhead = 0;     // unit: ticks
    bool unavailable = false;
};

}  // namespace tindle
