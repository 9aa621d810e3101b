// One drive, two ways in: the pass-through and the IDE bus reach the same command table and the
// same flash; the device manager takes drives from the listing and gives them back, says which
// channels are free, and lists the bench's controllers.
#include "sim/bench.h"

#include <gtest/gtest.h>

#include "sim/bus_host.h"
#include "sim/sim_host.h"
#include "sim/spi_test_devices.h"
#include "system/virtual_clock.h"

namespace tindle::sim {
namespace {

using test::BusHost;
using test::Cdb;
using test::kMaster;
using test::kSlave;

constexpr std::uint32_t kKiB = 1024;
// INQUIRY asking for 96 bytes; both routes in these tests send this same CDB.
constexpr Cdb kInquiry96{0x12, 0x00, 0x00, 0x00, 96, 0x00};
constexpr Cdb kUnlock{0xDF, 0x00, 0x5A, 0x00, 0x00, 0xC3};
constexpr Cdb kEnterDownloadMode{0xFD, 0xF1, 'T', 'I', 'N', 'D'};
constexpr std::size_t kRevisionAt = 0x1000 + 32;  // where test::firmwareImage puts the revision

// A 3Bh command with mode in byte 1 and 24-bit offset and length placed from bytes 3 and 6 by
// test::put24; bufferCommand(0x06, 0, 8 KiB) stages 8192 bytes at offset 0. The tests stage with
// mode 06h, then send 07h with offset and length 0.
Cdb bufferCommand(std::uint8_t mode, std::uint32_t offset, std::uint32_t length) {
    Cdb cdb{0x3B, mode, 0x00};
    test::put24(cdb, 3, offset);
    test::put24(cdb, 6, length);
    return cdb;
}

// Takes the config by value and returns the copy with its IDE seat set; slave false seats device 0
// at base.
DriveConfig seated(DriveConfig config, std::uint16_t base, bool slave) {
    config.ata.seat = IdeSeat{base, slave};
    return config;
}

// Bytes 32..35 of the INQUIRY answer carry the revision; an undelivered command gives a marker
// text that never equals a revision.
std::string revisionThroughPassThrough(SimDrive& drive) {
    const auto o = test::in(drive, kInquiry96, 96);
    return o.delivered ? std::string(o.data.begin() + 32, o.data.begin() + 36) : std::string("(undelivered)");
}

TEST(BenchIde, InquiryThroughBothViewsIsOneDrive) {
    VirtualClock clock;
    Bench bench(clock);
    DriveConfig config = seated(DriveConfig{}, 0x1F0, false);
    config.vendorInfo = "SHARED";
    bench.addDrive(config);
    BusHost host(bench.ports(), clock);
    // The byte count offered per DRQ block; 0xFFFE lets the 96 bytes come in one block.
    const test::PacketRun viaBus = host.packet(kMaster, kInquiry96, 0xFFFE);
    OpenResult opened = bench.open("/dev/sr0");
    ASSERT_NE(opened.handle, nullptr);
    const test::Outcome viaPassThrough = test::in(*opened.handle, kInquiry96, 96);
    ASSERT_TRUE(viaPassThrough.good());
    EXPECT_EQ(viaBus.dataIn, viaPassThrough.data);
    // The drive logs every command with its route; the bus command comes first because it was sent
    // first.
    const std::vector<ReceivedCommand> log = bench.drive(0).commandLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].route, Route::IdeBus);
    EXPECT_EQ(log[0].direction, DataDirection::In);
    EXPECT_EQ(log[0].length, 96u);
    EXPECT_EQ(log[1].route, Route::PassThrough);
    // Identical CDBs from both routes show both reach the same command table.
    EXPECT_EQ(log[0].cdb, log[1].cdb);
}

