// The SystemServices seam on Linux: process width from uname, administrator as root or
// CAP_SYS_RAWIO, power from sysfs, restart through systemd, run-once as an XDG autostart entry.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include "system/system_services.h"

namespace tindle {

// Where the backend looks and what it runs; tests point these at a temporary tree and at a
// harmless command.
struct LinuxSystemPaths {
    std::filesystem::path powerSupplyRoot = "/sys/class/power_supply";
    std::filesystem::path processStatus = "/proc/self/status";
    // Empty: $XDG_CONFIG_HOME/autostart, else $HOME/.config/autostart.
    std::filesystem::path autostartDirectory;
    // Run with a fixed argument vector, never through a shell; the first element is looked up
    // in PATH.
    std::vector<std::string> restartCommand{"systemctl", "reboot"};
};

class LinuxSystemServices final : public SystemServices {
public:
    explicit LinuxSystemServices(LinuxSystemPaths paths = {});

    bool isNT() override { return true; }
    bool isWow64() override;
    bool isAdministrator() override;
    std::optional<PowerStatus> powerStatus() override;
    bool requestRestart() override;
    // Writes NAME.desktop into the autostart directory. The entry deletes itself when it runs
    // and then runs `command`, a shell command line.
    bool setRunOnce(const std::string& name, const std::vector<std::string>& arguments) override;
    bool removeRunOnce(const std::string& name) override;

    const std::filesystem::path& autostartDirectory() const { return paths_.autostartDirectory; }

private:
    LinuxSystemPaths paths_;
};

// The pieces, apart so that tests can give them any input.

// A 32-bit process whose kernel reports a 64-bit machine name.
bool isWow64For(bool process32Bit, std::string_view kernelMachine);
// Root, or a process whose status text shows an effective CAP_SYS_RAWIO.
bool administratorFor(unsigned effectiveUid, std::string_view statusText);
// Whether the CapEff line of a /proc/PID/status text holds CAP_SYS_RAWIO (bit 17).
bool effectiveCapSysRawio(std::string_view statusText);
// The effective user id from the "Uid:" line of a process status text; empty without one.
std::optional<unsigned> effectiveUid(std::string_view statusText);
// Reads the power_supply class directory; empty when it cannot be read.
std::optional<PowerStatus> readPowerSupplies(const std::filesystem::path& root);
// The text of an autostart entry that removes `entryPath` and then runs `command`.
std::string runOnceDesktopEntry(const std::string& name, const std::vector<std::string>& arguments,
                                const std::filesystem::path& entryPath);

}  // namespace tindle
