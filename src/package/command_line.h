// The program's command line: "/S", image files, and the wizard's "/VTCHECK" start. The result
// is a decision for the start-up to act on; nothing here ends the process.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "package/image_file.h"
#include "package/package.h"
#include "package/package_settings.h"

namespace tindle {

enum class ParameterRefusal {
    UnknownParameter,  // neither "/S" nor an existing file
    CannotOpen,
    NotRegularFile,
    TooShort,
    TooLarge,
    FailsSizeRule,
};

struct CommandLineDecision {
    // True for the wizard's "/VTCHECK LINE REVISION" start: the parameters are left to it.
    bool vtCheck = false;
    // Set when a parameter ends the program; the start-up then touches no drive.
    std::optional<ParameterRefusal> refusal;
    std::string refusedParameter;

    bool proceed() const { return !refusal.has_value(); }
};

// `arguments` are the parameters after the program name.
CommandLineDecision processCommandLine(std::span<const std::string> arguments, Package& package,
                                       PackageSettings& settings);

// One line for stderr: which parameter was refused and why.
std::string refusalMessage(const CommandLineDecision& decision);

}  // namespace tindle
