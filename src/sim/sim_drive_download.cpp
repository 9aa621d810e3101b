// The drive side of the firmware download commands: WRITE/READ BUFFER microcode with flash
// profiles and segments, offset mode, the legacy F2h download, the checksum blocks and the
// tray-open model's blocks. Each checks its own sums and order, stages data and commits it.
#include <algorithm>
#include <numeric>

#include "sim/sim_drive.h"
#include "sim/sim_drive_state.h"

namespace tindle::sim {
namespace {

constexpr std::uint8_t kSplitMask = 0x03;
constexpr std::uint8_t kProfileBuiltIn = 1u << 2;
constexpr std::uint8_t kEmptyProfile = 1u << 3;
constexpr std::uint32_t kBlockBytes = 16384;
constexpr std::size_t kEmptyProfileBytes = 16;
constexpr std::size_t kProfileHeader = 6;

std::uint16_t byteSum(std::span<const std::uint8_t> bytes) {
    return static_cast<std::uint16_t>(std::accumulate(bytes.begin(), bytes.end(), 0u));
}

// BSD checksum: rotate the 16-bit value right by one bit, then add the byte.
std::uint16_t bsdSum(std::span<const std::uint8_t> bytes) {
    std::uint32_t value = 0;
    for (const std::uint8_t b : bytes) {
        value = ((value >> 1) | ((value & 1u) << 15)) + b;
        value &= 0xFFFFu;
    }
    return static_cast<std::uint16_t>(value);
}

std::uint32_t wordSum(std::span<const std::uint8_t> bytes) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        sum += (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) |
               (std::uint32_t{bytes[i + 2]} << 8) | bytes[i + 3];
    }
    return sum;
}

std::uint32_t u16At(const std::array<std::uint8_t, 12>& cdb, std::size_t at) {
    return (std::uint32_t{cdb[at]} << 8) | cdb[at + 1];
}

}  // namespace

std::uint32_t SimDrive::packetDataOutLength(const std::array<std::uint8_t, 12>& cdb) const {
    // The download commands are the drive's only ones with data-out; each knows its length
    // from its CDB, as the handlers below read it.
    switch (cdb[0]) {
        case 0x3B:  // WRITE BUFFER: parameter list length
            return (u16At(cdb, 6) << 8) | cdb[8];
        case 0xF2:  // legacy block: n bytes and their 16-bit sum
            return config_.kind == DriveKind::Legacy && cdb[1] == 0x03 ? u16At(cdb, 8) : 0;
        case 0xFA:  // checksum or tray-open model block
            return config_.kind == DriveKind::ChecksumBlocks || config_.kind == DriveKind::TrayOpen ? kBlockBytes
                                                                                                    : 0;
        default:
            return 0;
    }
}

void SimDrive::writeBuffer(Command& c) {
    const std::uint8_t mode = c.cdb[1] & 0x1F;
    const std::uint8_t bufferId = c.cdb[2];
    const bool microcodeKind = config_.kind == DriveKind::Standard || config_.kind == DriveKind::SmallImage;
    if (mode == 0x05 && bufferId == 0x01 && microcodeKind) {
        return microcodeWrite(c);
    }
    if ((mode == 0x06 || mode == 0x07) && bufferId == 0x00 && config_.kind == DriveKind::OffsetMode) {
        return offsetWrite(c);
    }
    c.fail(sense::kInvalidField);
}