TEST(BenchIde, ADownloadThroughTheBusIsWhatThePassThroughSees) {
    VirtualClock clock;
    Bench bench(clock);
    DriveConfig config = configForKind(DriveKind::OffsetMode);
    // 64 KiB of flash with revision 1.00; the image to send carries 2.00, and only its first 8 KiB
    // are sent.
    config.flashSize = 64 * kKiB;
    config.flash = test::firmwareImage(config.flashSize, "1.00", 1);
    SimDrive& drive = bench.addDrive(seated(config, 0x1F0, false));
    const std::vector<std::uint8_t> image = test::firmwareImage(config.flashSize, "2.00", 2);
    const std::vector<std::uint8_t> head(image.begin(), image.begin() + 8 * kKiB);
    BusHost host(bench.ports(), clock);

    // Status 40h is DRDY alone, with BSY, DRQ and ERR clear.
    EXPECT_EQ(host.packet(kMaster, kEnterDownloadMode, 0xFFFE).status, 0x40);
    // With 2048 bytes offered per DRQ block, the 8192 staged bytes come in 8192 / 2048 = 4 blocks.
    const test::PacketRun staged = host.packet(kMaster, bufferCommand(0x06, 0, 8 * kKiB), 2048, head);
    ASSERT_EQ(staged.blocks.size(), 4u);
    for (const test::DrqBlock& block : staged.blocks) {
        EXPECT_EQ(block.byteCount, 2048);
        EXPECT_EQ(block.reason, 0x00);  // data to the device
    }
    EXPECT_EQ(staged.status, 0x40);
    // Mode 07h with zero offset and length ends the download; waitReady lets the virtual clock run
    // until the drive has finished.
    EXPECT_EQ(host.packet(kMaster, bufferCommand(0x07, 0, 0), 0xFFFE).status, 0x40);
    test::waitReady(drive, clock);

    const std::vector<std::uint8_t> flash = drive.flash();
    // The first 8 KiB of flash equal the image's head and the pass-through reads 2.00, so the bus
    // download changed the flash the pass-through sees.
    EXPECT_TRUE(std::equal(head.begin(), head.end(), flash.begin()));
    EXPECT_EQ(revisionThroughPassThrough(drive), "2.00");
    const std::vector<ReceivedCommand> log = drive.commandLog();
    // log[0] is the download-mode entry; log[1] is the staged write, logged as 8 KiB of data out.
    EXPECT_EQ(log[1].direction, DataDirection::Out);
    EXPECT_EQ(log[1].length, 8 * kKiB);
}

