// The port-level ATA/ATAPI layer on the simulated IDE bus: the reset and its signature check on
// present, empty and faulty positions, the PACKET protocol's data phase at the edges (a drive
// that sends more than the buffer holds, data asked for during a no-data command), check
// conditions with their sense, time-outs ending with a reset, identification, the unlock and
// the ready wait. Each case states the register bytes it expects.
#include "lowlevel/port_atapi.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "lowlevel/recording_ports.h"
#include "sim/bench.h"
#include "support/temp_dir.h"
#include "system/virtual_clock.h"

namespace tindle {
namespace {

using test::Access;
using test::at;
using test::inb;
using test::inw;
using test::outb;
using test::outw;

constexpr std::uint16_t kPrimary = 0x1F0;
constexpr std::uint16_t kSecondary = 0x170;
constexpr std::uint8_t kMaster = 0xA0;
constexpr std::uint8_t kSlave = 0xB0;
constexpr std::uint8_t kDeviceReset = 0x08;
constexpr std::uint8_t kPacket = 0xA0;

// The firmware's unlock bytes, as the drive's firmware documentation gives them.
constexpr std::uint8_t kUnlockByte2 = 0x5A;
constexpr std::uint8_t kUnlockByte5 = 0xC3;

sim::DriveConfig seatedDrive(std::uint16_t base, bool slave) {
    sim::DriveConfig config;
    config.ata.seat = sim::IdeSeat{base, slave};
    return config;
}

sim::Fault senseFault(std::vector<std::uint8_t> prefix, sim::Sense sense, std::uint32_t times = 1) {
    sim::Fault fault;
    fault.kind = sim::FaultKind::Sense;
    fault.cdbPrefix = std::move(prefix);
    fault.sense = sense;
    fault.times = times;
    return fault;
}

sim::Fault stallFault(std::vector<std::uint8_t> prefix, double seconds) {
    sim::Fault fault;
    fault.kind = sim::FaultKind::Stall;
    fault.cdbPrefix = std::move(prefix);
    fault.stallSeconds = seconds;
    return fault;
}

// A bench, its recorded ports and the layer over them.
struct Rig {
    VirtualClock clock;
    sim::Bench bench{clock};
    test::RecordingPorts ports{bench.ports()};
    PortAtapi port{ports, clock};

