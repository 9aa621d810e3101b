// Workers of one part share its bytes as they go to the drive: a silent run of the unattended
// edition over several drives of one or two parts, each drive checked for exactly the bytes
// its model takes (descrambled, or as stored for the tray-open model).
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "workflow/scenario_support.h"

namespace tindle::test {
namespace {

constexpr std::size_t kPartSize = 256 * 1024;
const std::string kWriter = "DVD-RW SIM-B";
const std::string kOther = "DVD-RW SIM-X";
const std::string kTrayOpen = "DVD RW KT-R350C";

// Firmware whose last 16 bytes are printable text, as the tray-open model's firmware expects
// (every model here takes it).
std::vector<std::uint8_t> firmware(const std::string& product, const std::string& revision, std::uint32_t seed) {
    std::vector<std::uint8_t> image = firmwareImage(kPartSize, "SIMDRIVE", product, revision, seed);
    std::fill(image.end() - 16, image.end(), std::uint8_t{'K'});
    return image;
}

PartDescription part(const std::vector<std::uint8_t>& plain, std::vector<std::string> products) {
    PartDescription p;
    p.plain = plain;
    p.flag = 'B';
    p.newRevision = "1.10";
    p.storeScrambled = true;
    for (const std::string& product : products) {
        p.records.push_back({"1.00", "1.09", "SIMDRIVE", product});
    }
    return p;
}

// The part as the package stores it: what the tray-open model is flashed with.
std::vector<std::uint8_t> storedForm(std::vector<std::uint8_t> plain, std::size_t partIndex) {
    scramble(plain, scrambleKey(static_cast<std::uint8_t>(partIndex + 3)), "1.10");
    return plain;
}

sim::DriveConfig drive(const std::string& product) {
    sim::DriveConfig config = sim::configForKind(product == kTrayOpen ? sim::DriveKind::TrayOpen : sim::DriveKind::Standard);
    config.product = product;
    config.revision = "1.00";
    config.disc = false;
    return config;
}

TEST(ScenarioSharedPart, EveryDriveHoldsTheBytesItsModelTakes) {
    const std::vector<std::uint8_t> first = firmware(kWriter, "1.10", 7);
    const std::vector<std::uint8_t> second = firmware(kOther, "1.10", 8);
    struct Case {
        const char* name;
        std::vector<PartDescription> parts;
        std::vector<std::string> drives;             // products, in bench order
        std::vector<std::vector<std::uint8_t>> held;  // per drive
    };
    const Case cases[] = {
        {"four drives of one scrambled part",
         {part(first, {kWriter})},
         {kWriter, kWriter, kWriter, kWriter},
         {first, first, first, first}},
        {"the tray-open model takes the part as stored beside drives that take it descrambled",
         {part(first, {kWriter, kTrayOpen})},
         {kWriter, kTrayOpen, kWriter},
         {first, storedForm(first, 0), first}},
        {"two parts, two drives each, in mixed order",
         {part(first, {kWriter}), part(second, {kOther})},
         {kOther, kWriter, kOther, kWriter},
         {second, first, second, first}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PackageDescription description;
        description.digits = {{kVariant, 8}, {kNoticeLevel, 1}, {kAnnounceSuccess, 1}, {kUpdateAllDrives, 1},
                              {kExitWhenDone, 1}};
        description.parts = c.parts;
        Scenario s;
        for (const std::string& product : c.drives) {
            s.addDrive(drive(product));
        }
        const std::int32_t exitCode = s.run(description, {"/S"}, [](Scenario& run) {
            ASSERT_TRUE(run.expect("Warning").has_value());
            run.waitGoneOrEnded("Warning", 4.0);
        });
        EXPECT_TRUE(s.endedByItself);
        EXPECT_EQ(exitCode, 0);
        ASSERT_EQ(s.bench.driveCount(), c.held.size());
        for (std::size_t k = 0; k < c.held.size(); ++k) {
            SCOPED_TRACE("drive " + std::to_string(k) + " " + c.drives[k]);
            EXPECT_TRUE(holds(s.bench.drive(k), c.held[k]));
        }
    }
}

}  // namespace
}  // namespace tindle::test