void SimDrive::microcodeWrite(Command& c) {
    State& s = *state_;
    const std::uint32_t offset = c.u24(3);
    const std::uint32_t length = c.u24(6);
    const std::uint8_t control = c.cdb[9];
    const std::uint8_t segment = c.cdb[10];
    const bool needsProfile = (config_.downloadFlags & kProfileBuiltIn) == 0;

    if (control == 0x80 || control == 0xA0) {
        // Commit of the staged window; 80h keeps the preserved ranges, A0h writes them too.
        c.dataOut(length);
        if (c.failed()) {
            return;
        }
        if (!s.staged || s.stagedEnd == 0 || (needsProfile && !s.profileLoaded) || segment != s.stagedSegment) {
            return c.fail(sense::kSequenceError);
        }
        const std::uint32_t start = std::uint32_t{segment} * kSegmentBytes;
        if (std::size_t{start} + s.stagedEnd > s.flash.size()) {
            return c.fail(sense::kOutOfRange);
        }
        commitToFlash(c, start, std::span(s.staging).subspan(start, s.stagedEnd), control == 0x80);
        c.restartAfter = true;
        return;
    }
    if (control != 0x00 && control != 0x7F) {
        return c.fail(sense::kInvalidField);
    }
    const auto data = c.dataOut(length);
    if (c.failed()) {
        return;
    }

    if (needsProfile && !s.profileLoaded) {
        // Until a profile is in place, data is the flash profile; 7Fh marks its last piece.
        if (offset > s.profile.size() || std::size_t{offset} + length > kSegmentBytes) {
            return c.fail(sense::kInvalidField);
        }
        s.profile.resize(offset);
        s.profile.insert(s.profile.end(), data.begin(), data.end());
        if (control == 0x7F) {
            bool valid = false;
            if ((config_.downloadFlags & kEmptyProfile) != 0) {
                valid = s.profile.size() == kEmptyProfileBytes &&
                        std::all_of(s.profile.begin(), s.profile.end(), [](std::uint8_t b) { return b == 0; });
            } else if (s.profile.size() >= kProfileHeader) {
                const std::size_t bodyLength = (std::size_t{s.profile[4]} << 8) | s.profile[5];
                valid = std::equal(config_.flashId.begin(), config_.flashId.end(), s.profile.begin()) &&
                        s.profile.size() == kProfileHeader + bodyLength + (bodyLength & 1u);
            }
            if (!valid) {
                s.profile.clear();
                return c.fail(sense::kInvalidParameter);
            }
            s.profileLoaded = true;
        }
        return;
    }
    if (control == 0x7F) {
        return c.fail(sense::kSequenceError);  // a profile when none is expected
    }

    // Image data: offsets inside the window of `segment`, ascending; 0 starts the window over
    // and a piece may be sent again.
    if (offset == 0) {
        s.staged = true;
        s.stagedSegment = segment;
        s.stagedEnd = 0;
    } else if (!s.staged || segment != s.stagedSegment || offset > s.stagedEnd) {
        return c.fail(sense::kInvalidField);
    }
    const bool split = (config_.downloadFlags & kSplitMask) == 1;
    const std::size_t start = std::size_t{segment} * kSegmentBytes + offset;
    if ((split && std::size_t{offset} + length > kSegmentBytes) || start + length > s.staging.size()) {
        return c.fail(sense::kInvalidField);
    }
    std::copy(data.begin(), data.end(), s.staging.begin() + static_cast<std::ptrdiff_t>(start));
    s.stagedEnd = offset + length;
}

void SimDrive::offsetWrite(Command& c) {
    State& s = *state_;
    const std::uint8_t mode = c.cdb[1] & 0x1F;
    const std::uint32_t offset = c.u24(3);
    const std::uint32_t length = c.u24(6);
    const auto data = c.dataOut(length);
    if (c.failed()) {
        return;
    }
    if (!s.downloadMode) {
        return c.fail(sense::kSequenceError);
    }
    if (mode == 0x07) {
        // Download with offsets and save: what was staged goes into the flash.
        if (s.stagedEnd == 0 || s.stagedEnd > s.flash.size()) {
            return c.fail(sense::kSequenceError);
        }
        commitToFlash(c, 0, std::span(s.staging).first(s.stagedEnd), true);
        c.restartAfter = true;
        return;
    }
    if (offset == 0) {
        s.stagedEnd = 0;
    }
    if (offset > s.stagedEnd || std::size_t{offset} + length > s.flash.size()) {
        return c.fail(sense::kInvalidField);
    }
    std::copy(data.begin(), data.end(), s.staging.begin() + offset);
    s.stagedEnd = offset + length;
}

