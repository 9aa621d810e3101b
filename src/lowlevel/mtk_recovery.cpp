// MtkDriver's recovery run: the CD-ROM devices taken away, the SiS IDE timing slowed for the
// drive's channel, the flash programmed block by block (or dumped into a backup file), and on
// every path the timing restored, the drive reset, its DMA mode set back, the positions scanned
// again and the CD-ROM devices given back.
#include <algorithm>
#include <bit>
#include <vector>

#include "lowlevel/backup_file.h"
#include "lowlevel/mtk_driver.h"

namespace tindle {
namespace {

// PCI configuration mechanism #1 (PCI Local Bus 3.0, 3.2.2.3.2).
constexpr std::uint16_t kConfigAddressPort = 0xCF8;
constexpr std::uint16_t kConfigDataPort = 0xCFC;
constexpr std::uint32_t kHostBridge = 0x80000000;  // bus 0, device 0, function 0, register 0
constexpr std::uint32_t kFirstIdeFunction = 0x80000100;  // function 1 of device 0 ...
constexpr std::uint32_t kLastIdeFunction = 0x8000F900;   // ... up to device 31
constexpr std::uint32_t kDeviceStep = 0x800;
constexpr std::uint16_t kSisVendor = 0x1039;
constexpr std::uint32_t kSis5513 = 0x55131039;  // device 5513h, vendor 1039h
constexpr std::uint32_t kPrimaryTiming = 0x40;
constexpr std::uint32_t kSecondaryTiming = 0x44;
constexpr std::uint32_t kSlowTiming = 0x0503;

constexpr std::uint16_t kPrimaryBase = 0x1F0;
constexpr std::uint16_t kSecondaryBase = 0x170;

constexpr std::uint8_t kMultiwordDmaMode = 0x20;  // SET FEATURES 03h values (ATA/ATAPI-7 8.46.11)
constexpr std::uint8_t kUltraDmaMode = 0x40;

constexpr std::uint32_t kBlock = mtkrecord::kBlockBytes;
constexpr std::uint32_t kSector = mtkrecord::kSectorBytes;
constexpr int kBlockAttempts = 6;

// Tries and pauses (unit: milliseconds) of each repeated request.
constexpr int kReselectTries = 1001;
constexpr double kReselectPause = 50;
constexpr int kIdentifyTries = 129;
constexpr double kIdentifyPause = 50;
constexpr int kShortTries = 17;  // START UNIT and the soft reset
constexpr double kShortPause = 50;
// Configuration access answers no ok byte: only a call the driver did not take can be retried.
constexpr int kConfigTries = 3;
constexpr double kConfigPause = 10;
constexpr int kSetFeaturesTries = 10001;
constexpr double kSetFeaturesPause = 500;
constexpr int kEraseTries = 1001;
constexpr double kErasePause = 100;
constexpr int kFlashTries = 1001;
constexpr double kSectorPause = 500;
constexpr double kWritePause = 500;
constexpr double kByteReadPause = 50;

constexpr double kTimingSettle = 1000;
constexpr double kResetSettle = 3000;
constexpr double kDmaSettle = 1000;

// The index of the highest set bit of a nonzero byte.
std::uint8_t highestBit(std::uint8_t bits) { return static_cast<std::uint8_t>(std::bit_width(bits) - 1); }

}  // namespace

void MtkDriver::SetParameter(MTKFLASH_PARAMETER parameter) { parameter_ = std::move(parameter); }

void MtkDriver::status(const char* text) { reportStatus(parameter_.status, text); }

void MtkDriver::RunRecovery() {
    if (!requests_.isOpen()) {
        result_ = MtkResult::ChipUnidentified;
        return;
    }
    result_ = MtkResult::Success;
    status("Stop CDROM ...");
    stopCdroms();
    status("DetectSiSChip ...");
    detectChipset();
    status("RecordPCIData ...");
    state_.timingSaved = false;
    if (state_.chipsetFound) {
        // A timing that could not be read is left alone: writing it back later would put a
        // made-up value into the chipset.
        const auto timing40 = readPciConfig(state_.chipsetAddress | kPrimaryTiming);
        const auto timing44 = readPciConfig(state_.chipsetAddress | kSecondaryTiming);
        state_.timingSaved = timing40.has_value() && timing44.has_value();
        state_.savedTiming40 = timing40.value_or(0);
        state_.savedTiming44 = timing44.value_or(0);
    }
    status("SetSiSTimming ...");
    setChipsetTiming();
    status("UpdateMessage ...");
    retryUntilOk(clock_, kReselectTries, kReselectPause, [this] { return SelectDevice(currentSlot_); });
    status("GetDMAMode ...");
    readDmaModes();
    status("WriteCmd ...");
    result_ = parameter_.writeMode != 0 ? program() : dump();

    // From here on every path runs the same steps.
    status("RestorePCIData ...");
    restoreChipsetTiming();
    status("ResetDevice ...");
    retryUntilOk(clock_, kShortTries, kShortPause, [this] { return requests_.softReset(); });
    pause(kResetSettle);
    status("SetDMAMode ...");
    restoreDmaMode();
    ScanDevices();
    restartCdroms();
}

// ---- The CD-ROM devices ----

void MtkDriver::stopCdroms() {
    if (!ntFamily_) {
        requests_.stopCdrom();
        return;
    }
    if (devices_ == nullptr || cdromsStopped_) {
        return;
    }
    // A device the system does not give up keeps its channel: the port driver leaves such a
    // channel alone, so the run goes on and fails there on its own. The user learns why.
    std::vector<std::string> messages;
    devices_->removeCdromDevices(messages);
    cdromsStopped_ = true;
    if (access_ != nullptr) {
        for (const std::string& message : messages) {
            access_->note(message);
        }
    }
}

void MtkDriver::restartCdroms() {
    if (devices_ == nullptr || !cdromsStopped_) {
        return;
    }
    devices_->restoreCdromDevices();
    cdromsStopped_ = false;
}

// ---- The chipset ----

std::optional<std::uint32_t> MtkDriver::readPciConfig(std::uint32_t address) {
    std::optional<std::uint32_t> value;
    retryUntilOk(clock_, kConfigTries, kConfigPause, [&] {
        if (!ntFamily_) {
            value = requests_.readPciConfig(address);
        } else if (requests_.writePort(kConfigAddressPort, address)) {
            value = requests_.readPort(kConfigDataPort);
        }  // else the data port would answer for another address
        return value.has_value();
    });
    return value;
}

void MtkDriver::writePciConfig(std::uint32_t address, std::uint32_t value) {
    retryUntilOk(clock_, kConfigTries, kConfigPause, [&] {
        if (!ntFamily_) {
            return requests_.writePciConfig(address, value);
        }
        return requests_.writePort(kConfigAddressPort, address) && requests_.writePort(kConfigDataPort, value);
    });
}

void MtkDriver::detectChipset() {
    state_.chipsetFound = false;
    const auto hostBridge = readPciConfig(kHostBridge);
    if (!hostBridge || (*hostBridge & 0xFFFFu) != kSisVendor) {
        return;
    }
    for (std::uint32_t address = kFirstIdeFunction; address <= kLastIdeFunction; address += kDeviceStep) {
        if (readPciConfig(address) == std::optional<std::uint32_t>(kSis5513)) {
            state_.chipsetFound = true;
            state_.chipsetAddress = address;
            return;
        }
    }
}

void MtkDriver::setChipsetTiming() {
    if (!state_.chipsetFound || !state_.timingSaved) {
        return;
    }
    const MtkPosition& position = kChannelTable[static_cast<std::size_t>(currentSlot_)];
    if (position.base == kPrimaryBase || position.base == kSecondaryBase) {
        const bool primary = position.base == kPrimaryBase;
        const std::uint32_t reg = primary ? kPrimaryTiming : kSecondaryTiming;
        std::uint32_t value = primary ? state_.savedTiming40 : state_.savedTiming44;
        // The master's timing is the register's low half, the slave's its high half.
        value = position.select == kSelectMaster ? (value & 0xFFFF0000u) | kSlowTiming
                                                 : (value & 0x0000FFFFu) | (kSlowTiming << 16u);
        writePciConfig(state_.chipsetAddress | reg, value);
    }
    pause(kTimingSettle);
}

void MtkDriver::restoreChipsetTiming() {
    if (!state_.chipsetFound || !state_.timingSaved) {
        return;
    }
    writePciConfig(state_.chipsetAddress | kPrimaryTiming, state_.savedTiming40);
    writePciConfig(state_.chipsetAddress | kSecondaryTiming, state_.savedTiming44);
}

// ---- The drive's DMA mode ----

void MtkDriver::readDmaModes() {
    MtkDeviceRecord identify{};
    if (!retryUntilOk(clock_, kIdentifyTries, kIdentifyPause, [&] { return requests_.atapiIdentify(identify); })) {
        return;  // the modes of an earlier reading stand
    }
    state_.multiwordDmaMode = 0;
    state_.multiwordDmaKnown = false;
    state_.ultraDmaMode = 0;
    state_.ultraDmaKnown = false;
    if (const std::uint8_t selected = identify[mtkrecord::kIdentifyMultiwordSelected]; selected != 0) {
        state_.multiwordDmaKnown = true;
        state_.multiwordDmaMode = highestBit(selected);
    }
    if (const std::uint8_t selected = identify[mtkrecord::kIdentifyUltraSelected]; selected != 0) {
        state_.ultraDmaKnown = true;
        state_.ultraDmaMode = highestBit(selected);
    }
}

void MtkDriver::restoreDmaMode() {
    if (!state_.multiwordDmaKnown && !state_.ultraDmaKnown) {
        return;
    }
    const std::uint8_t value = state_.multiwordDmaKnown ? static_cast<std::uint8_t>(kMultiwordDmaMode | state_.multiwordDmaMode)
                                                        : static_cast<std::uint8_t>(kUltraDmaMode | state_.ultraDmaMode);
    retryUntilOk(clock_, kSetFeaturesTries, kSetFeaturesPause,
                 [&] { return requests_.setFeatures(mtkrecord::kFeatureTransferMode, value); });
    pause(kDmaSettle);
}

// ---- The flash ----

bool MtkDriver::startUnitAndIdentify() {
    retryUntilOk(clock_, kShortTries, kShortPause, [this] { return requests_.startUnit(); });
    return IdentifyFlashChip();
}

bool MtkDriver::readSector(std::uint32_t address) {
    return retryUntilOk(clock_, kFlashTries, kSectorPause,
                        [&] { return requests_.readFlashSector(address, state_.sector); });
}

std::array<std::uint8_t, mtkrecord::kBlockBytes> MtkDriver::blockAt(std::uint32_t address) const {
    // The image copy holds exactly `length` bytes: the last block of a length that is not a
    // multiple of 128 is filled up with the erased value instead of reading past it.
    std::array<std::uint8_t, mtkrecord::kBlockBytes> block;
    block.fill(0xFF);
    const std::uint32_t length = parameter_.length;
    const std::uint32_t available = address < length ? length - address : 0;
    std::copy_n(parameter_.image + address, std::min(kBlock, available), block.begin());
    return block;
}

bool MtkDriver::programBlock(std::uint32_t address, std::span<const std::uint8_t, mtkrecord::kBlockBytes> block) {
    return retryUntilOk(clock_, kFlashTries, kWritePause,
                        [&] { return requests_.writeFlashBlock(state_.writeKind, address, block); });
}

bool MtkDriver::verifyBlock(std::uint32_t address, std::span<const std::uint8_t, mtkrecord::kBlockBytes> block) {
    const auto readByte = [&](std::uint32_t at) {
        std::optional<std::uint8_t> value;
        retryUntilOk(clock_, kFlashTries, kByteReadPause, [&] {
            value = requests_.readFlashByte(at);
            return value.has_value();
        });
        return value;
    };
    for (std::uint32_t i = 0; i < kBlock; ++i) {
        std::optional<std::uint8_t> value = readByte(address + i);
        if (value && *value != block[i]) {
            value = readByte(address + i);  // a second reading before the block counts as bad
        }
        if (!value || *value != block[i]) {
            return false;
        }
    }
    return true;
}

MtkResult MtkDriver::program() {
    if (!startUnitAndIdentify()) {
        return MtkResult::ChipUnidentified;
    }
    const MtkFlashChip& chip = kMtkFlashChips[state_.chipRow];
    const std::uint32_t length = parameter_.length;
    const bool preserve = parameter_.preserveRegion != 0;
    const std::uint64_t end = std::uint64_t{parameter_.preserveStart} + parameter_.preserveLength;
    // The kept range is read into the image, so it must lie inside the image as well.
    if (preserve && (end > chip.capacity || end > length)) {
        return MtkResult::PreserveBeyondChip;
    }
    // Nothing is erased for an image that cannot be written whole: beyond the chip its
    // addresses would wrap onto the bytes already written.
    if (length > chip.capacity || (parameter_.image == nullptr && length > 0)) {
        return MtkResult::ProgramFailed;
    }
    if (preserve) {
        for (std::uint64_t address = parameter_.preserveStart; address < end; address += kSector) {
            if (!readSector(static_cast<std::uint32_t>(address))) {
                return MtkResult::FlashReadFailed;
            }
            const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(kSector, end - address));
            std::copy_n(state_.sector.begin(), count, parameter_.image + address);
        }
    }
    if (state_.writeKind == FlashWriteKind::SectorErase) {
        const bool alternate = state_.alternateIdentification && state_.chipRow == kAlternateEraseRow;
        if (!retryUntilOk(clock_, kEraseTries, kErasePause, [&] { return requests_.eraseFlash(alternate); })) {
            return MtkResult::EraseFailed;
        }
    }
    reportProgress(parameter_.progress, 0);
    status("Updating ...");
    std::uint32_t address = 0;
    while (address < length) {
        const auto block = blockAt(address);
        bool programmed = false;
        bool verified = false;
        for (int attempt = 0; attempt < kBlockAttempts && !verified; ++attempt) {
            programmed = programBlock(address, block);
            verified = programmed && verifyBlock(address, block);
        }
        if (!verified) {
            return programmed ? MtkResult::VerifyFailed : MtkResult::ProgramFailed;
        }
        address += kBlock;
        reportProgress(parameter_.progress, static_cast<int>(std::uint64_t{address} * 100 / length));
    }
    return MtkResult::Success;
}

MtkResult MtkDriver::dump() {
    if (!startUnitAndIdentify()) {
        return MtkResult::ChipUnidentified;
    }
    BackupFile file(parameter_.backupFileName);
    if (!file.create()) {
        reportStatus(parameter_.status, file.error());
        return MtkResult::BackupFileFailed;
    }
    const std::uint32_t capacity = kMtkFlashChips[state_.chipRow].capacity;
    for (std::uint32_t address = 0; address < capacity; address += kSector) {
        if (!readSector(address)) {
            return MtkResult::FlashReadFailed;  // the unfinished file goes with `file`
        }
        if (!file.append(state_.sector)) {
            reportStatus(parameter_.status, file.error());
            return MtkResult::BackupFileFailed;
        }
    }
    if (!file.commit()) {
        reportStatus(parameter_.status, file.error());
        return MtkResult::BackupFileFailed;
    }
    return MtkResult::Success;
}

}  // namespace tindle
