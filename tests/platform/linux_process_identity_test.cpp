// Process identity from a proc tree of the test's own: the stat fields it reads, and when a
// recorded process still counts as running.
#include "platform/linux/linux_process_identity.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "support/temp_dir.h"

namespace tindle::linux_platform {
namespace {

namespace fs = std::filesystem;

const std::string kBoot = "0b7c2f5e-9a41-4d3b-8c61-2f0e5d7a9b13";

// A stat line with the given pid, command, state and start time (field 22).
std::string statLine(long pid, const std::string& command, char state, unsigned long long start) {
    std::string line = std::to_string(pid) + " (" + command + ") " + state;
    for (int field = 4; field <= 21; ++field) {
        line += " " + std::to_string(field * 10);
    }
    line += " " + std::to_string(start) + " 8192 300 18446744073709551615\n";
    return line;
}

TEST(ProcessStat, ReadsPidStateAndStartTime) {
    struct Case {
        const char* name;
        std::string text;
        bool ok;
        long pid;
        char state;
        unsigned long long start;
    };
    const Case cases[] = {
        {"plain", statLine(812, "tindle", 'S', 123456), true, 812, 'S', 123456},
        {"command with spaces and parentheses", statLine(9, "a) (b c", 'R', 77), true, 9, 'R', 77},
        {"zombie", statLine(10, "tindle", 'Z', 5), true, 10, 'Z', 5},
        {"cut short", "812 (tindle) S 1 2 3", false, 0, '?', 0},
        {"no command", "812 S 1 2 3", false, 0, '?', 0},
        {"pid not a number", statLine(1, "x", 'S', 1).replace(0, 1, "q"), false, 0, '?', 0},
        {"empty", "", false, 0, '?', 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto stat = parseProcessStat(c.text);
        ASSERT_EQ(stat.has_value(), c.ok);
        if (c.ok) {
            EXPECT_EQ(stat->pid, c.pid);
            EXPECT_EQ(stat->state, c.state);
            EXPECT_EQ(stat->startTime, c.start);
        }
    }
}

TEST(LinuxProcessIdentity, SelfAndRunningFromTheProcTree) {
    test::TempDir proc;
    proc.write("sys/kernel/random/boot_id", kBoot + "\n");
    proc.write("self/stat", statLine(4321, "tindle", 'R', 9000));
    proc.write("4321/stat", statLine(4321, "tindle", 'R', 9000));
    proc.write("555/stat", statLine(555, "tindle", 'S', 100));
    proc.write("556/stat", statLine(556, "tindle", 'Z', 200));
    LinuxProcessIdentity identity(proc.path());

    const ProcessOwner self = identity.self();
    EXPECT_EQ(self.bootId, kBoot);
    EXPECT_EQ(self.pid, 4321);
    EXPECT_EQ(self.startTime, 9000u);

    struct Case {
        const char* name;
        ProcessOwner owner;
        bool running;
    };
    const Case cases[] = {
        {"this process", self, true},
        {"another running process", {kBoot, 555, 100}, true},
        {"pid reused by a later process", {kBoot, 555, 99}, false},
        {"killed but not reaped", {kBoot, 556, 200}, false},
        {"gone", {kBoot, 557, 300}, false},
        {"an earlier boot", {"5d1e0c9a-7b32-4f18-a6d4-93c8e1b2f740", 555, 100}, false},
        {"boot unknown when recorded", {"", 555, 100}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(identity.isRunning(c.owner), c.running);
    }
}

TEST(LinuxProcessIdentity, TheRealProcIdentifiesThisProcess) {
    LinuxProcessIdentity identity;
    const ProcessOwner self = identity.self();
    EXPECT_EQ(self.pid, static_cast<std::int64_t>(::getpid()));
    EXPECT_GT(self.startTime, 0u);
    EXPECT_TRUE(identity.isRunning(self));
    ProcessOwner later = self;
    later.startTime += 1;
    EXPECT_FALSE(identity.isRunning(later));
}

}  // namespace
}  // namespace tindle::linux_platform
