// Whole all-drives runs that reach each download route of the worker through the controller:
// 128 KiB parts with and without a readable flash id, the tray-open model (and its tray
// time-out), "B"-flagged and plain parts, and an image file named on the command line.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "workflow/scenario_support.h"

namespace tindle::test {
namespace {

constexpr const char* kTitle = "Scenario update";

// A checksum-block part: a 36-byte header, whole 16 KiB blocks of firmware and a trailer
// with the 16-bit byte sum and the BSD checksum of the blocks, both little-endian.
std::vector<std::uint8_t> checksumPart(const std::vector<std::uint8_t>& payload) {
    std::vector<std::uint8_t> part(36 + payload.size() + 4, 0x20);
    std::copy(payload.begin(), payload.end(), part.begin() + 36);
    std::uint16_t sum = 0;
    std::uint16_t bsd = 0;
    for (std::uint8_t b : payload) {
        sum = static_cast<std::uint16_t>(sum + b);
        bsd = static_cast<std::uint16_t>((bsd >> 1) | (bsd << 15));
        bsd = static_cast<std::uint16_t>(bsd + b);
    }
    const std::size_t trailer = part.size() - 4;
    part[trailer] = static_cast<std::uint8_t>(sum & 0xFF);
    part[trailer + 1] = static_cast<std::uint8_t>(sum >> 8);
    part[trailer + 2] = static_cast<std::uint8_t>(bsd & 0xFF);
    part[trailer + 3] = static_cast<std::uint8_t>(bsd >> 8);
    return part;
}

// A tray-open part: its last 16 bytes are printable, as that model's images end.
std::vector<std::uint8_t> trayOpenPart(std::vector<std::uint8_t> image) {
    std::fill(image.end() - 16, image.end(), static_cast<std::uint8_t>('K'));
    return image;
}

struct Case {
    const char* name;
    sim::DriveKind kind;
    std::string product;
    std::size_t size;      // firmware bytes the drive must end up holding
    char flag;
    bool checksumBlocks;   // the part wraps the firmware in the checksum-block frame
    bool trayOpen;         // the part ends as the tray-open model's images do
    bool failEject;        // the drive refuses to open its tray
    bool flashed;
};

const Case kCases[] = {
    {"SmallPartWithFlashIdSchemeC", sim::DriveKind::SmallImage, "DVD-RW SIM-C", 128 * 1024, 'B', false, false, false,
     true},
    {"SmallPartWithoutFlashIdSchemeA", sim::DriveKind::Legacy, "DVD-RW SIM-A", 128 * 1024, 'B', false, false, false,
     true},
    {"BFlaggedPartSchemeB", sim::DriveKind::Standard, "DVD-RW SIM-B", 256 * 1024, 'B', false, false, false, true},
    {"PlainPartSchemeD", sim::DriveKind::ChecksumBlocks, "DVD-RW SIM-D", 64 * 1024, ' ', true, false, false, true},
    {"TrayOpenModelSchemeE", sim::DriveKind::TrayOpen, "DVD RW KT-R350C", 64 * 1024, 'B', false, true, false, true},
    {"TrayOpenModelTrayTimeOut", sim::DriveKind::TrayOpen, "DVD RW KT-R350C", 64 * 1024, 'B', false, true, true,
     false},
};

class ScenarioSchemes : public ::testing::TestWithParam<Case> {};

TEST_P(ScenarioSchemes, FlashesThroughTheController) {
    const Case& c = GetParam();
    Scenario s;
    sim::DriveConfig config = sim::configForKind(c.kind);
    config.disc = false;
    auto& drive = s.addDrive(config);
    if (c.failEject) {
        // START STOP UNIT with LoEj and no Start: the eject; the load (Start set) still works.
        drive.injectFault({.kind = sim::FaultKind::Sense, .cdbPrefix = {0x1B}, .nth = 1, .times = 0,
                           .sense = {0x05, 0x53, 0x02}});
    }
    std::vector<std::uint8_t> firmware = firmwareImage(c.size, "SIMDRIVE", c.product, "1.10");
    if (c.trayOpen) {
        firmware = trayOpenPart(firmware);
    }
    PackageDescription description;
    description.digits = {{kVariant, 0}, {kUpdateAllDrives, 1}, {kExitWhenDone, 1}};
    PartDescription part;
    part.plain = c.checksumBlocks ? checksumPart(firmware) : firmware;
    part.flag = c.flag;
    part.newRevision = "1.10";
    // Parts are stored scrambled unless the worker sends them as they stand: checksum-block
    // parts and the tray-open model's.
    part.storeScrambled = !c.checksumBlocks && !c.trayOpen;
    part.records = {{"1.00", "1.99", "SIMDRIVE", c.product}};
    description.parts.push_back(part);

    const std::int32_t exitCode = s.run(description, {}, [&](Scenario& user) {
        if (!c.flashed) {
            user.press("Error", "OK");
        }
    });
    EXPECT_TRUE(s.endedByItself);
    // A flash that failed ends with 259 in every edition.
    EXPECT_EQ(exitCode, c.flashed ? 0 : 259);
    const auto flash = drive.flash();
    ASSERT_GE(flash.size(), firmware.size());
    const bool holds = std::equal(firmware.begin(), firmware.end(), flash.begin());
    EXPECT_EQ(holds, c.flashed);
    if (c.flashed) {
        EXPECT_EQ(drive.reportedRevision(), "1.10");
        EXPECT_EQ(s.captions(), std::vector<std::string>{});
    } else {
        EXPECT_TRUE(std::all_of(flash.begin(), flash.end(), [](std::uint8_t b) { return b == 0xFF; }));
        EXPECT_EQ(s.captions(), std::vector<std::string>{"Error"});
        // The worker gave the tray 5 s and then closed it again.
        Ticks firstEject = -1;
        Ticks load = -1;
        for (const auto& command : drive.commandLog()) {
            if (command.cdb[0] == 0x1B && (command.cdb[4] & 0x03) == 0x02 && firstEject < 0) {
                firstEject = command.at;
            }
            if (command.cdb[0] == 0x1B && (command.cdb[4] & 0x03) == 0x03 && firstEject >= 0) {
                load = command.at;
                break;
            }
        }
        ASSERT_GE(firstEject, 0);
        ASSERT_GE(load, 0);
        EXPECT_NEAR(s.clock.secondsFromTicks(load - firstEject), 5.0, 0.5);
        EXPECT_FALSE(drive.trayOpen());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ScenarioSchemes, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

// An image file named on the command line replaces the package's part: it is plain, and
// every valid drive is eligible, even one that no record of the package names.
TEST(ScenarioImageFile, FlashesThePlainFileToEveryValidDrive) {
    TempDir dir;
    const std::vector<std::uint8_t> file = firmwareImage(256 * 1024, "SIMDRIVE", "DVD-RW SIM-B", "2.00", 11);
    const auto path = dir.write("image.bin", std::span<const std::uint8_t>(file));
    Scenario s;
    auto& first = s.addDrive(sim::configForKind(sim::DriveKind::Standard));
    auto config = sim::configForKind(sim::DriveKind::Standard);
    config.product = "DVD-RW OTHER";
    auto& second = s.addDrive(config);

    PackageDescription description;
    description.digits = {{kVariant, 0}, {kUpdateAllDrives, 1}, {kExitWhenDone, 1}};
    PartDescription part;
    part.plain = firmwareImage(256 * 1024, "SIMDRIVE", "DVD-RW SIM-B", "1.10");
    part.newRevision = "1.10";
    part.records = {{"1.00", "1.99", "SIMDRIVE", "DVD-RW NAMED"}};
    description.parts.push_back(part);

    const std::int32_t exitCode = s.run(description, {path.string()}, [](Scenario&) {});
    EXPECT_TRUE(s.endedByItself);
    EXPECT_EQ(exitCode, 0);
    for (sim::SimDrive* drive : {&first, &second}) {
        const auto flash = drive->flash();
        EXPECT_TRUE(std::equal(file.begin(), file.end(), flash.begin()));
        EXPECT_EQ(drive->reportedRevision(), "2.00");
    }
}

}  // namespace
}  // namespace tindle::test
