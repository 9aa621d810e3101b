// The command trace: one line per command in the documented format.
#include "device/trace_pass_through.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "device/atapi_device.h"
#include "device/fake_drive.h"
#include "system/virtual_clock.h"

namespace tindle {
namespace {

using testing::checkCondition;
using testing::FakeDrive;
using testing::FakePassThrough;
using testing::good;
using testing::inquiryData;
using testing::SentCommand;

std::vector<std::string> readLines(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

TEST(TracePassThrough, DigestIsFnv1a) {
    const std::uint8_t abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(traceDigest({}), 0x811C9DC5u);
    EXPECT_EQ(traceDigest(abc), 0x1A47E90Bu);
}

TEST(TracePassThrough, WritesOneLinePerCommand) {
    const auto path = std::filesystem::temp_directory_path() / ("tindle_trace_test_" + std::to_string(::getpid()));
    std::filesystem::remove(path);
    VirtualClock clock;
    FakePassThrough bench(clock);
    FakeDrive drive;
    drive.root = "/dev/sr0";
    drive.reply = [](const SentCommand& c) {
        if (c.cdb[0] == 0x12) {
            return good(inquiryData("V", "P", "1.00"));
        }
        if (c.cdb[0] == 0x3B) {
            auto r = checkCondition(5, 0x24);
            r.seconds = 0.25;
            return r;
        }
        if (c.cdb[0] == 0x4A) {
            auto r = checkCondition(5, 0x24);
            r.dataIn = {1, 2, 3, 4, 5, 6, 7, 8};
            return r;
        }
        if (c.cdb[0] == 0x1B) {
            auto r = good();
            r.delivered = false;
            return r;
        }
        return good();
    };
    bench.add(drive);
    {
        TracePassThrough trace(bench, clock, path.string());
        ASSERT_TRUE(trace.isOpen());
        AtapiDevice device(DeviceContext{trace, clock, {}});
        ASSERT_TRUE(device.SelectDevice(0));
        const auto before = readLines(path).size();
        device.WriteData()[0] = 'a';
        device.WriteData()[1] = 'b';
        device.WriteData()[2] = 'c';
        EXPECT_FALSE(device.WriteBuffer(5, 1, 0, 3, 0));
        EXPECT_FALSE(device.EjectTray());
        EXPECT_FALSE(device.IsTrayOpen());
        const auto lines = readLines(path);
        ASSERT_EQ(lines.size(), before + 3);
        // enumeration: one TEST UNIT READY, then INQUIRY(96) at 1 ms each
        EXPECT_EQ(lines[0], "T=0.001000 DRIVE=/dev/sr0 CDB=000000000000000000000000 DIR=none LEN=0 DATA=- "
                            "RESULT=ok KEY=0 ASC=00");
        EXPECT_EQ(lines[before], "T=0.252000 DRIVE=/dev/sr0 CDB=3B0501000000000003000000 DIR=out LEN=3 "
                                 "DATA=1A47E90B RESULT=ok KEY=5 ASC=24");
        EXPECT_EQ(lines[before + 1], "T=0.253000 DRIVE=/dev/sr0 CDB=1B0000000200000000000000 DIR=none LEN=0 "
                                     "DATA=- RESULT=failed KEY=0 ASC=00");
        // data in that the drive refused has no digest
        EXPECT_EQ(lines[before + 2], "T=0.254000 DRIVE=/dev/sr0 CDB=4A0100001000000008000000 DIR=in LEN=8 DATA=- "
                                     "RESULT=ok KEY=5 ASC=24");
    }
    std::filesystem::remove(path);
}

TEST(TracePassThrough, EventLinesCarryTheClockReading) {
    VirtualClock clock(VirtualClock::kFrequency * 100);
    FakePassThrough bench(clock);
    const auto path = std::filesystem::temp_directory_path() / ("tindle_trace_event_" + std::to_string(::getpid()));
    std::filesystem::remove(path);
    {
        TracePassThrough trace(bench, clock, path.string());
        clock.advance(VirtualClock::kFrequency / 4);
        trace.recordEvent("window-ready");
    }
    EXPECT_EQ(readLines(path), (std::vector<std::string>{"T=0.250000 EVENT=window-ready CLOCK=100.250000"}));
    std::filesystem::remove(path);
}

TEST(TracePassThrough, EnvironmentSelectsTheFile) {
    VirtualClock clock;
    FakePassThrough bench(clock);
    ::unsetenv("TINDLE_TRACE");
    EXPECT_EQ(traceFromEnvironment(bench, clock), nullptr);
    const auto path = std::filesystem::temp_directory_path() / ("tindle_trace_env_" + std::to_string(::getpid()));
    ::setenv("TINDLE_TRACE", path.c_str(), 1);
    auto trace = traceFromEnvironment(bench, clock);
    ::unsetenv("TINDLE_TRACE");
    ASSERT_NE(trace, nullptr);
    EXPECT_TRUE(trace->isOpen());
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace tindle