TEST(BenchIde, TheMailboxReachesTheFlashThePassThroughWrites) {
    VirtualClock clock;
    Bench bench(clock);
    DriveConfig config = configForKind(DriveKind::OffsetMode);
    config.flashSize = 64 * kKiB;
    config.flash = test::firmwareImage(config.flashSize, "1.00", 1);
    config.flashMode.serialBus = test::bareFlash();
    // The drive sits at the secondary's device 1 with bareFlash on its serial bus; the host is
    // given 0x170 and control port 0x376 to reach it.
    SimDrive& drive = bench.addDrive(seated(config, 0x170, true));
    BusHost host(bench.ports(), clock, 0x170, 0x376);

    // A download through the pass-through...
    const std::vector<std::uint8_t> image = test::firmwareImage(config.flashSize, "2.00", 2);
    ASSERT_TRUE(test::none(drive, kEnterDownloadMode).good());
    ASSERT_TRUE(test::out(drive, bufferCommand(0x06, 0, 8 * kKiB),
                          std::vector<std::uint8_t>(image.begin(), image.begin() + 8 * kKiB))
                    .good());
    ASSERT_TRUE(test::none(drive, bufferCommand(0x07, 0, 0)).good());
    test::waitReady(drive, clock);

    // ...is what a read on the serial bus finds. The unlock, too, counts whichever way it came.
    ASSERT_TRUE(test::none(drive, kUnlock).good());
    host.select(kSlave);
    // Entry over the ports: 3Ch in LBA low, then command 80h, the same CMD=80 PARAM=3C that the
    // QEMU probe's trace shows.
    host.out(test::kLbaLowPort, 0x3C);
    host.out(test::kCommandPort, 0x80);
    host.pause(0.05);
    // The write lambda below takes this same status 73h as its success.
    ASSERT_EQ(host.in(test::kStatusPort), 0x73);
    // Puts one byte at a buffer index: the index's low byte in LBA mid and high byte in LBA high,
    // the value in LBA low, then command 01h; index 4 gives mid 04h, high 00h.
    const auto write = [&](std::uint16_t index, std::uint8_t value) {
        host.select(kSlave);
        host.out(test::kLbaMidPort, static_cast<std::uint8_t>(index & 0xFF));
        host.out(test::kLbaHighPort, static_cast<std::uint8_t>(index >> 8));
        host.out(test::kLbaLowPort, value);
        host.out(test::kCommandPort, 0x01);
        host.pause(0.001);
        return host.in(test::kStatusPort) == 0x73;
    };
    // Same index encoding with command 00h; after the pause the stored byte is read back from LBA
    // low.
    const auto read = [&](std::uint16_t index) {
        host.select(kSlave);
        host.out(test::kLbaMidPort, static_cast<std::uint8_t>(index & 0xFF));
        host.out(test::kLbaHighPort, static_cast<std::uint8_t>(index >> 8));
        host.out(test::kCommandPort, 0x00);
        host.pause(0.001);
        return host.in(test::kLbaLowPort);
    };
    // Fills buffer indices 0 to out.size() - 1 with out, puts the count sent in the count register
    // and the count to read back in LBA high, then runs command 04h followed by 05h.
    const auto transfer = [&](const std::vector<std::uint8_t>& out, std::uint8_t in) {
        for (std::uint16_t i = 0; i < out.size(); ++i) {
            EXPECT_TRUE(write(i, out[i]));
        }
        host.select(kSlave);
        host.out(test::kFeaturesPort, 0x00);
        host.out(test::kCountPort, static_cast<std::uint8_t>(out.size()));
        host.out(test::kLbaMidPort, 0x00);
        host.out(test::kLbaHighPort, in);
        host.out(test::kCommandPort, 0x04);
        host.pause(0.001);
        host.out(test::kCommandPort, 0x05);
        host.pause(0.001);
    };
    // Four bytes: code, 00h, then kRevisionAt high and low; 0x1000 + 32 = 4128 = 1020h gives
    // {code, 00h, 10h, 20h}.
    const auto addressBytes = [](std::uint8_t code) {
        return std::vector<std::uint8_t>{code, 0x00, static_cast<std::uint8_t>(kRevisionAt >> 8),
                                         static_cast<std::uint8_t>(kRevisionAt & 0xFF)};
    };
    transfer(addressBytes(0x03), 4);
    // The four bytes read back sit at indices 4 to 7, just after the four sent, and hold the
    // revision the pass-through download wrote.
    EXPECT_EQ(std::string({static_cast<char>(read(4)), static_cast<char>(read(5)), static_cast<char>(read(6)),
                           static_cast<char>(read(7))}),
              "2.00");

    // And what the serial bus programs is what the drive runs after leaving flash mode.
    std::vector<std::uint8_t> program = addressBytes(0x02);
    // Same address followed by the four new revision bytes; nothing is read back.
    program.insert(program.end(), {'3', '.', '0', '0'});
    transfer(program, 0);
    // 81h leaves flash mode; the drive then runs from the flash the serial bus changed.
    host.out(test::kCommandPort, 0x81);
    test::waitReady(drive, clock);
    EXPECT_EQ(revisionThroughPassThrough(drive), "3.00");
    const std::vector<std::uint8_t> flash = drive.flash();
    // Both the INQUIRY answer and the raw flash at offset 4128 show 3.00.
    EXPECT_EQ(std::string(flash.begin() + kRevisionAt, flash.begin() + kRevisionAt + 4), "3.00");
}

