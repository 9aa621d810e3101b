// The program's exit codes, each defined here once, and their texts for the logs. The process
// exit status is the low 8 bits of the code.
#pragma once

#include <cstdint>
#include <string_view>

namespace tindle {

enum class ExitCode : std::int32_t {
    Done = 0,           // the run ended normally; in the unattended edition: an update succeeded
    Refused = 1,        // the program ended before any window: a damaged package, an unknown platform or window backend
    UsageError = 2,     // a command-line parameter was refused: no window, no drive touched
    NotDone = 259,      // a flash failed or the run could not start (and the unattended edition without an update)
    RestartDue = 3010,  // the unattended edition: updated, and a restart is due
};

constexpr std::int32_t codeOf(ExitCode code) { return static_cast<std::int32_t>(code); }

// The status a shell sees: Linux keeps the low 8 bits, so NotDone is 3 and RestartDue 194.
constexpr int statusOf(std::int32_t exitCode) { return exitCode & 0xFF; }

constexpr std::string_view toText(ExitCode code) {
    switch (code) {
        case ExitCode::Done: return "done";
        case ExitCode::Refused: return "refused";
        case ExitCode::UsageError: return "usage error";
        case ExitCode::NotDone: return "not done";
        case ExitCode::RestartDue: return "restart due";
    }
    return "unknown exit code";
}

}  // namespace tindle
