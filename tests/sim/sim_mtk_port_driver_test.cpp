// The bench's MTK port driver on the IDE side, request by request with the bytes of each
// record in and out: opening and its refusals, records of the wrong size, port and PCI access,
// addressing and probing the positions (a packet drive, a disk, nothing, a device that stays
// busy), IDENTIFY PACKET DEVICE with the selected DMA modes through resets and SET FEATURES,
// the soft reset, START STOP UNIT, taking the CD-ROM devices away, faults that fail a request
// n times, and the record of requests.
#include "sim/sim_mtk_port_driver.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sim/bench.h"
#include "sim/mtk_requests.h"
#include "sim/pci_chipsets.h"
#include "system/virtual_clock.h"

namespace tindle::sim {
namespace {

using test::Answer;
using test::Bytes;
using test::le32;
using test::le32s;

// Width codes used by the port read and write requests: 1 byte, 2 word, 3 dword. An unknown code
// such as 7 is taken but reads 0.
constexpr std::uint32_t kByteWidth = 1;
constexpr std::uint32_t kWordWidth = 2;
constexpr std::uint32_t kDwordWidth = 3;

// A Standard-kind drive placed at the given channel base. slave selects device 1 on that channel.
DriveConfig seated(std::uint16_t base, bool slave) {
    DriveConfig c = configForKind(DriveKind::Standard);
    c.ata.seat = IdeSeat{base, slave};
    return c;
}

// An add-in controller with the third and fourth channels.
ControllerConfig thirdAndFourthChannels() {
    ControllerConfig c;
    c.instanceId = "0000:00:0a.0";
    c.driverKey = "pata_sim";
    // Two channels, the third and fourth. The first value of each pair, 1E8h or 168h, is the base
    // the tests address.
    c.channels = {{0x1E8, 0x3EE}, {0x168, 0x36E}};
    return c;
}

// The members are initialised in declaration order: the clock before the bench, and the bench
// before the reference to its driver. The constructor adds the controller so that 1E8h and 168h
// are decoded.
struct Rig {
    VirtualClock clock;
    Bench bench{clock};
    SimMtkPortDriver& driver = bench.mtkPortDriver();