TEST(BenchIde, BothViewsAtOnceFromSeveralThreads) {
    VirtualClock clock;
    Bench bench(clock);
    // Only this drive's log is checked; the drive at 0x170 receives the secondary host's commands.
    SimDrive& shared = bench.addDrive(seated(DriveConfig{}, 0x1F0, false));
    bench.addDrive(seated(DriveConfig{}, 0x170, false));
    // Rounds per thread; shared receives the pass-through's and the primary host's commands, 80 in
    // all.
    constexpr int kRounds = 40;
    int viaPassThrough = 0;
    int viaPrimary = 0;
    int viaSecondary = 0;
    // Each thread counts only its own successes; the counters are read only after every join.
    Clock::Thread passThrough = clock.spawn([&] {
        for (int k = 0; k < kRounds; ++k) {
            viaPassThrough += test::in(shared, kInquiry96, 96).good() ? 1 : 0;
        }
    });
    Clock::Thread primary = clock.spawn([&] {
        BusHost host(bench.ports(), clock);
        for (int k = 0; k < kRounds; ++k) {
            viaPrimary += host.packet(kMaster, kInquiry96, 0xFFFE).dataIn.size() == 96 ? 1 : 0;
        }
    });
    Clock::Thread secondary = clock.spawn([&] {
        BusHost host(bench.ports(), clock, 0x170, 0x376);
        for (int k = 0; k < kRounds; ++k) {
            viaSecondary += host.packet(kMaster, kInquiry96, 0xFFFE).dataIn.size() == 96 ? 1 : 0;
        }
    });
    passThrough.join();
    primary.join();
    secondary.join();
    EXPECT_EQ(viaPassThrough, kRounds);
    EXPECT_EQ(viaPrimary, kRounds);
    EXPECT_EQ(viaSecondary, kRounds);
    const std::vector<ReceivedCommand> log = shared.commandLog();
    // 2 × 40: the pass-through and primary-bus commands, none of the secondary host's.
    ASSERT_EQ(log.size(), 2u * kRounds);
    for (std::size_t k = 1; k < log.size(); ++k) {
        // Non-decreasing times show the drive served the two routes one command at a time.
        EXPECT_LE(log[k - 1].at, log[k].at) << "served one at a time, in order";
    }
}

TEST(BenchIde, TakingTheDrivesAwayHidesThemUntilGivenBack) {
    VirtualClock clock;
    Bench bench(clock);
    bench.addDrive(seated(DriveConfig{}, 0x1F0, false));
    bench.addDrive(seated(DriveConfig{}, 0x170, true));
    // Unseated, yet it is taken and given back with the others, as the empty list and the three
    // names later show.
    bench.addDrive(DriveConfig{});  // on no IDE channel (a USB drive, say)
    OpenResult before = bench.open("/dev/sr0");
    ASSERT_NE(before.handle, nullptr);
    DeviceManager& manager = bench.deviceManager();
    EXPECT_FALSE(manager.channelAccess(0x1F0).free);
    // The reason names the node and its device number on the channel.
    EXPECT_EQ(manager.channelAccess(0x1F0).reason, "channel 0x1F0: /dev/sr0 (device 0) is still in the system's use");

    std::vector<std::string> messages;
    EXPECT_TRUE(manager.removeCdromDevices(messages));
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(bench.listDrives().empty());
    // sr1 no longer opens once the nodes are gone.
    EXPECT_EQ(bench.open("/dev/sr1").osError, 2u);
    // A handle opened before the removal delivers nothing while the node is gone and works again
    // after the give-back below.
    EXPECT_FALSE(test::in(*before.handle, kInquiry96, 96).delivered) << "the node is gone";
    EXPECT_TRUE(manager.channelAccess(0x1F0).free);
    EXPECT_TRUE(manager.channelAccess(0x170).free);
    // The ports still reach the drive.
    BusHost host(bench.ports(), clock);
    // Removal only hides the nodes; the drive on 0x1F0 still answers a packet over the ports.
    EXPECT_EQ(host.packet(kMaster, kInquiry96, 0xFFFE).dataIn.size(), 96u);

    EXPECT_TRUE(manager.restoreCdromDevices());
    // Names come back in the order the drives were added, the unseated drive as sr2.
    EXPECT_EQ(bench.listDrives(), (std::vector<std::string>{"/dev/sr0", "/dev/sr1", "/dev/sr2"}));
    EXPECT_TRUE(test::in(*before.handle, kInquiry96, 96).good());
    // Once given back, the secondary channel is the system's again.
    EXPECT_FALSE(manager.channelAccess(0x170).free);
}

