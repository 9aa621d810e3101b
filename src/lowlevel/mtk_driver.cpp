// MtkDriver's opening, slot table, selection, probing and flash chip identification.
#include "lowlevel/mtk_driver.h"

#include <algorithm>
#include <utility>

namespace tindle {
namespace {

// The pause between two open attempts. Initialize skips it after the last attempt, so five failed
// opens wait four times, 4000 ms in all.
constexpr double kOpenRetryMilliseconds = 1000;
// Given to retryUntilOk, with the pause below, for each position's probe; probePosition reports
// false when the probe's finished word stays zero through these polls.
constexpr int kProbePolls = 101;
constexpr double kProbePollMilliseconds = 3;
// Given to retryUntilOk, with the pause below, for each identification mode, so IdentifyFlashChip
// may poll twice this many times when the normal mode finds no known chip.
constexpr int kIdentifyTries = 1001;
constexpr double kIdentifyPauseMilliseconds = 50;

}  // namespace

// Members are built in declaration order, so port_ is already set when requests_ takes its
// pointer. access_ stays null here.
MtkDriver::MtkDriver(Clock& clock, const OSInfo& os, std::unique_ptr<MtkPortDriver> port, DeviceManager* devices)
    : clock_(clock), ntFamily_(os.IsNT()), port_(std::move(port)), requests_(port_.get()), devices_(devices) {}

// access_ is declared before devices_, so it already holds the moved object when devices_ takes
// the address of its device manager.
MtkDriver::MtkDriver(Clock& clock, const OSInfo& os, std::unique_ptr<MtkPortDriver> port,
                     std::unique_ptr<PortAccess> access)
    : clock_(clock),
      ntFamily_(os.IsNT()),
      access_(std::move(access)),
      port_(std::move(port)),
      requests_(port_.get()),
      devices_(access_ != nullptr ? &access_->devices() : nullptr) {}

// The body runs before any member is destroyed, so devices_, which may point into access_, is
// still alive here.
MtkDriver::~MtkDriver() { restartCdroms(); }

// Converts to the clock's seconds: 1000 ms becomes 1.0 s.
void MtkDriver::pause(double milliseconds) {
    clock_.pauseSeconds(milliseconds / 1000.0);
}

void MtkDriver::Initialize() {
    if (!requests_.hasDriver()) {
        lastError_ = kNoDriverError;
        return;
    }
    for (int attempt = 1; attempt <= kOpenAttempts; ++attempt) {
        // Overwritten on every attempt, so after five failures LastError reports the last
        // attempt's code.
        lastError_ = requests_.open();
        if (lastError_ == 0) {
            refusal_.clear();
            ScanDevices();
            return;
        }
        // Kept only from the latest failed attempt. The success path clears it, so OpenRefusal is
        // empty whenever the driver opened.
        refusal_ = requests_.refusal();
        if (attempt < kOpenAttempts) {
            pause(kOpenRetryMilliseconds);
        }
    }
}

void MtkDriver::ScanDevices() {
    // The system's driver must not share a channel with the probe's port accesses: outside a
    // run, the CD-ROM devices are taken away for the scan and given back after it.
    const bool bracket = !cdromsStopped_ && requests_.isOpen() && ntFamily_ && devices_ != nullptr;
    if (bracket) {
        stopCdroms();
    }
    scanSlots();
    if (bracket) {
        restartCdroms();
    }
}

void MtkDriver::scanSlots() {
    // Both tables are cleared first, so a drive that no longer answers leaves no entry behind.
    present_.fill(false);
    entries_.fill(DeviceEntry{});
    for (int slot = 0; slot < kSlotCount; ++slot) {
        // With the driver closed, every slot is skipped and all eight stay empty.
        if (!requests_.isOpen()) {
            continue;
        }
        // A slot gets an entry only when the probe finished and the record's kind word says packet
        // device; any other kind leaves it empty.
        if (probePosition(kChannelTable[static_cast<std::size_t>(slot)]) &&
            mtkrecord::word(probe_, mtkrecord::kProbeKind) == mtkrecord::kKindPacket) {
            fillEntry(slot);
        }
    }
}

bool MtkDriver::probePosition(const MtkPosition& position) {
    // A fresh record for each position: what an earlier probe left must not make this one look
    // finished or present when the driver does not answer.
    probe_.fill(0);
    // During a probe the partner flag is always false, whatever present_ holds for the other
    // position.
    requests_.changeDevice(position.base, position.select, false);
    return retryUntilOk(clock_, kProbePolls, kProbePollMilliseconds, [this] {
        requests_.probe(probe_);
        return mtkrecord::word(probe_, mtkrecord::kProbeFinished) != 0;
    });
}

// Example: slot 5 gives portOrAdapter 2, target 1 and portBase 0x1E8, and slotOfListed turns 2 * 2
// + 1 back into 5.
void MtkDriver::fillEntry(int slot) {
    const auto index = static_cast<std::size_t>(slot);
    present_[index] = true;
    DeviceEntry entry;
    // Vendor, product and revision stand from byte 8 of the INQUIRY data, as in SPC.
    setIdentity(entry, std::span<const std::uint8_t>(probe_).subspan(mtkrecord::kProbeVendor, kIdentityLength));
    entry.portOrAdapter = static_cast<std::int16_t>(slot / 2);
    entry.target = static_cast<std::int16_t>(slot % 2);
    // The channel's port, as the serial route gives it too: reports name the drive by it.
    entry.portBase = kChannelTable[index].base;
    entry.valid = 1;
    entries_[index] = entry;
}

int MtkDriver::PresentDeviceCount() const {
    return static_cast<int>(std::count(present_.begin(), present_.end(), true));
}

// Walks entries by their valid flag, not present_. With slots 1 and 4 valid and n = 1, slot 1
// compares 1 and leaves n at 0, so slot 4 is returned.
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

// Returns the slot's entry even when no drive was found there; it then holds the cleared
// DeviceEntry.
DeviceEntry* MtkDriver::DeviceEntryAt(int slot) {
    if (slot < 0 || slot >= kSlotCount) {
        return nullptr;
    }
    return &entries_[static_cast<std::size_t>(slot)];
}

bool MtkDriver::SelectDevice(int slot) {
    if (slot < 0 || slot >= kSlotCount || !requests_.isOpen()) {
        return false;
    }
    // Set before the driver is asked, so the slot is current even when changeDevice answers false.
    currentSlot_ = slot;
    const MtkPosition& position = kChannelTable[static_cast<std::size_t>(slot)];
    // The other position on the same channel: 4 ^ 1 = 5 and 5 ^ 1 = 4.
    const bool partnerPresent = present_[static_cast<std::size_t>(slot ^ 1)];
    return requests_.changeDevice(position.base, position.select, partnerPresent);
}

void MtkDriver::RefreshCurrentDevice() {
    if (!requests_.isOpen()) {
        return;
    }
    const bool bracket = !cdromsStopped_ && ntFamily_ && devices_ != nullptr;
    if (bracket) {
        stopCdroms();
    }
    // Whether the probe finished is ignored; only the kind word decides, and a non-packet answer
    // leaves the old entry and present_ untouched.
    probePosition(kChannelTable[static_cast<std::size_t>(currentSlot_)]);
    if (mtkrecord::word(probe_, mtkrecord::kProbeKind) == mtkrecord::kKindPacket) {
        fillEntry(currentSlot_);
    }
    if (bracket) {
        restartCdroms();
    }
}

void MtkDriver::refreshAfterFlash(std::optional<int> slot) {
    if (!slot) {
        return;
    }
    // The result is ignored. If the slot was refused because it is out of range or the driver is
    // closed, the refresh probes the previously current slot.
    SelectDevice(*slot);
    RefreshCurrentDevice();
}

bool MtkDriver::IdentifyFlashChip() {
    state_.alternateIdentification = false;
    std::uint32_t mode = mtkrecord::kIdNormal;
    for (;;) {
        std::optional<MtkRequests::ChipIds> ids;
        // One mode's polling: stops at the first answer that carries ids.
        const bool answered = retryUntilOk(clock_, kIdentifyTries, kIdentifyPauseMilliseconds, [&] {
            ids = requests_.identifyFlash(mode);
            return ids.has_value();
        });
        if (!answered) {
            return false;
        }
        state_.chipRow = findFlashChipRow(ids->manufacturer, ids->device);
        // Set even for an unmatched chip, from the unknown row, so writeKind becomes PageWrite
        // there.
        state_.writeKind = kMtkFlashChips[state_.chipRow].kind;
        if (state_.chipRow != kUnknownFlashChipRow) {
            return true;
        }
        // The alternate mode also found no known chip; false is returned with the alternate flag
        // left true.
        if (state_.alternateIdentification) {
            return false;
        }
        state_.alternateIdentification = true;
        mode = mtkrecord::kIdAlternate;
    }
}

}  // namespace tindle