    Rig() { bench.addController(thirdAndFourthChannels()); }
    // The ASSERT returns only from open(). A failed open still lets the calling test continue.
    void open() { ASSERT_EQ(driver.open(), 0u); }
};

std::string text(const Bytes& bytes, std::size_t at, std::size_t length) {
    return {bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + length)};
}

TEST(SimMtkPortDriver, OpeningAndItsRefusals) {
    struct Case {
        const char* name;
        const char* benchRefusal;  // null: opening allowed
        const char* portRefusal;   // null: port access ready
        std::uint32_t code;
        const char* reason;
    };
    const Case cases[] = {
        {"opens", nullptr, nullptr, 0, ""},
        {"the bench refuses", "no rights for the port driver", nullptr, 5, "no rights for the port driver"},
        {"port access refused", nullptr, "port access refused by the kernel: EPERM", 5,
         "port access refused by the kernel: EPERM"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Rig rig;
        rig.bench.addDrive(seated(0x1F0, false));
        // Either refusal makes open answer 5, and refusal() gives the reason string.
        if (k.benchRefusal != nullptr) rig.driver.refuseOpening(k.benchRefusal);
        if (k.portRefusal != nullptr) rig.bench.bus().refuse(k.portRefusal);
        EXPECT_EQ(rig.driver.open(), k.code);
        EXPECT_EQ(rig.driver.refusal(), k.reason);
        const Answer a = test::changeDevice(rig.driver, 0x1F0, 0xA0);
        EXPECT_EQ(a.taken, k.code == 0);
        // After a refused open, requests are not taken and their output keeps the EEh fill.
        EXPECT_EQ(a.out, k.code == 0 ? le32s({1}) : Bytes(4, 0xEE));
    }
    // Allowed again after a refusal: a second open succeeds.
    Rig rig;
    rig.driver.refuseOpening("not yet");
    EXPECT_EQ(rig.driver.open(), 5u);
    // An empty reason lifts the refusal, so the next open answers 0 and refusal() is empty.
    rig.driver.refuseOpening("");
    EXPECT_EQ(rig.driver.open(), 0u);
    EXPECT_EQ(rig.driver.refusal(), "");
}

TEST(SimMtkPortDriver, RecordsOfTheWrongSizeAreNotTaken) {
    struct Case {
        const char* name;
        MtkRequest request;
        std::size_t in;
        std::size_t out;
    };
    // A port read takes 16 input bytes and 4 output bytes, and any other size is refused. A probe
    // answers 520 bytes (512 of identity plus two dwords), so a 512-byte output is refused too.
    const Case cases[] = {
        {"read port, short input", MtkRequest::IOCTL_MTK_READ_PORT, 12, 4},
        {"read port, long answer", MtkRequest::IOCTL_MTK_READ_PORT, 16, 8},
        {"probe, 512 bytes", MtkRequest::IOCTL_MTK_PROBE_DEVICE, 512, 512},
        {"sector read, a 4-byte answer", MtkRequest::IOCTL_MTK_READ_ONESECTOR_FLASHMEM, 140, 4},
        {"start unit with input", MtkRequest::IOCTL_MTK_START_UNIT, 4, 4},
        {"PCI write with an answer", MtkRequest::IOCTL_MTK_WRITE_PCI_CONFIG, 8, 8},
    };
    Rig rig;
    rig.open();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const Answer a = test::send(rig.driver, k.request, Bytes(k.in, 0), k.out);
        EXPECT_FALSE(a.taken);
        EXPECT_EQ(a.out, Bytes(k.out, 0xEE));
    }
    // Refused records are not counted, so requestCount stays 0 for READ_PORT.
    EXPECT_EQ(rig.driver.requestCount(MtkRequest::IOCTL_MTK_READ_PORT), 0u);
}

TEST(SimMtkPortDriver, PortAndPciRequestsReachTheBenchPorts) {
    Rig rig;
    rig.bench.pci().setFunctions(pciChipsetFunctions(PciChipset::Sis));
    rig.bench.addDrive(seated(0x1F0, false));
    rig.open();
    PortIo& ports = rig.bench.ports();
    struct Case {
        const char* name;
        std::uint32_t port;
        std::uint32_t width;
        std::uint32_t value;  // the answer's word
    };
    // Bytes 55h AAh written to the sector count and LBA low of the primary channel first.
    ports.writeByte(0x1F2, 0x55);
    // These are written straight to the bench ports, outside the driver, so the reads below must
    // see them.
    ports.writeByte(0x1F3, 0xAA);
    // A word read at 1F2h takes 1F2h as its low byte and 1F3h as its high byte, giving AA55h.
    // Undecoded positions read all ones, FFh or FFFFh.
    const Case reads[] = {
        {"byte: the drive's sector count", 0x1F2, kByteWidth, 0x55},
        {"word: sector count and LBA low", 0x1F2, kWordWidth, 0xAA55},
        {"byte of an empty channel", 0x177, kByteWidth, 0xFF},
        {"word of nothing", 0x300, kWordWidth, 0xFFFF},
        {"an unknown width reads nothing", 0x1F2, 7, 0},
    };
    for (const Case& k : reads) {
        SCOPED_TRACE(k.name);
        const Answer a = test::readPort(rig.driver, k.port, k.width);
        EXPECT_TRUE(a.taken);
        EXPECT_EQ(a.out, le32s({k.value}));
    }
    // The NT way to the configuration space: the address to CF8h, the dword from CFCh.
    EXPECT_TRUE(test::writePort(rig.driver, 0xCF8, 0x80000900, kDwordWidth).taken);
    EXPECT_EQ(test::readPort(rig.driver, 0xCFC, kDwordWidth).out, le32s({0x55131039}));
    EXPECT_TRUE(test::writePort(rig.driver, 0xCF8, 0x80000944, kDwordWidth).taken);
    EXPECT_TRUE(test::writePort(rig.driver, 0xCFC, 0x05030C03, kDwordWidth).taken);
    EXPECT_EQ(rig.bench.pci().registerAt(1, 1, 0x44), 0x05030C03u);
    // The 9x way: the read answers the address and the value; the write answers nothing.
    const Answer pci = test::readPci(rig.driver, 0x80000000);
    EXPECT_TRUE(pci.taken);
    EXPECT_EQ(pci.out, le32s({0x80000000, 0x55971039}));
    // 80000940h addresses device 1, function 1, register 40h.
    EXPECT_TRUE(test::writePci(rig.driver, 0x80000940, 0x0B020503).taken);
    EXPECT_EQ(rig.bench.pci().registerAt(1, 1, 0x40), 0x0B020503u);
    // Writes through both paths are logged in order: 44h first, then 40h.
    const std::vector<PciWrite> writes = rig.bench.pci().writes();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].reg, 0x44);
    EXPECT_EQ(writes[0].value, 0x05030C03u);
    EXPECT_EQ(writes[1].reg, 0x40);
    EXPECT_EQ(writes[1].value, 0x0B020503u);
}