TEST(BenchIde, WhatTheSystemKeeps) {
    struct Case {
        const char* name;
        bool refused;            // drive /dev/sr0 on 1F0h device 1 refuses removal
        const char* mountedAt;   // disk sda on 1F0h device 0
        std::vector<std::string> messages;
        std::vector<std::string> listedAfter;
        std::string reason1F0;   // channel access of 1F0h after the removal
    };
    // In every case the disk keeps 0x1F0 from being free; the cases differ only in whether sr0,
    // beside it, is taken.
    const Case cases[] = {
        {"a disk without a filesystem in use", false, "", {}, {}, "channel 0x1F0: sda (device 0) is a disk the system uses"},
        {"a disk with the root filesystem", false, "/",
         {"/dev/sr0 is left with the system: the channel at 0x1F0 also carries sda, which holds the mounted "
          "filesystem /"},
         {"/dev/sr0"},
         "channel 0x1F0: /dev/sr0 (device 1) is still in the system's use; sda (device 0) is a disk the system uses"},
        {"a drive the system does not give up", true, "", {"/dev/sr0: the system did not give the device up"},
         {"/dev/sr0"},
         "channel 0x1F0: /dev/sr0 (device 1) is still in the system's use; sda (device 0) is a disk the system uses"},
    };
    // Each case builds a fresh bench: disk at 1F0h device 0, drive sr0 at 1F0h device 1, another
    // drive at 170h device 0.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        VirtualClock clock;
        Bench bench(clock);
        DiskConfig disk;
        disk.seat = IdeSeat{0x1F0, false};
        disk.mountedAt = k.mountedAt;
        AtaDisk& sda = bench.addDisk(disk);
        DriveConfig shared = seated(DriveConfig{}, 0x1F0, true);
        shared.removalRefused = k.refused;
        bench.addDrive(shared);
        bench.addDrive(seated(DriveConfig{}, 0x170, false));
        std::vector<std::string> messages;
        // Removal reports success exactly when no message was produced; the drive at 170h is taken
        // in every case, as it never appears in listedAfter.
        EXPECT_EQ(bench.deviceManager().removeCdromDevices(messages), k.messages.empty());
        EXPECT_EQ(messages, k.messages);
        EXPECT_EQ(bench.listDrives(), k.listedAfter);
        const ChannelAccess access = bench.deviceManager().channelAccess(0x1F0);
        EXPECT_FALSE(access.free);
        EXPECT_EQ(access.reason, k.reason1F0);
        EXPECT_TRUE(bench.deviceManager().channelAccess(0x170).free);
        // The disk receives no command and the primary channel sees no port access: the decision
        // is made from the listing alone.
        EXPECT_TRUE(sda.commandsReceived().empty());
        EXPECT_EQ(bench.bus().channel(0x1F0)->accesses(), 0u);
    }
}

