// A lock for a simulated device that serves one caller at a time. A thread that finds it held
// waits on the clock, so that virtual time can move on for the holder while it spends time.
#pragma once

#include "system/clock.h"

namespace tindle::sim {

// Meets BasicLockable: hold it with std::lock_guard.
class ClockLock {
public:
    explicit ClockLock(Clock& clock) : clock_(clock) {}
    ClockLock(const ClockLock&) = delete;
    ClockLock& operator=(const ClockLock&) = delete;

    void lock();
    void unlock();

private:
    Clock& clock_;
    bool held_ = false;  // changed under the clock's lock
};

}  // namespace tindle::sim
