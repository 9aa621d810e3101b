// Task-file protocol steps of the simulated port driver (ATA/ATAPI-6: device selection, the
// packet signature after DEVICE RESET, PIO data-in, SRST).
#include "sim/mtk_ata_host.h"

#include <algorithm>

#include "sim/ata_registers.h"

namespace tindle::sim {
namespace {

constexpr std::uint16_t kControlBlock = 0x206;  // from the command-block base
constexpr std::uint8_t kNothing = 0xFF;         // a floating bus: no device drives it
constexpr std::uint8_t kDeviceBit = 0x10;       // DEV in the device-select byte

constexpr std::uint8_t kPatternCount = 0x55;  // written before a reset, which overwrites them
constexpr std::uint8_t kPatternLbaLow = 0xAA;
constexpr std::uint8_t kPacketSignatureMid = 0x14;
constexpr std::uint8_t kPacketSignatureHigh = 0xEB;

constexpr std::uint8_t kStartUnitLoad = 0x03;  // LoEj and Start
constexpr std::uint8_t kInquiryAllocation = 0xFF;
constexpr std::size_t kIdentifyWords = 256;

// Waits; unit: seconds.
constexpr double kProbeWait = 2.0;
constexpr double kCommandWait = 1.0;
constexpr double kResetWait = 10.0;
constexpr double kMediumWait = 30.0;  // a tray load takes its time
constexpr double kFirstPoll = 0.000005;
constexpr double kLongestPoll = 0.005;

constexpr std::uint16_t reg(TaskRegister r) { return static_cast<std::uint16_t>(r); }
constexpr std::uint8_t code(AtaCommand c) { return static_cast<std::uint8_t>(c); }

}  // namespace

void MtkAtaHost::address(std::uint16_t base, std::uint8_t select, bool partnerPresent) {
    base_ = base;
    select_ = select;
    partner_ = partnerPresent;
}

std::uint8_t MtkAtaHost::in(std::uint16_t offset) { return ports_.readByte(static_cast<std::uint16_t>(base_ + offset)); }

void MtkAtaHost::out(std::uint16_t offset, std::uint8_t value) {
    ports_.writeByte(static_cast<std::uint16_t>(base_ + offset), value);
}

void MtkAtaHost::pause(double seconds) { clock_.sleepSeconds(seconds); }

void MtkAtaHost::select(std::uint8_t device) {
    out(reg(TaskRegister::Device), device);
    pause(0.0000004);  // ATA: 400 ns before the status is valid for the new device
}

// The status once BSY is clear (FFh too: nothing drives the bus); nothing while still busy.
std::optional<std::uint8_t> MtkAtaHost::waitNotBusy(double seconds) {
    const Ticks deadline = clock_.now() + clock_.ticksFromSeconds(seconds);
    double poll = kFirstPoll;
    for (;;) {
        const std::uint8_t status = in(reg(TaskRegister::StatusOrCommand));
        if (status == kNothing || (status & status_bit::kBusy) == 0) {
            return status;
        }
        if (clock_.now() >= deadline) {
            return std::nullopt;
        }
        pause(poll);
        poll = std::min(poll * 2, kLongestPoll);
    }
}

ProbeFinding MtkAtaHost::probe() {
    ProbeFinding finding;
    select(select_);
    const std::optional<std::uint8_t> idle = waitNotBusy(kProbeWait);
    if (!idle) {
        return finding;  // busy all along: not finished
    }
    if (*idle == kNothing) {
        finding.finished = true;
        return finding;
    }
    // A device that is there resets its registers to its signature; an absent device 1, for
    // which device 0 answers, shows the pattern that device 0 latched.
    out(reg(TaskRegister::SectorCount), kPatternCount);
    out(reg(TaskRegister::LbaLow), kPatternLbaLow);
    out(reg(TaskRegister::StatusOrCommand), code(AtaCommand::DeviceReset));
    if (!waitNotBusy(kProbeWait)) {
        return finding;
    }
    const bool packetDevice = in(reg(TaskRegister::SectorCount)) == 0x01 && in(reg(TaskRegister::LbaLow)) == 0x01 &&
                              in(reg(TaskRegister::LbaMid)) == kPacketSignatureMid &&
                              in(reg(TaskRegister::LbaHigh)) == kPacketSignatureHigh;
    if (packetDevice) {
        const std::array<std::uint8_t, 12> inquiry{0x12, 0, 0, 0, kInquiryAllocation, 0, 0, 0, 0, 0, 0, 0};
        if (!packet(inquiry, &finding.inquiry, kCommandWait)) {
            return finding;  // not finished: the caller may ask again
        }
        finding.finished = true;
        finding.kind = 2;
        return finding;
    }
    // Not a packet device: an ATA device answers IDENTIFY DEVICE with data.
    out(reg(TaskRegister::StatusOrCommand), code(AtaCommand::IdentifyDevice));
    const std::optional<std::uint8_t> status = waitNotBusy(kCommandWait);
    if (!status) {
        return finding;
    }
    finding.finished = true;
    if (*status != kNothing && (*status & status_bit::kDataRequest) != 0) {
        for (std::size_t k = 0; k < kIdentifyWords; ++k) {
            ports_.readWord(base_);
        }
        finding.kind = 1;
    }
    return finding;
}

bool MtkAtaHost::identifyPacket(std::span<std::uint8_t, 512> data) {
    select(select_);
    const std::optional<std::uint8_t> idle = waitNotBusy(kCommandWait);
    if (!idle || *idle == kNothing) {
        return false;
    }
    out(reg(TaskRegister::StatusOrCommand), code(AtaCommand::IdentifyPacketDevice));
    const std::optional<std::uint8_t> status = waitNotBusy(kCommandWait);
    if (!status || *status == kNothing || (*status & status_bit::kDataRequest) == 0) {
        return false;
    }
    for (std::size_t k = 0; k < kIdentifyWords; ++k) {
        const std::uint16_t word = ports_.readWord(base_);
        data[2 * k] = static_cast<std::uint8_t>(word & 0xFFu);
        data[2 * k + 1] = static_cast<std::uint8_t>(word >> 8);
    }
    const std::optional<std::uint8_t> end = waitNotBusy(kCommandWait);
    return end && (*end & status_bit::kError) == 0;
}

bool MtkAtaHost::setFeatures(std::uint8_t feature, std::uint8_t value) {
    select(select_);
    const std::optional<std::uint8_t> idle = waitNotBusy(kCommandWait);
    if (!idle || *idle == kNothing) {
        return false;
    }
    out(reg(TaskRegister::ErrorOrFeatures), feature);
    out(reg(TaskRegister::SectorCount), value);
    out(reg(TaskRegister::StatusOrCommand), code(AtaCommand::SetFeatures));
    const std::optional<std::uint8_t> status = waitNotBusy(kCommandWait);
    return status && *status != kNothing && (*status & status_bit::kError) == 0;
}

bool MtkAtaHost::softReset() {
    const auto control = static_cast<std::uint16_t>(base_ + kControlBlock);
    ports_.writeByte(control, control_bit::kSoftReset | control_bit::kNoInterrupts);
    pause(0.000005);  // ATA: SRST held at least 5 us
    ports_.writeByte(control, control_bit::kNoInterrupts);
    pause(0.002);  // ATA: 2 ms before the status is read
    const auto leftBusy = [&](std::uint8_t device) {
        select(device);
        const std::optional<std::uint8_t> status = waitNotBusy(kResetWait);
        return status && *status != kNothing;
    };
    bool ok = leftBusy(select_);
    if (partner_) {
        ok = leftBusy(static_cast<std::uint8_t>(select_ ^ kDeviceBit)) && ok;
        select(select_);
    }
    ports_.writeByte(control, 0x00);
    return ok;
}

bool MtkAtaHost::startUnit() {
    const std::array<std::uint8_t, 12> cdb{0x1B, 0, 0, 0, kStartUnitLoad, 0, 0, 0, 0, 0, 0, 0};
    return packet(cdb, nullptr, kMediumWait);
}

// One packet command in PIO with a byte count limit of FFFEh; data-in is kept in `dataIn`.
bool MtkAtaHost::packet(const std::array<std::uint8_t, 12>& cdb, std::vector<std::uint8_t>* dataIn, double seconds) {
    select(select_);
    const std::optional<std::uint8_t> idle = waitNotBusy(kCommandWait);
    if (!idle || *idle == kNothing || (*idle & status_bit::kDataRequest) != 0) {
        return false;
    }
    out(reg(TaskRegister::ErrorOrFeatures), 0x00);  // PIO, no overlap
    out(reg(TaskRegister::LbaMid), 0xFE);
    out(reg(TaskRegister::LbaHigh), 0xFF);
    out(reg(TaskRegister::StatusOrCommand), code(AtaCommand::Packet));
    const std::optional<std::uint8_t> asked = waitNotBusy(kCommandWait);
    if (!asked || *asked == kNothing || (*asked & status_bit::kDataRequest) == 0 ||
        (in(reg(kInterruptReason)) & reason_bit::kCommand) == 0) {
        return false;
    }
    for (std::size_t k = 0; k < cdb.size(); k += 2) {
        ports_.writeWord(base_, static_cast<std::uint16_t>(cdb[k] | (cdb[k + 1] << 8)));
    }
    for (;;) {
        const std::optional<std::uint8_t> status = waitNotBusy(seconds);
        if (!status || *status == kNothing) {
            return false;
        }
        if ((*status & status_bit::kDataRequest) == 0) {
            return (*status & status_bit::kError) == 0;
        }
        const std::uint8_t reason = in(reg(kInterruptReason));
        const std::size_t count = in(reg(kByteCountLow)) | (std::size_t{in(reg(kByteCountHigh))} << 8);
        if ((reason & reason_bit::kToHost) == 0 || count == 0) {
            return false;  // these commands send no data to the device
        }
        for (std::size_t k = 0; k < count; k += 2) {
            const std::uint16_t word = ports_.readWord(base_);
            if (dataIn != nullptr) {
                dataIn->push_back(static_cast<std::uint8_t>(word & 0xFFu));
                if (k + 1 < count) {
                    dataIn->push_back(static_cast<std::uint8_t>(word >> 8));
                }
            }
        }
    }
}

}  // namespace tindle::sim
