// The command transport on a scripted drive: outcome classification, the refusal of
// oversized transfers, the WOW64 no-data workaround and its probe.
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
using testing::ScriptedReply;
using testing::SentCommand;

constexpr std::array<std::uint8_t, 12> kTestUnitReady{};

// One drive that answers every command with `reply`, except INQUIRY, which identifies it.
struct OneDrive {
    VirtualClock clock;
    FakePassThrough bench{clock};
    FakeDrive* drive = nullptr;
    std::unique_ptr<AtapiDevice> device;

    explicit OneDrive(std::function<ScriptedReply(const SentCommand&)> reply, bool wow64 = false) {
        FakeDrive config;
        config.root = "/dev/sr0";
        drive = &bench.add(config);
        drive->reply = [reply](const SentCommand& c) {
            if (c.cdb[0] == 0x12) {
                return good(testing::inquiryData("VENDOR", "PRODUCT", "1.00"));
            }
            return reply(c);
        };
        device = std::make_unique<AtapiDevice>(DeviceContext{bench, clock, DeviceOsFacts{true, wow64}});
        drive->log.clear();
    }
};

TEST(AtapiTransport, ClassifiesEachOutcome) {
    struct Case {
        const char* name;
        ScriptedReply reply;
        std::int32_t timeout;
        bool result;
        std::uint8_t status;
        std::uint8_t key;
        std::uint8_t asc;
        bool timedOut;
    };
    ScriptedReply slow = good();
    slow.seconds = 10.5;
    ScriptedReply lost = good();
    lost.delivered = false;
    ScriptedReply lostWithSense = checkCondition(6, 0x29);
    lostWithSense.delivered = false;
    ScriptedReply slowError = checkCondition(3, 0x0C);
    slowError.seconds = 11;
    const Case cases[] = {
        {"good", good(), 10, true, 1, 0, 0, false},
        {"unit attention", checkCondition(6, 0x28), 10, false, 2, 6, 0x28, false},
        {"not ready", checkCondition(2, 0x04), 10, false, 2, 2, 0x04, false},
        {"transport failure", lost, 10, false, 0, 0, 0, false},
        {"transport failure keeps sense", lostWithSense, 10, false, 0, 6, 0x29, false},
        {"late but good", slow, 10, false, 0, 0, 0, true},
        {"exactly at the time-out is not late", [] { auto r = good(); r.seconds = 10; return r; }(), 10, true, 1, 0, 0,
         false},
        {"late with sense", slowError, 10, false, 0, 3, 0x0C, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OneDrive one([&](const SentCommand&) { return c.reply; });
        ASSERT_TRUE(one.device->SelectDevice(0));
        one.device->SetTimeout(c.timeout);
        EXPECT_EQ(one.device->ExecuteCommand(kTestUnitReady, DataDirection::None, 0), c.result);
        EXPECT_EQ(one.device->CommandStatus(), c.status);
        EXPECT_EQ(one.device->SenseKey(), c.key);
        EXPECT_EQ(one.device->Asc(), c.asc);
        EXPECT_EQ(one.device->TimedOut(), c.timedOut);
        EXPECT_DOUBLE_EQ(one.device->ElapsedSeconds(), c.reply.seconds);
        EXPECT_EQ(one.device->SenseKeyIs(c.key), true);
        EXPECT_EQ(one.device->SenseIs(c.key, c.asc), true);
        EXPECT_FALSE(one.device->SenseIs(c.key, static_cast<std::uint8_t>(c.asc + 1)));
        ASSERT_EQ(one.drive->log.size(), 1u);
        EXPECT_EQ(one.drive->log[0].timeoutSeconds, static_cast<std::uint32_t>(c.timeout));
    }
}

TEST(AtapiTransport, WithoutSelectedDriveNothingIsSentAndOutcomeStays) {
    OneDrive one([](const SentCommand&) { return checkCondition(5, 0x24); });
    ASSERT_TRUE(one.device->SelectDevice(0));
    EXPECT_FALSE(one.device->ExecuteCommand(kTestUnitReady, DataDirection::None, 0));
    one.device->CloseDevice();
    EXPECT_FALSE(one.device->ExecuteCommand(kTestUnitReady, DataDirection::None, 0));
    EXPECT_EQ(one.device->CommandStatus(), 2);
    EXPECT_EQ(one.device->SenseKey(), 5);
    EXPECT_EQ(one.device->Asc(), 0x24);
    EXPECT_EQ(one.drive->log.size(), 1u);
    EXPECT_EQ(one.device->Address(), (std::array<std::int16_t, 4>{-1, -1, -1, -1}));
    EXPECT_EQ(one.device->CurrentIndex(), 127);
}

TEST(AtapiTransport, StartsWithLongTimeoutAndNothingSelected) {
    OneDrive one([](const SentCommand&) { return good(); });
    EXPECT_EQ(one.device->TimeoutSeconds(), 108000);
    EXPECT_EQ(one.device->CurrentIndex(), 127);
    EXPECT_EQ(one.device->ReadData().size(), 65536u);
    EXPECT_EQ(one.device->WriteData().size(), 65536u);
    ASSERT_TRUE(one.device->SelectDevice(0));
    EXPECT_TRUE(one.device->ExecuteCommand(kTestUnitReady, DataDirection::None, 0));
    EXPECT_EQ(one.drive->log.back().timeoutSeconds, 108000u);
}

TEST(AtapiTransport, RefusesTransfersLongerThanItsBuffers) {
    OneDrive one([](const SentCommand&) { return good(); });
    ASSERT_TRUE(one.device->SelectDevice(0));
    struct Case {
        const char* name;
        DataDirection direction;
        std::uint32_t length;
        bool sent;
    };
    const Case cases[] = {
        {"data in of 64 KiB", DataDirection::In, 65536, true},
        {"data out of 64 KiB", DataDirection::Out, 65536, true},
        {"data in one byte over", DataDirection::In, 65537, false},
        {"data out one byte over", DataDirection::Out, 65537, false},
        {"data out of 16 MiB", DataDirection::Out, 16u << 20, false},
        {"no data with a long length", DataDirection::None, 70000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        one.drive->log.clear();
        const bool ok = one.device->ExecuteCommand(kTestUnitReady, c.direction, c.length);
        EXPECT_EQ(ok, c.sent);
        EXPECT_EQ(one.drive->log.size(), c.sent ? 1u : 0u);
        EXPECT_EQ(one.device->CommandStatus(), c.sent ? 1 : 0);
        if (c.sent) {
            const std::size_t expected = c.direction == DataDirection::None ? 0 : c.length;
            EXPECT_EQ(one.drive->log[0].data.size(), expected);
        }
    }
}

TEST(AtapiTransport, NoDataCommandsUnderWow64CarrySixteenZeroBytes) {
    struct Case {
        const char* name;
        bool wow64;
        bool workaround;  // whether the probe finds that no-data commands are lost
        DataDirection direction;
        std::uint32_t length;
        DataDirection sentDirection;
        std::size_t sentLength;
    };
    const Case cases[] = {
        {"TEST UNIT READY under WOW64", true, true, DataDirection::None, 0, DataDirection::In, 16},
        {"zero-length WRITE BUFFER under WOW64", true, true, DataDirection::Out, 0, DataDirection::Out, 16},
        {"WOW64 whose no-data commands work", true, false, DataDirection::None, 0, DataDirection::None, 0},
        {"64-bit process", false, false, DataDirection::None, 0, DataDirection::None, 0},
        {"data in unaffected", true, true, DataDirection::In, 8, DataDirection::In, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Lock state as a drive keeps it; PREVENT without data is lost when `workaround`.
        bool locked = false;
        OneDrive one(
            [&](const SentCommand& cmd) {
                if (cmd.cdb[0] == 0x5A) {
                    std::vector<std::uint8_t> page(240, 0);
                    page[8] = 0x2A;
                    page[14] = locked ? 0x03 : 0x01;
                    return good(page);
                }
                if (cmd.cdb[0] == 0x1E && !(c.workaround && cmd.direction == DataDirection::None)) {
                    locked = (cmd.cdb[4] & 1) != 0;
                }
                return good();
            },
            c.wow64);
        EXPECT_EQ(one.device->NoDataWorkaround(), c.workaround);
        EXPECT_FALSE(locked) << "the probe leaves the lock as it found it";
        ASSERT_TRUE(one.device->SelectDevice(0));
        std::fill_n(one.device->ReadData().begin(), 64, std::uint8_t{0xEE});
        std::fill_n(one.device->WriteData().begin(), 64, std::uint8_t{0xDD});
        Cdb cdb{};
        cdb[0] = c.direction == DataDirection::Out ? 0x3B : 0x00;
        one.device->ExecuteCommand(cdb, c.direction, c.length);
        ASSERT_EQ(one.drive->log.size(), 1u);
        const SentCommand& sent = one.drive->log[0];
        EXPECT_EQ(sent.direction, c.sentDirection);
        ASSERT_EQ(sent.data.size(), c.sentLength);
        if (c.length == 0 && c.sentLength == 16) {
            EXPECT_EQ(sent.data, std::vector<std::uint8_t>(16, 0));
        }
    }
}

TEST(AtapiTransport, ProbeSeesLockChangeOnlyThroughPersistentPrevent) {
    // A drive whose PREVENT without the persistent bit is lost, but whose persistent one
    // arrives: the probe answers false and restores the persistent lock it changed.
    bool locked = false;
    std::vector<std::uint8_t> preventBytes;
    OneDrive one(
        [&](const SentCommand& cmd) {
            if (cmd.cdb[0] == 0x5A) {
                std::vector<std::uint8_t> page(240, 0);
                page[14] = locked ? 0x02 : 0x00;
                return good(page);
            }
            if (cmd.cdb[0] == 0x1E) {
                preventBytes.push_back(cmd.cdb[4]);
                if ((cmd.cdb[4] & 0x02) != 0) {
                    locked = (cmd.cdb[4] & 1) != 0;
                }
            }
            return good();
        },
        true);
    EXPECT_FALSE(one.device->NoDataWorkaround());
    EXPECT_FALSE(locked);
    // prevent, prevent persistent, allow persistent
    EXPECT_EQ(preventBytes, (std::vector<std::uint8_t>{0x01, 0x03, 0x02}));
}

TEST(AtapiTransport, KeepsTheLastFailedCommandForTheReasons) {
    struct Case {
        const char* name;
        ScriptedReply reply;
        std::uint32_t length;  // data in; above the buffers: refused before sending
        const char* described;
    };
    ScriptedReply lost = good();
    lost.delivered = false;
    ScriptedReply slow = good();
    slow.seconds = 11;
    const Case cases[] = {
        {"sense with qualifier", checkCondition(5, 0x24), 8, "3C 01 01 00 00 00 00 00 08 00 00 00: sense 5/24/00"},
        {"not delivered", lost, 8, "3C 01 01 00 00 00 00 00 08 00 00 00: not delivered"},
        {"timed out", slow, 8, "3C 01 01 00 00 00 00 00 08 00 00 00: timed out"},
        {"too long for the buffers", good(), AtapiDevice::kBufferSize + 1,
         "3C 01 01 00 00 00 00 00 08 00 00 00: longer than the buffers, not sent"},
    };
    // READ BUFFER mode 01h buffer 01h, 8 bytes: the bytes the descriptions name.
    Cdb readBuffer = makeCdb(0x3C);
    readBuffer[1] = 0x01;
    readBuffer[2] = 0x01;
    readBuffer[8] = 0x08;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OneDrive one([&](const SentCommand& sent) { return sent.cdb[0] == 0x3C ? c.reply : good(); });
        ASSERT_TRUE(one.device->SelectDevice(0));
        one.device->SetTimeout(10);
        one.device->ForgetFailedCommand();
        EXPECT_FALSE(one.device->LastFailedCommand().has_value());
        EXPECT_FALSE(one.device->ExecuteCommand(readBuffer, DataDirection::In, c.length));
        // A good command after it does not hide it.
        EXPECT_TRUE(one.device->ExecuteCommand(kTestUnitReady, DataDirection::None, 0));
        ASSERT_TRUE(one.device->LastFailedCommand().has_value());
        EXPECT_EQ(describeFailedCommand(*one.device->LastFailedCommand()), c.described);
        one.device->ForgetFailedCommand();
        EXPECT_FALSE(one.device->LastFailedCommand().has_value());
    }
}

}  // namespace
}  // namespace tindle
