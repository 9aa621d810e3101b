// Discovery on a simulated bench of several drives: address order, substitute addresses, an
// unopenable drive, a drive whose INQUIRY is all zeros, and the revision after an update.
#include <gtest/gtest.h>

#include "device/sim_rig.h"

namespace tindle {
namespace {

using sim::DriveKind;
using testing::driveOfKind;
using testing::firmwareImage;

// Builds simulated benches of drives on a virtual clock, constructs AtapiDevice over them and
// checks the device list it discovers: its order, the identity fields, which drives are left out,
// and tray, readiness and probe behaviour. The bench is filled before the device is constructed
// because the list is fixed at that point: a later fault leaves the entry in place, and only a new
// AtapiDevice sees the change. text() reads a character-array field up to its first NUL. named()
// derives a standard drive with a chosen product, address and address-query outcome. Each test
// owns its clock and bench.
std::string text(const auto& field) {
    return std::string(field.data());
}

// Starts from the standard kind, so every field not set here keeps that kind's value; the query
// outcome defaults to Answered.
sim::DriveConfig named(const std::string& product, std::optional<ScsiAddress> address,
                       AddressQuery query = AddressQuery::Answered) {
    sim::DriveConfig config = sim::configForKind(DriveKind::Standard);
    config.product = product;
    config.address = address;
    config.addressQuery = query;
    return config;
}

TEST(DiscoveryBench, OrdersIdentifiesAndSkipsWhatCannotBeReached) {
    VirtualClock clock;
    sim::Bench bench(clock);
    // The /dev/srN roots in the expected table follow the order of addition: this first drive is
    // /dev/sr0 and the fifth added is /dev/sr4. The listed order follows the address key instead.
    bench.addDrive(named("HOST2 TARGET0", ScsiAddress{2, 0, 0, 0}));
    bench.addDrive(named("SUBSTITUTE A", std::nullopt, AddressQuery::Failed));
    // Address 0,0,0,0 gives key 0 and would sort first, yet this drive is absent from the expected
    // list because it cannot be opened.
    sim::DriveConfig locked = named("UNOPENABLE", ScsiAddress{0, 0, 0, 0});
    locked.unopenable = true;
    bench.addDrive(locked);
    sim::DriveConfig zeros = named("ZEROS", ScsiAddress{1, 0, 1, 0});
    zeros.inquiryAllZero = true;
    bench.addDrive(zeros);
    bench.addDrive(named("HOST1 TARGET0", ScsiAddress{1, 0, 0, 0}));
    bench.addDrive(named("SUBSTITUTE B", std::nullopt, AddressQuery::Failed));
    // An empty answer to the address query also keeps a drive out: seven drives are added and five
    // are expected.
    bench.addDrive(named("EMPTY ADDRESS", std::nullopt, AddressQuery::Empty));

    AtapiDevice device(DeviceContext{bench, clock, {}});
    // substitutes take ports 2 and 3 in list order; key = port x 4096 + path x 256 + target x 16 + lun
    struct Expected {
        const char* root;
        const char* product;  // empty: not identified
        std::int16_t port;
        std::int16_t target;
    };
    // Traced keys: HOST1 TARGET0 is 1 x 4096 = 4096, ZEROS is 4096 + 1 x 16 = 4112, HOST2 TARGET0
    // and SUBSTITUTE A are both 8192, and SUBSTITUTE B is 12288. On the tie at 8192 the order of
    // addition is kept. ZEROS is listed by its address but with an empty product.
    const Expected expected[] = {
        {"/dev/sr4", "HOST1 TARGET0", 1, 0},
        {"/dev/sr3", "", 1, 1},
        {"/dev/sr0", "HOST2 TARGET0", 2, 0},
        {"/dev/sr1", "SUBSTITUTE A", 2, 0},
        {"/dev/sr5", "SUBSTITUTE B", 3, 0},
    };
    ASSERT_EQ(device.DeviceCount(), 5);
    for (unsigned i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const DeviceEntry* entry = device.DeviceEntryAt(i);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->driveRoot, expected[i].root);
        // The stored product may hold more characters than the expected text, so only its leading
        // part is compared. An empty expectation passes this check for any field, so the next line
        // requires the field itself to be empty.
        EXPECT_EQ(text(entry->product).substr(0, std::string(expected[i].product).size()), expected[i].product);
        EXPECT_EQ(text(entry->product).empty(), std::string(expected[i].product).empty());
        EXPECT_EQ(entry->portOrAdapter, expected[i].port);
        EXPECT_EQ(entry->target, expected[i].target);
    }
    EXPECT_EQ(device.DeviceEntryAt(5), nullptr);
    EXPECT_EQ(device.LastOsError(), 5u);
    EXPECT_EQ(device.CurrentIndex(), 127);
    // the all-zero drive was asked ten times
    const auto log = bench.drive(3).commandLog();
    // Drive 3 is ZEROS, the fourth added, and 12h is the INQUIRY opcode.
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const sim::ReceivedCommand& c) { return c.cdb[0] == 0x12; }),
              10);
}

