// Control commands on a scripted drive: the CDB each one sends, the answers the composites
// read, and the waits on the virtual clock.
#include <gtest/gtest.h>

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
using testing::ScriptedReply;
using testing::SentCommand;

using Bytes = std::vector<std::uint8_t>;

// Builds one AtapiDevice over a single scripted drive. Tests replace `answer` to script replies,
// and the log is emptied after selection so each test sees only its own commands.
struct Rig {
    VirtualClock clock;
    FakePassThrough bench{clock};
    std::function<ScriptedReply(const SentCommand&)> answer = [](const SentCommand&) { return good(); };
    std::unique_ptr<AtapiDevice> device;

    Rig() {
        FakeDrive drive;
        drive.root = "/dev/sr0";
        // The lambda captures this, so a Rig must not be copied or moved once built. While
        // AtapiDevice is being constructed `device` is still null, and INQUIRY (12h) gets identity
        // data; after that every command goes through `answer`.
        drive.reply = [this](const SentCommand& c) {
            if (!device) {
                return c.cdb[0] == 0x12 ? good(inquiryData("V", "P", "1.00")) : good();
            }
            return answer(c);
        };
        bench.add(drive);
        device = std::make_unique<AtapiDevice>(DeviceContext{bench, clock, {}});
        EXPECT_TRUE(device->SelectDevice(0));
        log().clear();
    }
    // add stores its own shared copy of the drive, so the log has to be read through the bench
    // rather than the local FakeDrive.
    std::vector<SentCommand>& log() { return bench.drive(0).log; }
};

