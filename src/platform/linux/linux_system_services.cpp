// Linux system services.
#include "platform/linux/linux_system_services.h"

#include <signal.h>
#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/linux/linux_signal_stops.h"
#include "platform/linux/text_file.h"

extern char** environ;

namespace tindle {

namespace {

constexpr unsigned kCapSysRawio = 17;  // linux/capability.h

// Machine names of 64-bit kernels that run 32-bit processes.
constexpr std::array<std::string_view, 6> k64BitMachines{
    "x86_64", "aarch64", "ppc64", "ppc64le", "s390x", "riscv64"};

std::optional<std::string> readFirstLine(const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) {
        line.pop_back();
    }
    return line;
}

std::optional<long> readNumber(const std::filesystem::path& path) {
    const auto line = readFirstLine(path);
    if (!line || line->empty()) return std::nullopt;
    char* end = nullptr;
    const long value = std::strtol(line->c_str(), &end, 10);
    if (end == line->c_str()) return std::nullopt;
    return value;
}

}  // namespace

bool isWow64For(bool process32Bit, std::string_view kernelMachine) {
    return process32Bit &&
           std::find(k64BitMachines.begin(), k64BitMachines.end(), kernelMachine) != k64BitMachines.end();
}

bool effectiveCapSysRawio(std::string_view statusText) {
    std::istringstream in{std::string(statusText)};
    std::string line;
    while (std::getline(in, line)) {
        constexpr std::string_view kKey = "CapEff:";
        if (line.compare(0, kKey.size(), kKey) != 0) continue;
        const std::string hex = line.substr(kKey.size());
        char* end = nullptr;
        errno = 0;
        const unsigned long long mask = std::strtoull(hex.c_str(), &end, 16);
        if (end == hex.c_str() || errno != 0) return false;
        return ((mask >> kCapSysRawio) & 1ull) != 0;
    }
    return false;
}

std::optional<unsigned> effectiveUid(std::string_view statusText) {
    std::istringstream in{std::string(statusText)};
    std::string line;
    while (std::getline(in, line)) {
        constexpr std::string_view kKey = "Uid:";
        if (line.compare(0, kKey.size(), kKey) != 0) continue;
        // Real, effective, saved and file-system ids, in that order.
        std::istringstream ids(line.substr(kKey.size()));
        unsigned real = 0;
        unsigned effective = 0;
        if (ids >> real >> effective) return effective;
        return std::nullopt;
    }
    return std::nullopt;
}

bool administratorFor(unsigned effectiveUid, std::string_view statusText) {
    return effectiveUid == 0 || effectiveCapSysRawio(statusText);
}

std::optional<PowerStatus> readPowerSupplies(const std::filesystem::path& root) {
    std::error_code error;
    std::filesystem::directory_iterator it(root, error);
    if (error) return std::nullopt;
    bool anyAdapter = false;
    bool adapterOnline = false;
    bool anyBattery = false;
    bool discharging = false;
    std::uint8_t flag = 0;
    for (const auto& entry : it) {
        const auto type = readFirstLine(entry.path() / "type");
        if (!type) continue;
        if (*type == "Mains" || type->rfind("USB", 0) == 0) {
            anyAdapter = true;
            if (readNumber(entry.path() / "online").value_or(0) == 1) adapterOnline = true;
        } else if (*type == "Battery") {
            if (readNumber(entry.path() / "present").value_or(1) == 0) continue;
            if (anyBattery) continue;  // the first battery speaks for the system
            anyBattery = true;
            const std::string status = readFirstLine(entry.path() / "status").value_or("");
            discharging = status == "Discharging";
            if (status == "Charging") flag |= kBatteryCharging;
            // One capacity bit, so that a low or critical battery reads exactly 2 or 4.
            if (const auto capacity = readNumber(entry.path() / "capacity")) {
                if (*capacity < 5) {
                    flag |= kBatteryCritical;
                } else if (*capacity < 33) {
                    flag |= kBatteryLow;
                } else if (*capacity > 66) {
                    flag |= kBatteryHigh;
                }
            } else if (const auto level = readFirstLine(entry.path() / "capacity_level")) {
                if (*level == "Critical") {
                    flag |= kBatteryCritical;
                } else if (*level == "Low") {
                    flag |= kBatteryLow;
                } else if (*level == "High" || *level == "Full") {
                    flag |= kBatteryHigh;
                }
            }
        }
    }
    PowerStatus status;
    status.batteryFlag = anyBattery ? flag : kNoBattery;
    // Without an adapter entry, only a discharging battery says the mains are off.
    status.mainsOnline = anyAdapter ? adapterOnline : !(anyBattery && discharging);
    return status;
}

LinuxSystemServices::LinuxSystemServices(LinuxSystemPaths paths) : paths_(std::move(paths)) {}

bool LinuxSystemServices::isWow64() {
    utsname names{};
    if (uname(&names) != 0) return false;
    return isWow64For(sizeof(void*) == 4, names.machine);
}

bool LinuxSystemServices::isAdministrator() {
    // Both answers come from the one status text, so they describe the same process.
    const std::string status = linux_platform::readText(paths_.processStatus);
    return administratorFor(effectiveUid(status).value_or(geteuid()), status);
}

unsigned LinuxSystemServices::effectiveUserId() const {
    return effectiveUid(linux_platform::readText(paths_.processStatus)).value_or(geteuid());
}

std::optional<PowerStatus> LinuxSystemServices::powerStatus() {
    return readPowerSupplies(paths_.powerSupplyRoot);
}

bool LinuxSystemServices::requestRestart() {
    if (paths_.restartCommand.empty()) return false;
    std::vector<char*> argv;
    for (std::string& argument : paths_.restartCommand) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // The child gets the signals this process blocks (to read them itself) back as they were.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    const sigset_t stops = linux_platform::stopSignalSet();
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &stops);
    posix_spawnattr_setflags(&attributes, static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) return false;
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace tindle
