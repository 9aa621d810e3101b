// The process-identity seam on Linux: the boot id and each process's start time from /proc.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "system/process_identity.h"

namespace tindle::linux_platform {

class LinuxProcessIdentity final : public ProcessIdentity {
public:
    // `procRoot` is "/proc" on a real system; tests give a tree of their own.
    explicit LinuxProcessIdentity(std::filesystem::path procRoot = "/proc");

    ProcessOwner self() override;
    bool isRunning(const ProcessOwner& owner) override;

private:
    std::filesystem::path procRoot_;
};

// The pid, state and start time (fields 1, 3 and 22) of a /proc/PID/stat text; empty when
// the text is not of that form. The command name in field 2 may hold spaces and parentheses.
struct ProcessStat {
    std::int64_t pid = 0;
    char state = '?';             // 'Z' and 'X': ended, only not yet reaped
    std::uint64_t startTime = 0;  // unit: clock ticks since boot
};
std::optional<ProcessStat> parseProcessStat(std::string_view text);

}  // namespace tindle::linux_platform