    double seconds() { return clock.secondsFromTicks(clock.now()); }
};

// The 12 command bytes as the six words the host writes to the data register.
std::vector<Access> commandWords(std::uint16_t base, const PacketCommand& command) {
    std::vector<Access> words;
    for (std::size_t k = 0; k < command.size(); k += 2) {
        words.push_back(outw(base, static_cast<std::uint16_t>(command[k] | (command[k + 1] << 8))));
    }
    return words;
}

// Whether `part` occurs in `whole` as a contiguous run.
bool contains(const std::vector<Access>& whole, const std::vector<Access>& part) {
    return std::search(whole.begin(), whole.end(), part.begin(), part.end()) != whole.end();
}

TEST(PortReset, PresentEmptyAndFaultyPositions) {
    struct Case {
        const char* name;
        std::function<void(sim::Bench&)> setUp;
        std::uint16_t base;
        std::uint8_t select;
        bool found;
        // What the host reads and writes after its DEVICE RESET command, in order; `exactly`:
        // nothing else follows (the check ended at once).
        std::vector<Access> afterReset;
        bool exactly;
    };
    const Case cases[] = {
        {"nothing on the channel floats to FFh: BSY with DRQ, false at once", [](sim::Bench&) {}, kSecondary, kMaster,
         false, {inb(at(kSecondary, test::kCommandReg), 0xFF), outb(at(kSecondary, test::kDeviceReg), kMaster),
                 inb(at(kSecondary, test::kCountLowReg), 0xFF), inb(at(kSecondary, test::kCountHighReg), 0xFF)},
         true},
        {"an absent device 1 beside device 0 reads 00h: no BSY, no signature, false at once",
         [](sim::Bench& b) { b.addDrive(seatedDrive(kPrimary, false)); }, kPrimary, kSlave, false,
         {inb(at(kPrimary, test::kCommandReg), 0x00), inb(at(kPrimary, test::kCountLowReg), 0x00),
          inb(at(kPrimary, test::kCountHighReg), 0x00)},
         true},
        {"a packet device leaves its signature 14h EBh", [](sim::Bench& b) { b.addDrive(seatedDrive(kPrimary, false)); },
         kPrimary, kMaster, true,
         {inb(at(kPrimary, test::kCommandReg), 0x00), inb(at(kPrimary, test::kCountLowReg), 0x14),
          inb(at(kPrimary, test::kCountHighReg), 0xEB)},
         true},
        {"a device 1 found behind device 0", [](sim::Bench& b) { b.addDrive(seatedDrive(kPrimary, true)); }, kPrimary,
         kSlave, true,
         {inb(at(kPrimary, test::kCommandReg), 0x00), inb(at(kPrimary, test::kCountLowReg), 0x14),
          inb(at(kPrimary, test::kCountHighReg), 0xEB)},
         true},
        {"another signature is no packet device",
         [](sim::Bench& b) {
             sim::DriveConfig config = seatedDrive(kPrimary, false);
             config.ata.signature = {0x3C, 0xC3};
             b.addDrive(config);
         },
         kPrimary, kMaster, false,
         {inb(at(kPrimary, test::kCommandReg), 0x00), inb(at(kPrimary, test::kCountLowReg), 0x3C),
          inb(at(kPrimary, test::kCountHighReg), 0xC3)},
         true},
        {"port access refused: every read is 0",
         [](sim::Bench& b) {
             b.addDrive(seatedDrive(kPrimary, false));
             b.bus().refuse("port access refused by the kernel: test");
         },
         kPrimary, kMaster, false,
         {inb(at(kPrimary, test::kCommandReg), 0x00), inb(at(kPrimary, test::kCountLowReg), 0x00),
          inb(at(kPrimary, test::kCountHighReg), 0x00)},
         true},
        {"BSY that never clears: polled until the time-out",
         [](sim::Bench& b) {
             sim::DriveConfig config = seatedDrive(kPrimary, false);
             config.ata.busyNeverClears = true;
             b.addDrive(config);
         },
         kPrimary, kMaster, false,
         {inb(at(kPrimary, test::kCommandReg), 0x80), outb(at(kPrimary, test::kDeviceReg), kMaster),
          inb(at(kPrimary, test::kCountLowReg), 0x80), inb(at(kPrimary, test::kCountHighReg), 0x80),
          inb(at(kPrimary, test::kCommandReg), 0x80)},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        c.setUp(rig.bench);
        rig.port.context().timeoutSeconds = 5;
        const double start = rig.seconds();
        EXPECT_EQ(rig.port.ResetAndCheckSignature(c.base, c.select), c.found);
        const std::vector<Access> before{outb(at(c.base, test::kDeviceReg), c.select),
                                         outb(at(c.base, test::kFeaturesReg), 0),
                                         outb(at(c.base, test::kCountReg), 0),
                                         outb(at(c.base, test::kCountLowReg), 0),
                                         outb(at(c.base, test::kCountHighReg), 0),
                                         outb(at(c.base, test::kCommandReg), kDeviceReset)};
        ASSERT_GE(rig.ports.log.size(), before.size());
        EXPECT_EQ(std::vector<Access>(rig.ports.log.begin(), rig.ports.log.begin() + 6), before);
        const std::vector<Access> after = rig.ports.after(outb(at(c.base, test::kCommandReg), kDeviceReset));
        if (c.exactly) {
            EXPECT_EQ(after, c.afterReset);
            EXPECT_LT(rig.seconds() - start, 0.2) << "100 ms of settling, then an answer at once";
        } else {
            ASSERT_GE(after.size(), c.afterReset.size());
            EXPECT_EQ(std::vector<Access>(after.begin(), after.begin() + static_cast<long>(c.afterReset.size())),
                      c.afterReset);
            EXPECT_GE(rig.seconds() - start, 5.1) << "the 100 ms of settling and the whole 5 s time-out";
        }
    }
}

TEST(PortPacket, DataPhaseEdges) {
    struct Case {
        const char* name;
        std::function<void(sim::DriveConfig&)> configure;
        PacketCommand command;
        PacketDirection direction;
        std::vector<std::uint8_t> buffer;  // what the host buffer holds before
        std::size_t room;                  // how much of it the command may use
        // The DRQ block as the host reads its byte count and interrupt reason.
        std::uint8_t countLow;
        std::uint8_t reason;
        std::vector<Access> dataPhase;       // data-register accesses after the command words
        std::uint32_t transferred;
        std::vector<std::uint8_t> bufferAfter;  // empty: not checked
    };
    std::vector<Access> inquiryReads;
    for (int k = 0; k < 64; ++k) {
        inquiryReads.push_back(inw(kPrimary, 0));  // values checked through the buffer below
    }
    const Case cases[] = {
        {"128 bytes for a 96-byte INQUIRY buffer: 96 kept, 32 read and dropped",
         [](sim::DriveConfig& d) { d.ata.dataInOverrun = 32; }, {0x12, 0, 0, 0, 96}, PacketDirection::ToHost,
         std::vector<std::uint8_t>(100, 0xEE), 96, 0x80, 0x02, inquiryReads, 96, {}},
        {"data asked for during a no-data command: zero words until the count is used up",
         [](sim::DriveConfig& d) { d.ata.spuriousDataOut = 8; }, {0x00}, PacketDirection::NoData,
         std::vector<std::uint8_t>{0x11, 0x22, 0x33, 0x44}, 4, 0x08, 0x00,
         {outw(kPrimary, 0), outw(kPrimary, 0), outw(kPrimary, 0), outw(kPrimary, 0)}, 0,
         {0x11, 0x22, 0x33, 0x44}},
        {"data out beyond the room: the buffer's bytes, then zero words",
         [](sim::DriveConfig& d) { d.ata.spuriousDataOut = 8; }, {0x00}, PacketDirection::ToDevice,
         std::vector<std::uint8_t>{0x11, 0x22, 0x33, 0x44}, 3, 0x08, 0x00,
         {outw(kPrimary, 0x2211), outw(kPrimary, 0x0033), outw(kPrimary, 0), outw(kPrimary, 0)}, 3,
         {0x11, 0x22, 0x33, 0x44}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        sim::DriveConfig config = seatedDrive(kPrimary, false);
        c.configure(config);
        rig.bench.addDrive(config);
        std::vector<std::uint8_t> buffer = c.buffer;
        PacketResult result;
        EXPECT_TRUE(rig.port.SendPacketCommand(kPrimary, kMaster, c.command, result,
                                               std::span(buffer).first(c.room), 0xFFFE, c.direction));
        EXPECT_EQ(result.status, PacketStatus::Completed);
        EXPECT_EQ(result.bytesTransferred, c.transferred);
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.command, c.command);

        const std::vector<Access> sent = commandWords(kPrimary, c.command);
        const std::vector<Access> packetStart{outb(at(kPrimary, test::kDeviceReg), kMaster),
                                              outb(at(kPrimary, test::kFeaturesReg), 0x00),
                                              outb(at(kPrimary, test::kCountLowReg), 0xFE),
                                              outb(at(kPrimary, test::kCountHighReg), 0xFF),
                                              outb(at(kPrimary, test::kCommandReg), kPacket)};
        EXPECT_TRUE(contains(rig.ports.log, packetStart));
        const std::vector<Access> afterWords = rig.ports.afterRun(sent);
        EXPECT_TRUE(contains(afterWords, {inb(at(kPrimary, test::kCountLowReg), c.countLow),
                                          inb(at(kPrimary, test::kCountHighReg), 0x00),
                                          inb(at(kPrimary, test::kCountReg), c.reason)}));
        std::vector<Access> dataAccesses;
        for (const Access& a : afterWords) {
            if (a.port == kPrimary) {
                dataAccesses.push_back(a.kind == Access::Kind::InWord ? inw(kPrimary, 0) : a);
            }
        }
        EXPECT_EQ(dataAccesses, c.dataPhase);
        if (!c.bufferAfter.empty()) {
            EXPECT_EQ(buffer, c.bufferAfter);
        }
    }
}

TEST(PortPacket, AnOverrunKeepsTheFirst96BytesAndNothingPastTheBuffer) {
    Rig rig;
    sim::DriveConfig config = seatedDrive(kPrimary, false);
    config.ata.dataInOverrun = 32;
    rig.bench.addDrive(config);
    std::vector<std::uint8_t> buffer(100, 0xEE);
    PacketResult result;
    ASSERT_TRUE(rig.port.SendPacketCommand(kPrimary, kMaster, {0x12, 0, 0, 0, 96}, result, std::span(buffer).first(96),
                                           0xFFFE, PacketDirection::ToHost));
    EXPECT_EQ(std::string(buffer.begin() + 8, buffer.begin() + 36), "SIMDRIVEDVD-RW SIM-B    1.00");
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin() + 96, buffer.end()), std::vector<std::uint8_t>(4, 0xEE));
    EXPECT_EQ(rig.ports.count(inb(at(kPrimary, test::kCountLowReg), 0x80)), 1u) << "one DRQ block of 128 bytes";
}

TEST(PortPacket, CheckConditionsCarryTheirSense) {
    struct Case {
        const char* name;
        bool disc;
        std::vector<sim::Fault> faults;
        PacketStatus status;
        std::uint8_t key, asc, ascq;
    };
    const Case cases[] = {
        {"a check condition: status 2 and the sense triple", true, {senseFault({0x00}, {0x0B, 0x47, 0x01})},
         PacketStatus::CheckCondition, 0x0B, 0x47, 0x01},
        {"no disc: not ready, medium not present", false, {}, PacketStatus::CheckCondition, 0x02, 0x3A, 0x01},
        {"a REQUEST SENSE that fails too: status 0, and no sense asked for the sense",
         true, {senseFault({0x00}, {0x0B, 0x47, 0x01}), senseFault({0x03}, {0x04, 0x44, 0x00})},
         PacketStatus::Failed, 0, 0, 0},
    };
    const PacketCommand testUnitReady{0x00};
    const PacketCommand requestSense{0x03, 0, 0, 0, 18};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        sim::DriveConfig config = seatedDrive(kPrimary, false);
        config.disc = c.disc;
        sim::SimDrive& drive = rig.bench.addDrive(config);
        for (const sim::Fault& fault : c.faults) {
            drive.injectFault(fault);
        }
        PacketResult result;
        std::vector<std::uint8_t> buffer(64);
        EXPECT_FALSE(rig.port.SendPacketCommand(kPrimary, kMaster, testUnitReady, result, buffer, 0xFFFE,
                                                PacketDirection::NoData));
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.senseKey, c.key);
        EXPECT_EQ(result.additionalSenseCode, c.asc);
        EXPECT_EQ(result.additionalSenseQualifier, c.ascq);
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.bytesTransferred, 0u);
        EXPECT_EQ(result.command, testUnitReady);

        // The command ended with CHK in the status (41h), then one REQUEST SENSE went out.
        const std::vector<Access> afterCommand = rig.ports.afterRun(commandWords(kPrimary, testUnitReady));
        EXPECT_TRUE(contains(afterCommand, {outb(at(kPrimary, test::kDeviceReg), kMaster),
                                            inb(at(kPrimary, test::kCommandReg), 0x41)}));
        EXPECT_TRUE(contains(afterCommand, commandWords(kPrimary, requestSense)));
        EXPECT_EQ(rig.ports.count(outw(kPrimary, 0x0003)), 1u) << "REQUEST SENSE is sent once";
    }
}

