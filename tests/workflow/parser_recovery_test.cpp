// The flash worker on the two recovery routes: it hands its descrambled copy to the MTK run or
// its stored copy to the serial-flash run, passes the controller's callbacks through, and
// leaves the driver's result code (or 208 after a failed check of an MTK run).
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "lowlevel/mtk_driver.h"
#include "lowlevel/serial_driver.h"
#include "sim/bench_port_access.h"
#include "workflow/parser_rig.h"

namespace tindle {
namespace {

using testing::Bytes;

// The one scramble table used for every scrambled part in this file.
const testing::Table kTable = testing::scrambleTable(3);
// A revision of four high characters (C1h..C4h) sums, as signed bytes, to -246: low byte 0Ah.
constexpr std::int32_t kRevisionSum = -63 - 62 - 61 - 60;
// The low byte of `kRevisionSum`. `stored()` scrambles with this byte, while the worker is handed
// the full sum as `scrambleByte`. The copy comes out plain only if the worker reduces the sum to
// its low byte.
constexpr std::uint8_t kKeyByte = 0x0A;

// Builds 36 bytes of INQUIRY data. Byte 0 is the peripheral device type, bytes 8..31 hold vendor
// and product, and bytes 32..35 hold the revision "1.00".
std::array<std::uint8_t, 36> inquiry(const std::string& vendorProduct) {
    std::array<std::uint8_t, 36> bytes{};
    bytes[0] = 0x05;
    // Copies exactly 24 bytes, so `vendorProduct` must be at least 24 characters long. The probe's
    // text is 8 + 12 + 4 = 24.
    std::memcpy(bytes.data() + 8, vendorProduct.data(), 24);
    std::memcpy(bytes.data() + 32, "1.00", 4);
    return bytes;
}

// What the recovery drivers were handed, and on which thread the callbacks came.
struct Seen {
    // Compared with the test thread's id to show that the driver ran on the worker's thread.
    std::thread::id runThread;
    Bytes image;
    // The pointer the driver was handed. Comparing it with the worker's copy shows the run used
    // that buffer and not a new one.
    const std::uint8_t* imageAt = nullptr;
    std::uint32_t length = 0;
    std::uint8_t writeMode = 0;
    bool wholeImage = false;
    int progressCalls = 0;
    int statusCalls = 0;
};

// Only slot 0 answers the probe, so the driver finds one drive. `recover` records what it was
// given, then reports one status and two progress steps, which the tests expect as 1 and 2 calls.
struct FakeMtk : MtkAccess {
    explicit FakeMtk(Seen& s, MtkResult r) : seen(s), outcome(r) {}
    Seen& seen;
    MtkResult outcome;
    std::uint32_t open() override { return 0; }
    std::optional<std::array<std::uint8_t, 36>> probe(int slot) override {
        if (slot != 0) return std::nullopt;
        return inquiry("SIMDRIVEDVD-RW SIM-B    ");
    }
    bool address(int) override { return true; }
    MtkResult recover(int, const MTKFLASH_PARAMETER& p) override {
        seen.runThread = std::this_thread::get_id();
        seen.imageAt = p.image;
        seen.length = p.length;
        seen.writeMode = p.writeMode;
        // The bytes are saved here, while the worker's buffer is still alive, so they can be
        // compared with the plain image later.
        seen.image.assign(p.image, p.image + p.length);
        reportStatus(p.status, "WriteCmd ...");
        reportProgress(p.progress, 50);
        reportProgress(p.progress, 100);
        return outcome;
    }
};

// The chip's programming of a serial run: it takes the image it is handed.
struct FakeProgrammer : SerialFlashProgrammer {
    explicit FakeProgrammer(Seen& s, SerialResult r) : seen(s), outcome(r) {}
    Seen& seen;
    SerialResult outcome;
    void resetFlashState() override {}
    bool CheckFlashType(FlashModeMailbox& mailbox) override { return mailbox.DetectMailboxVariant(); }
    SerialResult ProgramSerialFlash(FlashModeMailbox&, std::span<const std::uint8_t> image, bool wholeImage,
                                    const RecoveryProgress& progress) override {
        seen.runThread = std::this_thread::get_id();
        seen.imageAt = image.data();
        seen.image.assign(image.begin(), image.end());
        seen.wholeImage = wholeImage;
        reportProgress(progress, 100);
        return outcome;
    }
};

// The controller's callbacks: count the calls and note that they come off the test thread.
MTKFLASH_PARAMETER callbacks(Seen& seen, std::uint8_t* image, std::uint32_t length, std::thread::id tester,
                             bool& offThread) {
    // The image pointer passed in is null in every caller. The checks show the worker's own copy
    // reaching the driver. `offThread` keeps the answer of the latest callback.
    return programmingRun(
        image, length,
        [&seen, tester, &offThread](int) {
            ++seen.progressCalls;
            offThread = std::this_thread::get_id() != tester;
        },
        [&seen, tester, &offThread](std::string) {
            ++seen.statusCalls;
            offThread = std::this_thread::get_id() != tester;
        });
}

// The MTK route gets the descrambled copy in place and writes the driver's code over a stale one.
// The controller's callbacks run on the worker thread.
TEST(ParserRecovery, MtkRunGetsTheDescrambledCopyAndLeavesItsCode) {
    struct Case {
        const char* name;
        MtkResult outcome;
        bool imageIsPlain;
        bool blockScheme;
        std::uint8_t result;
    };
    const Case cases[] = {
        {"success", MtkResult::Success, false, false, 0},
        {"erase failed", MtkResult::EraseFailed, false, false, 10},
        {"chip unidentified", MtkResult::ChipUnidentified, false, false, 13},
        {"image from the command line", MtkResult::Success, true, false, 0},
        {"plain part", MtkResult::Success, false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualClock clock;
        sim::Bench bench(clock);
        Seen seen;
        MtkDriver driver(std::make_unique<FakeMtk>(seen, c.outcome));
        driver.Initialize();
        ASSERT_TRUE(driver.SelectDevice(0));
        // A stale code from an earlier run. Every row expects it to be overwritten, including 0 on
        // success.
        driver.SetResultCode(MtkResult::VerifyFailed);  // stale code of an earlier run

        const Bytes plain = testing::firmwareImage(64 * testing::kKiB, "1.10", 51);
        // Only a part that is neither plain nor on the block scheme is handed over scrambled. The
        // other two rows hand over the plain image, and it must reach the driver unchanged.
        const bool descrambled = !c.imageIsPlain && !c.blockScheme;
        Bytes copy = descrambled ? testing::stored(plain, kTable, kKeyByte) : plain;
        bool offThread = false;
        STRUCT_THREAD_PARAMETER p;
        p.route = DriveRoute::Mtk;
        p.mtkDriver = &driver;
        p.image = copy;
        // The table and the full signed sum are given in every row. The rows with plain or
        // block-scheme parts show they are not applied there.
        p.scrambleKey = ScrambleTable(kTable);
        p.scrambleByte = kRevisionSum;
        p.imageIsPlain = c.imageIsPlain;
        p.blockScheme = c.blockScheme;
        p.mtk = callbacks(seen, nullptr, static_cast<std::uint32_t>(copy.size()), std::this_thread::get_id(),
                          offThread);
        bool done = false;
        {
            // The end callback runs on the worker thread and sets `done` through the clock. The
            // inner block destroys the worker before anything is checked.
            Parser worker(ParserSeams{clock, bench}, p, [&] { clock.notify([&] { done = true; }); });
            EXPECT_EQ(worker.route(), DriveRoute::Mtk);
            clock.wait([&] { return done; }, std::nullopt);
        }
        EXPECT_EQ(driver.ResultCode(), c.result);
        EXPECT_EQ(seen.imageAt, copy.data()) << "the run programs the worker's own copy";
        EXPECT_EQ(seen.length, copy.size());
        // Every row expects write mode 1 to reach the driver.
        EXPECT_EQ(seen.writeMode, 1);
        EXPECT_EQ(seen.image, plain);
        EXPECT_EQ(seen.progressCalls, 2);
        EXPECT_EQ(seen.statusCalls, 1);
        EXPECT_TRUE(offThread) << "callbacks run on the worker thread";
        EXPECT_NE(seen.runThread, std::this_thread::get_id());
    }
}

// After a successful MTK run, the worker reads the flash back through the given device, with one
// tray cycle first. A mismatch gives 208, a failed run keeps its own code and skips the check, and
// without a device there is nothing to check with.
TEST(ParserRecovery, MtkRunChecksTheDriveThroughTheGivenDevice) {
    struct Case {
        const char* name;
        bool withDevice;
        bool driveHoldsImage;  // what the run really left in the flash
        MtkResult outcome;
        std::uint8_t result;
        int ejects;
    };
    const Case cases[] = {
        {"check passes", true, true, MtkResult::Success, 0, 1},
        {"check fails: 208", true, false, MtkResult::Success, 208, 1},
        {"failed run: no check, no tray cycle", true, false, MtkResult::ProgramFailed, 9, 0},
        {"no device: nothing to check with", false, false, MtkResult::Success, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes plain = testing::firmwareImage(64 * testing::kKiB, "1.10", 61);
        sim::DriveConfig config = testing::driveOfKind(sim::DriveKind::Standard);
        // Seeding the simulated flash with the image makes the read-back match, because the fake
        // MTK run writes nothing to the bench drive.
        if (c.driveHoldsImage) {
            std::copy(plain.begin(), plain.end(), config.flash.begin());
        }
        testing::WorkerRig rig(config);
        Seen seen;
        MtkDriver driver(std::make_unique<FakeMtk>(seen, c.outcome));
        driver.Initialize();
        ASSERT_TRUE(driver.SelectDevice(0));
        Bytes copy = plain;
        bool offThread = false;
        STRUCT_THREAD_PARAMETER p;
        p.route = DriveRoute::Mtk;
        p.mtkDriver = &driver;
        // With no device, the check is skipped and the code stays the run's 0, even though the
        // flash does not hold the image.
        p.device = c.withDevice ? rig.device.get() : nullptr;
        p.image = copy;
        p.imageIsPlain = true;
        p.verify = true;
        p.fullImage = true;
        p.trayCycles = 1;
        p.mtk = callbacks(seen, nullptr, static_cast<std::uint32_t>(copy.size()), std::this_thread::get_id(),
                          offThread);
        bool done = false;
        {
            Parser worker(ParserSeams{rig.clock, rig.seam}, p, [&] { rig.clock.notify([&] { done = true; }); });
            rig.clock.wait([&] { return done; }, std::nullopt);
        }
        EXPECT_EQ(driver.ResultCode(), c.result);
        const auto log = rig.takeLog();
        EXPECT_EQ(testing::countOf(log, {0x1B, 0, 0, 0, 0x02}), c.ejects);
        EXPECT_EQ(testing::countOf(log, {0xDF, 0x83}) > 0, c.ejects > 0);
        EXPECT_TRUE(rig.seam.reservedRoots.empty()) << "the MTK route does not hold the node";
        EXPECT_EQ(rig.device->ResultCode(), 0) << "the device's own code is the drive-command route's";
    }
}

// The serial route hands the stored copy to the programmer unchanged, whatever table is given. A
// drive that refuses flash mode stops with code 3 before programming.
TEST(ParserRecovery, SerialRunGetsTheStoredCopyAndTheCallbacks) {
    struct Case {
        const char* name;
        bool acceptsUnlock;  // false: the drive's firmware never enters flash mode
        SerialResult outcome;
        std::int32_t result;
    };
    const Case cases[] = {
        {"success", true, SerialResult::Success, 0},
        {"flash mode refused", false, SerialResult::Success, 3},
        {"verify failed", true, SerialResult::VerifyFailed, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualClock clock;
        sim::Bench bench(clock);
        sim::DriveConfig config;
        config.product = "DVD-RW SIM-S";
        // Puts the drive on the ATA port that `ScanPorts` finds through the bench.
        config.ata.seat = sim::IdeSeat{0x1F0, false};
        if (!c.acceptsUnlock) {
            // Zeroing this unlock byte keeps the drive from ever entering flash mode, which gives
            // result 3.
            config.flashMode.unlockAt2 = 0x00;
        }
        bench.addDrive(config);
        Seen seen;
        {
            // The driver gets the bench's port access and the fake programmer.
            TSerialDriver driver(clock, std::make_unique<sim::BenchPortAccess>(bench),
                                 std::make_unique<FakeProgrammer>(seen, c.outcome));
            ASSERT_TRUE(driver.CreatePortAccess());
            driver.ScanPorts(true);
            ASSERT_EQ(driver.DeviceCount(), 1);
            // The id text joins vendor, product and revision.
            EXPECT_STREQ(driver.DeviceEntryAt(0)->idText.data(), "SIMDRIVEDVD-RW SIM-S    1.00");
            ASSERT_TRUE(driver.SelectDevice(0));
            const Bytes plain = testing::firmwareImage(64 * testing::kKiB, "1.10", 71);
            Bytes copy = plain;  // a serial part is flashed as stored, table or not
            bool offThread = false;
            STRUCT_THREAD_PARAMETER p;
            p.route = DriveRoute::Serial;
            p.serialDriver = &driver;
            p.image = copy;
            p.scrambleKey = ScrambleTable(kTable);
            // A table and key are given on purpose: the image must still reach the programmer
            // exactly as stored.
            p.scrambleByte = kRevisionSum;
            p.verify = true;
            p.trayCycles = 2;
            p.serialCallbacks.progress = [&seen, &offThread, tester = std::this_thread::get_id()](int) {
                ++seen.progressCalls;
                offThread = std::this_thread::get_id() != tester;
            };
            p.serialCallbacks.status = [&seen, &offThread, tester = std::this_thread::get_id()](std::string) {
                ++seen.statusCalls;
                offThread = std::this_thread::get_id() != tester;
            };
            bool done = false;
            {
                Parser worker(ParserSeams{clock, bench}, p, [&] { clock.notify([&] { done = true; }); });
                EXPECT_EQ(worker.route(), DriveRoute::Serial);
                clock.wait([&] { return done; }, std::nullopt);
            }
            EXPECT_EQ(driver.ResultCode(), c.result);
            // A drive that never entered flash mode never reaches the programming.
            const bool programmed = c.result != 3;
            EXPECT_EQ(seen.imageAt, programmed ? copy.data() : nullptr);
            EXPECT_EQ(seen.image, programmed ? plain : Bytes{});
            EXPECT_EQ(seen.wholeImage, programmed);
            EXPECT_EQ(seen.progressCalls, programmed ? 1 : 0);
            // Step texts come from the driver itself, so there are at least two of them even when
            // flash mode is refused.
            EXPECT_GE(seen.statusCalls, 2) << "the driver's own step texts";
            EXPECT_TRUE(offThread);
        }
    }
}

}  // namespace
}  // namespace tindle

namespace tindle {
namespace {

// A part not marked plain and given no table is left unrun. The driver's code becomes 9, and the
// fake's `recover` never sees an image.
TEST(ParserRecovery, MtkPartStoredScrambledWithoutItsTableIsNotRun) {
    VirtualClock clock;
    sim::Bench bench(clock);
    Seen seen;
    MtkDriver driver(std::make_unique<FakeMtk>(seen, MtkResult::Success));
    driver.Initialize();
    ASSERT_TRUE(driver.SelectDevice(0));
    Bytes copy = testing::firmwareImage(64 * testing::kKiB, "1.10", 81);
    STRUCT_THREAD_PARAMETER p;
    p.route = DriveRoute::Mtk;
    p.mtkDriver = &driver;
    p.image = copy;
    // No progress or status callbacks are given; the run is expected to stop before it would use
    // them.
    p.mtk = programmingRun(nullptr, static_cast<std::uint32_t>(copy.size()), {}, {});
    bool done = false;
    {
        Parser worker(ParserSeams{clock, bench}, p, [&] { clock.notify([&] { done = true; }); });
        clock.wait([&] { return done; }, std::nullopt);
    }
    EXPECT_EQ(driver.ResultCode(), 9);
    EXPECT_EQ(seen.imageAt, nullptr) << "the recovery run never started";
}

// Each package setting picks a route, with MTK winning when both are set. A worker missing the
// object its route needs only reports its end, once, and leaves its image untouched.
TEST(ParserRecovery, AWorkerWithoutTheObjectOfItsRouteOnlyReportsItsEnd) {
    struct Case {
        const char* name;
        bool mtkMode;     // the package's route settings
        bool serialMode;
        DriveRoute route;
    };
    const Case cases[] = {
        {"drive commands without a device", false, false, DriveRoute::DriveCommands},
        {"MTK without its driver", true, false, DriveRoute::Mtk},
        {"serial without its driver", false, true, DriveRoute::Serial},
        {"MTK wins over serial", true, true, DriveRoute::Mtk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualClock clock;
        sim::Bench bench(clock);
        // 4096 bytes of 5Ah. The end check shows the worker did not alter its copy.
        Bytes copy(4096, 0x5A);
        STRUCT_THREAD_PARAMETER p;
        PackageSettings settings;
        settings.mtkMode = c.mtkMode;
        settings.serialMode = c.serialMode;
        p.route = driveRouteOf(settings);
        p.image = copy;
        int ends = 0;
        {
            Parser worker(ParserSeams{clock, bench}, p, [&] { clock.notify([&] { ++ends; }); });
            EXPECT_EQ(worker.route(), c.route);
            clock.wait([&] { return ends > 0; }, std::nullopt);
        }
        // The end is reported exactly once, even though nothing ran.
        EXPECT_EQ(ends, 1);
        EXPECT_EQ(copy, Bytes(4096, 0x5A));
    }
}

}  // namespace
}  // namespace tindle
