// Process identity from /proc: a pid names the same process only while its start time and
// the boot stay the same.
#include "platform/linux/linux_process_identity.h"

#include <charconv>
#include <string>

#include "platform/linux/text_file.h"

namespace tindle::linux_platform {
namespace {

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

template <typename T>
bool parseNumber(std::string_view text, T& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

}  // namespace

std::optional<ProcessStat> parseProcessStat(std::string_view text) {
    // "PID (COMM) STATE PPID ...": the command ends at the last ')'.
    const std::size_t open = text.find(" (");
    const std::size_t close = text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
        return std::nullopt;
    }
    ProcessStat stat;
    if (!parseNumber(text.substr(0, open), stat.pid)) {
        return std::nullopt;
    }
    // Field 3 (the state) follows the command; the start time is field 22.
    std::string_view rest = text.substr(close + 1);
    for (int field = 3; field <= 22; ++field) {
        const std::size_t begin = rest.find_first_not_of(' ');
        if (begin == std::string_view::npos) {
            return std::nullopt;
        }
        rest.remove_prefix(begin);
        const std::size_t end = std::min(rest.find_first_of(" \n"), rest.size());
        if (field == 3) {
            if (end != 1) {
                return std::nullopt;
            }
            stat.state = rest[0];
        }
        if (field == 22) {
            if (!parseNumber(rest.substr(0, end), stat.startTime)) {
                return std::nullopt;
            }
            return stat;
        }
        rest.remove_prefix(end);
    }
    return std::nullopt;
}

LinuxProcessIdentity::LinuxProcessIdentity(std::filesystem::path procRoot) : procRoot_(std::move(procRoot)) {}

ProcessOwner LinuxProcessIdentity::self() {
    ProcessOwner owner;
    owner.bootId = firstLine(readText(procRoot_ / "sys" / "kernel" / "random" / "boot_id"));
    if (const auto stat = parseProcessStat(readText(procRoot_ / "self" / "stat"))) {
        owner.pid = stat->pid;
        owner.startTime = stat->startTime;
    }
    return owner;
}

bool LinuxProcessIdentity::isRunning(const ProcessOwner& owner) {
    const std::string boot = firstLine(readText(procRoot_ / "sys" / "kernel" / "random" / "boot_id"));
    if (!owner.bootId.empty() && !boot.empty() && owner.bootId != boot) {
        return false;
    }
    if (owner.pid <= 0) {
        return false;
    }
    const auto stat = parseProcessStat(readText(procRoot_ / std::to_string(owner.pid) / "stat"));
    // A killed process that its parent has not reaped yet holds nothing any more.
    return stat && stat->pid == owner.pid && stat->startTime == owner.startTime && stat->state != 'Z' &&
           stat->state != 'X';
}

}  // namespace tindle::linux_platform