TEST(PortPacket, ATimeOutEndsWithADeviceReset) {
    struct Case {
        const char* name;
        std::function<void(sim::DriveConfig&)> configure;
        std::vector<sim::Fault> faults;
        bool packetWritten;  // whether the PACKET command went out before the time-out
        bool signatureAfter;  // what the reset found
    };
    const Case cases[] = {
        {"the drive stalls in the command: BSY past the time-out", [](sim::DriveConfig&) {},
         {stallFault({0x12}, 10.0)}, true, true},
        {"BSY never clears: no PACKET is written",
         [](sim::DriveConfig& d) { d.ata.busyNeverClears = true; }, {}, false, false},
    };
    const PacketCommand inquiry{0x12, 0, 0, 0, 96};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        sim::DriveConfig config = seatedDrive(kPrimary, false);
        c.configure(config);
        sim::SimDrive& drive = rig.bench.addDrive(config);
        for (const sim::Fault& fault : c.faults) {
            drive.injectFault(fault);
        }
        rig.port.context().timeoutSeconds = 1;
        std::vector<std::uint8_t> buffer(96, 0xEE);
        PacketResult result;
        const double start = rig.seconds();
        EXPECT_FALSE(rig.port.SendPacketCommand(kPrimary, kMaster, inquiry, result, buffer, 0xFFFE,
                                                PacketDirection::ToHost));
        EXPECT_EQ(result.status, PacketStatus::Failed);
        EXPECT_TRUE(result.timedOut);
        EXPECT_EQ(result.bytesTransferred, 0u);
        EXPECT_EQ(result.command, inquiry);
        EXPECT_GE(result.elapsedSeconds, 1.0);
        EXPECT_LT(result.elapsedSeconds, 1.1) << "the reset's time is not the command's";
        EXPECT_EQ(rig.ports.count(outb(at(kPrimary, test::kCommandReg), kPacket)), c.packetWritten ? 1u : 0u);

        const std::vector<Access> afterReset = rig.ports.after(outb(at(kPrimary, test::kCommandReg), kDeviceReset));
        ASSERT_FALSE(afterReset.empty()) << "a DEVICE RESET followed the time-out";
        EXPECT_EQ(contains(afterReset, {inb(at(kPrimary, test::kCountLowReg), 0x14),
                                        inb(at(kPrimary, test::kCountHighReg), 0xEB)}),
                  c.signatureAfter);
        EXPECT_GE(rig.seconds() - start, 1.1) << "the time-out, then the reset's settling";
    }
}