TEST(BenchIde, ControllersWithTheirRanges) {
    VirtualClock clock;
    Bench bench(clock);
    EXPECT_TRUE(bench.deviceManager().controllers(ControllerClass::IdeController).empty());
    // Listed first, with driver ata_piix, ranges 1F0..1F7 and 170..177 and control ports 3F6h and
    // 376h, as the checks below show.
    ASSERT_TRUE(bench.addController(chipsetIdeController()));
    // Each channel is given as command base and control port; the listing turns a base into an
    // 8-port range, so 0xD010 becomes D010..D017.
    ASSERT_TRUE(bench.addController({ControllerClass::IdeController, "0000:00:0d.0", "pata_sil680",
                                     {{0xD000, 0xD00A}, {0xD010, 0xD01A}}}));
    // Accepted although 1F0h belongs to the chipset: the same command base with the same control
    // port is a shared channel, not an overlap.
    ASSERT_TRUE(bench.addController({ControllerClass::ScsiAdapter, "0000:00:10.0", "", {{0x1F0, 0x3F6}}}));
    // D004h falls inside D000h..D007h; a control port of nullopt does not change that.
    EXPECT_FALSE(bench.addController({ControllerClass::IdeController, "0000:00:0e.0", "x", {{0xD004, std::nullopt}}}))
        << "overlaps D000h..D007h";
    EXPECT_FALSE(bench.addController({ControllerClass::IdeController, "0000:00:0e.0", "x",
                                      {{0xE000, std::nullopt}, {0x1F0, 0x3F4}}}))
        << "1F0h with another control port";
    // E000h alone would have been accepted; a refused controller adds none of its channels.
    EXPECT_EQ(bench.bus().channel(0xE000), nullptr) << "nothing of a refused controller is added";

    const auto ide = bench.deviceManager().controllers(ControllerClass::IdeController);
    ASSERT_EQ(ide.size(), 2u);
    EXPECT_EQ(ide[0].instanceId, "0000:00:01.1");
    EXPECT_EQ(ide[0].driverKey, "ata_piix");
    ASSERT_EQ(ide[0].ranges.size(), 2u);
    EXPECT_EQ(ide[0].ranges[0].first, 0x1F0);
    EXPECT_EQ(ide[0].ranges[0].last, 0x1F7);
    EXPECT_EQ(ide[0].ranges[1].first, 0x170);
    EXPECT_EQ(ide[0].ranges[1].last, 0x177);
    using Control = std::optional<std::uint16_t>;
    // ranges and controlPorts run in parallel, one entry per channel.
    EXPECT_EQ(ide[0].controlPorts, (std::vector<Control>{0x3F6, 0x376}));
    ASSERT_EQ(ide[1].ranges.size(), 2u);
    EXPECT_EQ(ide[1].ranges[1].first, 0xD010);
    EXPECT_EQ(ide[1].ranges[1].last, 0xD017);
    EXPECT_EQ(ide[1].controlPorts, (std::vector<Control>{0xD00A, 0xD01A}));
    const auto scsi = bench.deviceManager().controllers(ControllerClass::ScsiAdapter);
    ASSERT_EQ(scsi.size(), 1u);
    EXPECT_EQ(scsi[0].driverKey, "");
    EXPECT_EQ(scsi[0].ranges[0].first, 0x1F0);
    EXPECT_EQ(scsi[0].controlPorts, std::vector<Control>{0x3F6});

    // A drive on the add-in controller's second channel answers there.
    bench.addDrive(seated(DriveConfig{}, 0xD010, false));
    BusHost host(bench.ports(), clock, 0xD010, 0xD01A);
    // The 14h/EBh signature after a soft reset shows the drive is reachable on the add-in
    // controller's second channel.
    ASSERT_TRUE(host.softReset());
    EXPECT_EQ(host.in(test::kLbaMidPort), 0x14);
    EXPECT_EQ(host.in(test::kLbaHighPort), 0xEB);
}

