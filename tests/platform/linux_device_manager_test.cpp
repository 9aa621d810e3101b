// The Linux device manager on a machine of the test's own: the controllers and their ranges,
// which CD-ROM devices are taken and which stay (and what the message names), which channels
// are free, giving back exactly what was taken, and the journal across a crash.
#include "platform/linux/linux_device_manager.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/linux/linux_change_restorers.h"
#include "platform/linux/linux_process_identity.h"
#include "platform/linux/storage_topology.h"
#include "support/temp_dir.h"
#include "system/virtual_clock.h"
#include "fake_storage_machine.h"

namespace tindle::linux_platform {
namespace {

namespace fs = std::filesystem;
using test::FakeStorageMachine;
using Resource = FakeStorageMachine::Resource;
constexpr auto kIo = FakeStorageMachine::kIo;
constexpr auto kMemory = FakeStorageMachine::kMemory;

const std::string kPiix = "0000:00:01.1";
// A legacy-mode IDE controller as the kernel fills its BARs: both command blocks, both
// control ports, and the bus-master block.
const std::vector<Resource> kLegacyIde = {
    {0x1F0, 0x1F7, kIo}, {0x3F6, 0x3F6, kIo}, {0x170, 0x177, kIo}, {0x376, 0x376, kIo}, {0xC000, 0xC00F, 0x40101}};

const FakeStorageMachine::Device kPrimaryDvd{"0:0:0:0", 5, "QEMU", "QEMU DVD-ROM", "sr0", "11:0"};
const FakeStorageMachine::Device kSecondaryDvd{"1:0:0:0", 5, "QEMU", "QEMU DVD-ROM", "sr1", "11:1"};
const FakeStorageMachine::Device kPrimaryDisk{"0:0:0:0", 0, "ATA", "QEMU HARDDISK", "sda", "8:0"};
const FakeStorageMachine::Device kPrimarySlaveDvd{"0:0:1:0", 5, "QEMU", "QEMU DVD-ROM", "sr0", "11:0"};

// The PIIX of a PC: primary channel host0, secondary host1.
void addPiix(FakeStorageMachine& m) {
    m.addController(kPiix, "0x010180", "ata_piix", kLegacyIde);
    m.addAtaPort(kPiix, "ata1", 0);
    m.addAtaPort(kPiix, "ata2", 1);
}

class DeviceManagerTest : public ::testing::Test {
protected:
    DeviceManagerTest() : machine(temp.path()) {}

    LinuxDeviceManager manager(ChangeJournal* journal = nullptr) {
        return LinuxDeviceManager(temp.path(), clock, journal, machine.writer());
    }

