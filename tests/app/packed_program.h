// Running the packed tindle program as a user runs it: a process with a fixed argument
// vector and environment, stdin from /dev/null, its streams captured; the demo package's
// manifest with chosen settings, and a bench with the eligible demo drive and one other.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace tindle::test {


namespace fs = std::filesystem;

struct ProcessRun {
    int status = -1;
    std::string out;
    std::string err;
};

inline std::vector<std::uint8_t> readBytes(const fs::path& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    if (error) return {};
    std::vector<std::uint8_t> bytes(size);
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

inline std::string readText(const fs::path& path) {
    const auto bytes = readBytes(path);
    return {bytes.begin(), bytes.end()};
}

// This process's environment with `env` in front, without the display variables of the
// caller (they must not pick the Qt backend) and its TINDLE_ settings.
inline std::vector<std::string> childEnvironment(const std::vector<std::string>& env) {
    std::vector<std::string> environment = env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        if (entry.starts_with("DISPLAY=") || entry.starts_with("WAYLAND_DISPLAY=") ||
            entry.starts_with("QT_QPA_PLATFORM=") || entry.starts_with("TINDLE_")) {
            continue;
        }
        environment.push_back(entry);
    }
    return environment;
}

// Starts `argv` with `env` added to this process's environment, stdin from `inPath` opened
// with `inFlags` (/dev/null unless a test gives a terminal) and stdout and stderr into the two
// files; -1 when it cannot be started.
inline pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& outPath,
                   const fs::path& errPath, const fs::path& inPath = "/dev/null", int inFlags = O_RDONLY) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), inFlags, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> args = argv;
    std::vector<char*> rawArgs;
    for (auto& a : args) rawArgs.push_back(a.data());
    rawArgs.push_back(nullptr);
    std::vector<std::string> environment = childEnvironment(env);
    std::vector<char*> rawEnv;
    for (auto& e : environment) rawEnv.push_back(e.data());
    rawEnv.push_back(nullptr);
    pid_t child = -1;
    if (posix_spawn(&child, rawArgs[0], &actions, nullptr, rawArgs.data(), rawEnv.data()) != 0) {
        child = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

// Runs `argv` with `env` added to this process's environment, stdin from /dev/null.
inline ProcessRun run(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& scratch) {
    const fs::path outPath = scratch / "stdout.txt";
    const fs::path errPath = scratch / "stderr.txt";
    ProcessRun result;
    const pid_t child = spawn(argv, env, outPath, errPath);
    if (child > 0) {
        int status = 0;
        waitpid(child, &status, 0);
        if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    }
    result.out = readText(outPath);
    result.err = readText(errPath);
    return result;
}

// The demo package with its settings replaced by `settings` (a JSON object's members).
inline std::string manifest(const std::string& settings) {
    return R"({"title": "Tindle process test", "model": "TINDLE DEMO DVD-RW DW1", "transferBlockSize": 4096,
  "settings": {)" + settings + R"(},
  "parts": [{"image": "demo_firmware.bin", "flag": "B", "newRevision": "DM02",
             "scrambleTable": "demo_scramble.bin",
             "records": [{"revisionLow": "DM00", "revisionHigh": "DM0~", "vendor": "TINDLE",
                          "product": "DEMO DVD-RW DW1"}]}]})";
}

// The eligible demo drive (with `faults`) and a drive the package does not fit.
inline std::string bench(const std::string& faults) {
    return R"({"saveOnExit": true, "drives": [
  {"kind": "standard", "root": "/dev/sr0", "vendor": "TINDLE", "product": "DEMO DVD-RW DW1", "revision": "DM01",
   "disc": false, "flash": {"size": 2097152, "saveTo": "sr0.out.bin"}, "faults": )" + faults + R"(},
  {"kind": "legacy", "root": "/dev/sr1", "disc": false, "flash": {"size": 131072, "saveTo": "sr1.out.bin"}}]})";
}

inline bool erased(const std::vector<std::uint8_t>& flash) {
    return !flash.empty() && std::all_of(flash.begin(), flash.end(), [](std::uint8_t b) { return b == 0xFF; });
}

}  // namespace tindle::test
