// Failures say why: beside the unchanged box, a failed flash gives its reason (the drive, the
// step, the result code as text and number, the last failed command with its sense) to the
// terminal and the trace, and every run leaves its record in the run log: start, package,
// drives with their revisions, each result and the exit status.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "workflow/scenario_support.h"

namespace tindle::test {
namespace {

PackageDescription package(std::map<int, int> digits) {
    PackageDescription description = standardPackage(std::move(digits));
    description.title = "Reason test";
    return description;
}

struct Case {
    const char* name;
    std::map<int, int> digits;
    std::vector<sim::Fault> faults;
    std::int32_t exitCode;
    std::string reason;                  // empty: no failure
    std::vector<std::string> logLines;   // the log's lines after the time stamp, in order
};

const std::map<int, int> kSilentRun = {{kVariant, 0}, {kUpdateAllDrives, 1}, {kExitWhenDone, 1}};

// The commands named below: WRITE BUFFER (3Bh) mode 05h buffer 01h, offset 0, length 1000h
// (the first piece of the image); the vendor flash block read DFh 83h (FFh in byte 4) of bank 0
// (byte 6), offset 0 (bytes 7..8).
const Case kCases[] = {
    {"DownloadRefusedNamesTheCommandAndItsSense",
     kSilentRun,
     {{.kind = sim::FaultKind::Sense, .cdbPrefix = {0x3B}, .nth = 1, .times = 0}},
     259,
     "sr0: the download by scheme B (microcode with profile) failed: download failed (42); last failed command "
     "3B 05 01 00 00 00 00 10 00 00 00 00: sense 3/0C/00",
     {"tindle[test] start: package \"Reason test\"",
      "tindle[test] drive: sr0 SIMDRIVE DVD-RW SIM-B revision 1.00, package revision 1.10",
      "tindle[test] result: sr0: the download by scheme B (microcode with profile) failed: download failed (42); last "
      "failed command 3B 05 01 00 00 00 00 10 00 00 00 00: sense 3/0C/00",
      "tindle[test] failure: sr0: the download by scheme B (microcode with profile) failed: download failed (42); last "
      "failed command 3B 05 01 00 00 00 00 10 00 00 00 00: sense 3/0C/00",
      "tindle[test] exit: 259 (status 3, not done)"}},
    {"VerificationReadRefused",
     {{kVariant, 0}, {kUpdateAllDrives, 1}, {kExitWhenDone, 1}, {kPostFlashVerify, 1}},
     {{.kind = sim::FaultKind::Sense, .cdbPrefix = {0xDF, 0x83}, .nth = 1, .times = 0, .sense = {0x04, 0x44, 0x00}}},
     259,
     "sr0: the verification after the flash failed: verification failed (208); last failed command "
     "DF 83 00 00 FF 00 00 00 00 00 00 00: sense 4/44/00",
     {}},
    {"SuccessLeavesItsRecord",
     kSilentRun,
     {},
     0,
     "",
     {"tindle[test] start: package \"Reason test\"",
      "tindle[test] drive: sr0 SIMDRIVE DVD-RW SIM-B revision 1.00, package revision 1.10",
      "tindle[test] result: sr0: flashed", "tindle[test] exit: 0 (status 0, done)"}},
};

// The log's lines with their time stamps ("2024-05-01T12:00:00Z ") taken off.
std::vector<std::string> logLines(const std::string& log) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < log.size()) {
        const std::size_t end = log.find('\n', at);
        std::string line = log.substr(at, end - at);
        const std::size_t space = line.find(' ');
        lines.push_back(space == std::string::npos ? line : line.substr(space + 1));
        at = end == std::string::npos ? log.size() : end + 1;
    }
    return lines;
}

class FailureReason : public ::testing::TestWithParam<Case> {};

TEST_P(FailureReason, IsSaidBesideTheBox) {
    const Case& c = GetParam();
    Scenario s;
    auto config = sim::configForKind(sim::DriveKind::Standard);
    config.driveRoot = "/dev/sr0";
    config.disc = false;
    config.faults = c.faults;
    s.addDrive(config);
    const std::int32_t exitCode = s.run(package(c.digits), {}, [&](Scenario& user) {
        if (!c.reason.empty()) {
            // The user-facing text stays as it was.
            ASSERT_TRUE(user.expect("Error").has_value());
            EXPECT_TRUE(user.sawText("Unable to flash firmware. Please contact with your vendor !"));
            user.ui.press("Error", "OK");
        }
    });
    EXPECT_TRUE(s.endedByItself);
    EXPECT_EQ(exitCode, c.exitCode);
    if (c.reason.empty()) {
        EXPECT_TRUE(s.traced.empty());
        EXPECT_EQ(s.terminal.str(), "");
    } else {
        EXPECT_EQ(s.traced, std::vector<std::string>{c.reason});
        EXPECT_EQ(s.terminal.str(), "tindle: " + c.reason + "\n");
    }
    if (!c.logLines.empty()) {
        EXPECT_EQ(logLines(s.log.str()), c.logLines);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, FailureReason, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace tindle::test