TEST(SimMtkPortDriver, ProbingEachKindOfPosition) {
    struct Case {
        const char* name;
        std::uint32_t base;
        std::uint32_t select;
        std::uint32_t finished;
        std::uint32_t kind;
        const char* identity;  // INQUIRY bytes 8..35; null: all 512 bytes zero
    };
    // The probe answer is 512 identity bytes, then a finished dword at offset 512, then a kind at
    // offset 516 (2 packet drive, 1 disk, 0 nothing). Only the drive stuck in BSY leaves finished
    // at 0.
    const Case cases[] = {
        {"packet drive, primary master", 0x1F0, 0xA0, 1, 2, "SIMDRIVEMASTER DRIVE    1.00"},
        {"disk, secondary master", 0x170, 0xA0, 1, 1, nullptr},
        {"packet drive, secondary slave beside the disk", 0x170, 0xB0, 1, 2, "SIMDRIVESLAVE DRIVE     2.10"},
        {"nothing as slave beside a packet drive", 0x1F0, 0xB0, 1, 0, nullptr},
        {"a drive that never leaves BSY, third channel master", 0x1E8, 0xA0, 0, 0, nullptr},
        {"packet drive, fourth channel slave", 0x168, 0xB0, 1, 2, "SIMDRIVEFOURTH          1.00"},
        {"fourth channel master: nothing drives the bus", 0x168, 0xA0, 1, 0, nullptr},
        {"a channel nobody decodes", 0x1A0, 0xA0, 1, 0, nullptr},
    };
    Rig rig;
    DriveConfig master = seated(0x1F0, false);
    master.product = "MASTER DRIVE";
    rig.bench.addDrive(master);
    DiskConfig disk;
    disk.seat = IdeSeat{0x170, false};
    rig.bench.addDisk(disk);
    DriveConfig slave = seated(0x170, true);
    slave.product = "SLAVE DRIVE";
    slave.revision = "2.10";
    rig.bench.addDrive(slave);
    DriveConfig stuck = seated(0x1E8, false);
    stuck.ata.busyNeverClears = true;
    rig.bench.addDrive(stuck);
    DriveConfig fourth = seated(0x168, true);
    fourth.product = "FOURTH";
    rig.bench.addDrive(fourth);
    rig.open();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Each probe first addresses the position by its channel base and select byte, A0h for
        // master or B0h for slave.
        ASSERT_EQ(test::changeDevice(rig.driver, k.base, k.select).out, le32s({1}));
        const Answer a = test::probe(rig.driver);
        ASSERT_TRUE(a.taken);
        ASSERT_EQ(a.out.size(), 520u);
        EXPECT_EQ(le32(a.out, 512), k.finished);
        EXPECT_EQ(le32(a.out, 516), k.kind);
        if (k.identity != nullptr) {
            EXPECT_EQ(a.out[0], 0x05);  // a CD/DVD device
            EXPECT_EQ(a.out[1], 0x80);  // removable
            // The 28 bytes are the 8-byte vendor, the 16-byte product and the 4-byte revision.
            EXPECT_EQ(text(a.out, 8, 28), k.identity);
        } else {
            EXPECT_EQ(Bytes(a.out.begin(), a.out.begin() + 512), Bytes(512, 0));
        }
    }
    // The disk was asked to identify itself; it aborted the reset a packet device would take.
    EXPECT_EQ(rig.bench.disk(0).commandsReceived(), (std::vector<std::uint8_t>{0x08, 0xEC}));
}