TEST(DiscoveryBench, VanishedDriveIsNotListedAndLongRevisionsAreRead) {
    VirtualClock clock;
    sim::Bench bench(clock);
    sim::DriveConfig a = named("FIRST", ScsiAddress{0, 0, 0, 0});
    a.extendedRevisionTail = ".42";
    bench.addDrive(a);
    sim::DriveConfig b = named("SECOND", ScsiAddress{0, 0, 1, 0});
    b.vendorIdentity = false;
    bench.addDrive(b);
    AtapiDevice device(DeviceContext{bench, clock, {}}, 1);
    ASSERT_EQ(device.DeviceCount(), 2);
    // The extended revision is the plain revision 1.00 followed by the configured tail.
    EXPECT_EQ(text(device.DeviceEntryAt(0)->extendedRevision), "1.00.42");
    // Without vendor identity the extended field stays empty, but the standard revision is still
    // read.
    EXPECT_EQ(text(device.DeviceEntryAt(1)->extendedRevision), "");
    EXPECT_EQ(text(device.DeviceEntryAt(1)->revision), "1.00");

    sim::Fault vanish;
    vanish.kind = sim::FaultKind::Vanish;
    bench.drive(0).injectFault(vanish);
    // Selecting the vanished drive still succeeds because its entry remains in the list built at
    // construction; only the command sent to it fails.
    ASSERT_TRUE(device.SelectDevice(0));
    EXPECT_FALSE(device.TestUnitReady());
    EXPECT_EQ(device.CommandStatus(), 0);
    // A new discovery no longer lists the vanished drive, so the remaining drive moves to index 0.
    AtapiDevice again(DeviceContext{bench, clock, {}});
    ASSERT_EQ(again.DeviceCount(), 1);
    EXPECT_EQ(text(again.DeviceEntryAt(0)->product).substr(0, 6), "SECOND");
}

TEST(DiscoveryBench, ControlOnTheSimulatedDrive) {
    testing::SimRig rig(driveOfKind(DriveKind::Standard));
    AtapiDevice& d = *rig.device;
    EXPECT_FALSE(d.IsTrayOpen());
    EXPECT_TRUE(d.EjectTray());
    EXPECT_TRUE(d.IsTrayOpen());
    // With the tray ejected, the drive reports no medium.
    EXPECT_TRUE(d.IsMediumAbsent());
    EXPECT_TRUE(d.LoadTray());
    EXPECT_FALSE(d.IsTrayOpen());
    EXPECT_TRUE(d.WaitReady(120));
    EXPECT_TRUE(d.TestUnitReady());
    EXPECT_EQ(d.BackgroundFormatStatus(), 0);
    rig.drive->setBackgroundFormat(sim::BackgroundFormat::Running);
    // The status reads 2 while the simulated drive runs a background format, and 0 before one was
    // started.
    EXPECT_EQ(d.BackgroundFormatStatus(), 2);
    EXPECT_TRUE(d.CloseTrackSession(0, 0, 0, 0));
    // Closing with all-zero arguments moves the status away from 2.
    EXPECT_NE(d.BackgroundFormatStatus(), 2);
    EXPECT_TRUE(d.StopUnit());
    rig.drive->setDisc(false);
    // After the unit is stopped and the disc removed, WaitReady still returns true, and the drive
    // then reports no medium.
    EXPECT_TRUE(d.WaitReady(120));
    EXPECT_TRUE(d.IsMediumAbsent());
}

TEST(DiscoveryBench, NoDataProbeUnderWow64OnADriveThatTakesNoDataCommands) {
    // The simulated drive carries out commands without data, so the probe finds no need for
    // the workaround, and leaves the drive unlocked as it found it.
    VirtualClock clock;
    sim::Bench bench(clock);
    bench.addDrive(sim::configForKind(DriveKind::Standard));
    bench.addDrive(sim::configForKind(DriveKind::Standard));
    // With these OS facts the device runs its no-data probe while it is being constructed.
    AtapiDevice device(DeviceContext{bench, clock, DeviceOsFacts{true, true}});
    EXPECT_FALSE(device.NoDataWorkaround());
    EXPECT_FALSE(bench.drive(0).locked());
    const auto first = bench.drive(0).commandLog();
    const auto second = bench.drive(1).commandLog();
    const auto modeSenses = [](const std::vector<sim::ReceivedCommand>& log) {
        return std::count_if(log.begin(), log.end(), [](const sim::ReceivedCommand& c) { return c.cdb[0] == 0x5A; });
    };
    // Two MODE SENSE commands reach the first drive; the streamed message names the steps around
    // them.
    EXPECT_EQ(modeSenses(first), 2) << "read, prevent, read, restore";
    EXPECT_EQ(modeSenses(second), 0) << "only the first drive is probed";
    // before the probe, commands without data went out as 16-byte data-in
    EXPECT_EQ(first.front().cdb[0], 0x00);
    EXPECT_EQ(first.front().direction, DataDirection::In);
    EXPECT_EQ(first.front().length, 16u);
    // afterwards they go out without data
    EXPECT_EQ(second.front().direction, DataDirection::None);
}

TEST(DiscoveryBench, NeverReadyDriveTimesOutOnTheClock) {
    sim::DriveConfig config = driveOfKind(DriveKind::Standard);
    testing::SimRig rig(config);
    sim::Fault never;
    never.kind = sim::FaultKind::NeverReady;
    rig.drive->injectFault(never);
    const Ticks start = rig.clock.now();
    // The virtual clock advances while the drive is polled, so no real time passes. The bounds
    // show the wait gave up no earlier than the 60 s time-out and within the second after it.
    EXPECT_FALSE(rig.device->WaitReady(60));
    const double spent = rig.clock.secondsFromTicks(rig.clock.now() - start);
    EXPECT_GE(spent, 60.0);
    EXPECT_LT(spent, 61.0);
}

}  // namespace
}  // namespace tindle
