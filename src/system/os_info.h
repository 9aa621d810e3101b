// OSInfo: the operating-system facts, the administrator test and the forced restart, asked of
// the SystemServices seam. A small value object: each owner keeps its own copy.
#pragma once

#include <cstdint>

#include "system/system_services.h"

namespace tindle {

// Flag bits of an ExitWindows request, as the Windows ExitWindowsEx call defines them.
inline constexpr std::uint32_t kExitLogOff = 0x0;
inline constexpr std::uint32_t kExitShutdown = 0x1;
inline constexpr std::uint32_t kExitReboot = 0x2;
inline constexpr std::uint32_t kExitForce = 0x4;
inline constexpr std::uint32_t kExitPowerOff = 0x8;

class OSInfo {
public:
    // Reads the family and the process width once; `services` must outlive every copy.
    explicit OSInfo(SystemServices& services);

    bool IsNT() const { return isNT; }
    bool IsWow64() const { return isWow64; }
    // Asked afresh on every call: privileges can change while the program runs.
    bool IsAdministrator() const;
    // Only a reboot can be asked of the system; any other request answers false without
    // touching it. A restart always forces: running programs are not asked.
    bool ExitWindows(std::uint32_t flags) const;
    // ExitWindows with the reboot flag.
    bool Restart() const;

private:
    SystemServices* services_;  // not owned
    bool isNT = false;
    bool isWow64 = false;
};

}  // namespace tindle
