// The drive conditions the program asks about after a command, each named here once by its
// sense key and additional sense code (SPC-4 4.5.6, MMC-6), so that callers ask the device a
// question instead of reading sense bytes.
#pragma once

#include <cstdint>

namespace tindle {

enum class SenseCondition : std::uint8_t {
    BecomingReady,     // NOT READY (2h), LOGICAL UNIT IS IN PROCESS OF BECOMING READY (04h)
    MediumNotPresent,  // NOT READY (2h), MEDIUM NOT PRESENT (3Ah): no disc, or the tray is out
    UnitAttention,     // UNIT ATTENTION (6h), whatever its additional code
};

// Whether a command's sense key and additional sense code report the condition.
constexpr bool senseReports(SenseCondition condition, std::uint8_t key, std::uint8_t asc) {
    constexpr std::uint8_t kNotReady = 0x2;
    constexpr std::uint8_t kUnitAttention = 0x6;
    switch (condition) {
        case SenseCondition::BecomingReady: return key == kNotReady && asc == 0x04;
        case SenseCondition::MediumNotPresent: return key == kNotReady && asc == 0x3A;
        case SenseCondition::UnitAttention: return key == kUnitAttention;
    }
    return false;
}

}  // namespace tindle
