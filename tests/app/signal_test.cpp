// Signals sent to the packed program on the bench, on the real clock with a drive slow enough
// to be caught in its flash: during the flash it goes on to its end and the program ends right
// after with the status of what the drive holds; before it the program ends without an update;
// either way the drive's hold and media polling are given back. A run killed with SIGKILL
// leaves them changed, and the next start restores them and says so. The bounds are generous
// and only keep a broken run from hanging the test: nothing here measures speed.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "packed_program.h"
#include "support/temp_dir.h"

namespace tindle::test {
namespace {

using namespace std::chrono_literals;

// A program started without waiting for it.
class Started {
public:
    Started(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& scratch)
        : out_(scratch / "stdout.txt"), err_(scratch / "stderr.txt"), pid_(spawn(argv, env, out_, err_)) {}
    ~Started() {
        if (running()) {
            ::kill(pid_, SIGKILL);
            finish(10s);
        }
    }
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;

    bool running() const { return pid_ > 0 && !ended_; }
    bool signal(int number) const { return running() && ::kill(pid_, number) == 0; }
    // The exit status; -1 when it did not end by itself within `limit` (it is killed then) or
    // ended by a signal.
    int finish(std::chrono::seconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (running()) {
            int status = 0;
            const pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                ended_ = true;
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                break;
            }
            if (std::chrono::steady_clock::now() > until) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                ended_ = true;
                status_ = -1;
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
        return status_;
    }
    std::string err() const { return readText(err_); }

private:
    fs::path out_;
    fs::path err_;
    pid_t pid_ = -1;
    bool ended_ = false;
    int status_ = -1;
};

// Checks `condition` every 10 ms until it holds or `limit` passes.
bool waitUntil(const std::function<bool()>& condition, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (condition()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return condition();
}

std::size_t count(const std::string& text, const std::string& fragment) {
    std::size_t n = 0;
    for (std::size_t at = text.find(fragment); at != std::string::npos; at = text.find(fragment, at + 1)) ++n;
    return n;
}

const std::string kPollingBefore = "1500\n";

// A packed program and its bench, in a folder of their own.
struct BenchRun {
    explicit BenchRun(const std::string& drive) {
        root = dir.path();
        EXPECT_EQ(run({TINDLE_DEMO_FIRMWARE_EXE, root.string()}, {}, root).status, 0);
        dir.write("manifest.json", manifest(R"("variant": 0, "updateAllDrives": true, "exitWhenDone": true)"));
        const ProcessRun pack = run({TINDLE_PACK_EXE, "build", (root / "manifest.json").string(), "-o",
                                     (root / "package").string(), "--exe", TINDLE_EXE},
                                    {}, root);
        EXPECT_EQ(pack.status, 0) << pack.err;
        dir.write("bench.json", R"({"saveOnExit": true, "machine": "machine",
  "drives": [{"kind": "standard", "root": "/dev/sr0", "vendor": "TINDLE", "product": "DEMO DVD-RW DW1",
              "revision": "DM01", "flash": {"size": 2097152, "saveTo": "sr0.out.bin"}, )" +
                                  drive + "}]}");
        // The machine's polling before any run, unlike the drive's default (2000) so that a
        // value put back from the record differs from one made up afresh.
        fs::create_directories(root / "machine" / "block" / "sr0");
        dir.write("machine/block/sr0/events_poll_msecs", kPollingBefore);
    }
    std::vector<std::string> env() const {
        return {"TINDLE_PLATFORM=sim:" + (root / "bench.json").string(), "TINDLE_UI=headless", "TINDLE_CLOCK=real",
                "TINDLE_TRACE=" + (root / "trace.txt").string()};
    }
    std::string polling() const { return readText(root / "machine" / "block" / "sr0" / "events_poll_msecs"); }
    // The change records the journal holds now.
    int records() const {
        int n = 0;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(root / "machine" / "run" / "tindle", error)) {
            n += entry.path().extension() == ".change" ? 1 : 0;
        }
        return n;
    }
    bool flashed() const {
        const auto flash = readBytes(root / "sr0.out.bin");
        const auto firmware = readBytes(root / "demo_firmware.bin");
        return flash.size() >= firmware.size() && !firmware.empty() &&
               std::equal(firmware.begin(), firmware.end(), flash.begin());
    }

    TempDir dir;
    fs::path root;
};

// The drive takes seconds to commit and restart: a flash caught by a signal is still running.
const std::string kSlowDrive = R"("disc": false, "timing": {"eraseProgramPer64KiB": 0.5, "restart": 1})";

// When the signal is sent.
enum class Moment {
    HeldForFlash,   // the drive is held for its flash (its polling is 0)
    FindingDrives,  // the program has sent the drive its first command, long before any flash
};

struct Case {
    const char* name;
    std::string drive;
    int signal;
    Moment moment;
    int status;
    bool flashed;
    std::vector<std::string> said;  // each exactly once on stderr
};

const Case kCases[] = {
    {"SigintDuringAFlashLetsItEnd", kSlowDrive, SIGINT, Moment::HeldForFlash, 0, true,
     {"tindle: SIGINT: the flash goes on to its end; the program ends when it is done\n",
      "tindle: the drives are flashed; the program ends as it was asked to\n"}},
    {"SigtermDuringAFlashThatFails",
     // The 40th block written is refused, seconds into the download: the signal comes first.
     R"("disc": false, "timing": {"command": 0.05},
        "faults": [{"kind": "sense", "cdb": "3B", "nth": 40, "times": 0}])",
     SIGTERM, Moment::HeldForFlash, 3, false,
     {"tindle: SIGTERM: the flash goes on to its end; the program ends when it is done\n",
      "tindle: the flash failed; the program ends as it was asked to\n"}},
    {"SigquitDuringAFlash", kSlowDrive, SIGQUIT, Moment::HeldForFlash, 0, true,
     {"tindle: SIGQUIT: the flash goes on to its end; the program ends when it is done\n"}},
    // Each command takes a while: the drives are still being found when the signal comes.
    {"SighupBeforeTheFlash", R"("disc": false, "timing": {"command": 0.3})", SIGHUP, Moment::FindingDrives, 3,
     false, {"tindle: SIGHUP: the program ends without an update\n"}},
};

class Signals : public ::testing::TestWithParam<Case> {};

TEST_P(Signals, EndTheProgramWithEverythingGivenBack) {
    const Case& c = GetParam();
    BenchRun bench(c.drive);
    ASSERT_EQ(bench.polling(), kPollingBefore);
    Started program({(bench.root / "package").string()}, bench.env(), bench.root);
    switch (c.moment) {
        case Moment::HeldForFlash:
            ASSERT_TRUE(waitUntil([&] { return bench.polling() == "0\n"; }, 60s)) << program.err();
            EXPECT_EQ(bench.records(), 2) << "the hold and the polling are recorded while they last";
            break;
        case Moment::FindingDrives:
            ASSERT_TRUE(waitUntil([&] { return !readText(bench.root / "trace.txt").empty(); }, 60s)) << program.err();
            break;
    }
    ASSERT_TRUE(program.signal(c.signal));
    // Said once however often it is asked.
    std::this_thread::sleep_for(50ms);
    program.signal(c.signal);
    const int status = program.finish(120s);
    EXPECT_EQ(status, c.status) << program.err();
    EXPECT_EQ(bench.flashed(), c.flashed);
    const std::string err = program.err();
    for (const std::string& line : c.said) {
        EXPECT_EQ(count(err, line), 1u) << line << "\n---\n" << err;
    }
    EXPECT_EQ(bench.polling(), kPollingBefore);
    EXPECT_EQ(bench.records(), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, Signals, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

TEST(Signals, AKilledRunIsRestoredByTheNextStart) {
    BenchRun bench(kSlowDrive);
    {
        Started killed({(bench.root / "package").string()}, bench.env(), bench.root);
        ASSERT_TRUE(waitUntil([&] { return bench.polling() == "0\n"; }, 60s)) << killed.err();
        ASSERT_TRUE(killed.signal(SIGKILL));
        EXPECT_EQ(killed.finish(60s), -1);
    }
    // What the killed run changed is still changed, and recorded.
    EXPECT_EQ(bench.polling(), "0\n");
    EXPECT_EQ(bench.records(), 2);

    const ProcessRun next = run({(bench.root / "package").string()}, bench.env(), bench.root);
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(count(next.err, "tindle: restored media polling of sr0 left by an earlier run\n"), 1u) << next.err;
    EXPECT_EQ(count(next.err, "tindle: nothing to restore of the exclusive hold on sr0 left by an earlier run: the "
                              "hold ended with that run\n"),
              1u)
        << next.err;
    EXPECT_TRUE(bench.flashed());
    EXPECT_EQ(bench.polling(), kPollingBefore);
    EXPECT_EQ(bench.records(), 0);
}

}  // namespace
}  // namespace tindle::test
