// Where a device sits on the simulated IDE bus.
#pragma once

#include <cstdint>

namespace tindle::sim {

// A channel by its command-block base, and the position on it.
struct IdeSeat {
    std::uint16_t commandBase = 0x1F0;
    bool slave = false;  // device 1; else device 0
    friend bool operator==(const IdeSeat&, const IdeSeat&) = default;
};

}  // namespace tindle::sim
