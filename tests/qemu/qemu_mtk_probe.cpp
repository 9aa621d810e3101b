// Runs inside the QEMU guest of the IDE harness: the MTK route's user-space port driver and
// MtkDriver on the real Linux backends against QEMU's PIIX IDE controller with a DVD drive on
// each channel's master position. Prints one "PROBE ok|FAIL" line per check and exits 0 only
// when every check passed:
//   - the requests one by one, with the drives taken: each position addressed, the probe's
//     reset and INQUIRY, IDENTIFY PACKET DEVICE, the device reset, SET FEATURES, START STOP
//     UNIT, the flash identification answering "not ok", and no interrupt reaching the kernel;
//   - MtkDriver: the scan finds both drives on the standard positions and gives them back, a
//     programming run ends with 13 at the flash identification after its closing steps, and
//     the drives are the system's again afterwards.
#include <iostream>
#include <string>
#include <vector>

#include "lowlevel/mtk_driver.h"
#include "lowlevel/mtk_port_driver.h"
#include "platform/linux/linux_change_restorers.h"
#include "platform/linux/linux_mtk_port_driver.h"
#include "platform/linux/linux_port_access.h"
#include "platform/linux/linux_process_identity.h"
#include "platform/linux/linux_system_services.h"
#include "system/change_journal.h"
#include "system/clock.h"
#include "system/os_info.h"
#include "probe_report.h"
#include "support/le32.h"