// Short CDB initializers leave the remaining bytes zero. Inquiry(1, 1, …) gives byte 1 03h, but
// Inquiry(2, 2, …) gives 00h, because only the low bit of each flag is kept. CloseTrackSession
// with 0Ah yields byte 2 02h, and WriteBuffer's 10000h and 1000h land as 01h 00h 00h and 00h 10h
// 00h.
TEST(DriveControl, EachCommandSendsItsCdb) {
    struct Case {
        const char* name;
        std::function<bool(AtapiDevice&)> run;
        std::array<std::uint8_t, 12> cdb;
        DataDirection direction;
        std::size_t length;
    };
    const Case cases[] = {
        {"TestUnitReady", [](AtapiDevice& d) { return d.TestUnitReady(); }, {0x00}, DataDirection::None, 0},
        {"Inquiry", [](AtapiDevice& d) { return d.Inquiry(1, 1, 0x83, 96, 0x40); },
         {0x12, 0x03, 0x83, 0, 96, 0x40}, DataDirection::In, 96},
        {"Inquiry masks its bits", [](AtapiDevice& d) { return d.Inquiry(2, 2, 0, 36, 0); },
         {0x12, 0x00, 0, 0, 36, 0}, DataDirection::In, 36},
        {"StartStopUnit", [](AtapiDevice& d) { return d.StartStopUnit(1, 0x13, 1, 1); },
         {0x1B, 0x01, 0, 0, 0x33}, DataDirection::None, 0},
        {"LoadTray", [](AtapiDevice& d) { return d.LoadTray(); }, {0x1B, 0, 0, 0, 0x03}, DataDirection::None, 0},
        {"EjectTray", [](AtapiDevice& d) { return d.EjectTray(); }, {0x1B, 0, 0, 0, 0x02}, DataDirection::None, 0},
        {"StopUnit", [](AtapiDevice& d) { return d.StopUnit(); }, {0x1B, 0, 0, 0, 0x00}, DataDirection::None, 0},
        {"PreventAllowMediumRemoval", [](AtapiDevice& d) { return d.PreventAllowMediumRemoval(1, 1, 0x80); },
         {0x1E, 0, 0, 0, 0x03, 0x80}, DataDirection::None, 0},
        {"GetEventStatus", [](AtapiDevice& d) { return d.GetEventStatus(1, 0x10, 0x0108, 0); },
         {0x4A, 0x01, 0, 0, 0x10, 0, 0, 0x01, 0x08, 0}, DataDirection::In, 0x108},
        {"ReadDiscInformation", [](AtapiDevice& d) { return d.ReadDiscInformation(256, 0x40); },
         {0x51, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0x40}, DataDirection::In, 256},
        {"ModeSense10", [](AtapiDevice& d) { return d.ModeSense10(1, 0, 0x2A, 240, 0); },
         {0x5A, 0x08, 0x2A, 0, 0, 0, 0, 0x00, 240, 0}, DataDirection::In, 240},
        {"ModeSense10 page control", [](AtapiDevice& d) { return d.ModeSense10(0, 3, 0x7F, 8, 0); },
         {0x5A, 0x00, 0xFF, 0, 0, 0, 0, 0, 8, 0}, DataDirection::In, 8},
        {"CloseTrackSession", [](AtapiDevice& d) { return d.CloseTrackSession(1, 0x0A, 0x1234, 0); },
         {0x5B, 0x01, 0x02, 0, 0x12, 0x34, 0, 0, 0, 0}, DataDirection::None, 0},
        {"ReadBuffer", [](AtapiDevice& d) { return d.ReadBuffer(1, 1, 0x012345, 0x000040, 0); },
         {0x3C, 0x01, 0x01, 0x01, 0x23, 0x45, 0x00, 0x00, 0x40, 0}, DataDirection::In, 64},
        {"WriteBuffer", [](AtapiDevice& d) { return d.WriteBuffer(6, 0, 0x10000, 0x1000, 0x7F); },
         {0x3B, 0x06, 0x00, 0x01, 0x00, 0x00, 0x00, 0x10, 0x00, 0x7F}, DataDirection::Out, 4096},
        {"ReadVendorIdentity", [](AtapiDevice& d) { return d.ReadVendorIdentity(); }, {0xF3, 0x0E, 0x02},
         DataDirection::In, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh Rig per case leaves each command alone in the log.
        Rig rig;
        EXPECT_TRUE(c.run(*rig.device));
        ASSERT_EQ(rig.log().size(), 1u);
        EXPECT_EQ(rig.log()[0].cdb, c.cdb);
        EXPECT_EQ(rig.log()[0].direction, c.direction);
        EXPECT_EQ(rig.log()[0].data.size(), c.length);
    }
}

// IsTrayOpen sends GET EVENT STATUS (4Ah) for class 10h with an 8-byte allocation. A check
// condition counts as closed rather than an error.
TEST(DriveControl, IsTrayOpenReadsTheMediaEvent) {
    struct Case {
        const char* name;
        ScriptedReply reply;
        bool open;
    };
    const Case cases[] = {
        {"tray open", good({0, 6, 4, 0x10, 0x03, 0x01, 0, 0}), true},
        {"tray closed with disc", good({0, 6, 4, 0x10, 0x00, 0x02, 0, 0}), false},
        {"event status unsupported", checkCondition(5, 0x24), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.answer = [&](const SentCommand&) { return c.reply; };
        EXPECT_EQ(rig.device->IsTrayOpen(), c.open);
        EXPECT_EQ(rig.log()[0].cdb, (std::array<std::uint8_t, 12>{0x4A, 1, 0, 0, 0x10, 0, 0, 0, 8, 0}));
    }
}

// The status is the low two bits of byte 7: FEh → 2, 03h → 3, FCh → 0. A rejected command yields
// 4, and each request allocates 256 bytes.
TEST(DriveControl, BackgroundFormatStatusReadsByteSevenOrFour) {
    struct Case {
        const char* name;
        ScriptedReply reply;
        std::uint8_t status;
    };
    const Case cases[] = {
        {"in progress", good({0, 32, 0, 0, 0, 0, 0, 0xFE}), 2},
        {"completed", good({0, 32, 0, 0, 0, 0, 0, 0x03}), 3},
        {"none", good({0, 32, 0, 0, 0, 0, 0, 0xFC}), 0},
        {"rejected", checkCondition(5, 0x20), 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.answer = [&](const SentCommand&) { return c.reply; };
        EXPECT_EQ(rig.device->BackgroundFormatStatus(), c.status);
        EXPECT_EQ(rig.log()[0].data.size(), 256u);
    }
}

// Time passes only on the virtual clock: each poll takes 1 ms plus about 300 ms between polls.
// Sense 2/04h and 6/28h keep polling, while 2/3Ah and any other error end at once with true. A
// limit of 0 means no limit, and only running out of time returns false.
TEST(DriveControl, WaitReadyPollsUntilReadyOrTimeUp) {
    struct Case {
        const char* name;
        double seconds;
        double readyAfter;  // negative: never
        ScriptedReply whileWaiting;
        ScriptedReply afterwards;
        bool result;
        double minSpent;
        double maxSpent;
        bool mediumAbsent;
    };
    const Case cases[] = {
        {"no disc ends at once", 120, 0, checkCondition(2, 0x3A), checkCondition(2, 0x3A), true, 0, 0.01, true},
        {"becomes ready after 5 s", 60, 5, checkCondition(2, 0x04), good(), true, 5, 5.4, false},
        {"never ready gives up after 60 s", 60, -1, checkCondition(2, 0x04), good(), false, 60, 60.4, false},
        {"unit attention keeps waiting", 10, 2, checkCondition(6, 0x28), good(), true, 2, 2.4, false},
        {"no limit waits out 500 s", 0, 500, checkCondition(2, 0x04), good(), true, 500, 500.4, false},
        {"other error ends at once", 60, 30, checkCondition(3, 0x11), good(), true, 0, 0.01, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        const Ticks start = rig.clock.now();
        rig.answer = [&](const SentCommand& cmd) {
            EXPECT_EQ(cmd.cdb[0], 0x00);
            const double now = rig.clock.secondsFromTicks(rig.clock.now() - start);
            // The reply depends only on elapsed virtual time, and a negative readyAfter keeps the
            // waiting answer forever.
            return c.readyAfter >= 0 && now >= c.readyAfter ? c.afterwards : c.whileWaiting;
        };
        EXPECT_EQ(rig.device->WaitReady(c.seconds), c.result);
        const double spent = rig.clock.secondsFromTicks(rig.clock.now() - start);
        EXPECT_GE(spent, c.minSpent);
        EXPECT_LE(spent, c.maxSpent);
        if (c.minSpent > 1) {
            // about one poll every 300 ms (each command takes 1 ms here)
            const double polls = static_cast<double>(rig.log().size());
            // For example, 5 s of waiting gives 5 / 0.301 ≈ 17 polls, within three either way.
            EXPECT_NEAR(polls, c.minSpent / 0.301, 3);
        }
        // Clearing the log keeps the wait's polls apart from IsMediumAbsent's commands; only the
        // case answered with 3Ah must report absent.
        rig.log().clear();
        EXPECT_EQ(rig.device->IsMediumAbsent(), c.mediumAbsent);
    }
}

}  // namespace
}  // namespace tindle
