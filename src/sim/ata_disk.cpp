// The disk's small command set: its signature, IDENTIFY DEVICE, and aborts for the packet
// commands it does not have (DEVICE RESET among them).
#include "sim/ata_disk.h"

#include <utility>

namespace tindle::sim {
namespace {

constexpr std::uint8_t kReadyStatus = status_bit::kDeviceReady | status_bit::kSeekComplete;

}  // namespace

AtaDisk::AtaDisk(Clock& clock, DiskConfig config) : IdeDevice(clock), config_(std::move(config)) {
    identify_.assign(256, 0);
    identify_[0] = 0x0040;  // fixed device
    const std::string model = "SIMDISK " + config_.name;
    for (std::size_t k = 0; k < 20; ++k) {  // words 27..46, first character in the high byte
        const auto at = [&](std::size_t i) {
            return i < model.size() ? static_cast<std::uint8_t>(model[i]) : std::uint8_t{' '};
        };
        identify_[27 + k] = static_cast<std::uint16_t>((at(2 * k) << 8) | at(2 * k + 1));
    }
    identify_[49] = 1u << 9;  // LBA
    identify_[60] = static_cast<std::uint16_t>(config_.sectors & 0xFFFFu);
    identify_[61] = static_cast<std::uint16_t>(config_.sectors >> 16);
    putSignature();
    regs_.status = kReadyStatus;
}

void AtaDisk::putSignature() {
    regs_.sectorCount = 0x01;
    regs_.lbaLow = 0x01;
    regs_.lbaMid = 0x00;
    regs_.lbaHigh = 0x00;
    regs_.error = error_bit::kDiagnosticPassed;
}

void AtaDisk::onCommand(std::uint8_t code, bool busyNow) {
    commands_.push_back(code);
    if (busyNow) {
        return;
    }
    dataIn_ = false;
    if (code == static_cast<std::uint8_t>(AtaCommand::IdentifyDevice)) {
        position_ = 0;
        dataIn_ = true;
        regs_.error = 0;
        regs_.status = kReadyStatus | status_bit::kDataRequest;
    } else {
        regs_.error = error_bit::kAborted;
        regs_.status = kReadyStatus | status_bit::kError;
    }
    busyFor(config_.commandSeconds);
}

std::uint16_t AtaDisk::onDataRead() {
    if (!dataIn_) {
        return 0xFFFF;
    }
    const std::uint16_t word = identify_[position_++];
    if (position_ == identify_.size()) {
        dataIn_ = false;
        regs_.status = kReadyStatus;
    }
    return word;
}

void AtaDisk::onReset() {
    dataIn_ = false;
    putSignature();
    regs_.status = kReadyStatus;
    busyFor(config_.resetSeconds);
}

}  // namespace tindle::sim
