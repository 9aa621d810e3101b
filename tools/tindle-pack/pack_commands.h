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

// Where the program template and the run-package helper are found.
struct PackPaths {
    std::filesystem::path defaultExecutable;  // used by build without --exe
    std::filesystem::path runner;             // named in desktop entries
};

// The paths of an installed tindle-pack (beside it under ../lib/tindle) when they are there,
// else those of the build tree and of the configured install prefix.
PackPaths packPaths();

struct BuildOptions {
    std::filesystem::path manifest;
    std::filesystem::path output;
    std::filesystem::path executable;
    bool desktop = false;  // also write OUTPUT.desktop
};

CommandOutcome runCommand(std::span<const std::string> arguments, const PackPaths& paths);
CommandOutcome buildPackage(const BuildOptions& options, const PackPaths& paths);
CommandOutcome inspectPackage(const std::filesystem::path& executable, bool json);

}  // namespace tindle::pack