TEST(BenchIdeFile, DescribesControllersDisksSeatsAndFlashMode) {
    // Ports may be written as 0x hex, as hex with a trailing h, or as a plain number: 53248 is
    // D000h, so the SCSI adapter shares the add-in channel.
    constexpr const char* kText = R"({
      "ports": {"accessSeconds": 0.000002},
      "controllers": [
        {"class": "ide", "chipset": true},
        {"class": "ide", "id": "0000:00:0d.0", "driver": "pata_sil680",
         "channels": [{"command": "0xD000", "control": "D00Ah"}]},
        {"class": "scsi", "id": "0000:00:10.0", "driver": "mptspi", "channels": [{"command": 53248}]}
      ],
      "disks": [{"name": "sdb", "channel": "0x170", "device": "master", "mountedAt": "/srv"}],
      "drives": [
        {"ide": {"channel": "0x1F0", "device": "slave", "serialNumber": "SN1", "signature": "14 EB"},
         "flashMode": {"variant": 0, "unlock": "11 22", "entryParameter": "33", "bufferBytes": 512,
                       "answersOperations": 100, "stallOperation": 7, "stallSeconds": 4.5},
         "firmwareArea": 262144,
         "timing": {"reset": 0.01, "serialByte": 0.000002}},
        {"ide": {"channel": "0xD000", "busyNeverClears": true, "dataInOverrun": 8, "spuriousDataOut": 4},
         "removalRefused": true},
        {"kind": "legacy"}
      ]
    })";
    VirtualClock clock;
    const BenchLoad load = Bench::fromJson(kText, ".", clock);
    ASSERT_NE(load.bench, nullptr) << load.error;
    Bench& bench = *load.bench;
    ASSERT_EQ(bench.driveCount(), 3u);
    const DriveConfig& first = bench.drive(0).config();
    ASSERT_TRUE(first.ata.seat.has_value());
    EXPECT_EQ(*first.ata.seat, (IdeSeat{0x1F0, true}));
    EXPECT_EQ(first.ata.serialNumber, "SN1");
    EXPECT_EQ(first.flashMode.variant, MailboxVariant::Variant0);
    // "11 22" fills the two unlock bytes, those at CDB positions 2 and 5.
    EXPECT_EQ(first.flashMode.unlockAt2, 0x11);
    EXPECT_EQ(first.flashMode.unlockAt5, 0x22);
    EXPECT_EQ(first.flashMode.entryParameter, 0x33);
    EXPECT_EQ(first.flashMode.bufferBytes, 512);
    EXPECT_EQ(first.flashMode.answersOperations, 100u);
    EXPECT_EQ(first.flashMode.stallOperation, 7u);
    EXPECT_DOUBLE_EQ(first.flashMode.stallSeconds, 4.5);
    EXPECT_EQ(first.firmwareArea, 262144u);
    // Keys left out of the file give no stall operation and a firmware area of 0.
    EXPECT_FALSE(bench.drive(1).config().flashMode.stallOperation.has_value());
    EXPECT_EQ(bench.drive(1).config().firmwareArea, 0u);
    EXPECT_DOUBLE_EQ(first.timing.reset, 0.01);
    EXPECT_DOUBLE_EQ(first.timing.serialByte, 0.000002);
    const DriveConfig& second = bench.drive(1).config();
    EXPECT_EQ(*second.ata.seat, (IdeSeat{0xD000, false}));
    EXPECT_TRUE(second.ata.busyNeverClears);
    EXPECT_EQ(second.ata.dataInOverrun, 8u);
    EXPECT_EQ(second.ata.spuriousDataOut, 4u);
    EXPECT_TRUE(second.removalRefused);
    // The legacy kind without an ide block gets no seat.
    EXPECT_FALSE(bench.drive(2).config().ata.seat.has_value());

    ASSERT_EQ(bench.diskCount(), 1u);
    EXPECT_EQ(bench.disk(0).config().name, "sdb");
    EXPECT_EQ(bench.disk(0).config().mountedAt, "/srv");
    EXPECT_EQ(bench.deviceManager().controllers(ControllerClass::IdeController).size(), 2u);
    const auto scsi = bench.deviceManager().controllers(ControllerClass::ScsiAdapter);
    ASSERT_EQ(scsi.size(), 1u);
    EXPECT_EQ(scsi[0].ranges[0].first, 0xD000);  // the add-in channel, shared

    // The slave on the primary channel answers; the disk on the secondary is an ATA device.
    BusHost primary(bench.ports(), clock);
    primary.select(kSlave);
    // The slave on 1F0h is reset by itself; its LBA mid then reads 14h, the packet signature.
    ASSERT_TRUE(primary.deviceReset(kSlave));
    EXPECT_EQ(primary.in(test::kLbaMidPort), 0x14);
    BusHost secondary(bench.ports(), clock, 0x170, 0x376);
    ASSERT_TRUE(secondary.softReset());
    // The disk sdb answers with status 50h and signature 00h/00h, an ATA device rather than a
    // packet one.
    EXPECT_EQ(secondary.in(test::kStatusPort), 0x50);
    EXPECT_EQ(secondary.in(test::kLbaMidPort), 0x00);
    EXPECT_EQ(secondary.in(test::kLbaHighPort), 0x00);
    BusHost addIn(bench.ports(), clock, 0xD000, 0xD00A);
    addIn.select(kMaster);
    // With busyNeverClears, selecting the drive at D000h shows BSY for good.
    EXPECT_EQ(addIn.in(test::kStatusPort), test::kBusy);
}

