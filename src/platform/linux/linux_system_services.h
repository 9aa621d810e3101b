// The SystemServices seam on Linux: process width from uname, administrator as root or
// CAP_SYS_RAWIO, power from sysfs, restart through systemd, run-once as an XDG autostart entry
// for the person who started the program.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include "system/system_services.h"

namespace tindle {

// A user account as the user database gives it.
struct UserAccount {
    std::string name;
    unsigned uid = 0;
    unsigned gid = 0;
    std::filesystem::path home;
    friend bool operator==(const UserAccount&, const UserAccount&) = default;
};

// Where the run-package helper may be installed: this build's install prefix, then the
// distribution's and the local one.
std::vector<std::filesystem::path> installedRunnerCandidates();

// The process's environment and the system's user database (getpwnam_r, getpwuid_r).
std::optional<std::string> processEnvironmentVariable(const std::string& name);
std::optional<UserAccount> systemUserByName(const std::string& name);
std::optional<UserAccount> systemUserById(unsigned uid);

// Where the backend looks and what it runs; tests point these at a temporary tree, at a
// harmless command, and at an environment and user database of their own.
struct LinuxSystemPaths {
    std::filesystem::path powerSupplyRoot = "/sys/class/power_supply";
    std::filesystem::path processStatus = "/proc/self/status";
    // Set: every run-once entry goes into this folder, whoever runs the program. Empty: the
    // folder of the person who started the program (runOnceFolder).
    std::filesystem::path autostartDirectory;
    // Read by every desktop session at log-on: the entry of a root program that runs on
    // nobody's behalf.
    std::filesystem::path machineAutostartDirectory = "/etc/xdg/autostart";
    // Run with a fixed argument vector, never through a shell; the first element is looked up
    // in PATH.
    std::vector<std::string> restartCommand{"systemctl", "reboot"};
    // What an entry's program is started through, for the rights the check after the restart
    // needs: pkexec runs the run-package helper, whose installed path the polkit action
    // org.tindle.run-package names, and the helper runs the package. The first candidate that
    // is a file is the helper; with none installed no entry is written.
    std::vector<std::string> elevateCommand{"pkexec"};
    std::vector<std::filesystem::path> runnerCandidates = installedRunnerCandidates();
    std::function<std::optional<std::string>(const std::string&)> environment = processEnvironmentVariable;
    std::function<std::optional<UserAccount>(const std::string&)> userByName = systemUserByName;
    std::function<std::optional<UserAccount>(unsigned)> userById = systemUserById;
};

class LinuxSystemServices final : public SystemServices {
public:
    explicit LinuxSystemServices(LinuxSystemPaths paths = {});

    bool isNT() override { return true; }
    bool isWow64() override;
    bool isAdministrator() override;
    std::optional<PowerStatus> powerStatus() override;
    bool requestRestart() override;
    // Writes NAME.desktop into runOnceFolder. The entry deletes itself when it runs and then
    // starts the program through pkexec and the run-package helper. The program must be an
    // absolute path, and the helper installed.
    bool setRunOnce(const std::string& name, const std::vector<std::string>& arguments) override;
    // Removes NAME.desktop from runOnceFolder and from the machine-wide folder.
    bool removeRunOnce(const std::string& name) override;

private:
    // From the process status text, as the administrator test reads it.
    unsigned effectiveUserId() const;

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
// The text of an autostart entry that removes `entryPath` and then runs `arguments` (the
// program, then its arguments), each one literal.
std::string runOnceDesktopEntry(const std::string& name, const std::vector<std::string>& arguments,
                                const std::filesystem::path& entryPath);

// Where a run-once entry goes: `base` is opened as it stands (a home folder, a configured
// folder); the folders `below` it are walked without following links, made when missing, and
// must belong to `owner` or root. The entry and the folders it makes are given to `owner`.
struct RunOnceFolder {
    std::filesystem::path base;
    std::vector<std::string> below;
    std::optional<UserAccount> owner;
    friend bool operator==(const RunOnceFolder&, const RunOnceFolder&) = default;
};

// The folder of the person who started a program running with `effectiveUid`: the configured
// folder when there is one; else the user behind sudo (SUDO_USER) or pkexec (PKEXEC_UID);
// else, for a program not running as root, its own user's; else the machine-wide folder.
// Empty when the user named is not in the user database.
std::optional<RunOnceFolder> runOnceFolder(const LinuxSystemPaths& paths, unsigned effectiveUid);

}  // namespace tindle
