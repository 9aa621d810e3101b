// The program entry on a given platform: the application title, the main window with its
// start-up sequence, the event loop, and the exit code.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "package/package.h"
#include "workflow/tindle_main_flow.h"

namespace tindle {

struct ProgramOutcome {
    std::int32_t exitCode = 0;
    // A command-line or package refusal, one line for stderr; empty when none.
    std::string refusal;
};

// Runs one program run on `platform`: start-up, event loop until the end is requested.
// `arguments` are the parameters after the program name.
ProgramOutcome runTindle(const WorkflowPlatform& platform, Package& package, std::span<const std::string> arguments);

}  // namespace tindle
