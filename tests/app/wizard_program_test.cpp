// The OEM edition's two runs as processes: a variant-2 package answered at a terminal on a
// bench file, then the command its run-once entry holds, started as the second run on the
// same bench.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "packed_program.h"
#include "support/temp_dir.h"

namespace tindle::test {
namespace {

// A program run with a terminal as its stdin, as a person at the desktop meets it; the test
// types its answers into the terminal once stdout shows what it waits for. Stdout and stderr
// go to files in `scratch`. The child is killed if it is still running when the test ends.
class TerminalRun {
public:
    TerminalRun(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& scratch)
        : outPath_(scratch / "terminal-stdout.txt") {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
        const char* slave = ::ptsname(master_);
        if (slave == nullptr) return;
        child_ = spawn(argv, env, outPath_, scratch / "terminal-stderr.txt", slave, O_RDWR | O_NOCTTY);
    }
    ~TerminalRun() {
        if (child_ > 0 && !ended_) {
            ::kill(child_, SIGKILL);
            ::waitpid(child_, nullptr, 0);
        }
        if (master_ >= 0) ::close(master_);
    }
    TerminalRun(const TerminalRun&) = delete;
    TerminalRun& operator=(const TerminalRun&) = delete;

    bool started() const { return child_ > 0; }
    std::string out() const { return readText(outPath_); }
    // Waits (real time, at most `limitSeconds`) until stdout holds `text`.
    bool waitForOutput(const std::string& text, int limitSeconds) {
        return pollUntil(limitSeconds, [&] { return out().find(text) != std::string::npos; });
    }
    void type(const std::string& line) {
        const std::string text = line + "\n";
        EXPECT_EQ(::write(master_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // The exit status, or -1 when the program has not ended within `limitSeconds`.
    int waitForExit(int limitSeconds) {
        int status = 0;
        const bool done = pollUntil(limitSeconds, [&] { return ::waitpid(child_, &status, WNOHANG) == child_; });
        if (!done) return -1;
        ended_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    template <typename Done>
    bool pollUntil(int limitSeconds, Done done) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
        while (std::chrono::steady_clock::now() < limit) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return done();
    }

    fs::path outPath_;
    int master_ = -1;
    pid_t child_ = -1;
    bool ended_ = false;
};

// The OEM edition as a person at the desktop meets it, on one bench file: the first run of a
// variant-2 package, answered at a terminal (Next, Next, Yes, then Shut Down on Complete),
// flashes the drive and registers its run-once entry; the command that entry holds is then
// started as the second run and reports the check of the new revision.
TEST(TindleWizardProgram, RunOnceEntryStartsTheCheckOnTheSameBench) {
    TempDir dir;
    const fs::path root = dir.path();
    ASSERT_EQ(run({TINDLE_DEMO_FIRMWARE_EXE, root.string()}, {}, root).status, 0);
    dir.write("manifest.json", manifest(R"("variant": 2)"));
    const ProcessRun pack = run({TINDLE_PACK_EXE, "build", (root / "manifest.json").string(), "-o",
                                 (root / "package").string(), "--exe", TINDLE_EXE},
                                {}, root);
    ASSERT_EQ(pack.status, 0) << pack.err;
    // The drive's flash is read from and written back to one file, and the simulated system
    // keeps its run-once entries beside it; timings are short, since a terminal run uses the
    // real clock.
    dir.write("sr0.flash", std::vector<std::uint8_t>(2097152, 0xFF));
    dir.write("bench.json", R"({"saveOnExit": true, "system": {"runOnceFile": "runonce.json"}, "drives": [
  {"kind": "standard", "root": "/dev/sr0", "vendor": "TINDLE", "product": "DEMO DVD-RW DW1", "revision": "DM01",
   "disc": false, "flash": {"size": 2097152, "file": "sr0.flash", "saveTo": "sr0.flash"},
   "timing": {"restart": 0.5, "becomingReady": 0.2, "eraseProgramPer64KiB": 0.01}}]})");
    const std::vector<std::string> env{"TINDLE_PLATFORM=sim:" + (root / "bench.json").string(), "TINDLE_UI=headless"};
    constexpr int kLimit = 120;  // seconds; a guard against a hanging program, not a goal

    {
        TerminalRun first({(root / "package").string()}, env, root);
        ASSERT_TRUE(first.started());
        ASSERT_TRUE(first.waitForOutput("Welcome to the Vantor firmware update program.", kLimit)) << first.out();
        first.type("btnNext");
        ASSERT_TRUE(first.waitForOutput("Select the supported Vantor drive to be updated.", kLimit)) << first.out();
        first.type("btnNext");
        ASSERT_TRUE(first.waitForOutput("will now be updated to version DM02.", kLimit)) << first.out();
        first.type("Yes");
        ASSERT_TRUE(first.waitForOutput("Firmware update complete.", kLimit)) << first.out();
        first.type("btnCancel");  // Shut Down: the simulated system takes the restart
        EXPECT_EQ(first.waitForExit(kLimit), 0) << first.out();
    }
    const auto firmware = readBytes(root / "demo_firmware.bin");
    const auto flashed = readBytes(root / "sr0.flash");
    ASSERT_GE(flashed.size(), firmware.size());
    EXPECT_TRUE(std::equal(firmware.begin(), firmware.end(), flashed.begin()));

    const nlohmann::json entries = nlohmann::json::parse(readText(root / "runonce.json"), nullptr, false);
    ASSERT_TRUE(entries.is_object()) << readText(root / "runonce.json");
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_TRUE(entries.contains("VTFWUpdate"));
    const auto command = entries["VTFWUpdate"].get<std::vector<std::string>>();
    EXPECT_EQ(command, (std::vector<std::string>{fs::canonical(root / "package").string(), "/VTCHECK", "0", "DM02"}));
    ASSERT_FALSE(command.empty());

    TerminalRun second(command, env, root);
    ASSERT_TRUE(second.started());
    ASSERT_TRUE(second.waitForOutput("The firmware update was successful.", kLimit)) << second.out();
    EXPECT_EQ(second.out().find("Firmware update failed."), std::string::npos) << second.out();
    EXPECT_EQ(second.out().find("Welcome to the Vantor"), std::string::npos) << "opens on the result";
    second.type("btnNext");  // Finished
    EXPECT_EQ(second.waitForExit(kLimit), 0) << second.out();
    const nlohmann::json after = nlohmann::json::parse(readText(root / "runonce.json"), nullptr, false);
    EXPECT_TRUE(after.is_object() && after.empty()) << "the entry runs once: " << readText(root / "runonce.json");
    const auto checked = readBytes(root / "sr0.flash");
    EXPECT_TRUE(std::equal(firmware.begin(), firmware.end(), checked.begin())) << "a check writes nothing";
}

}  // namespace
}  // namespace tindle::test