TEST(SimMtkPortDriver, AtapiIdentifyShowsTheSelectedDmaModes) {
    struct Case {
        const char* name;
        std::uint8_t multiwordSelected;
        std::uint8_t ultraSelected;
        std::uint8_t byte126;  // word 63 low: multiword modes offered
        std::uint8_t byte127;  // word 63 high: selected
        std::uint8_t byte176;  // word 88 low: Ultra modes offered
        std::uint8_t byte177;  // word 88 high: selected
    };
    // The offered bytes are 07h in every case. The selected bytes mirror the configured
    // selections, even when both are set at once.
    const Case cases[] = {
        {"Ultra DMA mode 2 as the system left it", 0x00, 0x04, 0x07, 0x00, 0x07, 0x04},
        {"multiword DMA mode 1", 0x02, 0x00, 0x07, 0x02, 0x07, 0x00},
        {"both selected (a quirk)", 0x04, 0x04, 0x07, 0x04, 0x07, 0x04},
        {"none", 0x00, 0x00, 0x07, 0x00, 0x07, 0x00},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Rig rig;
        DriveConfig c = seated(0x170, true);
        c.ata.multiwordDmaSelected = k.multiwordSelected;
        c.ata.ultraDmaSelected = k.ultraSelected;
        rig.bench.addDrive(c);
        rig.open();
        test::changeDevice(rig.driver, 0x170, 0xB0);
        const Answer a = test::atapiIdentify(rig.driver);
        ASSERT_TRUE(a.taken);
        EXPECT_EQ(a.out[0], 0xC0);  // word 0 85C0h: packet device, CD/DVD, removable
        EXPECT_EQ(a.out[1], 0x85);
        EXPECT_EQ(a.out[126], k.byte126);
        EXPECT_EQ(a.out[127], k.byte127);
        EXPECT_EQ(a.out[176], k.byte176);
        EXPECT_EQ(a.out[177], k.byte177);
        // The dword after the 512 identity bytes reports success as 1.
        EXPECT_EQ(le32(a.out, 512), 1u);
    }
}

TEST(SimMtkPortDriver, SetFeaturesChangesTheDmaModeAndResetsKeepIt) {
    struct Step {
        const char* name;
        std::uint8_t value;   // SET FEATURES 03h with this transfer mode; 0: a soft reset instead
        std::uint32_t ok;
        std::uint8_t byte127;
        std::uint8_t byte177;
    };
    // Per ATA, 22h selects multiword mode 2 (bit 2, 04h) and 41h selects Ultra mode 1 (bit 1,
    // 02h). Ultra selection clears the multiword selection. 45h is refused with 0 because only
    // modes 0..2 (07h) are offered, and the old selection stays. A PIO mode (0Ch) leaves the DMA
    // selection alone.
    const Step steps[] = {
        {"multiword DMA mode 2", 0x22, 1, 0x04, 0x00},
        {"a soft reset keeps it", 0x00, 1, 0x04, 0x00},
        {"Ultra DMA mode 1", 0x41, 1, 0x00, 0x02},
        {"Ultra DMA mode 5 is not offered", 0x45, 0, 0x00, 0x02},
        {"PIO flow control mode 4 leaves the DMA mode", 0x0C, 1, 0x00, 0x02},
        {"a soft reset keeps it again", 0x00, 1, 0x00, 0x02},
    };
    Rig rig;
    rig.bench.addDrive(seated(0x1F0, false));
    rig.open();
    test::changeDevice(rig.driver, 0x1F0, 0xA0);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        const Answer a = s.value != 0 ? test::setFeatures(rig.driver, 0x03, s.value)
                                      : test::bare(rig.driver, MtkRequest::IOCTL_MTK_ATA_SOFTRESET);
        EXPECT_TRUE(a.taken);
        EXPECT_EQ(a.out, le32s({s.ok}));
        const Answer id = test::atapiIdentify(rig.driver);
        EXPECT_EQ(id.out[127], s.byte127);
        EXPECT_EQ(id.out[177], s.byte177);
    }
}

