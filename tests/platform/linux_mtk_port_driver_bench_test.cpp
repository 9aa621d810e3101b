// The Linux MTK port driver on the bench's IDE bus and device manager: the probe's reset and
// INQUIRY, IDENTIFY PACKET DEVICE, the device reset, SET FEATURES and START STOP UNIT as a drive
// answers them, the channel's interrupts kept off around each, and a whole MTK run over it that
// finds the drives, ends at the flash identification with 13 and gives the drives back.
#include "platform/linux/linux_mtk_port_driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lowlevel/mtk_driver.h"
#include "sim/bench.h"
#include "sim/bench_port_access.h"
#include "sim/sim_system_services.h"
#include "support/le32.h"
#include "system/virtual_clock.h"

namespace tindle::linux_platform {
namespace {

using test::Bytes;
using test::le32s;

// The bench's ports, with the device control writes and the ports touched noted.
struct WatchedPorts final : PortIo {
    explicit WatchedPorts(PortIo& inner) : io(inner) {}
    PortIo& io;
    std::vector<std::pair<std::uint16_t, std::uint8_t>> controlWrites;
    std::vector<std::uint16_t> touched;
    bool ready() const override { return io.ready(); }
    std::string refusal() const override { return io.refusal(); }
    std::uint8_t readByte(std::uint16_t port) override { return note(port), io.readByte(port); }
    std::uint16_t readWord(std::uint16_t port) override { return note(port), io.readWord(port); }
    std::uint32_t readDword(std::uint16_t port) override { return note(port), io.readDword(port); }
    void writeByte(std::uint16_t port, std::uint8_t value) override {
        note(port);
        if (port == 0x3F6 || port == 0x376) {
            controlWrites.emplace_back(port, value);
        }
        io.writeByte(port, value);
    }
    void writeWord(std::uint16_t port, std::uint16_t value) override { note(port), io.writeWord(port, value); }
    void writeDword(std::uint16_t port, std::uint32_t value) override { note(port), io.writeDword(port, value); }
    void note(std::uint16_t port) { touched.push_back(port); }
};

sim::DriveConfig seated(std::uint16_t base, bool slave, const std::string& product, const std::string& revision) {
    sim::DriveConfig config = sim::configForKind(sim::DriveKind::Standard);
    config.vendor = "SIMDRIVE";
    config.product = product;
    config.revision = revision;
    config.flash.clear();
    config.driveRoot = slave ? "/dev/sr1" : "/dev/sr0";
    config.ata.seat = sim::IdeSeat{base, slave};
    return config;
}

struct BenchRig {
    BenchRig() {
        bench.addDrive(seated(0x170, true, "DVD-RW SIM-MTK  ", "1.00"));
        bench.addDrive(seated(0x1F0, false, "DVD-RW SIM-TWO  ", "2.00"));
    }
    std::pair<bool, Bytes> send(MtkRequest request, const Bytes& input) {
        Bytes answer(shapeOf(request).outputSize, 0xEE);
        const bool taken = driver.request(request, input, answer);
        return {taken, answer};
    }
    void takeDrives() {
        std::vector<std::string> messages;
        bench.deviceManager().removeCdromDevices(messages);
    }
    VirtualClock clock;
    sim::Bench bench{clock};
    WatchedPorts ports{bench.ports()};
    LinuxMtkPortDriver driver{ports, clock, bench.deviceManager()};
};

TEST(LinuxMtkPortDriverBench, ProbesAFreePositionWithResetAndInquiry) {
    struct Case {
        const char* name;
        std::uint32_t base, select;
        bool take;  // the drives are taken from the system first
        std::uint32_t kind;
        std::string identity;  // INQUIRY bytes 8..35
    };
    const Case cases[] = {
        {"secondary slave", 0x170, 0xB0, true, 2, "SIMDRIVEDVD-RW SIM-MTK  1.00"},
        {"primary master", 0x1F0, 0xA0, true, 2, "SIMDRIVEDVD-RW SIM-TWO  2.00"},
        {"an empty position", 0x170, 0xA0, true, 0, ""},
        {"no channel decodes 1E8h", 0x1E8, 0xA0, true, 0, ""},
        {"a channel the system still holds", 0x170, 0xB0, false, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BenchRig rig;
        if (c.take) {
            rig.takeDrives();
        }
        ASSERT_EQ(rig.driver.open(), 0u);
        const auto [changed, ok] = rig.send(MtkRequest::IOCTL_MTK_CHANGE_DEVICE, le32s({c.base, c.select, 1, 0}));
        EXPECT_EQ(ok, le32s({c.take ? 1u : 0u}));
        rig.ports.touched.clear();
        const auto [taken, record] = rig.send(MtkRequest::IOCTL_MTK_PROBE_DEVICE, Bytes(520, 0));
        ASSERT_TRUE(taken);
        EXPECT_EQ(record[512], 1) << "finished";
        EXPECT_EQ(record[516], c.kind);
        EXPECT_EQ(std::string(record.begin() + 8, record.begin() + 8 + static_cast<std::ptrdiff_t>(c.identity.size())),
                  c.identity);
        if (c.kind == 2) {
            EXPECT_EQ(record[0], 0x05) << "peripheral type: CD/DVD";
        }
        if (!c.take) {
            EXPECT_TRUE(rig.ports.touched.empty()) << "nothing is sent to a channel the system holds";
        }
    }
}

TEST(LinuxMtkPortDriverBench, DeviceRequestsAsTheDriveAnswersThem) {
    BenchRig rig;
    rig.takeDrives();
    ASSERT_EQ(rig.driver.open(), 0u);
    rig.send(MtkRequest::IOCTL_MTK_CHANGE_DEVICE, le32s({0x170, 0xB0, 1, 0}));

    rig.ports.controlWrites.clear();
    const auto [identified, identify] = rig.send(MtkRequest::IOCTL_MTK_ATAPI_IDENTIFY, Bytes(520, 0));
    ASSERT_TRUE(identified);
    EXPECT_EQ(identify[512], 1);
    EXPECT_EQ(identify[0], 0xC0) << "word 0: 85C0h, a packet device";
    EXPECT_EQ(identify[1], 0x85);
    // Words 27..46: the model, two characters a word, the first in the high byte.
    EXPECT_EQ(identify[2 * 27 + 1], 'S');
    EXPECT_EQ(identify[2 * 27], 'I');
    EXPECT_EQ(rig.ports.controlWrites,
              (std::vector<std::pair<std::uint16_t, std::uint8_t>>{{0x376, 0x0A}, {0x376, 0x08}}))
        << "nIEN set for the request and cleared after it";

    struct Case {
        const char* name;
        MtkRequest request;
        Bytes input;
    };
    Bytes transferMode(520, 0);
    transferMode[0] = 0x03;
    transferMode[1] = 0x22;
    const Case cases[] = {
        {"device reset", MtkRequest::IOCTL_MTK_ATA_SOFTRESET, {}},
        {"set features: multiword DMA 2", MtkRequest::IOCTL_MTK_SET_FEATURES, transferMode},
        {"start stop unit: load and start", MtkRequest::IOCTL_MTK_START_UNIT, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rig.ports.controlWrites.clear();
        const auto [taken, answer] = rig.send(c.request, c.input);
        EXPECT_TRUE(taken);
        EXPECT_EQ(answer, le32s({1}));
        EXPECT_EQ(rig.ports.controlWrites.front(), (std::pair<std::uint16_t, std::uint8_t>{0x376, 0x0A}));
        EXPECT_EQ(rig.ports.controlWrites.back(), (std::pair<std::uint16_t, std::uint8_t>{0x376, 0x08}));
    }
}

TEST(LinuxMtkPortDriverBench, ARunFindsTheDrivesEndsWith13AndGivesThemBack) {
    VirtualClock clock;
    sim::Bench bench(clock);
    bench.addDrive(seated(0x170, true, "DVD-RW SIM-MTK  ", "1.00"));
    SimSystemServices services;
    OSInfo os(services);
    std::vector<std::string> notes;
    auto access = std::make_unique<sim::BenchPortAccess>(bench, nullptr, nullptr, &notes);
    auto port = std::make_unique<LinuxMtkPortDriver>(access->ports(), clock, access->devices(), access->trace());
    MtkDriver driver(clock, os, std::move(port), std::move(access));
    driver.Initialize();
    ASSERT_EQ(driver.LastError(), 0u);
    ASSERT_EQ(driver.PresentDeviceCount(), 1);
    EXPECT_STREQ(driver.DeviceEntryAt(3)->idText.data(), "SIMDRIVEDVD-RW SIM-MTK  ");
    EXPECT_STREQ(driver.DeviceEntryAt(3)->revision.data(), "1.00");
    EXPECT_FALSE(bench.takenAway(0)) << "given back after the scan";

    // Outside a run the channel is the system's again: the position is not addressed, yet the
    // slot is current, and the run addresses it once the drive is taken.
    EXPECT_FALSE(driver.SelectDevice(3));
    ASSERT_EQ(driver.CurrentSlot(), 3);
    std::vector<std::uint8_t> image(0x10000, 0x5A);
    std::vector<std::string> texts;
    driver.SetParameter(programmingRun(image.data(), 0x10000, {}, [&](std::string t) { texts.push_back(std::move(t)); }));
    driver.RunRecovery();
    EXPECT_EQ(driver.ResultCode(), 13);
    EXPECT_EQ(texts, (std::vector<std::string>{"Stop CDROM ...", "DetectSiSChip ...", "RecordPCIData ...",
                                               "SetSiSTimming ...", "UpdateMessage ...", "GetDMAMode ...",
                                               "WriteCmd ...", "RestorePCIData ...", "ResetDevice ...",
                                               "SetDMAMode ..."}));
    EXPECT_FALSE(bench.takenAway(0)) << "the drive is the system's again";
    EXPECT_EQ(driver.PresentDeviceCount(), 1) << "the scan inside the run found it again";
    EXPECT_TRUE(notes.empty());
    EXPECT_EQ(std::vector<std::uint8_t>(image.begin(), image.end()), std::vector<std::uint8_t>(0x10000, 0x5A));
}

}  // namespace
}  // namespace tindle::linux_platform
