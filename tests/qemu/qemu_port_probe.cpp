// Runs inside the QEMU guest of the IDE harness: the real device manager, port I/O and change
// journal against QEMU's PIIX IDE controller. Prints one "PROBE ok|FAIL" line per check and
// exits 0 only when every check passed. Modes:
//   channels  both channels carry only DVD drives: list, take them, reset the drive on 0x1F0
//             through the ports, then the port-level layer: its scan finds both drives, TEST
//             UNIT READY answers, flash mode is refused and not left; give them back
//   take      takes the drives and waits to be killed (prints PROBE-TAKEN when they are gone)
//   restore   a later start: restores what the killed run left, and checks the drives are back
//   shared    a disk and a DVD drive share the primary channel: that channel stays the system's
//             and the port scan leaves it alone
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "lowlevel/flash_mode_mailbox.h"
#include "lowlevel/port_atapi.h"
#include "lowlevel/port_io.h"
#include "lowlevel/port_scan.h"
#include "lowlevel/port_trace.h"
#include "platform/linux/linux_change_restorers.h"
#include "platform/linux/linux_device_manager.h"
#include "platform/linux/linux_port_io.h"
#include "platform/linux/linux_process_identity.h"
#include "system/change_journal.h"
#include "system/clock.h"
#include "probe_report.h"

namespace {

using namespace tindle;
using namespace tindle::guest;
using linux_platform::LinuxDeviceManager;

// The instance id the device manager must report for the guest's single IDE controller;
// checkPiixListed compares it together with the ata_piix driver key.
constexpr const char* kPiix = "0000:00:01.1";
// ATA task-file registers, offsets from the command block, and the control block's ports.
constexpr std::uint16_t kPrimary = 0x1F0;
// Command block of the secondary channel; its control block is 0x376, by the offset below.
constexpr std::uint16_t kSecondary = 0x170;
constexpr std::uint16_t kLegacyControlOffset = 0x206;  // 0x1F0 -> 0x3F6, 0x170 -> 0x376
constexpr std::uint16_t kSelectRegister = 6;
constexpr std::uint16_t kCommandRegister = 7;
// After a reset, LBA mid and LBA high hold the device signature, 14h/EBh for a packet device.
constexpr std::uint16_t kLbaMidRegister = 4;
constexpr std::uint16_t kLbaHighRegister = 5;
// Device select byte for device 0; kSlave below sets the device bit for device 1.
constexpr std::uint8_t kMaster = 0xA0;
constexpr std::uint8_t kInterruptsOff = 0x0A;  // device control: nIEN
// Device control with nIEN clear, so the drive may raise its interrupt line again.
constexpr std::uint8_t kInterruptsOn = 0x08;
// A command byte, numerically equal to kDataRequest and kInterruptsOn; each is only used at its
// own register.
constexpr std::uint8_t kDeviceReset = 0x08;
constexpr std::uint8_t kIdentifyPacketDevice = 0xA1;
// BSY here and DRQ below; DRQ must be set before the 256 data words of IDENTIFY may be read.
constexpr std::uint8_t kBusy = 0x80;
constexpr std::uint8_t kDataRequest = 0x08;
constexpr std::uint8_t kSlave = 0xB0;
// Command bytes the flash-mode mailbox writes to the command register; CountingPortIo counts them
// at 0x1F7 to show how often entry was tried and that leaving was never sent.
constexpr std::uint8_t kFlashModeEntry = 0x80;
constexpr std::uint8_t kFlashModeLeave = 0x81;

// At least two hex digits, more when needed: 0x5 gives "05", 0x1F0 gives "1F0".
std::string hex(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "%02X", value);
    return text;
}

// Two decimals and a unit, so 1.234 gives "1.23 s".
std::string seconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", value);
    return text;
}