TEST(SimMtkPortDriver, ResetStartUnitAndIdentifyWhereNothingAnswers) {
    struct Case {
        const char* name;
        std::uint32_t base;
        std::uint32_t select;
        std::uint32_t partner;
        std::uint32_t resetOk;
        std::uint32_t ok;  // START STOP UNIT and IDENTIFY PACKET DEVICE
    };
    const Case cases[] = {
        {"a drive", 0x1F0, 0xA0, 0, 1, 1},
        {"a drive with its partner", 0x170, 0xA0, 1, 1, 1},
        // Device 0 answers status 00h for an absent device 1, as after its own reset: the reset
        // of the channel cannot tell, the commands find nobody.
        {"the empty slave position beside a drive", 0x1F0, 0xB0, 0, 1, 0},
        {"nothing on the channel", 0x168, 0xA0, 0, 0, 0},
        {"a drive stuck in BSY", 0x1E8, 0xA0, 0, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Rig rig;
        // Every case builds the same bench: an open-tray drive at 1F0h, a master and slave pair at
        // 170h, and a stuck drive at 1E8h. Nothing is on 168h.
        DriveConfig open = seated(0x1F0, false);
        open.trayOpen = true;
        rig.bench.addDrive(open);
        rig.bench.addDrive(seated(0x170, false));
        rig.bench.addDrive(seated(0x170, true));
        DriveConfig stuck = seated(0x1E8, false);
        stuck.ata.busyNeverClears = true;
        rig.bench.addDrive(stuck);
        rig.open();
        // The fourth argument tells the driver whether the position has a partner device.
        test::changeDevice(rig.driver, k.base, k.select, k.partner);
        EXPECT_EQ(test::bare(rig.driver, MtkRequest::IOCTL_MTK_ATA_SOFTRESET).out, le32s({k.resetOk}));
        EXPECT_EQ(test::bare(rig.driver, MtkRequest::IOCTL_MTK_START_UNIT).out, le32s({k.ok}));
        const Answer id = test::atapiIdentify(rig.driver);
        EXPECT_EQ(le32(id.out, 512), k.ok);
        if (k.ok == 0) {
            EXPECT_EQ(Bytes(id.out.begin(), id.out.begin() + 512), Bytes(512, 0));
        }
    }
    // START STOP UNIT with LoEj and Start closed the open tray.
    Rig rig;
    DriveConfig open = seated(0x1F0, false);
    open.trayOpen = true;
    SimDrive& drive = rig.bench.addDrive(open);
    rig.open();
    test::changeDevice(rig.driver, 0x1F0, 0xA0);
    // START STOP UNIT reaches the drive as exactly one logged command, 1Bh with 03h in byte 4,
    // over the IDE bus route.
    EXPECT_EQ(test::bare(rig.driver, MtkRequest::IOCTL_MTK_START_UNIT).out, le32s({1}));
    EXPECT_FALSE(drive.trayOpen());
    const std::vector<ReceivedCommand> log = drive.commandLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].cdb[0], 0x1B);
    EXPECT_EQ(log[0].cdb[4], 0x03);
    EXPECT_EQ(log[0].route, Route::IdeBus);
}

TEST(SimMtkPortDriver, StopCdromTakesTheDrivesAway) {
    Rig rig;
    rig.bench.addDrive(seated(0x1F0, false));
    rig.bench.addDrive(seated(0x170, true));
    rig.open();
    // The request has no input and no output, and it takes every drive on the bench away, so
    // listDrives comes back empty.
    const Answer a = test::send(rig.driver, MtkRequest::IOCTL_MTK_STOP_CDROM, {}, 0);
    EXPECT_TRUE(a.taken);
    EXPECT_TRUE(rig.bench.takenAway(0));
    EXPECT_TRUE(rig.bench.takenAway(1));
    EXPECT_TRUE(rig.bench.listDrives().empty());
}