void SimDrive::readBuffer(Command& c) {
    const State& s = *state_;
    const std::uint8_t mode = c.cdb[1] & 0x1F;
    const std::uint8_t bufferId = c.cdb[2];
    const std::uint32_t offset = c.u24(3);
    const std::uint32_t length = c.u24(6);
    if (mode == 0x03) {
        // Descriptor: offset boundary 0, buffer capacity.
        const auto capacity = static_cast<std::uint32_t>(std::min<std::size_t>(s.staging.size(), 0xFFFFFF));
        const std::vector<std::uint8_t> d{0x00, static_cast<std::uint8_t>(capacity >> 16),
                                          static_cast<std::uint8_t>(capacity >> 8),
                                          static_cast<std::uint8_t>(capacity)};
        return c.answer(d, length);
    }
    std::size_t start = 0;
    if (mode == 0x01 && bufferId == 0x01 && config_.kind != DriveKind::OffsetMode) {
        start = std::size_t{s.stagedSegment} * kSegmentBytes + offset;  // the current window
    } else if (mode == 0x02 && bufferId == 0x00 && config_.kind == DriveKind::OffsetMode) {
        if (!s.downloadMode) {
            return c.fail(sense::kSequenceError);
        }
        start = offset;
    } else {
        return c.fail(sense::kInvalidField);
    }
    if (start + length > s.staging.size()) {
        return c.fail(sense::kInvalidField);
    }
    c.answer(std::span(s.staging).subspan(start, length), length);
}

void SimDrive::legacyDownload(Command& c) {
    State& s = *state_;
    if (config_.kind != DriveKind::Legacy) {
        return c.fail(sense::kInvalidOpcode);
    }
    // Firmware of the "0" line has no prepare step and takes blocks at once.
    const bool zeroLine = !s.revision.empty() && s.revision[0] == '0';
    switch (c.cdb[1]) {
        case 0x01:
            if (zeroLine) {
                return c.fail(sense::kInvalidField);
            }
            s.legacyPrepared = true;
            s.staged = false;
            s.stagedEnd = 0;
            return;
        case 0x03: {
            if (!s.legacyPrepared && !zeroLine) {
                return c.fail(sense::kSequenceError);
            }
            const std::uint32_t offset = c.u32(2);
            const std::uint32_t total = c.u16(8);
            if (total < 3) {
                return c.fail(sense::kInvalidField);
            }
            const auto data = c.dataOut(total);
            if (c.failed()) {
                return;
            }
            const std::uint32_t n = total - 2;
            const std::uint16_t stored = static_cast<std::uint16_t>(data[n] | (data[n + 1] << 8));
            if (byteSum(data.first(n)) != stored) {
                return c.fail(sense::kInvalidParameter);
            }
            if (offset == 0) {
                s.staged = true;
                s.stagedEnd = 0;
            }
            if (!s.staged || offset > s.stagedEnd || std::size_t{offset} + n > s.flash.size()) {
                return c.fail(sense::kInvalidField);
            }
            std::copy(data.begin(), data.begin() + n, s.staging.begin() + offset);
            s.stagedEnd = offset + n;
            return;
        }
        case 0x04: {
            const std::uint32_t size = c.u32(2);
            if (c.cdb[7] != 0x01) {
                return c.fail(sense::kInvalidField);
            }
            if (!s.staged || size == 0 || size != s.stagedEnd) {
                return c.fail(sense::kSequenceError);
            }
            commitToFlash(c, 0, std::span(s.staging).first(size), true);
            c.restartAfter = true;
            return;
        }
        default:
            return c.fail(sense::kInvalidField);
    }
}

void SimDrive::enterDownloadMode(Command& c) {
    State& s = *state_;
    if (config_.kind != DriveKind::OffsetMode && config_.kind != DriveKind::ChecksumBlocks) {
        return c.fail(sense::kInvalidOpcode);
    }
    if (c.cdb[1] != 0xF1) {
        return c.fail(sense::kInvalidField);
    }
    const auto guard = guardBytes(config_);
    const bool guarded = std::equal(guard.begin(), guard.end(), c.cdb.begin() + 2);
    const bool plain = std::all_of(c.cdb.begin() + 2, c.cdb.begin() + 6, [](std::uint8_t b) { return b == 0; });
    if (!guarded && !(plain && config_.plainDownloadMode)) {
        return c.fail(sense::kInvalidField);
    }
    s.downloadMode = true;
    s.stagedEnd = 0;
    s.nextBlock = 0;
}

void SimDrive::checksumBlock(Command& c) {
    if (config_.kind == DriveKind::ChecksumBlocks) {
        return sumBlock(c);
    }
    if (config_.kind == DriveKind::TrayOpen) {
        return trayBlock(c);
    }
    c.fail(sense::kInvalidOpcode);
}