// Kernel messages since the last call (the log is read from where the previous call stopped).
class KernelLog {
public:
    // O_NONBLOCK makes read() fail instead of waiting once every stored record is read; a failed
    // open leaves fd_ negative, and read() then returns an empty list.
    KernelLog() : fd_(::open("/dev/kmsg", O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {}
    ~KernelLog() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    // Each read() of /dev/kmsg yields one record, so the loop collects records until none is left;
    // the first call after construction therefore drains the whole buffer, which callers use to
    // start from the present.
    std::vector<std::string> read() {
        std::vector<std::string> lines;
        char record[8192];
        while (fd_ >= 0) {
            const ssize_t got = ::read(fd_, record, sizeof record - 1);
            if (got < 0 && errno == EPIPE) {
                continue;  // overwritten records: go on with the next
            }
            if (got <= 0) {
                break;
            }
            record[got] = '\0';
            // A record's header ends at its first ';'; the message after it is cut at the first
            // newline, dropping continuation lines. A record without ';' is kept whole.
            const char* text = std::strchr(record, ';');
            std::string line = text != nullptr ? text + 1 : record;
            line = line.substr(0, line.find('\n'));
            lines.push_back(line);
        }
        return lines;
    }

private:
    int fd_;
};

// Substring match on any line, so "ata1.00: disable device" also matches inside a longer kernel
// message.
bool saw(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& line : lines) {
        if (line.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// The ports a probe touched, so that it can show which channels it left alone.
class CountingPortIo final : public PortIo {
public:
    // Forwards every call to io and records the port on the way; io is not owned and must outlive
    // this object.
    explicit CountingPortIo(PortIo& io) : io_(io) {}
    bool ready() const override { return io_.ready(); }
    std::string refusal() const override { return io_.refusal(); }
    std::uint8_t readByte(std::uint16_t port) override {
        touched_.insert(port);
        return io_.readByte(port);
    }
    std::uint16_t readWord(std::uint16_t port) override {
        touched_.insert(port);
        return io_.readWord(port);
    }
    std::uint32_t readDword(std::uint16_t port) override {
        touched_.insert(port);
        return io_.readDword(port);
    }
    // Only byte writes are counted by value; word and dword writes are only noted as touched.
    void writeByte(std::uint16_t port, std::uint8_t value) override {
        touched_.insert(port);
        ++written_[{port, value}];
        io_.writeByte(port, value);
    }
    void writeWord(std::uint16_t port, std::uint16_t value) override {
        touched_.insert(port);
        io_.writeWord(port, value);
    }
    void writeDword(std::uint16_t port, std::uint32_t value) override {
        touched_.insert(port);
        io_.writeDword(port, value);
    }
    // lower_bound finds the smallest touched port not below first, so one lookup answers the
    // range: with {0x170, 0x376} touched, touched(0x1F0, 0x1F7) reaches 0x376, which lies above
    // 0x1F7, and is false, while touched(0x170, 0x177) finds 0x170.
    bool touched(std::uint16_t first, std::uint16_t last) const {
        const auto found = touched_.lower_bound(first);
        return found != touched_.end() && *found <= last;
    }
    // How often `value` was written to `port` as a byte.
    int written(std::uint16_t port, std::uint8_t value) const {
        const auto found = written_.find({port, value});
        return found == written_.end() ? 0 : found->second;
    }

private:
    PortIo& io_;
    // Every port read or written, kept ordered so that touched() can test a range.
    std::set<std::uint16_t> touched_;
    // Count per pair of port and byte value, so the same port can be checked for different command
    // bytes.
    std::map<std::pair<std::uint16_t, std::uint8_t>, int> written_;
};

// Polls the alternate status until BSY clears; the last status read.
std::uint8_t waitNotBusy(PortIo& io, Clock& clock, std::uint16_t control, double limit) {
    // The control port read here is the legacy alternate status, so polling does not acknowledge a
    // pending interrupt. When the deadline passes the loop stops with BSY possibly still set, and
    // callers check the returned status for it.
    const Ticks deadline = clock.now() + clock.ticksFromSeconds(limit);
    std::uint8_t status = io.readByte(control);
    while ((status & kBusy) != 0 && clock.now() < deadline) {
        clock.sleepSeconds(0.001);
        status = io.readByte(control);
    }
    return status;
}

// Registers left by a reset; the LBA values only mean something when status shows BSY clear.
struct Signature {
    std::uint8_t status = 0;
    std::uint8_t lbaMid = 0;
    std::uint8_t lbaHigh = 0;
};

// DEVICE RESET of the master with its interrupt off; the packet signature it leaves.
Signature deviceReset(PortIo& io, Clock& clock, std::uint16_t base) {
    // nIEN is set before the command so that the reset's completion raises no interrupt for the
    // kernel's handler, which still serves the channel.
    const auto control = static_cast<std::uint16_t>(base + kLegacyControlOffset);
    io.writeByte(control, kInterruptsOff);
    io.writeByte(static_cast<std::uint16_t>(base + kSelectRegister), kMaster);
    io.writeByte(static_cast<std::uint16_t>(base + kCommandRegister), kDeviceReset);
    Signature signature;
    // Waits up to 2 s; channels() requires both BSY clear and an elapsed time under 2 s.
    signature.status = waitNotBusy(io, clock, control, 2);
    signature.lbaMid = io.readByte(static_cast<std::uint16_t>(base + kLbaMidRegister));
    signature.lbaHigh = io.readByte(static_cast<std::uint16_t>(base + kLbaHighRegister));
    return signature;
}

// IDENTIFY PACKET DEVICE of the master with the interrupt as `control` says; word 0 read.
std::uint16_t identifyPacketDevice(PortIo& io, Clock& clock, std::uint16_t base, std::uint8_t control) {
    // control decides nIEN: kInterruptsOff keeps the completion silent, kInterruptsOn lets the
    // kernel count it, which channels() uses to show the difference.
    const auto controlPort = static_cast<std::uint16_t>(base + kLegacyControlOffset);
    io.writeByte(controlPort, control);
    io.writeByte(static_cast<std::uint16_t>(base + kSelectRegister), kMaster);
    io.writeByte(static_cast<std::uint16_t>(base + kCommandRegister), kIdentifyPacketDevice);
    const std::uint8_t status = waitNotBusy(io, clock, controlPort, 2);
    // Without DRQ there is no data phase, and 0 is returned, which never matches the word 0 that
    // channels() expects.
    if ((status & kDataRequest) == 0) {
        return 0;
    }
    // All 256 words are read so the drive leaves its data phase; only word 0 is kept.
    const std::uint16_t word0 = io.readWord(base);
    for (int i = 1; i < 256; ++i) {
        io.readWord(base);
    }
    io.readByte(static_cast<std::uint16_t>(base + kCommandRegister));  // status: ends the command
    return word0;
}

// Ranges 1F0..1F7 and 170..177 give "1F0-1F7 170-177", the exact text checkPiixListed compares.
std::string rangesText(const std::vector<PortRange>& ranges) {
    std::string text;
    for (const PortRange& r : ranges) {
        char part[32];
        std::snprintf(part, sizeof part, "%s%X-%X", text.empty() ? "" : " ", r.first, r.last);
        text += part;
    }
    return text;
}

void checkPiixListed(LinuxDeviceManager& manager) {
    const auto ide = manager.controllers(ControllerClass::IdeController);
    // The detail strings index ide[0] only when exactly one controller is listed.
    const bool one = ide.size() == 1;
    check(one && ide[0].instanceId == kPiix && ide[0].driverKey == "ata_piix", "PIIX IDE controller listed",
          one ? ide[0].instanceId + " driver " + ide[0].driverKey : std::to_string(ide.size()) + " controllers");
    check(one && rangesText(ide[0].ranges) == "1F0-1F7 170-177", "its two 8-port ranges",
          one ? rangesText(ide[0].ranges) : "");
    check(manager.controllers(ControllerClass::ScsiAdapter).empty(), "no SCSI adapters");
}

// The SCSI address of a block device, from its sysfs link.
std::string addressOf(const std::string& name) {
    // readlink does not terminate its result, hence one byte kept free and the '\0' written below;
    // the link's last path part is the SCSI address, such as 0:0:0:0, and a missing link gives
    // "none".
    char target[4096];
    const ssize_t length = ::readlink(("/sys/class/block/" + name + "/device").c_str(), target, sizeof target - 1);
    if (length <= 0) {
        return "none";
    }
    target[length] = '\0';
    const char* slash = std::strrchr(target, '/');
    return slash != nullptr ? slash + 1 : target;
}

// The drives back under their old names: sr0 on the primary channel, sr1 on the secondary.
void checkDrivesBack() {
    // Host numbers follow the channels: the primary drive on SCSI host 0, the secondary on host 1.
    const std::pair<std::string, std::string> drives[] = {{"sr0", "0:0:0:0"}, {"sr1", "1:0:0:0"}};
    for (const auto& [name, address] : drives) {
        check(exists("/sys/class/block/" + name) && exists("/dev/" + name), name + " present again");
        check(addressOf(name) == address, name + " is " + address + " again", addressOf(name));
        const std::string vendor = inquiryVendor("/dev/" + name);
        // The INQUIRY vendor field is eight bytes padded with spaces, hence the trailing blanks.
        check(vendor == "QEMU    ", name + " answers INQUIRY through SG_IO", vendor);
    }
}

std::string positionName(std::uint16_t base, std::uint8_t select) {
    // Two hex() calls give four digits: 0x1F0 gives "01" and "F0", so "01F0 master".
    return hex(base >> 8) + hex(base & 0xFF) + (select == kSlave ? " slave" : " master");
}

std::string packetOutcome(const PacketResult& result) {
    return "status " + std::to_string(static_cast<int>(result.status)) + " sense " + hex(result.senseKey) + "/" +
           hex(result.additionalSenseCode) + "/" + hex(result.additionalSenseQualifier) +
           (result.timedOut ? " timed out" : "");
}

// The port-level layer on the taken channels, with the real port access: the scan finds QEMU's
// drives at their standard positions, TEST UNIT READY answers, and the flash run's first steps
// meet a drive without flash mode (QEMU aborts the entry command): 30 tries, and nothing is
// sent to leave it. The channels' interrupts stay off throughout.
void portLayer(LinuxDeviceManager& manager, Clock& clock) {
    // The real ports wrapped in CountingPortIo, so the checks below can count the flash-mode
    // command bytes written.
    linux_platform::LinuxPortIo system;
    CountingPortIo io(system);
    // Null when the environment names no trace; the trace-file checks at the end are then skipped.
    const std::unique_ptr<PortTrace> trace = portTraceFromEnvironment(clock);
    PortAtapi port(io, clock, trace.get());
    // Counts taken before any port access; the last check needs them unchanged, so every command
    // here must run with nIEN set.
    const long irq14 = interruptCount(kPrimaryIrq);
    const long irq15 = interruptCount(kSecondaryIrq);

    Ticks start = clock.now();
    const PortScanResult scan = scanPortDevices(port, manager);
    const double scanning = clock.secondsFromTicks(clock.now() - start);
    // skipped holds one message per channel left alone; with both drives taken it must be empty.
    check(scan.skipped.empty(), "the port scan skipped no channel", scan.skipped.empty() ? "" : scan.skipped.front());
    check(scan.ideControllers == 1 && scan.scsiAdapters == 0, "the scan saw the PIIX and no SCSI adapter",
          std::to_string(scan.ideControllers) + " and " + std::to_string(scan.scsiAdapters));
    std::string where;
    for (const FoundPortDevice& device : scan.devices) {
        where += (where.empty() ? "" : ", ") + positionName(device.channel.commandBase, device.select) + " \"" +
                 device.idText + "\"";
    }
    const bool two = scan.devices.size() == 2;
    // The order is checked too: the primary master must come before the secondary master.
    check(two && scan.devices[0].channel.commandBase == kPrimary && scan.devices[0].select == kMaster &&
              scan.devices[1].channel.commandBase == kSecondary && scan.devices[1].select == kMaster,
          "the port scan finds the drives at 1F0 master and 170 master", where);
    for (const FoundPortDevice& device : scan.devices) {
        check(device.idText == kQemuIdentification,
              positionName(device.channel.commandBase, device.select) + " identifies itself", device.idText);
    }
    check(scanning < 15, "the scan in bounded time", seconds(scanning));

    // TEST UNIT READY: the drive with the disc is ready, the empty one has no medium.
    for (const FoundPortDevice& device : scan.devices) {
        // Held for this iteration only, around the single command sent on that channel.
        const ChannelInterruptsOff quiet(io, *device.channel.controlPort);
        port.context().basePort = device.channel.commandBase;
        port.context().select = device.select;
        port.context().timeoutSeconds = 1;
        const bool ready = port.TestUnitReady();
        const PacketResult& result = port.result();
        const bool primary = device.channel.commandBase == kPrimary;
        // The drive with a disc must complete as ready; the other must report sense key 02h with
        // ASC 3Ah, not ready without a medium.
        const bool expected = primary ? ready && result.status == PacketStatus::Completed
                                      : result.status == PacketStatus::CheckCondition && result.senseKey == 0x02 &&
                                            result.additionalSenseCode == 0x3A;
        check(expected,
              "TEST UNIT READY on " + positionName(device.channel.commandBase, device.select) +
                  (primary ? " answers ready" : " answers not ready, no medium"),
              packetOutcome(result));
    }

    // The flash run's first steps on the primary drive.
    {
        // 0x3F6 is the primary channel's control port, kPrimary plus kLegacyControlOffset.
        const ChannelInterruptsOff quiet(io, 0x3F6);
        port.context().basePort = kPrimary;
        port.context().select = kMaster;
        port.context().timeoutSeconds = 1;
        const bool ready = port.WaitUntilReady(2, 300);
        check(ready, "the drive is ready for the run", packetOutcome(port.result()));
        // QEMU knows no such command, so failure with sense 05h/20h is the expected outcome here,
        // not a harness error.
        const bool unlocked = port.UnlockLowLevelFlash();
        const PacketResult& result = port.result();
        check(!unlocked && result.status == PacketStatus::CheckCondition && result.senseKey == 0x05 &&
                  result.additionalSenseCode == 0x20,
              "the unlock command is an invalid opcode to QEMU", packetOutcome(result));
        FlashModeMailbox mailbox(port);
        start = clock.now();
        const bool entered = mailbox.EnterFlashMode();
        const double entering = clock.secondsFromTicks(clock.now() - start);
        // Entry attempts are counted from the byte writes of 80h to 0x1F7, independent of what the
        // mailbox itself reports.
        const int tries = io.written(kPrimary + kCommandRegister, kFlashModeEntry);
        check(!entered && tries == FlashModeMailbox::kEntryTries, "flash-mode entry fails after its 30 tries",
              std::to_string(tries) + " tries in " + seconds(entering));
        // The lower bound shows the tries were spread over time rather than sent back to back; the
        // upper bound caps the wait.
        check(entering >= 1.7 && entering < 5, "entry tried in bounded time", seconds(entering));
        // Called even though entry failed; the next check requires that it sent nothing.
        mailbox.LeaveFlashMode();
        check(io.written(kPrimary + kCommandRegister, kFlashModeLeave) == 0, "nothing sent to leave flash mode");
    }
    // Read only when a trace file is named and a trace object exists, so the counts come from this
    // run's trace.
    if (const char* path = std::getenv("TINDLE_TRACE"); path != nullptr && trace != nullptr) {
        std::ifstream in(path);
        int inquiries = 0;
        int refusedEntries = 0;
        int leavesNotSent = 0;
        for (std::string line; std::getline(in, line);) {
            // QEMU answers 36 of the 96 bytes asked for.
            inquiries += line.find("CDB=120000006000000000000000 DIR=in LEN=36 ") != std::string::npos &&
                                 line.find("RESULT=ok") != std::string::npos
                             ? 1
                             : 0;
            // The entry line must show 30 tries ending in failure, and the leave line that nothing
            // was sent because flash mode was never reached; each exactly once.
            refusedEntries += line.find("OP=enter CMD=80 PARAM=3C TRIES=30 RESULT=failed") != std::string::npos ? 1 : 0;
            leavesNotSent += line.find("OP=leave CMD=- RESULT=not-in-flash-mode") != std::string::npos ? 1 : 0;
        }
        check(inquiries == 2 && refusedEntries == 1 && leavesNotSent == 1,
              "the trace has a line per INQUIRY, the refused entry and the leave not sent",
              std::to_string(inquiries) + ", " + std::to_string(refusedEntries) + ", " + std::to_string(leavesNotSent));
    }
    // Reread after all port work: equal counts mean no command here raised an interrupt on IRQ 14
    // or 15 while the kernel's handler was still registered.
    check(interruptCount(kPrimaryIrq) == irq14 && interruptCount(kSecondaryIrq) == irq15,
          "the port layer raised no interrupt the kernel saw",
          "IRQ 14 " + std::to_string(irq14) + " -> " + std::to_string(interruptCount(kPrimaryIrq)) + ", IRQ 15 " +
              std::to_string(irq15) + " -> " + std::to_string(interruptCount(kSecondaryIrq)));
}

// One journal throughout: take, direct port checks, the port layer, give back. Port access needs
// the channels free first, and checkDrivesBack needs them returned.
int channels() {
    const auto clock = makeRealClock();
    linux_platform::LinuxProcessIdentity identity;
    ChangeJournal journal(linux_platform::kRuntimeDirectory, identity);
    LinuxDeviceManager manager("/", *clock, &journal);
    KernelLog kernel;
    // Drains the records already buffered, so later reads return only messages caused by this run.
    kernel.read();

    checkPiixListed(manager);
    // Before removal sr0 holds the primary channel, and the refusal reason must name it.
    const ChannelAccess before = manager.channelAccess(kPrimary);
    check(!before.free && before.reason.find("sr0") != std::string::npos, "0x1F0 not free while sr0 is there",
          before.reason);

    std::vector<std::string> messages;
    Ticks start = clock->now();
    const bool removed = manager.removeCdromDevices(messages);
    const double removal = clock->secondsFromTicks(clock->now() - start);
    check(removed && messages.empty(), "CD-ROM devices taken", messages.empty() ? "" : messages.front());
    check(removal < LinuxDeviceManager::kRemoveSeconds, "taken in bounded time", seconds(removal));
    // One entry per drive taken; the give-back below must empty the journal again.
    check(journal.entries().size() == 2, "both removals recorded", std::to_string(journal.entries().size()));
    check(!exists("/dev/sr0") && !exists("/sys/class/block/sr0"), "sr0 gone");
    check(!exists("/dev/sr1") && !exists("/sys/class/block/sr1"), "sr1 gone");
    check(!exists("/sys/class/scsi_device/0:0:0:0"), "no SCSI device left on host0");
    // libata's messages show that the kernel itself let go of the ATA devices, not only that the
    // nodes vanished.
    const std::vector<std::string> log = kernel.read();
    check(saw(log, "ata1.00: disable device"), "libata detached the ATA device on the primary channel");
    check(saw(log, "ata2.00: disable device"), "libata detached the ATA device on the secondary channel");
    const ChannelAccess primary = manager.channelAccess(kPrimary);
    check(primary.free, "0x1F0 free for port access", primary.reason);
    const ChannelAccess secondary = manager.channelAccess(kSecondary);
    check(secondary.free, "0x170 free for port access", secondary.reason);

    linux_platform::LinuxPortIo io;
    check(io.ready(), "port access granted", io.refusal());
    // A negative count fails the check below, so an unreadable count is not mistaken for silence.
    const long irqBefore = interruptCount(kPrimaryIrq);
    start = clock->now();
    const Signature signature = deviceReset(io, *clock, kPrimary);
    const double reset = clock->secondsFromTicks(clock->now() - start);
    check((signature.status & kBusy) == 0 && reset < 2, "DEVICE RESET on 0x1F0 ends", hex(signature.status) + " in " + seconds(reset));
    // 14h in LBA mid and EBh in LBA high is the signature a packet device leaves after reset.
    check(signature.lbaMid == 0x14 && signature.lbaHigh == 0xEB, "packet signature 14h/EBh",
          hex(signature.lbaMid) + "/" + hex(signature.lbaHigh));
    const std::uint16_t word0 = identifyPacketDevice(io, *clock, kPrimary, kInterruptsOff);
    check(word0 == 0x85C0, "IDENTIFY PACKET DEVICE word 0", hex(word0 >> 8) + hex(word0 & 0xFF));
    const long irqAfter = interruptCount(kPrimaryIrq);
    check(irqBefore >= 0 && irqAfter == irqBefore, "with nIEN set the kernel saw no interrupt of the channel",
          std::to_string(irqBefore) + " -> " + std::to_string(irqAfter));
    // Why the port layer keeps nIEN set: the controller's handler is still there.
    identifyPacketDevice(io, *clock, kPrimary, kInterruptsOn);
    // Only reported, not checked: the count after the IDENTIFY with interrupts enabled is shown
    // for reading the log.
    info("with nIEN clear, one IDENTIFY PACKET DEVICE: interrupts " + std::to_string(irqAfter) + " -> " +
         std::to_string(interruptCount(kPrimaryIrq)) + " (the ata_piix handler still serves IRQ 14)");
    io.writeByte(static_cast<std::uint16_t>(kPrimary + kLegacyControlOffset), kInterruptsOn);
    // Drops the kernel messages caused by that interrupt, so the final dump shows only what the
    // rest of the run caused.
    kernel.read();

    portLayer(manager, *clock);

    start = clock->now();
    const bool restored = manager.restoreCdromDevices();
    const double giveBack = clock->secondsFromTicks(clock->now() - start);
    check(restored, "CD-ROM devices given back");
    // Allowed twice the device manager's own return limit.
    check(giveBack < 2 * LinuxDeviceManager::kReturnSeconds, "given back in bounded time", seconds(giveBack));
    checkDrivesBack();
    check(journal.entries().empty(), "no record left");
    const ChannelAccess after = manager.channelAccess(kPrimary);
    // Once the drives are back, the primary channel must be closed to port access again.
    check(!after.free, "0x1F0 the system's again", after.reason);
    // Only lines mentioning ata or sr are echoed, as information; they decide no check.
    for (const std::string& line : kernel.read()) {
        if (line.find("ata") != std::string::npos || line.find("sr") != std::string::npos) {
            info("kernel: " + line);
        }
    }
    return end();
}

int take() {
    const auto clock = makeRealClock();
    linux_platform::LinuxProcessIdentity identity;
    ChangeJournal journal(linux_platform::kRuntimeDirectory, identity);
    LinuxDeviceManager manager("/", *clock, &journal);
    std::vector<std::string> messages;
    // The journal lives in the runtime directory, where a later restore run opens it.
    const bool removed = manager.removeCdromDevices(messages);
    check(removed, "CD-ROM devices taken by the run to be killed", messages.empty() ? "" : messages.front());
    check(journal.entries().size() == 2, "both removals recorded", std::to_string(journal.entries().size()));
    // The marker tells the harness that the drives are taken and both entries recorded, so killing
    // the process now leaves them behind for restore.
    std::printf("PROBE-TAKEN\n");
    std::fflush(stdout);
    // Never returns; the process ends only when killed, so nothing here gives the drives back.
    for (;;) {
        ::pause();
    }
}

int restore() {
    const auto clock = makeRealClock();
    // Checked before restoring, so the run fails if the killed run never left the drives taken.
    check(!exists("/sys/class/block/sr0") && !exists("/sys/class/block/sr1"), "the killed run left both drives taken");
    linux_platform::LinuxProcessIdentity identity;
    ChangeJournal journal(linux_platform::kRuntimeDirectory, identity);
    std::ostringstream out;
    const Ticks start = clock->now();
    // Reads the journal the killed run left, gives the drives back and writes one line per
    // restored drive into out.
    linux_platform::restoreLeftoverChanges(journal, "/", *clock, out);
    const double took = clock->secondsFromTicks(clock->now() - start);
    // Echoed so that the harness log shows the messages too.
    std::cout << out.str();
    const std::string said = out.str();
    check(said.find("tindle: restored the CD-ROM device sr0 (0:0:0:0) left by an earlier run\n") != std::string::npos &&
              said.find("tindle: restored the CD-ROM device sr1 (1:0:0:0) left by an earlier run\n") != std::string::npos,
          "the start says what it restored");
    check(took < 2 * LinuxDeviceManager::kReturnSeconds, "restored in bounded time", seconds(took));
    checkDrivesBack();
    check(journal.entries().empty(), "no record left");
    return end();
}

int shared() {
    const auto clock = makeRealClock();
    linux_platform::LinuxProcessIdentity identity;
    ChangeJournal journal(linux_platform::kRuntimeDirectory, identity);
    LinuxDeviceManager manager("/", *clock, &journal);
    checkPiixListed(manager);

    std::vector<std::string> messages;
    // With the disk sda on the primary channel, sr0 must stay, with exactly one message saying
    // why.
    const bool removed = manager.removeCdromDevices(messages);
    const std::string message = messages.empty() ? "" : messages.front();
    check(!removed && messages.size() == 1, "the drive beside the disk is not taken", message);
    check(message == "sr0 stays with the system: channel 0x1F0 of 0000:00:01.1 also carries sda (ATA QEMU HARDDISK)",
          "the message names the disk", message);
    check(exists("/sys/class/block/sr0") && exists("/dev/sr0"), "sr0 still present");
    check(journal.entries().empty(), "nothing recorded");
    const ChannelAccess primary = manager.channelAccess(kPrimary);
    check(!primary.free && primary.reason.find("sda (ATA QEMU HARDDISK)") != std::string::npos,
          "0x1F0 not free, the reason names the disk", primary.reason);

    // The port layer's scan: only free channels, so only the secondary one.
    linux_platform::LinuxPortIo system;
    // This scan runs without a trace and, like the one in portLayer, counts its port access.
    CountingPortIo io(system);
    check(io.ready(), "port access granted", io.refusal());
    PortAtapi port(io, *clock);
    const PortScanResult scan = scanPortDevices(port, manager);
    for (const std::string& line : scan.skipped) {
        info(line);
    }
    const std::string skipped = scan.skipped.size() == 1 ? scan.skipped.front() : "";
    check(skipped.starts_with("channel 0x1F0 skipped: ") &&
              skipped.find("sda (ATA QEMU HARDDISK)") != std::string::npos,
          "the scan skips 0x1F0 with a message naming the disk",
          std::to_string(scan.skipped.size()) + " skipped: " + skipped);
    check(scan.devices.empty(), "no drive found on the free channel", std::to_string(scan.devices.size()));
    // 0x1F0-0x1F7 and 0x3F6-0x3F7 are the disk's command and control blocks; not one read or write
    // may reach them.
    check(!io.touched(0x1F0, 0x1F7) && !io.touched(0x3F6, 0x3F7), "no port of the disk's channel touched");
    // Exactly one nIEN set and one clear on 0x376 show the secondary channel was probed with its
    // interrupts off around the probe.
    check(io.touched(0x170, 0x177) && io.written(0x376, kInterruptsOff) == 1 && io.written(0x376, kInterruptsOn) == 1,
          "the free channel was probed with its interrupts off");
    const std::string vendor = inquiryVendor("/dev/sr0");
    check(vendor == "QEMU    ", "sr0 still answers INQUIRY through SG_IO", vendor);
    // Nothing was taken, yet giving back must still report success.
    check(manager.restoreCdromDevices(), "nothing to give back");
    return end();
}

}  // namespace

int main(int argc, char** argv) {
    // A missing argument gives an empty mode, which falls through to the usage line.
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "channels") {
        return channels();
    }
    if (mode == "take") {
        return take();
    }
    if (mode == "restore") {
        return restore();
    }
    if (mode == "shared") {
        return shared();
    }
    std::fprintf(stderr, "usage: qemu_port_probe channels|take|restore|shared\n");
    // Exit code 2 keeps a bad invocation apart from a run with failed checks.
    return 2;
}
