// The drive's debug port: the parallel flash chip reached with the firmware held, and the
// restart that an interface reset brings.
#include <mutex>

#include "sim/sim_drive.h"
#include "sim/sim_drive_state.h"

namespace tindle::sim {

bool SimDrive::onFlashBus(const std::function<void(ParallelFlashChip&)>& work) {
    const std::lock_guard busy(busy_);
    State& s = *state_;
    if (!s.powered || s.vanished || s.parallelChip == nullptr) {
        return false;
    }
    s.debugHalted = true;
    work(*s.parallelChip);
    return true;
}

void SimDrive::interfaceReset() {
    const std::lock_guard busy(busy_);
    State& s = *state_;
    if (s.debugHalted) {
        s.debugHalted = false;
        restart(clock_.now());  // the firmware starts from what the flash now holds
    }
}

}  // namespace tindle::sim