void SimDrive::sumBlock(Command& c) {
    State& s = *state_;
    const std::uint32_t sum = c.u16(1);
    const std::uint32_t bsd = c.u16(3);
    const std::uint8_t index = c.cdb[5];
    const std::uint8_t count = c.cdb[11];
    const auto data = c.dataOut(kBlockBytes);
    if (c.failed()) {
        return;
    }
    if (!s.downloadMode) {
        return c.fail(sense::kSequenceError);
    }
    if (c.cdb[6] != 0x01 || c.u16(7) != sum || c.u16(9) != bsd || count == 0 || index >= count) {
        return c.fail(sense::kInvalidField);
    }
    if (index == 0) {
        s.nextBlock = 0;
        s.blockCount = count;
        s.blockSum = sum;
        s.blockBsd = bsd;
    } else if (index != s.nextBlock || count != s.blockCount || sum != s.blockSum || bsd != s.blockBsd) {
        return c.fail(sense::kSequenceError);
    }
    const std::size_t start = std::size_t{index} * kBlockBytes;
    if (start + kBlockBytes > s.flash.size()) {
        return c.fail(sense::kOutOfRange);
    }
    std::copy(data.begin(), data.end(), s.staging.begin() + static_cast<std::ptrdiff_t>(start));
    s.nextBlock = index + 1u;
    if (s.nextBlock < count) {
        return;
    }
    // The last block: the payload must carry the sums the host announced.
    const auto payload = std::span(s.staging).first(std::size_t{count} * kBlockBytes);
    s.nextBlock = 0;
    if (byteSum(payload) != sum || bsdSum(payload) != bsd) {
        return c.fail(sense::kInvalidParameter);
    }
    commitToFlash(c, 0, payload, true);
    c.restartAfter = true;
}

void SimDrive::trayBlock(Command& c) {
    State& s = *state_;
    const std::uint32_t sum = c.u32(1);
    const std::uint8_t marker = c.cdb[5];
    const auto data = c.dataOut(kBlockBytes);
    if (c.failed()) {
        return;
    }
    if (!s.trayMode) {
        return c.fail(sense::kSequenceError);
    }
    if (c.cdb[6] != 0x01 || c.u32(7) != sum || c.cdb[11] != 0xAA ||
        (marker != 0x00 && marker != 0xFF && marker != 0x10)) {
        return c.fail(sense::kInvalidField);
    }
    if (marker == 0x00) {
        s.nextBlock = 0;
        s.blockSum = sum;
    } else if (s.nextBlock == 0 || sum != s.blockSum) {
        return c.fail(sense::kSequenceError);
    }
    const std::size_t start = std::size_t{s.nextBlock} * kBlockBytes;
    if (start + kBlockBytes > s.flash.size()) {
        return c.fail(sense::kOutOfRange);
    }
    std::copy(data.begin(), data.end(), s.staging.begin() + static_cast<std::ptrdiff_t>(start));
    ++s.nextBlock;
    if (marker != 0x10) {
        return;
    }
    const auto image = std::span(s.staging).first(std::size_t{s.nextBlock} * kBlockBytes);
    s.nextBlock = 0;
    if (wordSum(image) != sum) {
        return c.fail(sense::kInvalidParameter);
    }
    // This model writes its flash now and starts the new firmware when the tray closes.
    commitToFlash(c, 0, image, true);
    s.trayMode = false;
    s.restartOnTrayClose = true;
}

void SimDrive::trayOpenMode(Command& c) {
    State& s = *state_;
    if (config_.kind != DriveKind::TrayOpen) {
        return c.fail(sense::kInvalidOpcode);
    }
    const auto signature = signatureBytes(config_);
    if (c.cdb[1] != 0x00 || !std::equal(signature.begin(), signature.end(), c.cdb.begin() + 2) ||
        c.cdb[11] != 0xAA) {
        return c.fail(sense::kInvalidField);
    }
    if (!s.trayOpen) {
        return c.fail(sense::kSequenceError);
    }
    s.trayMode = true;
    s.nextBlock = 0;
    std::vector<std::uint8_t> d(32, 0);
    d[0] = 0x01;  // download mode on
    c.answer(d, 32);
}

}  // namespace tindle::sim