TEST(PortIdentify, TextsOfPresentAbsentAndAbnormalDevices) {
    struct Case {
        const char* name;
        std::function<void(sim::Bench&)> setUp;
        bool present;
        std::string text;
    };
    const Case cases[] = {
        {"a drive: vendor, product and revision", [](sim::Bench& b) { b.addDrive(seatedDrive(kPrimary, false)); }, true,
         "SIMDRIVEDVD-RW SIM-B    1.00"},
        {"an INQUIRY that times out: ABNORMAL DEVICE",
         [](sim::Bench& b) { b.addDrive(seatedDrive(kPrimary, false)).injectFault(stallFault({0x12}, 10.0)); }, true,
         "ABNORMAL DEVICE"},
        {"an INQUIRY that ends in a check condition: present, no text",
         [](sim::Bench& b) {
             b.addDrive(seatedDrive(kPrimary, false)).injectFault(senseFault({0x12}, {0x04, 0x44, 0x00}));
         },
         true, ""},
        {"an INQUIRY of zeros: the text stops at the first zero byte",
         [](sim::Bench& b) {
             sim::DriveConfig config = seatedDrive(kPrimary, false);
             config.inquiryAllZero = true;
             b.addDrive(config);
         },
         true, ""},
        {"nobody there", [](sim::Bench&) {}, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        c.setUp(rig.bench);
        std::string text = "left over";
        EXPECT_EQ(rig.port.IdentifyPortDevice(kPrimary, kMaster, text), c.present);
        EXPECT_EQ(text, c.text);
        if (c.present) {
            EXPECT_EQ(rig.port.context().timeoutSeconds, 2.0) << "the INQUIRY's bound";
            EXPECT_TRUE(contains(rig.ports.log, commandWords(kPrimary, {0x12, 0, 0, 0, 96})));
        }
    }
}

TEST(PortCommands, TheUnlockCarriesTheFirmwaresBytes) {
    struct Case {
        const char* name;
        std::uint8_t driveWants2, driveWants5;
        bool taken;
    };
    const Case cases[] = {
        {"the firmware's bytes: taken", kUnlockByte2, kUnlockByte5, true},
        {"a firmware that wants others: refused with its sense", 0x11, 0x22, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        sim::DriveConfig config = seatedDrive(kSecondary, true);
        config.flashMode.unlockAt2 = c.driveWants2;
        config.flashMode.unlockAt5 = c.driveWants5;
        sim::SimDrive& drive = rig.bench.addDrive(config);
        rig.port.context().basePort = kSecondary;
        rig.port.context().select = kSlave;
        EXPECT_EQ(rig.port.UnlockLowLevelFlash(), c.taken);
        EXPECT_EQ(drive.flashUnlocked(), c.taken);
        // DFh 00h 5Ah 00h 00h C3h, low byte first in each word.
        EXPECT_TRUE(contains(rig.ports.log, {outw(kSecondary, 0x00DF), outw(kSecondary, kUnlockByte2),
                                             outw(kSecondary, static_cast<std::uint16_t>(kUnlockByte5 << 8)),
                                             outw(kSecondary, 0), outw(kSecondary, 0), outw(kSecondary, 0)}));
        EXPECT_EQ(rig.port.result().status, c.taken ? PacketStatus::Completed : PacketStatus::CheckCondition);
        if (!c.taken) {
            EXPECT_EQ(rig.port.result().senseKey, 0x05);
            EXPECT_EQ(rig.port.result().additionalSenseCode, 0x24);
        }
    }
}

TEST(PortCommands, WaitUntilReadyWaitsThroughBecomingReadyAndUnitAttention) {
    const sim::Sense becomingReady{0x02, 0x04, 0x01};
    const sim::Sense powerOn{0x06, 0x29, 0x00};
    struct Case {
        const char* name;
        std::vector<sim::Fault> faults;
        bool ready;
        std::size_t tries;  // 0: more than one, as many as fit in the 2 s
    };
    sim::Fault attentionThird = senseFault({0x00}, powerOn);
    attentionThird.nth = 3;
    sim::Fault neverReady;
    neverReady.kind = sim::FaultKind::NeverReady;
    const Case cases[] = {
        {"ready at once", {}, true, 1},
        {"becoming ready twice, then a unit attention, then ready",
         {senseFault({0x00}, becomingReady, 2), attentionThird}, true, 4},
        {"a drive that stays becoming ready: false after the 2 s", {neverReady}, false, 0},
        {"no disc is no reason to wait", {senseFault({0x00}, {0x02, 0x3A, 0x01})}, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        sim::SimDrive& drive = rig.bench.addDrive(seatedDrive(kPrimary, false));
        for (const sim::Fault& fault : c.faults) {
            drive.injectFault(fault);
        }
        rig.port.context().basePort = kPrimary;
        rig.port.context().select = kMaster;
        const double start = rig.seconds();
        EXPECT_EQ(rig.port.WaitUntilReady(2.0, 300), c.ready);
        std::size_t tries = 0;
        for (const sim::ReceivedCommand& command : drive.commandLog()) {
            tries += command.cdb[0] == 0x00 ? 1u : 0u;
        }
        if (c.tries != 0) {
            EXPECT_EQ(tries, c.tries);
        } else {
            EXPECT_GT(tries, 2u);
            EXPECT_GE(rig.seconds() - start, 2.0);
        }
    }
}

// On the UI thread every wait of the layer lets the toolkit run its events: no stretch of a
// wait passes outside the thread's pump for more than the pacing's millisecond.
TEST(PortWaits, TheUiThreadRunsItsEventsWhileTheLayerWaits) {
    struct Case {
        const char* name;
        std::function<void(sim::DriveConfig&)> configure;
        std::vector<sim::Fault> faults;
        std::function<void(PortAtapi&)> wait;
    };
    const Case cases[] = {
        {"a reset on a drive whose BSY never clears", [](sim::DriveConfig& d) { d.ata.busyNeverClears = true; }, {},
         [](PortAtapi& port) { EXPECT_FALSE(port.ResetAndCheckSignature(kPrimary, kMaster)); }},
        {"a command on a drive that stalls", [](sim::DriveConfig&) {}, {stallFault({0x00}, 10.0)},
         [](PortAtapi& port) { EXPECT_FALSE(port.TestUnitReady()); }},
        {"the ready wait's pauses", [](sim::DriveConfig& d) { d.neverReady = true; }, {},
         [](PortAtapi& port) { EXPECT_FALSE(port.WaitUntilReady(2.0, 300)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        sim::DriveConfig config = seatedDrive(kPrimary, false);
        c.configure(config);
        sim::SimDrive& drive = rig.bench.addDrive(config);
        for (const sim::Fault& fault : c.faults) {
            drive.injectFault(fault);
        }
        rig.port.context().basePort = kPrimary;
        rig.port.context().select = kMaster;
        rig.port.context().timeoutSeconds = 1;

        int pumps = 0;
        Ticks outsideSince = rig.clock.now();
        Ticks longestOutside = 0;
        Clock::Participant uiThread(rig.clock);
        uiThread.bindToCurrentThread([&](Ticks deadline) {
            longestOutside = std::max(longestOutside, rig.clock.now() - outsideSince);
            ++pumps;
            rig.clock.sleepUntil(deadline);  // the toolkit would run its events until then
            outsideSince = rig.clock.now();
        });
        const Ticks start = rig.clock.now();
        c.wait(rig.port);
        EXPECT_GE(rig.clock.now() - start, rig.clock.ticksFromSeconds(1.0)) << "a wait of a second or more";
        EXPECT_GT(pumps, 0);
        EXPECT_LE(longestOutside, rig.clock.ticksFromSeconds(0.0012));
    }
}

// 32-bit FNV-1a, as the trace format names it.
std::string fnv1a(const std::vector<std::uint8_t>& bytes) {
    std::uint32_t hash = 2166136261u;
    for (std::uint8_t b : bytes) {
        hash = (hash ^ b) * 16777619u;
    }
    char text[9];
    std::snprintf(text, sizeof text, "%08X", hash);
    return text;
}

std::vector<std::string> traceLines(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        EXPECT_EQ(line.rfind("T=", 0), 0u) << line;
        lines.push_back(line.substr(line.find(' ') + 1));  // without the time
    }
    return lines;
}

TEST(PortTrace, OneLinePerResetAndPacketCommand) {
    test::TempDir temp;
    Rig rig;
    sim::SimDrive& drive = rig.bench.addDrive(seatedDrive(kPrimary, true));
    PortTrace trace(rig.clock, (temp.path() / "trace.txt").string());
    PortAtapi port(rig.ports, rig.clock, &trace);
    std::string text;
    ASSERT_TRUE(port.IdentifyPortDevice(kPrimary, kSlave, text));
    drive.injectFault(senseFault({0x00}, {0x0B, 0x47, 0x01}));
    port.context().basePort = kPrimary;
    port.context().select = kSlave;
    EXPECT_FALSE(port.TestUnitReady());

    // The INQUIRY data once more, through the drive's other way in, for its digest.
    std::vector<std::uint8_t> inquiry(96);
    PassThroughRequest request;
    request.cdb = {0x12, 0, 0, 0, 96};
    request.direction = DataDirection::In;
    request.data = inquiry;
    PassThroughReply reply;
    ASSERT_TRUE(drive.execute(request, reply));

    const std::vector<std::string> lines = traceLines(temp.path() / "trace.txt");
    ASSERT_EQ(lines.size(), 4u) << "one line per reset and per packet command, none per port access";
    EXPECT_EQ(lines[0], "PORT=01F0 DEVICE=B0 OP=reset CMD=08 RESULT=signature STATUS=00");
    EXPECT_EQ(lines[1], "PORT=01F0 DEVICE=B0 CDB=120000006000000000000000 DIR=in LEN=96 DATA=" + fnv1a(inquiry) +
                            " RESULT=ok KEY=0 ASC=00 ASCQ=00");
    // The sense request comes first: it ends before the command it asks about.
    EXPECT_THAT(lines[2], ::testing::MatchesRegex("PORT=01F0 DEVICE=B0 CDB=030000001200000000000000 DIR=in LEN=18 "
                                                  "DATA=[0-9A-F]{8} RESULT=ok KEY=0 ASC=00 ASCQ=00"));
    EXPECT_EQ(lines[3],
              "PORT=01F0 DEVICE=B0 CDB=000000000000000000000000 DIR=none LEN=0 DATA=- RESULT=check KEY=B ASC=47 ASCQ=01");
}

}  // namespace
}  // namespace tindle
