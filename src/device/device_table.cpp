// The drive table: enumeration over the pass-through seam, address ordering, identification,
// selection and the extended inquiry.
#include <algorithm>
#include <cstring>

#include "device/atapi_device.h"

namespace tindle {
namespace {

constexpr std::int64_t kOrderKeyBound = 65535;
constexpr std::int16_t kFirstSubstitutePort = 2;
constexpr std::size_t kExtendedTagOffset = 96;
constexpr std::size_t kExtendedLengthOffset = 104;
constexpr std::uint16_t kMinimumExtensionLength = 10;

std::int64_t orderKey(const DeviceEntry& entry) {
    return std::int64_t{entry.portOrAdapter} * 4096 + std::int64_t{entry.pathId} * 256 +
           std::int64_t{entry.target} * 16 + std::int64_t{entry.lun};
}

template <std::size_t N>
void copyText(std::array<char, N>& to, std::span<const std::uint8_t> from) {
    to.fill('\0');
    std::memcpy(to.data(), from.data(), std::min(from.size(), N - 1));
}

constexpr std::size_t kIdentityAt = 8;     // INQUIRY: vendor, product and revision from here
constexpr std::size_t kVendorInfoAt = 36;  // INQUIRY: vendor-specific bytes from here

}  // namespace

void AtapiDevice::enumerate() {
    entries_ = {};
    count_ = 0;
    if (!useAspi_) {
        enumerateDriveRoots();
    }
    for (DeviceEntry& entry : entries_) {
        if (entry.valid != 0) {
            ++count_;
            entry.usesAspi = useAspi_ ? 1 : 0;
        }
    }
    orderTable();
    for (std::size_t j = 0; j < kMaxDevices && entries_[j].valid != 0; ++j) {
        if (SelectDevice(static_cast<std::int16_t>(j))) {
            WaitUnitAttentionCleared();
            // Each drive gets its own attempts, so a slow first drive cannot leave the
            // later ones unidentified.
            for (int attempt = 0; attempt < kIdentifyAttempts; ++attempt) {
                if (identifyOnce(entries_[j])) {
                    break;
                }
            }
            if (j == 0) {
                noDataWorkaround_ = probeNoDataWorkaround();
            }
        }
        CloseDevice();
    }
}

void AtapiDevice::enumerateDriveRoots() {
    std::size_t slot = 0;
    std::int16_t substitutes = 0;
    for (const std::string& root : passThrough_.listDrives()) {
        if (slot == kMaxDevices) {
            break;
        }
        DeviceEntry& entry = entries_[slot++];
        entry.driveRoot = root;
        entry.usesAspi = 0;
        OpenResult opened = passThrough_.open(root);
        if (!opened.handle) {
            lastOsError_ = opened.osError;
            continue;
        }
        ScsiAddress address;
        switch (opened.handle->address(address)) {
            case AddressQuery::Answered:
                entry.valid = 1;
                entry.portOrAdapter = address.port;
                entry.target = address.target;
                entry.lun = address.lun;
                entry.pathId = address.pathId;
                break;
            case AddressQuery::Empty:
                break;
            case AddressQuery::Failed:
                entry.valid = 1;
                entry.portOrAdapter = static_cast<std::int16_t>(kFirstSubstitutePort + substitutes++);
                entry.target = 0;
                entry.lun = 0;
                entry.pathId = 0;
                break;
        }
    }
}

void AtapiDevice::orderTable() {
    std::array<DeviceEntry, kMaxDevices> scratch{};
    std::array<bool, kMaxDevices> taken{};
    std::size_t kept = 0;
    for (std::size_t round = 0; round < kMaxDevices; ++round) {
        std::size_t best = kMaxDevices;
        for (std::size_t i = 0; i < kMaxDevices; ++i) {
            if (entries_[i].valid == 0 || taken[i] || orderKey(entries_[i]) >= kOrderKeyBound) {
                continue;
            }
            if (best == kMaxDevices || orderKey(entries_[i]) < orderKey(entries_[best])) {
                best = i;
            }
        }
        if (best == kMaxDevices) {
            break;
        }
        taken[best] = true;
        scratch[kept++] = entries_[best];
    }
    entries_ = scratch;
    // A drive whose key is out of range is dropped, and the count follows the table.
    count_ = static_cast<std::uint16_t>(std::min<std::size_t>(kept, count_));
}

bool AtapiDevice::identifyOnce(DeviceEntry& entry) {
    if (!buffersUsable()) {
        return false;
    }
    // Read first: the INQUIRY that follows reuses the buffer.
    std::array<char, 8> extendedRevision{};
    if (extendedIdentity_ && ReadVendorIdentity()) {
        copyText(extendedRevision, ReadData().subspan(0, 7));
    }
    if (!Inquiry(0, 0, 0, 96, 0)) {
        return false;
    }
    const auto data = ReadData();
    const auto identity = data.subspan(kIdentityAt, kIdentityLength);
    // A drive that answers with an empty vendor and product has not identified itself yet.
    const auto named = identity.first(kVendorProductLength);
    if (std::all_of(named.begin(), named.end(), [](std::uint8_t b) { return b == 0; })) {
        return false;
    }
    setIdentity(entry, identity);
    entry.extendedRevision = extendedRevision;
    copyText(entry.vendorInfo, data.subspan(kVendorInfoAt, 16));
    return true;
}

DeviceEntry* AtapiDevice::DeviceEntryAt(unsigned index) {
    if (index >= count_ || index >= kMaxDevices || entries_[index].valid == 0) {
        return nullptr;
    }
    return &entries_[index];
}

DeviceEntry* AtapiDevice::CurrentDeviceEntry() {
    if (currentIndex_ < 0 || currentIndex_ >= static_cast<std::int16_t>(count_) ||
        currentIndex_ >= static_cast<std::int16_t>(kMaxDevices)) {
        return nullptr;
    }
    DeviceEntry& entry = entries_[static_cast<std::size_t>(currentIndex_)];
    return entry.valid != 0 ? &entry : nullptr;
}

bool AtapiDevice::SelectDevice(std::int16_t index) {
    if (index < 0 || index >= static_cast<std::int16_t>(kMaxDevices) ||
        entries_[static_cast<std::size_t>(index)].valid == 0) {
        return false;
    }
    if (handle_) {
        CloseDevice();
    }
    const DeviceEntry& entry = entries_[static_cast<std::size_t>(index)];
    useAspi_ = entry.usesAspi != 0;
    currentIndex_ = index;
    address_ = {entry.portOrAdapter, entry.target, entry.lun, entry.pathId};
    if (os_.isNT && !useAspi_) {
        OpenResult opened = passThrough_.open(entry.driveRoot);
        if (!opened.handle) {
            lastOsError_ = opened.osError;
            currentIndex_ = kSelectionFailed;
            address_.fill(-1);
            return false;
        }
        handle_ = std::move(opened.handle);
    }
    return true;
}

void AtapiDevice::CloseDevice() {
    handle_.reset();
    address_.fill(-1);
    currentIndex_ = kNoneSelected;
}

bool AtapiDevice::RefreshCurrentDevice() {
    DeviceEntry* entry = CurrentDeviceEntry();
    if (entry == nullptr) {
        return false;
    }
    for (int attempt = 0; attempt < kRefreshAttempts; ++attempt) {
        if (identifyOnce(*entry)) {
            return true;
        }
    }
    return false;
}

DeviceEntry* AtapiDevice::entryAt(int slot) {
    return slot < 0 ? nullptr : DeviceEntryAt(static_cast<unsigned>(slot));
}

void AtapiDevice::refreshAfterFlash(std::optional<int> slot) {
    if (!slot) {
        return;
    }
    SelectDevice(static_cast<std::int16_t>(*slot));
    WaitReady(kRestartWaitSeconds);
    RefreshCurrentDevice();
}

void AtapiDevice::rescanAfterFlash() {
    for (unsigned k = 0; k < DeviceCount(); ++k) {
        refreshAfterFlash(static_cast<int>(k));
    }
}

bool AtapiDevice::ExtendedInquiry() {
    if (!buffersUsable()) {
        return false;
    }
    std::fill_n(ReadData().begin(), 512, std::uint8_t{0});
    if (!Inquiry(0, 0, 0, 240, 0x40)) {
        return false;
    }
    const auto tag = ReadData().subspan(kExtendedTagOffset, 8);
    const bool tagged = std::equal(tag.begin(), tag.end(), "MERIDOXT") || std::equal(tag.begin(), tag.end(), "EXTRAINQ");
    return tagged && ReadBigEndian16(kExtendedLengthOffset) >= kMinimumExtensionLength;
}

}  // namespace tindle
