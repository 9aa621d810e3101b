// HiTimer on the Clock seam.
#include "system/hi_timer.h"

#include <algorithm>

namespace tindle {

HiTimer::HiTimer(Clock& clock) : clock_(clock) {
    frequency = clock_.frequency();
    if (frequency <= 0) {
        unavailable = true;
        frequency = 0;
        return;
    }
    // One empty start/stop pair measures what the calls themselves cost.
    Start(false);
    Stop();
    overhead = accumulated;
    startCount = 0;
    lastReading = 0;
    accumulated = 0;
}

HiTimer::~HiTimer() {
    if (!unavailable && running()) {
        Stop();
    }
}

Ticks HiTimer::read() {
    return clock_.now();
}

void HiTimer::Start(bool reset) {
    if (unavailable) {
        return;
    }
    if (reset) {
        Reset();
    }
    startCount = read();
    running_ = true;
}

void HiTimer::Stop() {
    if (unavailable) {
        return;
    }
    lastReading = read();
    accumulated += lastReading - startCount - overhead;
    startCount = 0;
    running_ = false;
}

void HiTimer::Reset() {
    if (unavailable) {
        return;
    }
    if (running()) {
        Stop();
    }
    accumulated = 0;
}

double HiTimer::ElapsedSinceStart() {
    if (unavailable || !running()) {
        return 0.0;
    }
    lastReading = read();
    return static_cast<double>(lastReading - startCount - overhead) / static_cast<double>(frequency);
}

double HiTimer::TotalSeconds() const {
    if (unavailable) {
        return 0.0;
    }
    std::int64_t ticks = accumulated;
    // Without a reading since the start, the running interval has nothing to show yet; the
    // stale reading from before the start would make it negative.
    if (running() && lastReading >= startCount) {
        ticks += lastReading - startCount - overhead;
    }
    return static_cast<double>(ticks) / static_cast<double>(frequency);
}

void HiTimer::WaitSeconds(double seconds) {
    // Without a counter no reading ever grows, so the wait returns at once.
    if (unavailable) {
        return;
    }
    Start(true);
    const Ticks deadline = startCount + overhead + clock_.ticksFromSeconds(seconds);
    while (ElapsedSinceStart() < seconds) {
        clock_.pause(std::max(deadline, lastReading + 1));
    }
    Stop();
}

void HiTimer::WaitMilliseconds(double milliseconds) {
    WaitSeconds(milliseconds / 1000.0);
}

}  // namespace tindle
