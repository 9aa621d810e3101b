// The commands of tindle-pack, as functions that return their output and exit code.
#pragma once

#include <filesystem>
#include <span>
#include <string>

namespace tindle::pack {

struct CommandOutcome {
    int exitCode = 0;
    std::string out;
    std::string err;
};

inline constexpr const char* kPackageSection = ".tindle_pkg";

CommandOutcome runCommand(std::span<const std::string> arguments);
CommandOutcome buildPackage(const std::filesystem::path& manifest, const std::filesystem::path& output,
                            const std::filesystem::path& executable);
CommandOutcome inspectPackage(const std::filesystem::path& executable);

}  // namespace tindle::pack