TEST(BenchIdeFile, RefusesBadIdeDescriptions) {
    struct Case {
        const char* name;
        const char* text;
        const char* error;  // a part of the message
    };
    // Each text must be refused with a message containing the given part. As a plain JSON number,
    // 496 is accepted as 1F0h, while the string "496" is refused because strings need the 0x or h
    // form.
    const Case cases[] = {
        {"seat on a channel nobody decodes", R"({"drives": [{"ide": {"channel": "0x1E8"}}]})",
         "channel 0x1E8 device 0 is taken or has no channel"},
        {"two drives on one seat",
         R"({"drives": [{"ide": {"channel": 496}}, {"ide": {"channel": "1F0h", "device": "master"}}]})",
         "drives[1]: channel 0x1F0 device 0 is taken"},
        {"a disk where a drive is", R"({"disks": [{"channel": "0x170"}], "drives": [{"ide": {"channel": "0x170"}}]})",
         "drives[0]: channel 0x170 device 0 is taken"},
        {"position without channel", R"({"drives": [{"ide": {"device": "slave"}}]})", "needs its channel"},
        {"position misspelt", R"({"drives": [{"ide": {"channel": 496, "device": "secondary"}}]})", "\"master\" or"},
        {"port not in hex", R"({"drives": [{"ide": {"channel": "496"}}]})", "0x1F0 or 1F0h"},
        {"port too large", R"({"drives": [{"ide": {"channel": 70000}}]})", "beyond FFFFh"},
        {"overlapping controllers",
         R"({"controllers": [{"class": "ide", "channels": [{"command": "0x1F4"}]}], "drives": []})",
         "controllers[0]: its ports overlap"},
        {"chipset as SCSI", R"({"controllers": [{"class": "scsi", "chipset": true}], "drives": []})",
         "the chipset controller is an IDE controller"},
        {"unknown class", R"({"controllers": [{"class": "usb"}], "drives": []})", "\"ide\" or \"scsi\""},
        {"variant 2", R"({"drives": [{"flashMode": {"variant": 2}}]})", "variant: 0 or 1"},
        {"unlock of one byte", R"({"drives": [{"flashMode": {"unlock": "5A"}}]})", "positions 2 and 5"},
        {"signature of one byte", R"({"drives": [{"ide": {"signature": "14"}}]})", "LBA mid and LBA high"},
        {"unknown ide key", R"({"drives": [{"ide": {"channel": 496, "dma": true}}]})", "unknown key \"dma\""},
        {"unknown port key", R"({"ports": {"speed": 1}, "drives": []})", "unknown key \"speed\""},
    };
    VirtualClock clock;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BenchLoad load = Bench::fromJson(c.text, ".", clock);
        EXPECT_EQ(load.bench, nullptr);
        EXPECT_NE(load.error.find(c.error), std::string::npos) << load.error;
    }
}

TEST(BenchIdeFile, ARefusedPortAccess) {
    VirtualClock clock;
    const BenchLoad load =
        Bench::fromJson(R"({"ports": {"refused": "port access refused by the kernel: not root"}, "drives": []})", ".",
                        clock);
    ASSERT_NE(load.bench, nullptr) << load.error;
    // The bench still loads, but its ports report not ready and keep the refusal text verbatim.
    EXPECT_FALSE(load.bench->ports().ready());
    EXPECT_EQ(load.bench->ports().refusal(), "port access refused by the kernel: not root");
}

}  // namespace
}  // namespace tindle::sim
