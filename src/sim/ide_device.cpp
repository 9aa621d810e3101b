// Register access, BSY and the soft reset shared by every simulated IDE device.
#include "sim/ide_device.h"

namespace tindle::sim {

bool IdeDevice::busy() {
    return resetAsserted_ || busyForever_ || now() < busyUntil_;
}

void IdeDevice::busyUntil(Ticks until) {
    busyForever_ = false;
    busyUntil_ = until;
}

void IdeDevice::busyFor(double seconds) {
    busyUntil(now() + clock_.ticksFromSeconds(seconds));
}

void IdeDevice::busyForever() {
    busyForever_ = true;
}

std::uint8_t IdeDevice::read(TaskRegister reg) {
    if (busy()) {
        return reg == TaskRegister::Data ? std::uint8_t{0xFF} : status_bit::kBusy;
    }
    if (reg == TaskRegister::StatusOrCommand) {
        return presentStatus();
    }
    return latched(reg);
}

std::uint8_t IdeDevice::latched(TaskRegister reg) const {
    switch (reg) {
        case TaskRegister::Data:
            return 0xFF;
        case TaskRegister::ErrorOrFeatures:
            return regs_.error;
        case TaskRegister::SectorCount:
            return regs_.sectorCount;
        case TaskRegister::LbaLow:
            return regs_.lbaLow;
        case TaskRegister::LbaMid:
            return regs_.lbaMid;
        case TaskRegister::LbaHigh:
            return regs_.lbaHigh;
        case TaskRegister::Device:
            return regs_.device;
        case TaskRegister::StatusOrCommand:
            return regs_.status;
    }
    return 0xFF;
}

void IdeDevice::write(TaskRegister reg, std::uint8_t value) {
    if (busy()) {
        return;
    }
    switch (reg) {
        case TaskRegister::ErrorOrFeatures:
            regs_.features = value;
            break;
        case TaskRegister::SectorCount:
            regs_.sectorCount = value;
            break;
        case TaskRegister::LbaLow:
            regs_.lbaLow = value;
            break;
        case TaskRegister::LbaMid:
            regs_.lbaMid = value;
            break;
        case TaskRegister::LbaHigh:
            regs_.lbaHigh = value;
            break;
        case TaskRegister::Device:
            regs_.device = value;
            break;
        case TaskRegister::Data:
        case TaskRegister::StatusOrCommand:
            break;  // the data port and commands have their own paths
    }
}

std::uint16_t IdeDevice::readData() {
    if (busy()) {
        return 0xFFFF;
    }
    return onDataRead();
}

void IdeDevice::writeData(std::uint16_t word) {
    if (!busy()) {
        onDataWrite(word);
    }
}

void IdeDevice::command(std::uint8_t code) {
    if (resetAsserted_) {
        return;
    }
    onCommand(code, busy());
}

void IdeDevice::deviceControl(std::uint8_t value) {
    const bool asserted = (value & control_bit::kSoftReset) != 0;
    if (asserted && !resetAsserted_) {
        resetAsserted_ = true;
        onResetAsserted();
    } else if (!asserted && resetAsserted_) {
        resetAsserted_ = false;
        regs_.device = 0;  // a reset selects device 0
        onReset();
    }
}

void IdeDevice::executeDiagnostic() {
    if (!busy()) {
        onReset();
    }
}

}  // namespace tindle::sim
