// Routing of one channel's register accesses to its two positions.
#include "sim/ide_channel.h"

#include <utility>

namespace tindle::sim {
namespace {

constexpr std::uint8_t kFloatingByte = 0xFF;
constexpr std::uint16_t kFloatingWord = 0xFFFF;
// ATA/ATAPI: device 0 answers status reads for an absent device 1 with 00h.
constexpr std::uint8_t kAbsentDevice1Status = 0x00;

}  // namespace

IdeChannel::IdeChannel(std::uint16_t commandBase, std::optional<std::uint16_t> controlPort)
    : commandBase_(commandBase), controlPort_(controlPort) {}

bool IdeChannel::place(bool slave, std::shared_ptr<IdeDevice> device) {
    auto& seat = devices_[slave ? 1 : 0];
    if (seat != nullptr) {
        return false;
    }
    seat = std::move(device);
    return true;
}

IdeDevice* IdeChannel::standIn() const {
    return device1Selected_ && devices_[1] == nullptr ? devices_[0].get() : nullptr;
}

std::uint8_t IdeChannel::readRegister(TaskRegister reg) {
    ++accesses_;
    if (IdeDevice* d = selected()) {
        return d->read(reg);
    }
    if (IdeDevice* d = standIn()) {
        return reg == TaskRegister::StatusOrCommand ? kAbsentDevice1Status : d->latched(reg);
    }
    return kFloatingByte;
}

void IdeChannel::writeRegister(TaskRegister reg, std::uint8_t value) {
    ++accesses_;
    if (reg == TaskRegister::StatusOrCommand) {
        if (value == static_cast<std::uint8_t>(AtaCommand::ExecuteDeviceDiagnostic)) {
            for (const auto& d : devices_) {  // addressed to both devices, whichever is selected
                if (d != nullptr) {
                    d->executeDiagnostic();
                }
            }
        } else if (IdeDevice* d = selected()) {
            d->command(value);
        }
        return;
    }
    if (reg == TaskRegister::Device) {
        device1Selected_ = (value & select_bit::kDevice1) != 0;
    }
    for (const auto& d : devices_) {
        if (d != nullptr) {
            d->write(reg, value);
        }
    }
}

std::uint16_t IdeChannel::readData() {
    ++accesses_;
    IdeDevice* d = selected();
    return d != nullptr ? d->readData() : kFloatingWord;
}

void IdeChannel::writeData(std::uint16_t word) {
    ++accesses_;
    if (IdeDevice* d = selected()) {
        d->writeData(word);
    }
}

std::uint8_t IdeChannel::readAlternateStatus() {
    ++accesses_;
    if (IdeDevice* d = selected()) {
        return d->read(TaskRegister::StatusOrCommand);
    }
    return standIn() != nullptr ? kAbsentDevice1Status : kFloatingByte;
}

void IdeChannel::writeDeviceControl(std::uint8_t value) {
    ++accesses_;
    const bool released = (control_ & control_bit::kSoftReset) != 0 && (value & control_bit::kSoftReset) == 0;
    control_ = value;
    if (released) {
        device1Selected_ = false;
    }
    for (const auto& d : devices_) {
        if (d != nullptr) {
            d->deviceControl(value);
        }
    }
}

}  // namespace tindle::sim
