// The clock-aware lock: waits and hand-overs go through the clock's own lock.
#include "sim/clock_lock.h"

#include <optional>

namespace tindle::sim {

void ClockLock::lock() {
    for (;;) {
        clock_.wait([this] { return !held_; }, std::nullopt);
        bool taken = false;
        clock_.notify([&] {
            if (!held_) {
                held_ = true;
                taken = true;
            }
        });
        if (taken) {
            return;
        }
    }
}

void ClockLock::unlock() {
    clock_.notify([this] { held_ = false; });
}

}  // namespace tindle::sim
