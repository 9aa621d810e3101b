// A serial-flash run with a fault at each of its mailbox operations in turn: the firmware stalls
// on that operation past the host's bound (and answers again later), or stops answering there
// for good. Every such run ends within a bound of virtual time with a nonzero result, never
// success; a drive that answers again is taken out of flash mode.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lowlevel/serial_driver.h"
#include "lowlevel/serial_flash.h"
#include "sim/bench.h"
#include "sim/bench_port_access.h"
#include "sim/spi_flash_chip.h"
#include "system/virtual_clock.h"

namespace tindle {
namespace {

constexpr double kStallSeconds = 5.0;  // past the host's 3 s, within its 3 s wait before leaving
constexpr double kRunBoundSeconds = 10.0;

// The Pm25LV040 with every busy time taken away: the same commands, so the run keeps its
// steps, but no status poll repeats, which keeps the sweep to the operations that matter.
struct InstantPart {
    InstantPart() {
        const sim::SpiFlashPart& pm = *sim::findSpiFlashPart("Pm25LV040");
        commands.assign(pm.commands.begin(), pm.commands.end());
        for (sim::SpiCommand& command : commands) {
            command.seconds = 0.0;
        }
        part = pm;
        part.commands = commands;
    }
    std::vector<sim::SpiCommand> commands;
    sim::SpiFlashPart part;
};

struct Outcome {
    bool ok = false;
    int code = -1;
    double seconds = 0.0;  // unit: virtual seconds that Flash took
    bool inFlashMode = false;
    std::uint32_t operations = 0;
};

struct Fault {
    std::optional<std::uint32_t> stallAt;
    std::optional<std::uint32_t> answers;
};

Outcome runWith(const sim::SpiFlashPart& part, const std::vector<std::uint8_t>& image, const Fault& fault) {
    VirtualClock clock;
    sim::Bench bench(clock);
    sim::DriveConfig config;
    config.ata.seat = sim::IdeSeat{0x170, true};
    config.flashSize = part.capacity;
    config.flashMode.serialBus = sim::spiFlashChip(part);
    config.flashMode.stallOperation = fault.stallAt;
    config.flashMode.stallSeconds = kStallSeconds;
    config.flashMode.answersOperations = fault.answers;
    sim::SimDrive& drive = bench.addDrive(config);
    TSerialDriver driver(clock, std::make_unique<sim::BenchPortAccess>(bench), std::make_unique<SerialFlash>(clock));
    driver.CreatePortAccess();
    driver.ScanPorts(true);
    driver.SetImage(image.data(), static_cast<std::uint32_t>(image.size()));
    Outcome outcome;
    const Ticks start = clock.now();
    outcome.ok = driver.Flash(true);
    outcome.seconds = clock.secondsFromTicks(clock.now() - start);
    outcome.code = driver.ResultCode();
    outcome.inFlashMode = drive.inFlashMode();
    outcome.operations = drive.mailboxOperations();
    return outcome;
}

TEST(SerialFlashFaultSweep, EveryMailboxOperationStalledOrUnanswered) {
    const InstantPart instant;
    std::vector<std::uint8_t> image(100);  // one partial block
    for (std::size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<std::uint8_t>(i * 7 + 1);
    }
    const Outcome clean = runWith(instant.part, image, {});
    ASSERT_TRUE(clean.ok);
    ASSERT_EQ(clean.code, 0);
    // Identification, erase, the block's program cycle and its read-back, register by register.
    ASSERT_GT(clean.operations, 2u * 100u);

    for (std::uint32_t k = 1; k <= clean.operations; ++k) {
        const Outcome stall = runWith(instant.part, image, {k, std::nullopt});
        if (stall.ok || stall.code == 0 || stall.seconds > kRunBoundSeconds || stall.inFlashMode) {
            ADD_FAILURE() << "stall at operation " << k << ": code " << stall.code << " after " << stall.seconds
                          << " s, " << (stall.inFlashMode ? "left in flash mode" : "out of flash mode");
        }
        const Outcome silent = runWith(instant.part, image, {std::nullopt, k - 1});
        if (silent.ok || silent.code == 0 || silent.seconds > kRunBoundSeconds) {
            ADD_FAILURE() << "no answer from operation " << k << ": code " << silent.code << " after "
                          << silent.seconds << " s";
        }
        EXPECT_EQ(silent.operations, k - 1) << "nothing answered after it";
    }
}

}  // namespace
}  // namespace tindle