TEST(SimMtkPortDriver, FaultsFailARequestNTimesThenItSucceeds) {
    struct Case {
        const char* name;
        MtkFault fault;
        std::function<Answer(SimMtkPortDriver&)> send;
        Bytes failedAnswer;  // what a failed one answers (the call failing: the untouched fill)
        bool callFails;
    };
    // A failed request that is still taken answers a zero dword. The READ_PORT fault fails the
    // call itself, so its output keeps the EEh fill.
    const auto okWord = le32s({0});
    const std::vector<Case> cases = {
        {"change device, twice from the first",
         {MtkRequest::IOCTL_MTK_CHANGE_DEVICE, 1, 2},
         [](SimMtkPortDriver& d) { return test::changeDevice(d, 0x1F0, 0xA0); },
         okWord,
         false},
        {"soft reset, once from the second",
         {MtkRequest::IOCTL_MTK_ATA_SOFTRESET, 2, 1},
         [](SimMtkPortDriver& d) { return test::bare(d, MtkRequest::IOCTL_MTK_ATA_SOFTRESET); },
         okWord,
         false},
        {"set features, three times",
         {MtkRequest::IOCTL_MTK_SET_FEATURES, 1, 3},
         [](SimMtkPortDriver& d) { return test::setFeatures(d, 0x03, 0x42); },
         okWord,
         false},
        {"start unit, once",
         {MtkRequest::IOCTL_MTK_START_UNIT, 1, 1},
         [](SimMtkPortDriver& d) { return test::bare(d, MtkRequest::IOCTL_MTK_START_UNIT); },
         okWord,
         false},
        {"read port: the call fails",
         {MtkRequest::IOCTL_MTK_READ_PORT, 1, 1},
         [](SimMtkPortDriver& d) { return test::readPort(d, 0x1F2, 1); },
         Bytes(4, 0xEE),
         true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Rig rig;
        rig.bench.addDrive(seated(0x1F0, false));
        rig.open();
        test::changeDevice(rig.driver, 0x1F0, 0xA0);
        rig.driver.injectFault(k.fault);
        // This is the last failing request. For example, nth 2 and times 1 fail only request 2,
        // and the loop sends 3. nth 1 and times 2 fail requests 1 and 2, and request 3 succeeds.
        const std::uint32_t failing = k.fault.nth - 1 + k.fault.times;
        for (std::uint32_t n = 1; n <= failing + 1; ++n) {
            SCOPED_TRACE("request " + std::to_string(n));
            const Answer a = k.send(rig.driver);
            const bool fails = n >= k.fault.nth && n <= failing;
            EXPECT_EQ(a.taken, !(fails && k.callFails));
            if (fails) {
                EXPECT_EQ(a.out, k.failedAnswer);
            } else {
                // A successful request answers something other than the failure value, which for
                // these requests is not a zero dword.
                EXPECT_NE(a.out, k.failedAnswer);
            }
        }
    }
}

TEST(SimMtkPortDriver, AFailedProbeOrAddressingHasNoEffect) {
    Rig rig;
    rig.bench.addDrive(seated(0x170, false));
    rig.open();
    rig.driver.injectFault({MtkRequest::IOCTL_MTK_CHANGE_DEVICE, 1, 1});
    rig.driver.injectFault({MtkRequest::IOCTL_MTK_PROBE_DEVICE, 1, 1});
    // The failed addressing answers 0 and leaves the addressed position unchanged. The retry then
    // sets 170h, with a partner present.
    EXPECT_EQ(test::changeDevice(rig.driver, 0x170, 0xA0, 1).out, le32s({0}));
    EXPECT_EQ(rig.driver.addressed().base, 0x1F0);  // still the first position
    EXPECT_EQ(test::changeDevice(rig.driver, 0x170, 0xA0, 1).out, le32s({1}));
    EXPECT_EQ(rig.driver.addressed().base, 0x170);
    EXPECT_TRUE(rig.driver.addressed().partnerPresent);
    // The failed probe answers zero for both finished and kind, and sends nothing to the drive.
    const Answer failed = test::probe(rig.driver);
    EXPECT_EQ(le32(failed.out, 512), 0u);
    EXPECT_EQ(le32(failed.out, 516), 0u);
    EXPECT_TRUE(rig.bench.drive(0).commandLog().empty());  // no INQUIRY reached the drive
    const Answer found = test::probe(rig.driver);
    EXPECT_EQ(le32(found.out, 512), 1u);
    EXPECT_EQ(le32(found.out, 516), 2u);
}

TEST(SimMtkPortDriver, RequestsAreRecordedWhenAsked) {
    Rig rig;
    rig.bench.addDrive(seated(0x1F0, false));
    rig.open();
    // This call is still counted by requestCount, which gives 2 for CHANGE_DEVICE below.
    test::changeDevice(rig.driver, 0x1F0, 0xA0);  // not recorded: records are off
    rig.driver.keepRecords(true);
    // nth 2 with times 1 fails only the second port read.
    rig.driver.injectFault({MtkRequest::IOCTL_MTK_READ_PORT, 2, 1});
    test::readPort(rig.driver, 0x1F2, 1);
    test::readPort(rig.driver, 0x1F2, 1);
    test::changeDevice(rig.driver, 0x170, 0xB0, 1);
    const std::vector<MtkRequestRecord> records = rig.driver.records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].request, MtkRequest::IOCTL_MTK_READ_PORT);
    // The record keeps the four input dwords as sent: port 1F2h, 0, width 1, 0.
    EXPECT_EQ(records[0].input, le32s({0x1F2, 0, 1, 0}));
    EXPECT_EQ(records[0].output.size(), 4u);
    EXPECT_FALSE(records[0].faulted);
    EXPECT_TRUE(records[1].faulted);
    // The faulted request is recorded with no output.
    EXPECT_TRUE(records[1].output.empty());
    EXPECT_EQ(records[2].input, le32s({0x170, 0xB0, 1, 1}));
    EXPECT_EQ(records[2].output, le32s({1}));
    EXPECT_EQ(rig.driver.requestCount(MtkRequest::IOCTL_MTK_READ_PORT), 2u);
    EXPECT_EQ(rig.driver.requestCount(MtkRequest::IOCTL_MTK_CHANGE_DEVICE), 2u);
}

}  // namespace
}  // namespace tindle::sim