namespace {

using namespace tindle;
using namespace tindle::guest;
using tindle::test::Bytes;
using tindle::test::le32s;

Bytes send(MtkPortDriver& driver, MtkRequest request, const Bytes& input) {
    // The answer buffer is sized from the request's shape, so a caller passes only the input and
    // reads the fixed-size answer back.
    Bytes answer(shapeOf(request).outputSize, 0);
    driver.request(request, input, answer);
    return answer;
}

// An ATA string of identify words, first character in the high byte, trailing blanks cut.
std::string ataString(const Bytes& identify, std::size_t firstWord, std::size_t count) {
    // Each identify word is little-endian but carries its first character in the high byte, so
    // word w is read as byte 2w+1, then 2w. When the text is all blanks, find_last_not_of gives
    // npos, and npos + 1 wraps to 0, leaving an empty string.
    std::string text;
    for (std::size_t w = firstWord; w < firstWord + count; ++w) {
        text.push_back(static_cast<char>(identify[2 * w + 1]));
        text.push_back(static_cast<char>(identify[2 * w]));
    }
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

void checkDrivesBack(const std::string& when) {
    // After the drives are given back, both block nodes must exist again and answer through the
    // kernel's SG_IO path.
    for (const std::string name : {"sr0", "sr1"}) {
        check(exists("/sys/class/block/" + name) && exists("/dev/" + name), name + " present " + when);
        const std::string vendor = inquiryVendor("/dev/" + name);
        check(vendor == "QEMU    ", name + " answers INQUIRY through SG_IO " + when, vendor);
    }
}

void requestsOneByOne(Clock& clock, ChangeJournal& journal) {
    linux_platform::LinuxPortAccess access(clock, &journal, nullptr, std::cout);
    linux_platform::LinuxMtkPortDriver driver(access.ports(), clock, access.devices());
    check(driver.open() == 0, "the port driver opens: port access is ready", driver.refusal());

    // Before removeCdromDevices the system still holds the drives, so CHANGE_DEVICE must answer 0
    // for the primary master.
    check(send(driver, MtkRequest::IOCTL_MTK_CHANGE_DEVICE, le32s({0x1F0, 0xA0, 1, 0})) == le32s({0}),
          "0x1F0 master not addressed while the system holds it");
    std::vector<std::string> messages;
    check(access.devices().removeCdromDevices(messages) && messages.empty(), "CD-ROM devices taken",
          messages.empty() ? "" : messages.front());
    // The interrupt counts are read after the drives are taken, so any rise by the end of the loop
    // comes from the requests below.
    const long irq14 = interruptCount(kPrimaryIrq);
    const long irq15 = interruptCount(kSecondaryIrq);

    struct Position {
        std::uint32_t base, select;
        bool drive;
    };
    // QEMU's drives sit only on the two masters; the slave positions must probe as empty.
    const Position positions[] = {{0x1F0, 0xA0, true}, {0x1F0, 0xB0, false}, {0x170, 0xA0, true}, {0x170, 0xB0, false}};
    for (const Position& p : positions) {
        const std::string name = (p.base == 0x1F0 ? std::string("0x1F0") : std::string("0x170")) +
                                 (p.select == 0xA0 ? " master" : " slave");
        check(send(driver, MtkRequest::IOCTL_MTK_CHANGE_DEVICE, le32s({p.base, p.select, 1, 0})) == le32s({1}),
              name + " addressed");
        const Bytes probe = send(driver, MtkRequest::IOCTL_MTK_PROBE_DEVICE, Bytes(520, 0));
        // Bytes 8 to 35 of the probe answer hold the INQUIRY identification. Byte 512 marks the
        // probe as finished, and byte 516 gives the kind of device found: 2 for a packet device, 0
        // for none.
        const std::string identity(probe.begin() + 8, probe.begin() + 36);
        check(probe[512] == 1, name + " probe finished");
        if (!p.drive) {
            check(probe[516] == 0, name + " holds no packet device", std::to_string(probe[516]));
            continue;
        }
        check(probe[516] == 2 && identity == kQemuIdentification, name + " probe: packet device with QEMU's INQUIRY",
              std::to_string(probe[516]) + " \"" + identity + "\"");
        const Bytes identify = send(driver, MtkRequest::IOCTL_MTK_ATAPI_IDENTIFY, Bytes(520, 0));
        // Word 0 of IDENTIFY PACKET DEVICE, assembled little-endian from bytes 0 and 1, must read
        // 85C0h.
        const unsigned word0 = static_cast<unsigned>(identify[0] | (identify[1] << 8));
        check(identify[512] == 1 && word0 == 0x85C0 && ataString(identify, 27, 20) == "QEMU DVD-ROM",
              name + " IDENTIFY PACKET DEVICE: 85C0h, \"QEMU DVD-ROM\"",
              std::to_string(word0) + " \"" + ataString(identify, 27, 20) + "\"");
        // Bytes 127 and 177 are the high bytes of words 63 and 88, printed only as information.
        info(name + " selected DMA modes: multiword " + std::to_string(identify[127]) + ", ultra " +
             std::to_string(identify[177]));
        check(send(driver, MtkRequest::IOCTL_MTK_ATA_SOFTRESET, {}) == le32s({1}), name + " device reset: signature back");
        Bytes features(520, 0);
        // Byte 0 carries the SET FEATURES subcommand and byte 1 the mode value.
        features[0] = 0x03;
        features[1] = 0x22;  // multiword DMA mode 2
        check(send(driver, MtkRequest::IOCTL_MTK_SET_FEATURES, features) == le32s({1}),
              name + " SET FEATURES transfer mode taken");
        const Bytes started = send(driver, MtkRequest::IOCTL_MTK_START_UNIT, {});
        // The start answer is only reported, not checked.
        info(name + " START STOP UNIT (load, start) answered " + std::to_string(started[0]));
        const Bytes flash = send(driver, MtkRequest::IOCTL_MTK_IDENTIFY_FLASHMEM, le32s({0, 0, 0, 0}));
        // Byte 12 of the flash identification answer is 0 for "not ok".
        check(flash[12] == 0, name + " flash identification answers not ok");
    }
    check(interruptCount(kPrimaryIrq) == irq14 && interruptCount(kSecondaryIrq) == irq15,
          "no interrupt of ours reached the kernel",
          std::to_string(irq14) + "->" + std::to_string(interruptCount(kPrimaryIrq)) + ", " + std::to_string(irq15) +
              "->" + std::to_string(interruptCount(kSecondaryIrq)));
    // Gives back the drives that the removal above took, before wholeRun builds its own driver on
    // them.
    check(access.devices().restoreCdromDevices(), "CD-ROM devices given back");
}

void wholeRun(Clock& clock, ChangeJournal& journal) {
    LinuxSystemServices services;
    const OSInfo os(services);
    auto access = std::make_unique<linux_platform::LinuxPortAccess>(clock, &journal, nullptr, std::cout);
    auto port = std::make_unique<linux_platform::LinuxMtkPortDriver>(access->ports(), clock, access->devices());
    // The driver takes ownership of both the port driver and the port access it was built from, so
    // neither is used directly after this.
    MtkDriver driver(clock, os, std::move(port), std::move(access));
    driver.Initialize();
    check(driver.LastError() == 0, "MtkDriver opened", driver.OpenRefusal());
    check(driver.PresentDeviceCount() == 2, "the scan finds two drives", std::to_string(driver.PresentDeviceCount()));
    // Only slots 0 and 2 are checked; each must hold a valid entry with QEMU's identity.
    for (const int slot : {0, 2}) {
        const DeviceEntry* entry = driver.DeviceEntryAt(slot);
        check(entry->valid == 1 && std::string(entry->idText.data()) == "QEMU    QEMU DVD-ROM    " &&
                  std::string(entry->revision.data()) == "2.5+",
              "slot " + std::to_string(slot) + " holds QEMU's drive", std::string(entry->idText.data()));
    }
    // The scan must hand the drives back to the system even though no run has started yet.
    checkDrivesBack("after the scan");

    driver.SelectDevice(0);
    // A 64 KiB image of one repeated byte; the run is expected to stop at the flash
    // identification.
    std::vector<std::uint8_t> image(0x10000, 0x5A);
    std::vector<std::string> texts;
    // Each progress text the run reports is collected, so the step order can be compared below.
    driver.SetParameter(programmingRun(image.data(), static_cast<std::uint32_t>(image.size()), {},
                                       [&](std::string text) { texts.push_back(std::move(text)); }));
    const Ticks start = clock.now();
    driver.RunRecovery();
    info("the run took " + std::to_string(clock.secondsFromTicks(clock.now() - start)) + " s");
    check(driver.ResultCode() == 13, "the run ends with 13: the flash chip could not be identified",
          std::to_string(driver.ResultCode()));
    // The list must end with the closing steps RestorePCIData, ResetDevice and SetDMAMode, which
    // still run even though the run fails with 13.
    const std::vector<std::string> expected{"Stop CDROM ...",  "DetectSiSChip ...", "RecordPCIData ...",
                                            "SetSiSTimming ...", "UpdateMessage ...", "GetDMAMode ...",
                                            "WriteCmd ...",      "RestorePCIData ...", "ResetDevice ...",
                                            "SetDMAMode ..."};
    std::string seen;
    for (const std::string& t : texts) {
        seen += (seen.empty() ? "" : ", ") + t;
    }
    check(texts == expected, "its steps, the closing ones included", seen);
    check(driver.PresentDeviceCount() == 2, "the scan inside the run found both drives again");
    checkDrivesBack("after the run");
}

}  // namespace

int main() {
    const auto clock = makeRealClock();
    linux_platform::LinuxProcessIdentity identity;
    // Both phases record their changes in the same journal, so the final check covers every change
    // either one made.
    ChangeJournal journal(linux_platform::kRuntimeDirectory, identity);
    requestsOneByOne(*clock, journal);
    wholeRun(*clock, journal);
    // An empty journal means every change recorded during both phases was undone.
    check(journal.entries().empty(), "nothing left in the change journal", std::to_string(journal.entries().size()));
    return end();
}
