// The operating-system seam behind OSInfo and the start-up checks: platform family, process
// width, privileges, power, restart and the run-once entry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tindle {

// The answer of a power-status query, in the terms the start-up check uses.
struct PowerStatus {
    // True when the mains adapter is online; false when it is offline.
    bool mainsOnline = true;
    // Battery flag bits: 1 high, 2 low, 4 critical, 8 charging, 128 no battery; 255 unknown.
    std::uint8_t batteryFlag = 255;
};

inline constexpr std::uint8_t kBatteryHigh = 1;
inline constexpr std::uint8_t kBatteryLow = 2;
inline constexpr std::uint8_t kBatteryCritical = 4;
inline constexpr std::uint8_t kBatteryCharging = 8;
inline constexpr std::uint8_t kNoBattery = 128;
inline constexpr std::uint8_t kBatteryUnknown = 255;

class SystemServices {
public:
    virtual ~SystemServices() = default;

    virtual bool isNT() = 0;
    // A 32-bit process on a 64-bit kernel.
    virtual bool isWow64() = 0;
    // May the process send raw and vendor commands to drives and reach the I/O ports.
    virtual bool isAdministrator() = 0;
    // Empty when the query fails.
    virtual std::optional<PowerStatus> powerStatus() = 0;
    // Asks the system for a normal restart; true when the request was accepted.
    virtual bool requestRestart() = 0;
    // Registers a program to run once, with administrator rights, at the next log-on of the
    // person who started this program, under `name`: `arguments[0]` is the program, the rest
    // its arguments, each passed as it stands (never through a shell). A later entry of the
    // same name replaces the earlier one. False when the entry could not be written.
    virtual bool setRunOnce(const std::string& name, const std::vector<std::string>& arguments) = 0;
    // Removes the entry of that name wherever setRunOnce may have put it; true when none is
    // left.
    virtual bool removeRunOnce(const std::string& name) = 0;
};

}  // namespace tindle
