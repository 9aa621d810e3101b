// TSerialDriver's port scan, slot table and flash run over the SerialPortAccess seam.
#include "lowlevel/serial_driver.h"

#include <utility>
#include <vector>

namespace tindle {
namespace {

constexpr std::uint8_t kSlave = 0xB0;
constexpr std::uint8_t kMaster = 0xA0;
constexpr std::uint32_t kChannelPorts = 8;  // an ATA command block

}  // namespace

TSerialDriver::TSerialDriver(Clock& clock, std::unique_ptr<SerialPortAccess> access)
    : clock_(clock), access_(std::move(access)) {}

TSerialDriver::~TSerialDriver() {
    if (accessCreated_) {
        access_->restoreCdromDevices();
        clock_.sleepSeconds(kRestoreSettleSeconds);
    }
}

bool TSerialDriver::CreatePortAccess() {
    accessCreated_ = access_ != nullptr;
    return accessCreated_;
}

bool TSerialDriver::PortAccessReady() { return accessCreated_ && access_->ready(); }

void TSerialDriver::ScanPorts(bool removeCdroms) {
    if (removeCdroms && accessCreated_) {
        access_->removeCdromDevices();
    }
    entries_.fill(DeviceEntry{});
    deviceCount_ = 0;
    if (!accessCreated_) {
        return;
    }
    for (std::uint16_t base : {std::uint16_t{0x1F0}, std::uint16_t{0x170}}) {
        probe({base, kSlave});
        probe({base, kMaster});
    }
    const auto scanClass = [this](ControllerClass kind, bool skipStandard) {
        const auto found = access_->controllers(kind);
        for (const auto& ranges : found) {
            for (const PortRange& range : ranges) {
                if (range.last < range.first || range.last - range.first + 1u != kChannelPorts) {
                    continue;
                }
                if (skipStandard && (range.first == 0x170 || range.first == 0x1F0)) {
                    continue;
                }
                probe({range.first, kSlave});
                probe({range.first, kMaster});
            }
        }
        return static_cast<int>(found.size());
    };
    ideControllers_ = scanClass(ControllerClass::IdeController, true);
    scsiAdapters_ = scanClass(ControllerClass::ScsiAdapter, false);
    if (deviceCount_ > 0) {
        SelectDevice(0);
    }
}

void TSerialDriver::probe(SerialTarget target) {
    auto text = access_->identify(target);
    if (!text || deviceCount_ >= kSlotCount) {
        return;
    }
    DeviceEntry& entry = entries_[static_cast<std::size_t>(deviceCount_)];
    entry = DeviceEntry{};
    // The identification text names the drive whole: vendor, product and revision.
    const std::vector<std::uint8_t> identity(text->begin(), text->end());
    setIdentity(entry, identity, kIdentityLength);
    entry.lun = target.select == kSlave ? 1 : 0;
    entry.portBase = target.portBase;
    entry.valid = 1;
    ++deviceCount_;
}

void TSerialDriver::rescanAfterFlash() {
    clock_.pause(clock_.now() + clock_.ticksFromSeconds(kRestartSettleSeconds));
    ScanPorts(false);
}

DeviceEntry* TSerialDriver::DeviceEntryAt(int slot) {
    if (slot < 0 || slot >= deviceCount_) {
        return nullptr;
    }
    DeviceEntry& entry = entries_[static_cast<std::size_t>(slot)];
    return entry.valid != 0 ? &entry : nullptr;
}

bool TSerialDriver::SelectDevice(int slot) {
    if (slot < 0 || slot >= deviceCount_) {
        return false;
    }
    currentSlot_ = slot;
    return true;
}

void TSerialDriver::SetImage(const std::uint8_t* image, std::uint32_t size) {
    image_ = image;
    imageSize_ = size;
}

void TSerialDriver::SetCallbacks(RecoveryProgress progress, RecoveryStatus status) {
    progress_ = std::move(progress);
    status_ = std::move(status);
}

bool TSerialDriver::Flash(bool wholeImage) {
    if (currentSlot_ < 0 || currentSlot_ >= deviceCount_ || !accessCreated_) {
        result_ = SerialResult::NoSlotSelected;
        return false;
    }
    result_ = SerialResult::Success;
    reportStatus(status_, "Initial variable ...");
    const DeviceEntry& entry = entries_[static_cast<std::size_t>(currentSlot_)];
    if (entry.portBase == 0) {
        result_ = SerialResult::NoBasePort;
        return false;
    }
    const SerialTarget target{entry.portBase, entry.lun != 0 ? kSlave : kMaster};
    const std::span<const std::uint8_t> image =
        image_ != nullptr ? std::span<const std::uint8_t>(image_, imageSize_) : std::span<const std::uint8_t>();
    result_ = access_->program(target, image, wholeImage, progress_, status_);
    return result_ == SerialResult::Success;
}

}  // namespace tindle