    test::TempDir temp;
    FakeStorageMachine machine;
    VirtualClock clock;
};

std::vector<std::string> rangesText(const std::vector<PortRange>& ranges) {
    std::vector<std::string> text;
    for (const PortRange& r : ranges) {
        char line[32];
        std::snprintf(line, sizeof line, "%X-%X", r.first, r.last);
        text.push_back(line);
    }
    return text;
}

// Ten 8-port I/O ranges at 0xE000, 0xE010, ...
std::string tenRanges() {
    std::string text;
    for (unsigned i = 0; i < 10; ++i) {
        char line[96];
        std::snprintf(line, sizeof line, "0x%016x 0x%016x 0x0000000000000101\n", 0xE000 + i * 16, 0xE007 + i * 16);
        text += line;
    }
    return text;
}

TEST(IoRanges, OnlyIoRangesOfExactlyEightPortsInOrderAtMostEight) {
    struct Case {
        const char* name;
        std::string resource;
        std::vector<std::string> ranges;
    };
    const Case cases[] = {
        {"legacy IDE: the control ports are not 8 wide",
         "0x00000000000001f0 0x00000000000001f7 0x0000000000000110\n"
         "0x00000000000003f6 0x00000000000003f6 0x0000000000000110\n"
         "0x0000000000000170 0x0000000000000177 0x0000000000000110\n"
         "0x0000000000000376 0x0000000000000376 0x0000000000000110\n"
         "0x000000000000c000 0x000000000000c00f 0x0000000000040101\n"
         "0x0000000000000000 0x0000000000000000 0x0000000000000000\n",
         {"1F0-1F7", "170-177"}},
        {"native IDE: four-port control blocks are not 8 wide",
         "0x000000000000d000 0x000000000000d007 0x0000000000040101\n"
         "0x000000000000d100 0x000000000000d103 0x0000000000040101\n"
         "0x000000000000d200 0x000000000000d207 0x0000000000040101\n",
         {"D000-D007", "D200-D207"}},
        {"memory of 8 bytes is no port range", "0x00000000fe000000 0x00000000fe000007 0x0000000000040200\n", {}},
        {"more than eight", tenRanges(),
         {"E000-E007", "E010-E017", "E020-E027", "E030-E037", "E040-E047", "E050-E057", "E060-E067", "E070-E077"}},
        {"beyond 16 bits", "0x0000000000010000 0x0000000000010007 0x0000000000000101\n", {}},
        {"garbage", "not a resource line\n0x1f0 0x1f7\n", {}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rangesText(parseIoRanges(c.resource)), c.ranges);
    }
}

// Each channel's device control register, from the BAR after its command block.
TEST(IoRanges, AnIdeControllersControlPortComesFromTheBarAfterItsCommandBlock) {
    using Control = std::optional<std::uint16_t>;
    struct Case {
        const char* name;
        std::string resource;
        bool ideLayout;
        std::vector<std::string> ranges;
        std::vector<Control> controls;
    };
    const std::string legacy =
        "0x00000000000001f0 0x00000000000001f7 0x0000000000000110\n"
        "0x00000000000003f6 0x00000000000003f6 0x0000000000000110\n"
        "0x0000000000000170 0x0000000000000177 0x0000000000000110\n"
        "0x0000000000000376 0x0000000000000376 0x0000000000000110\n"
        "0x000000000000c000 0x000000000000c00f 0x0000000000040101\n";
    const std::string native =
        "0x000000000000d000 0x000000000000d007 0x0000000000040101\n"
        "0x000000000000d100 0x000000000000d103 0x0000000000040101\n"
        "0x000000000000d200 0x000000000000d207 0x0000000000040101\n"
        "0x000000000000d300 0x000000000000d303 0x0000000000040101\n";
    const Case cases[] = {
        {"legacy mode: the kernel shows the register itself", legacy, true, {"1F0-1F7", "170-177"}, {0x3F6, 0x376}},
        {"native mode: the third port of each 4-port block", native, true, {"D000-D007", "D200-D207"},
         {0xD102, 0xD302}},
        {"a second channel without its control block",
         "0x000000000000d000 0x000000000000d007 0x0000000000040101\n"
         "0x000000000000d100 0x000000000000d103 0x0000000000040101\n"
         "0x000000000000d200 0x000000000000d207 0x0000000000040101\n"
         "0x0000000000000000 0x0000000000000000 0x0000000000000000\n",
         true, {"D000-D007", "D200-D207"}, {0xD102, std::nullopt}},
        {"a control block in memory space is none",
         "0x000000000000d000 0x000000000000d007 0x0000000000040101\n"
         "0x00000000fe000000 0x00000000fe000003 0x0000000000040200\n",
         true, {"D000-D007"}, {std::nullopt}},
        {"a command block at an odd BAR has no control block",
         "0x000000000000d100 0x000000000000d103 0x0000000000040101\n"
         "0x000000000000d000 0x000000000000d007 0x0000000000040101\n"
         "0x000000000000d200 0x000000000000d203 0x0000000000040101\n",
         true, {"D000-D007"}, {std::nullopt}},
        {"not an IDE controller: no control ports read into its BARs", native, false, {"D000-D007", "D200-D207"},
         {std::nullopt, std::nullopt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const IoChannels channels = parseIoChannels(c.resource, c.ideLayout);
        EXPECT_EQ(rangesText(channels.ranges), c.ranges);
        EXPECT_EQ(channels.controlPorts, c.controls);
    }
}

TEST_F(DeviceManagerTest, ListsIdeControllersAndScsiAdaptersWithTheirRanges) {
    addPiix(machine);
    machine.addController("0000:00:1f.2", "0x010601", "ahci", {{0xD000, 0xD007, kIo}});  // SATA: neither
    machine.addController("0000:02:00.0", "0x010400", "megaraid_sas", {{0xE000, 0xE0FF, kIo}, {0xE800, 0xE807, kIo}});
    machine.addScsiHost("0000:02:00.0", 2);
    machine.addController("0000:03:00.0", "0x010000", "", {{0xB000, 0xB007, kIo}});  // no SCSI host: not listed
    machine.addController("0000:04:00.0", "0x010700", "mpt3sas", {{0xA000, 0xA007, kIo}, {0xFE000000, 0xFE000007, kMemory}});
    machine.addScsiHost("0000:04:00.0", 3);
    machine.addController("0000:00:03.0", "0x020000", "e1000", {{0xC100, 0xC107, kIo}});  // a network card
    machine.addController("0000:05:00.0", "0x010185", "", {{0xD800, 0xD807, kIo}, {0xD900, 0xD907, kIo}});
    auto dm = manager();

    const auto ide = dm.controllers(ControllerClass::IdeController);
    ASSERT_EQ(ide.size(), 2u);
    EXPECT_EQ(ide[0].instanceId, kPiix);
    EXPECT_EQ(ide[0].driverKey, "ata_piix");
    EXPECT_EQ(rangesText(ide[0].ranges), (std::vector<std::string>{"1F0-1F7", "170-177"}));
    EXPECT_EQ(ide[0].controlPorts, (std::vector<std::optional<std::uint16_t>>{0x3F6, 0x376}));
    EXPECT_EQ(ide[1].instanceId, "0000:05:00.0");
    EXPECT_EQ(ide[1].driverKey, "") << "no driver bound";
    EXPECT_EQ(rangesText(ide[1].ranges), (std::vector<std::string>{"D800-D807", "D900-D907"}));
    EXPECT_EQ(ide[1].controlPorts, (std::vector<std::optional<std::uint16_t>>{std::nullopt, std::nullopt}))
        << "two command blocks side by side leave no BAR for a control block";

    const auto scsi = dm.controllers(ControllerClass::ScsiAdapter);
    ASSERT_EQ(scsi.size(), 2u);
    EXPECT_EQ(scsi[0].instanceId, "0000:02:00.0");
    EXPECT_EQ(scsi[0].driverKey, "megaraid_sas");
    EXPECT_EQ(rangesText(scsi[0].ranges), std::vector<std::string>{"E800-E807"});
    EXPECT_EQ(scsi[0].controlPorts, std::vector<std::optional<std::uint16_t>>{std::nullopt})
        << "an adapter's BARs are not read as an IDE controller's";
    EXPECT_EQ(scsi[1].instanceId, "0000:04:00.0");
    EXPECT_EQ(rangesText(scsi[1].ranges), std::vector<std::string>{"A000-A007"});
}

TEST_F(DeviceManagerTest, NoScsiAdapters) {
    addPiix(machine);
    auto dm = manager();
    EXPECT_TRUE(dm.controllers(ControllerClass::ScsiAdapter).empty());
    EXPECT_EQ(dm.controllers(ControllerClass::IdeController).size(), 1u);
    std::vector<std::string> messages;
    EXPECT_TRUE(dm.removeCdromDevices(messages)) << "nothing to take is no failure";
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(dm.restoreCdromDevices());
}

TEST_F(DeviceManagerTest, TakesTheDrivesOfChannelsTheyHaveToThemselvesAndGivesThemBack) {
    addPiix(machine);
    machine.addDevice(kPrimaryDvd);
    machine.addDevice(kSecondaryDvd);
    auto dm = manager();
    EXPECT_FALSE(dm.channelAccess(0x1F0).free);
    EXPECT_EQ(dm.channelAccess(0x1F0).reason, "channel 0x1F0 of 0000:00:01.1 still carries sr0 (QEMU QEMU DVD-ROM)");

    std::vector<std::string> messages;
    EXPECT_TRUE(dm.removeCdromDevices(messages));
    EXPECT_TRUE(messages.empty());
    const std::vector<std::string> deletes = {
        "sys/devices/pci0000:00/0000:00:01.1/ata2/host1/target1:0:0/1:0:0:0/delete 1",
        "sys/devices/pci0000:00/0000:00:01.1/ata1/host0/target0:0:0/0:0:0:0/delete 1"};
    EXPECT_EQ(machine.writes, deletes);
    EXPECT_FALSE(machine.present("0:0:0:0"));
    EXPECT_TRUE(dm.channelAccess(0x1F0).free) << dm.channelAccess(0x1F0).reason;
    EXPECT_TRUE(dm.channelAccess(0x170).free) << dm.channelAccess(0x170).reason;

    machine.writes.clear();
    EXPECT_TRUE(dm.restoreCdromDevices());
    // Exactly the addresses taken, the newest first: in listing order again.
    const std::vector<std::string> scans = {"sys/class/scsi_host/host0/scan 0 0 0", "sys/class/scsi_host/host1/scan 0 0 0"};
    EXPECT_EQ(machine.writes, scans);
    EXPECT_EQ(machine.blockOf("0:0:0:0"), "sr0") << "each drive has its old name again";
    EXPECT_EQ(machine.blockOf("1:0:0:0"), "sr1");
    EXPECT_FALSE(dm.channelAccess(0x1F0).free);

    machine.writes.clear();
    EXPECT_TRUE(dm.restoreCdromDevices()) << "nothing is given back twice";
    EXPECT_TRUE(machine.writes.empty());
}

TEST_F(DeviceManagerTest, AChannelThatCannotBeGivenUpWholeKeepsItsDrives) {
    struct Case {
        const char* name;
        void (*setUp)(FakeStorageMachine&);
        std::string message;
        std::string primaryReason;
    };
    const Case cases[] = {
        {"a disk holding the root filesystem",
         [](FakeStorageMachine& m) {
             m.addDevice(kPrimaryDisk);
             m.addDevice(kPrimarySlaveDvd);
             m.mount("8:0", "/dev/sda", "/");
         },
         "sr0 stays with the system: channel 0x1F0 of 0000:00:01.1 also carries sda (ATA QEMU HARDDISK), which holds the "
         "root filesystem",
         "channel 0x1F0 of 0000:00:01.1 still carries sda (ATA QEMU HARDDISK), which holds the root filesystem"},
        {"a disk not in use",
         [](FakeStorageMachine& m) {
             m.addDevice(kPrimaryDisk);
             m.addDevice(kPrimarySlaveDvd);
         },
         "sr0 stays with the system: channel 0x1F0 of 0000:00:01.1 also carries sda (ATA QEMU HARDDISK)",
         "channel 0x1F0 of 0000:00:01.1 still carries sda (ATA QEMU HARDDISK)"},
        {"a disk with a mounted partition",
         [](FakeStorageMachine& m) {
             m.addDevice(kPrimaryDisk);
             m.addPartition("sda", "sda1", "8:1");
             m.addDevice(kPrimarySlaveDvd);
             m.mount("8:1", "/dev/sda1", "/srv/data\\040files");
         },
         "sr0 stays with the system: channel 0x1F0 of 0000:00:01.1 also carries sda (ATA QEMU HARDDISK), whose partition "
         "sda1 is mounted on /srv/data files",
         "channel 0x1F0 of 0000:00:01.1 still carries sda (ATA QEMU HARDDISK), whose partition sda1 is mounted on /srv/data "
         "files"},
        {"a disk with swap",
         [](FakeStorageMachine& m) {
             m.addDevice(kPrimaryDisk);
             m.addPartition("sda", "sda2", "8:2");
             m.addDevice(kPrimarySlaveDvd);
             m.swap("/dev/sda2");
         },
         "sr0 stays with the system: channel 0x1F0 of 0000:00:01.1 also carries sda (ATA QEMU HARDDISK), whose partition "
         "sda2 is in use as swap",
         "channel 0x1F0 of 0000:00:01.1 still carries sda (ATA QEMU HARDDISK), whose partition sda2 is in use as swap"},
        {"a disk under the root volume",
         [](FakeStorageMachine& m) {
             m.addDevice(kPrimaryDisk);
             m.addPartition("sda", "sda2", "8:2");
             m.addHolder("sda2", "dm-0", "254:0");
             m.addDevice(kPrimarySlaveDvd);
             m.mount("254:0", "/dev/mapper/vg-root", "/");
         },
         "sr0 stays with the system: channel 0x1F0 of 0000:00:01.1 also carries sda (ATA QEMU HARDDISK), whose partition "
         "sda2 is part of dm-0, which holds the root filesystem",
         "channel 0x1F0 of 0000:00:01.1 still carries sda (ATA QEMU HARDDISK), whose partition sda2 is part of dm-0, which "
         "holds the root filesystem"},
        {"the drive's own disc mounted",
         [](FakeStorageMachine& m) {
             m.addDevice(kPrimaryDvd);
             m.mount("11:0", "/dev/sr0", "/media/cdrom");
         },
         "sr0 stays with the system: sr0 (QEMU QEMU DVD-ROM) is mounted on /media/cdrom",
         "channel 0x1F0 of 0000:00:01.1 still carries sr0 (QEMU QEMU DVD-ROM), which is mounted on /media/cdrom"},
        {"a second drive whose disc is mounted",
         [](FakeStorageMachine& m) {
             m.addDevice(kPrimaryDvd);
             m.addDevice({"0:0:1:0", 5, "HL-DT-ST", "DVDRAM GH22NP20", "sr2", "11:2"});
             m.mount("11:2", "/dev/sr2", "/mnt");
         },
         "sr0 and sr2 stay with the system: sr2 (HL-DT-ST DVDRAM GH22NP20) is mounted on /mnt",
         "channel 0x1F0 of 0000:00:01.1 still carries sr0 (QEMU QEMU DVD-ROM)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir root;
        FakeStorageMachine m(root.path());
        addPiix(m);
        m.addDevice(kSecondaryDvd);
        c.setUp(m);
        LinuxDeviceManager dm(root.path(), clock, nullptr, m.writer());
        std::vector<std::string> messages;
        EXPECT_FALSE(dm.removeCdromDevices(messages));
        EXPECT_EQ(messages, std::vector<std::string>{c.message});
        // The other channel has its drive to itself: that one is taken.
        EXPECT_EQ(m.writes, std::vector<std::string>{
                                "sys/devices/pci0000:00/0000:00:01.1/ata2/host1/target1:0:0/1:0:0:0/delete 1"});
        const ChannelAccess primary = dm.channelAccess(0x1F0);
        EXPECT_FALSE(primary.free);
        EXPECT_EQ(primary.reason, c.primaryReason);
        EXPECT_TRUE(dm.channelAccess(0x170).free);
    }
}

TEST_F(DeviceManagerTest, DrivesOutsideTheListedControllersStay) {
    addPiix(machine);
    machine.addController("0000:00:1f.2", "0x010601", "ahci", {});
    machine.addAtaPort("0000:00:1f.2", "ata3", 2);
    machine.addDevice({"2:0:0:0", 5, "HL-DT-ST", "DVDRAM GH24NSD1", "sr0", "11:0"});
    machine.addUsbHost(7);
    machine.addDevice({"7:0:0:0", 5, "ASUS", "SDRW-08D2S-U", "sr1", "11:1"});
    machine.addController("0000:05:00.0", "0x010185", "", {{0xD800, 0xD807, kIo}});
    auto dm = manager();
    std::vector<std::string> messages;
    EXPECT_TRUE(dm.removeCdromDevices(messages));
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(machine.writes.empty()) << machine.writes.front();
}

TEST_F(DeviceManagerTest, WhichChannelsAreFree) {
    struct Case {
        const char* name;
        void (*setUp)(FakeStorageMachine&);
        std::uint16_t base;
        bool free;
        std::string reason;
    };
    const Case cases[] = {
        {"an empty channel", [](FakeStorageMachine&) {}, 0x170, true, ""},
        {"error handling still running",
         [](FakeStorageMachine& m) { m.setHostState(1, "recovery"); }, 0x170, false,
         "the kernel's error handling still runs on channel 0x170 of 0000:00:01.1"},
        {"a controller no driver holds",
         [](FakeStorageMachine& m) {
             m.addController("0000:05:00.0", "0x010185", "", {{0xD800, 0xD807, kIo}, {0xD900, 0xD907, kIo}});
         },
         0xD900, true, ""},
        {"a controller no driver holds, its ports claimed by a legacy driver",
         [](FakeStorageMachine& m) {
             m.addController("0000:05:00.0", "0x010185", "", {{0xD800, 0xD807, kIo}, {0xD900, 0xD907, kIo}});
             m.ioports("0d00-ffff : PCI Bus 0000:00\n  d800-d807 : 0000:05:00.0\n  d900-d907 : 0000:05:00.0\n"
                       "    d900-d907 : pata_legacy\n");
         },
         0xD900, false, "ports 0xD900-0xD907 are claimed by pata_legacy"},
        {"a controller no driver holds, its ports reserved for it alone",
         [](FakeStorageMachine& m) {
             m.addController("0000:05:00.0", "0x010185", "", {{0xD800, 0xD807, kIo}, {0xD900, 0xD907, kIo}});
             m.ioports("0d00-ffff : PCI Bus 0000:00\n  d800-d807 : 0000:05:00.0\n  d900-d907 : 0000:05:00.0\n");
         },
         0xD900, true, ""},
        {"an adapter whose own driver holds it",
         [](FakeStorageMachine& m) {
             m.addController("0000:03:00.0", "0x010000", "sym53c8xx", {{0xB000, 0xB007, kIo}});
             m.addScsiHost("0000:03:00.0", 5);
         },
         0xB000, false, "0xB000 belongs to 0000:03:00.0, which the sym53c8xx driver still drives"},
        {"ports no controller lists and nobody claims",
         [](FakeStorageMachine& m) {
             m.ioports("0000-0cf7 : PCI Bus 0000:00\n  0000-001f : dma1\n  0170-0177 : 0000:00:01.1\n"
                       "0cf8-0cff : PCI conf1\n0d00-ffff : PCI Bus 0000:00\n");
         },
         0x1E8, true, ""},
        {"ports a legacy driver claims",
         [](FakeStorageMachine& m) {
             m.ioports("0000-0cf7 : PCI Bus 0000:00\n  01e8-01ef : pata_legacy\n  03f8-03ff : serial\n");
         },
         0x1E8, false, "ports 0x1E8-0x1EF are claimed by pata_legacy"},
        {"more ports than ranges: any port may be the channel",
         [](FakeStorageMachine& m) {
             m.addController("0000:06:00.0", "0x010400", "pata_pdc2027x", {{0xE000, 0xE007, kIo}, {0xE100, 0xE107, kIo}});
             m.addAtaPort("0000:06:00.0", "ata5", 8);
             m.addAtaPort("0000:06:00.0", "ata6", 9);
             m.addAtaPort("0000:06:00.0", "ata7", 10);
             m.addDevice({"10:0:0:0", 0, "ATA", "ST3120022A", "sdb", "8:16"});
         },
         0xE000, false, "channel ata7 of 0000:06:00.0 still carries sdb (ATA ST3120022A)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir root;
        FakeStorageMachine m(root.path());
        addPiix(m);
        c.setUp(m);
        LinuxDeviceManager dm(root.path(), clock, nullptr, m.writer());
        const ChannelAccess access = dm.channelAccess(c.base);
        EXPECT_EQ(access.free, c.free);
        EXPECT_EQ(access.reason, c.reason);
    }
}

TEST_F(DeviceManagerTest, FailuresToTakeOrGiveBack) {
    addPiix(machine);
    machine.addDevice(kPrimaryDvd);
    {
        machine.deleteError = EACCES;
        auto dm = manager();
        std::vector<std::string> messages;
        EXPECT_FALSE(dm.removeCdromDevices(messages));
        EXPECT_EQ(messages, std::vector<std::string>{"sr0 stays with the system: its removal failed: Permission denied"});
        EXPECT_TRUE(machine.present("0:0:0:0"));
        machine.writes.clear();
    }
    EXPECT_TRUE(machine.writes.empty()) << "what was not taken is not given back";

    machine.deleteError = 0;
    machine.scanBringsBack = false;
    auto dm = manager();
    std::vector<std::string> messages;
    ASSERT_TRUE(dm.removeCdromDevices(messages));
    const Ticks before = clock.now();
    EXPECT_FALSE(dm.restoreCdromDevices());
    EXPECT_GE(clock.secondsFromTicks(clock.now() - before), LinuxDeviceManager::kReturnSeconds) << "it waited";
    EXPECT_LT(clock.secondsFromTicks(clock.now() - before), LinuxDeviceManager::kReturnSeconds + 1) << "and no longer";
}

TEST_F(DeviceManagerTest, DestructionGivesBackWhatIsStillTaken) {
    addPiix(machine);
    machine.addDevice(kPrimaryDvd);
    {
        auto dm = manager();
        std::vector<std::string> messages;
        ASSERT_TRUE(dm.removeCdromDevices(messages));
        ASSERT_FALSE(machine.present("0:0:0:0"));
    }
    EXPECT_TRUE(machine.present("0:0:0:0"));
}

const std::string kBoot = "0b7c2f5e-9a41-4d3b-8c61-2f0e5d7a9b13";

class FixedIdentity final : public ProcessIdentity {
public:
    explicit FixedIdentity(std::int64_t pid, bool othersRun = false) : pid_(pid), othersRun_(othersRun) {}
    ProcessOwner self() override { return {kBoot, pid_, 1}; }
    bool isRunning(const ProcessOwner& owner) override { return owner.pid == pid_ || othersRun_; }

private:
    std::int64_t pid_;
    bool othersRun_;
};

TEST_F(DeviceManagerTest, RemovalsAreJournaledUntilGivenBack) {
    addPiix(machine);
    machine.addDevice(kPrimaryDvd);
    FixedIdentity identity(100);
    ChangeJournal journal(temp.path() / "run-tindle", identity);
    auto dm = manager(&journal);
    std::vector<std::string> messages;
    ASSERT_TRUE(dm.removeCdromDevices(messages));
    const auto entries = journal.entries();
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_TRUE(entries[0].change.has_value());
    EXPECT_EQ(entries[0].change->kind, "cdrom-device");
    EXPECT_EQ(entries[0].change->what, "the CD-ROM device sr0 (0:0:0:0)");
    EXPECT_EQ(entries[0].change->undo, "0:0:0:0");
    EXPECT_TRUE(dm.restoreCdromDevices());
    EXPECT_TRUE(journal.entries().empty());
}

TEST_F(DeviceManagerTest, NothingIsTakenWhenItCannotBeRecorded) {
    addPiix(machine);
    machine.addDevice(kPrimaryDvd);
    fs::create_directory(temp.path() / "run-tindle");
    fs::permissions(temp.path() / "run-tindle", fs::perms::all);
    FixedIdentity identity(100);
    ChangeJournal journal(temp.path() / "run-tindle", identity);
    auto dm = manager(&journal);
    std::vector<std::string> messages;
    EXPECT_FALSE(dm.removeCdromDevices(messages));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("sr0 stays with the system: " + (temp.path() / "run-tindle").string() +
                                    " is not a directory of this user closed to others",
                                0),
              0u)
        << messages[0];
    EXPECT_TRUE(machine.writes.empty());
    EXPECT_TRUE(machine.present("0:0:0:0"));
}

TEST_F(DeviceManagerTest, ALaterStartGivesBackWhatAKilledRunTook) {
    addPiix(machine);
    machine.addDevice(kPrimaryDvd);
    machine.addDevice(kSecondaryDvd);
    const fs::path runtime = temp.path() / "run-tindle";

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        LinuxProcessIdentity identity;
        ChangeJournal journal(runtime, identity);
        VirtualClock childClock;
        LinuxDeviceManager dm(temp.path(), childClock, &journal, machine.writer());
        std::vector<std::string> messages;
        const bool taken = dm.removeCdromDevices(messages);
        if (!taken) {
            ::_exit(3);
        }
        ::kill(::getpid(), SIGKILL);  // no destructor gives anything back
        ::_exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    ASSERT_FALSE(machine.present("0:0:0:0"));
    ASSERT_FALSE(machine.present("1:0:0:0"));

    machine.writes.clear();
    LinuxProcessIdentity identity;
    ChangeJournal journal(runtime, identity);
    addLinuxRestorers(journal, temp.path(), clock, machine.writer());
    const std::vector<std::string> expected = {
        "tindle: restored the CD-ROM device sr0 (0:0:0:0) left by an earlier run",
        "tindle: restored the CD-ROM device sr1 (1:0:0:0) left by an earlier run",
    };
    EXPECT_EQ(journal.restoreLeftovers(), expected);
    EXPECT_EQ(machine.writes, (std::vector<std::string>{"sys/class/scsi_host/host0/scan 0 0 0",
                                                         "sys/class/scsi_host/host1/scan 0 0 0"}));
    EXPECT_EQ(machine.blockOf("0:0:0:0"), "sr0");
    EXPECT_EQ(machine.blockOf("1:0:0:0"), "sr1");
    EXPECT_TRUE(journal.entries().empty());
}

TEST_F(DeviceManagerTest, RestoringARecordedRemoval) {
    struct Case {
        const char* name;
        std::string undo;
        bool takenBefore;
        bool scanBringsBack;
        RestoreResult result;
        std::string detail;
        std::vector<std::string> writes;
    };
    const Case cases[] = {
        {"taken", "0:0:0:0", true, true, RestoreResult::Restored, "", {"sys/class/scsi_host/host0/scan 0 0 0"}},
        {"back already", "0:0:0:0", false, true, RestoreResult::NothingLeft, "0:0:0:0 is back already", {}},
        {"host gone", "9:0:0:0", false, true, RestoreResult::NothingLeft, "host9 is no longer present", {}},
        {"does not come back", "0:0:0:0", true, false, RestoreResult::Failed, "0:0:0:0 did not come back within 20 s",
         {"sys/class/scsi_host/host0/scan 0 0 0"}},
        {"not an address", "0:0:0", false, true, RestoreResult::Failed, "the record does not name a SCSI device", {}},
        {"a path", "../../../etc/passwd", false, true, RestoreResult::Failed, "the record does not name a SCSI device", {}},
        {"leading zeros", "00:0:0:0", false, true, RestoreResult::Failed, "the record does not name a SCSI device", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir root;
        FakeStorageMachine m(root.path());
        m.addController(kPiix, "0x010180", "ata_piix", kLegacyIde);
        m.addAtaPort(kPiix, "ata1", 0);
        m.addDevice(kPrimaryDvd);
        if (c.takenBefore) {
            ASSERT_EQ(m.writer()(root.path() / "sys/devices/pci0000:00/0000:00:01.1/ata1/host0/target0:0:0/0:0:0:0/delete", "1"), 0);
            m.writes.clear();
        }
        m.scanBringsBack = c.scanBringsBack;
        const RestoreOutcome outcome = restoreCdromDevice(root.path(), clock, m.writer(), {"cdrom-device", "x", c.undo});
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_EQ(outcome.detail, c.detail);
        EXPECT_EQ(m.writes, c.writes);
    }
}

}  // namespace
}  // namespace tindle::linux_platform
