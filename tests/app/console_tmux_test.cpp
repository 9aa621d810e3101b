// A person at a terminal: the packed program runs on a two-drive bench inside a detached tmux
// session of the test's own (its own socket), the test reads the pane and types as a person
// would: picks the second drive by its number, updates it with the Update button's letter and
// answers the restart prompt with Later. What each drive's flash holds and the exit status say
// whether that person got what the window promised.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "packed_program.h"
#include "support/temp_dir.h"

namespace tindle::test {
namespace {

// How long the program may take to show what the test waits for: generous, so that a loaded
// machine is not taken for a fault. The test polls the pane; it never sleeps for a fixed time
// in place of looking.
constexpr auto kPatience = std::chrono::seconds(120);
constexpr auto kPollPause = std::chrono::milliseconds(100);

std::string tmuxPath() {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const fs::path candidate = fs::path(dirs.substr(start, end - start)) / "tmux";
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate.string();
        }
        start = end + 1;
    }
    return {};
}

bool inCi() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

// A tmux server on a socket in the test's folder, ended with the test.
class Terminal {
public:
    Terminal(std::string tmux, const fs::path& root) : tmux_(std::move(tmux)), root_(root) {}
    ~Terminal() { command({"kill-server"}); }

    ProcessRun command(const std::vector<std::string>& arguments) const {
        std::vector<std::string> argv{tmux_, "-S", (root_ / "tmux.socket").string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return run(argv, {}, root_);
    }
    bool start(const std::string& script) const {
        return command({"new-session", "-d", "-s", "console", "-x", "200", "-y", "60", "sh " + script}).status == 0;
    }
    // The whole pane with its history, wrapped lines joined.
    std::string pane() const { return command({"capture-pane", "-p", "-J", "-S", "-1000", "-t", "console"}).out; }
    // Waits until the pane holds `text` (counting from its `after`-th character); returns the pane.
    std::string waitFor(const std::string& text, std::size_t after = 0) const {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        std::string seen = pane();
        while ((seen.size() < after || seen.find(text, after) == std::string::npos) &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(kPollPause);
            seen = pane();
        }
        return seen;
    }
    void type(const std::string& keys) const { command({"send-keys", "-t", "console", keys, "Enter"}); }

private:
    std::string tmux_;
    fs::path root_;
};

TEST(ConsoleAtATerminal, PersonPicksTheSecondDriveUpdatesItAndRestartsLater) {
    const std::string tmux = tmuxPath();
    if (tmux.empty()) {
        if (inCi()) {
            FAIL() << "tmux is not installed; CI must install it (.ci/run, scripts/setup-deps)";
        }
        GTEST_SKIP() << "tmux is not installed on this machine";
    }
    TempDir dir;
    const fs::path root = dir.path();
    ASSERT_EQ(run({TINDLE_DEMO_FIRMWARE_EXE, root.string()}, {}, root).status, 0);
    dir.write("manifest.json", manifest(R"("variant": 0, "restartAfterUpdate": true, "askBeforeRestart": true)"));
    const ProcessRun pack = run({TINDLE_PACK_EXE, "build", (root / "manifest.json").string(), "-o",
                                 (root / "package").string(), "--exe", TINDLE_EXE},
                                {}, root);
    ASSERT_EQ(pack.status, 0) << pack.err;
    // Two drives the package fits, both at DM01.
    dir.write("bench.json", R"({"saveOnExit": true, "machine": "machine", "drives": [
  {"kind": "standard", "root": "/dev/sr0", "vendor": "TINDLE", "product": "DEMO DVD-RW DW1", "revision": "DM01",
   "disc": false, "flash": {"size": 2097152, "saveTo": "sr0.out.bin"}},
  {"kind": "standard", "root": "/dev/sr1", "vendor": "TINDLE", "product": "DEMO DVD-RW DW1", "revision": "DM01",
   "disc": false, "flash": {"size": 2097152, "saveTo": "sr1.out.bin"}}]})");
    // The shell in the pane says how the program ended and stays, so that the pane can be read.
    dir.write("run.sh", "cd '" + root.string() + "'\nenv -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM TINDLE_UI=headless "
                            "TINDLE_PLATFORM=sim:bench.json ./package\necho \"== tindle ended with status $?\"\nexec sleep 600\n");

    Terminal terminal(tmux, root);
    ASSERT_TRUE(terminal.start((root / "run.sh").string()));
    const std::string prompt = "Select 1-2 from the list, or press 3=Update 4=Close (Tindle process test): ";
    std::string seen = terminal.waitFor(prompt);
    ASSERT_NE(seen.find(prompt), std::string::npos) << seen;
    // The list keeps its columns, the kernel name apart from the identity, and is numbered.
    EXPECT_NE(seen.find("  1   0-0-0-0 sr0 TINDLE  DEMO DVD-RW DW1  DM01\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("> 2   1-0-0-0 sr1 TINDLE  DEMO DVD-RW DW1  DM01\n"), std::string::npos) << seen;

    // The first drive, then the second: the choice follows the numbers typed.
    terminal.type("1");
    seen = terminal.waitFor("] > 1   0-0-0-0 sr0");
    ASSERT_NE(seen.find("] > 1   0-0-0-0 sr0"), std::string::npos) << seen;
    std::size_t mark = seen.find("] > 1   0-0-0-0 sr0");
    terminal.type("2");
    seen = terminal.waitFor("] > 2   1-0-0-0 sr1", mark);
    ASSERT_NE(seen.find("] > 2   1-0-0-0 sr1", mark), std::string::npos) << seen;
    mark = seen.find("] > 2   1-0-0-0 sr1", mark);

    // Update by its letter; the restart prompt says what Enter would give, and Later is typed.
    terminal.type("u");
    const std::string restart = "Answer 1=Later 2=Now (Enter: Now): ";
    seen = terminal.waitFor(restart, mark);
    ASSERT_NE(seen.find(restart, mark), std::string::npos) << seen;
    // The progress was one line rewritten in place: the pane holds it once, full.
    const auto percents = [&](std::size_t from, std::size_t to) {
        return std::count(seen.begin() + static_cast<long>(from), seen.begin() + static_cast<long>(to), '%');
    };
    EXPECT_EQ(percents(mark, seen.size()), 1) << seen;
    EXPECT_NE(seen.find("[Tindle process test] [####################] 100 %\n", mark), std::string::npos) << seen;
    terminal.type("l");
    seen = terminal.waitFor("== tindle ended with status ");
    EXPECT_NE(seen.find("tindle: a restart is still needed to finish the update\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("== tindle ended with status 0\n"), std::string::npos) << seen;

    const auto firmware = readBytes(root / "demo_firmware.bin");
    const auto second = readBytes(root / "sr1.out.bin");
    ASSERT_FALSE(firmware.empty());
    ASSERT_EQ(second.size(), 2097152u);
    EXPECT_TRUE(std::equal(firmware.begin(), firmware.end(), second.begin())) << "the picked drive holds the new firmware";
    EXPECT_TRUE(erased(readBytes(root / "sr0.out.bin"))) << "the other drive is untouched";
    EXPECT_EQ(readText(root / "machine" / "restart-requests"), "") << "Later restarts nothing";
}

}  // namespace
}  // namespace tindle::test
