// The program's exit codes, each defined here once, and their texts for the logs. The process
// exit status is the low 8 bits of the code.
#pragma once

#include <cstdint>
#include <string_view>

namespace tindle {

enum class ExitCode : std::int32_t {
    Done = 0,           // the run ended normally; in the unattended edition: an update succeeded
    Refused = 1,        // the program ended before any window: a damaged package or an unknown platform
    NotDone = 259,      // the unattended edition (or a silent run) without a successful update
    RestartDue = 3010,  // the unattended edition: updated, and a restart is due
};

constexpr std::int32_t codeOf(ExitCode code) { return static_cast<std::int32_t>(code); }

constexpr std::string_view toText(ExitCode code) {
    switch (code) {
        case ExitCode::Done: return "done";
        case ExitCode::Refused: return "refused";
        case ExitCode::NotDone: return "not done";
        case ExitCode::RestartDue: return "restart due";
    }
    return "unknown exit code";
}

}  // namespace tindle
