// MtkDriver's slot table, selection and recovery run over the MtkAccess seam.
#include "lowlevel/mtk_driver.h"

#include <algorithm>
#include <utility>

namespace tindle {

MtkDriver::MtkDriver(std::unique_ptr<MtkAccess> access) : access_(std::move(access)) {}

MtkDriver::~MtkDriver() = default;

void MtkDriver::Initialize() {
    if (!access_) {
        lastError_ = kNoDriverError;
        return;
    }
    lastError_ = access_->open();
    open_ = lastError_ == 0;
    if (open_) {
        ScanDevices();
    }
}

void MtkDriver::ScanDevices() {
    entries_.fill(DeviceEntry{});
    if (!open_) {
        return;
    }
    for (int slot = 0; slot < kSlotCount; ++slot) {
        if (auto inquiry = access_->probe(slot)) {
            fillEntry(slot, *inquiry);
        }
    }
}

void MtkDriver::fillEntry(int slot, const std::array<std::uint8_t, 36>& inquiry) {
    DeviceEntry entry;
    // The identity stands from byte 8 of the standard INQUIRY answer.
    setIdentity(entry, std::span<const std::uint8_t>(inquiry).subspan(8, kIdentityLength));
    entry.portOrAdapter = static_cast<std::int16_t>(slot / 2);
    entry.target = static_cast<std::int16_t>(slot % 2);
    entry.valid = 1;
    entries_[static_cast<std::size_t>(slot)] = entry;
}

int MtkDriver::PresentDeviceCount() const {
    return static_cast<int>(std::count_if(entries_.begin(), entries_.end(),
                                          [](const DeviceEntry& entry) { return entry.valid == 1; }));
}

DeviceEntry* MtkDriver::PresentDeviceAt(int n) {
    if (n < 0) {
        return nullptr;
    }
    for (auto& entry : entries_) {
        if (entry.valid == 1 && n-- == 0) {
            return &entry;
        }
    }
    return nullptr;
}

DeviceEntry* MtkDriver::DeviceEntryAt(int slot) {
    if (slot < 0 || slot >= kSlotCount) {
        return nullptr;
    }
    return &entries_[static_cast<std::size_t>(slot)];
}

bool MtkDriver::SelectDevice(int slot) {
    if (slot < 0 || slot >= kSlotCount) {
        return false;
    }
    currentSlot_ = slot;
    return open_ && access_->address(slot);
}

void MtkDriver::RefreshCurrentDevice() {
    if (!open_) {
        return;
    }
    if (auto inquiry = access_->probe(currentSlot_)) {
        fillEntry(currentSlot_, *inquiry);
    }
}

void MtkDriver::refreshAfterFlash(std::optional<int> slot) {
    if (!slot) {
        return;
    }
    SelectDevice(*slot);
    RefreshCurrentDevice();
}

void MtkDriver::SetParameter(MTKFLASH_PARAMETER parameter) { parameter_ = std::move(parameter); }

void MtkDriver::RunRecovery() {
    if (!open_) {
        result_ = MtkResult::ChipUnidentified;
        return;
    }
    result_ = access_->recover(currentSlot_, parameter_);
    ScanDevices();
}

}  // namespace tindle
