// Which platform a run uses: the real Linux drives and system, or a simulated bench named by
// TINDLE_PLATFORM=sim:FILE. Decided from the variable's text so that the rule can be tested.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tindle {

struct PlatformChoice {
    enum class Kind { Linux, Sim };
    Kind kind = Kind::Linux;
    std::string benchFile;  // Sim only
    // Set when the variable holds something this program does not know.
    std::string error;
};

// Unset or empty: Linux. "sim:FILE": the bench in FILE. "linux": Linux. Anything else is an
// error, so that a mistyped variable never reaches real drives by default.
PlatformChoice choosePlatform(std::optional<std::string_view> tindlePlatform);

}  // namespace tindle
