// The simulated drive's MMC/SPC commands: identity, readiness, sense, tray, lock, events,
// disc information, mode page 2Ah, background format, and the vendor identity and flash reads.
#include <algorithm>
#include <utility>

#include "sim/sim_drive.h"
#include "sim/sim_drive_state.h"

namespace tindle::sim {
namespace {

void putText(std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t width, const std::string& text) {
    for (std::size_t i = 0; i < width; ++i) {
        bytes[at + i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : std::uint8_t{' '};
    }
}

void putU16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    bytes[at] = static_cast<std::uint8_t>(value >> 8);
    bytes[at + 1] = static_cast<std::uint8_t>(value);
}

void putU32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    putU16(bytes, at, value >> 16);
    putU16(bytes, at + 2, value & 0xFFFFu);
}

constexpr std::size_t kStandardInquiry = 96;
constexpr std::size_t kExtensionAt = 96;
constexpr std::uint8_t kMediaClass = 0x10;          // GET EVENT STATUS class request bit 4
constexpr std::uint8_t kSupportedEventClasses = 0x5E;  // operational, power, external, media, busy

}  // namespace

std::vector<std::uint8_t> SimDrive::inquiryData() {
    const State& s = *state_;
    std::size_t total = kStandardInquiry;
    if (!config_.extendedTag.empty()) {
        total = kExtensionAt + 10 + std::size_t{config_.extendedLength};  // tag, length, extension
    }
    std::vector<std::uint8_t> d(total, 0);
    if (config_.inquiryAllZero) {
        return d;
    }
    d[0] = 0x05;  // CD/DVD device
    d[1] = 0x80;  // removable medium
    d[2] = 0x00;
    d[3] = 0x32;
    d[4] = static_cast<std::uint8_t>(std::min<std::size_t>(total - 5, 255));
    putText(d, 8, 8, config_.vendor);
    putText(d, 16, 16, config_.product);
    putText(d, 32, 4, s.revision);
    putText(d, 36, 16, config_.vendorInfo);
    if (config_.kiroMark) {
        putText(d, 84, 4, "KIRO");
    }
    if (!config_.extendedTag.empty()) {
        putText(d, kExtensionAt, 8, config_.extendedTag);
        putU16(d, 104, config_.extendedLength);
        if (config_.extendedLength > 4) {
            if (config_.flashIdReadable) {
                std::copy(config_.flashId.begin(), config_.flashId.end(), d.begin() + 106);
            } else {
                putU16(d, 106, 0xFFFF);
            }
        }
        if (config_.extendedLength >= 7) {
            d[112] = config_.downloadFlags;
        }
    }
    return d;
}

void SimDrive::testUnitReady(Command&) {}

void SimDrive::requestSense(Command& c) {
    State& s = *state_;
    Sense report{};
    if (s.deferredSense) {
        report = *s.deferredSense;
    } else if (s.unitAttention) {
        report = *std::exchange(s.unitAttention, std::nullopt);
    } else if (auto notReady = notReadySense()) {
        report = *notReady;
    }
    std::vector<std::uint8_t> d(18, 0);
    d[0] = 0x70;
    d[2] = report.key;
    d[7] = 10;
    d[12] = report.asc;
    d[13] = report.ascq;
    c.answer(d, c.cdb[4]);
}

void SimDrive::inquiry(Command& c) {
    const bool cmdDt = (c.cdb[1] & 0x02) != 0;
    const bool evpd = (c.cdb[1] & 0x01) != 0;
    const std::uint32_t allocation = c.u16(3);
    if (cmdDt || (!evpd && c.cdb[2] != 0)) {
        return c.fail(sense::kInvalidField);
    }
    if (evpd) {
        if (c.cdb[2] != 0x00) {
            return c.fail(sense::kInvalidField);
        }
        const std::vector<std::uint8_t> supported{0x05, 0x00, 0x00, 0x01, 0x00};
        return c.answer(supported, allocation);
    }
    c.answer(inquiryData(), allocation);
}

void SimDrive::startStopUnit(Command& c) {
    State& s = *state_;
    const bool immediate = (c.cdb[1] & 0x01) != 0;
    const bool loadEject = (c.cdb[4] & 0x02) != 0;
    const bool start = (c.cdb[4] & 0x01) != 0;
    const bool powerCondition = (c.cdb[4] & 0xF0) != 0;
    if (!loadEject || powerCondition) {
        return;  // spin up, spin down or a power condition: nothing the bench tracks
    }
    const double moveSeconds = immediate ? 0.0 : config_.timing.trayMove;
    if (!start) {
        if (s.prevent || s.persistentPrevent || s.lockedByOther) {
            return c.fail(sense::kRemovalPrevented);
        }
        if (!s.trayOpen) {
            s.trayOpen = true;
            s.mediaEvent = s.disc ? 3 : 0;  // media removal
            s.attentionWhenReady = false;
            c.seconds += moveSeconds;
        }
        return;
    }
    if (!s.trayOpen) {
        return;
    }
    s.trayOpen = false;
    c.seconds += moveSeconds;
    if (s.restartOnTrayClose) {
        c.restartAfter = true;  // this model takes its new firmware when the tray closes
        return;
    }
    if (s.disc) {
        s.readyAt = clock_.now() + clock_.ticksFromSeconds(moveSeconds + config_.timing.becomingReady);
        s.attentionWhenReady = true;
        s.mediaEvent = 2;  // new media
    }
}

void SimDrive::preventAllow(Command& c) {
    State& s = *state_;
    const bool prevent = (c.cdb[4] & 0x01) != 0;
    if ((c.cdb[4] & 0x02) != 0) {
        s.persistentPrevent = prevent;
    } else {
        s.prevent = prevent;
    }
}

void SimDrive::modeSense10(Command& c) {
    const State& s = *state_;
    const std::uint8_t pageControl = c.cdb[2] >> 6;
    const std::uint8_t page = c.cdb[2] & 0x3F;
    if (page != 0x2A && page != 0x3F) {
        return c.fail(sense::kInvalidField);
    }
    if (pageControl == 3) {
        return c.fail(sense::kSavingNotSupported);
    }
    // Header of 8 bytes (no block descriptors), then the MM capabilities page 2Ah.
    constexpr std::size_t kPageLength = 0x1C;
    std::vector<std::uint8_t> d(8 + 2 + kPageLength, 0);
    putU16(d, 0, static_cast<std::uint32_t>(d.size() - 2));
    d[8] = 0x2A;
    d[9] = kPageLength;
    if (pageControl != 1) {  // changeable values: none
        const bool locked = pageControl == 0 && (s.prevent || s.persistentPrevent || s.lockedByOther);
        d[10] = 0x3B;  // reads CD-R, CD-RW, DVD-ROM, DVD-R, DVD-RAM
        d[11] = 0x13;  // writes CD-R, CD-RW, DVD-R
        d[12] = 0x70;
        d[13] = 0x73;
        // Byte 6 of the page: lock supported, lock state, eject supported, tray loading.
        d[14] = static_cast<std::uint8_t>(0x29 | (locked ? 0x02 : 0x00));
        d[15] = 0x03;
        putU16(d, 18, 256);   // volume levels
        putU16(d, 20, 2048);  // buffer size; unit: KiB
    }
    c.answer(d, c.u16(7));
}

void SimDrive::getEventStatus(Command& c) {
    State& s = *state_;
    if ((c.cdb[1] & 0x01) == 0) {
        return c.fail(sense::kInvalidField);  // only polled operation
    }
    std::vector<std::uint8_t> d;
    if ((c.cdb[4] & kMediaClass) == 0) {
        d = {0x00, 0x02, 0x80, kSupportedEventClasses};  // no event available
    } else {
        d = {0x00, 0x06, 0x04, kSupportedEventClasses, 0, 0, 0, 0};
        d[4] = std::exchange(s.mediaEvent, std::uint8_t{0});
        d[5] = static_cast<std::uint8_t>((s.trayOpen ? 0x01 : 0x00) | (s.disc && !s.trayOpen ? 0x02 : 0x00));
    }
    c.answer(d, c.u16(7));
}

void SimDrive::readDiscInformation(Command& c) {
    const State& s = *state_;
    if ((c.cdb[1] & 0x07) != 0) {
        return c.fail(sense::kInvalidField);
    }
    std::vector<std::uint8_t> d(34, 0);
    putU16(d, 0, 32);
    d[2] = 0x1E;  // erasable, last session complete, disc complete
    d[3] = 1;     // first track
    d[4] = 1;     // sessions
    d[5] = 1;
    d[6] = 1;
    d[7] = static_cast<std::uint8_t>(s.format);
    c.answer(d, c.u16(7));
}

void SimDrive::closeTrackSession(Command& c) {
    State& s = *state_;
    const std::uint8_t function = c.cdb[2] & 0x07;
    if (function != 0) {
        return c.fail(sense::kInvalidField);
    }
    // Close function 0 stops a background format; it can be restarted later.
    if (s.format == BackgroundFormat::Running) {
        s.format = BackgroundFormat::Suspended;
        s.formatDoneAt = 0;
        if ((c.cdb[1] & 0x01) == 0) {
            c.seconds += 1.0;
        }
    }
}

void SimDrive::vendorIdentity(Command& c) {
    if (!config_.vendorIdentity) {
        return c.fail(sense::kInvalidOpcode);
    }
    if (c.cdb[1] != 0x0E || c.cdb[2] != 0x02) {
        return c.fail(sense::kInvalidField);
    }
    std::vector<std::uint8_t> d(16, 0);
    putText(d, 0, 4, state_->revision);
    putText(d, 4, 3, config_.extendedRevisionTail);
    c.answer(d, 16);
}

void SimDrive::vendorFlashRead(Command& c) {
    const State& s = *state_;
    if (c.cdb[1] == 0x00) {
        return unlockFlash(c);
    }
    std::vector<std::uint8_t> d(128, 0);
    if (c.cdb[1] == 0x11 && c.cdb[2] == 0x00) {
        if (config_.flashIdReadable) {
            std::copy(config_.flashId.begin(), config_.flashId.end(), d.begin());
        }
        return c.answer(d, 128);
    }
    if (c.cdb[1] == 0x11 && c.cdb[2] == 0x01) {
        // A count, then 8-byte records: first and last address of each preserved range.
        const std::size_t n = std::min<std::size_t>(config_.preservedRanges.size(), 15);
        d[1] = static_cast<std::uint8_t>(n);
        for (std::size_t k = 0; k < n; ++k) {
            putU32(d, 2 + 8 * k, config_.preservedRanges[k].first);
            putU32(d, 6 + 8 * k, config_.preservedRanges[k].last);
        }
        return c.answer(d, 128);
    }
    if (c.cdb[1] == 0x83) {
        if (c.cdb[4] != 0xFF) {
            return c.fail(sense::kInvalidField);
        }
        const std::uint32_t address = std::uint32_t{c.cdb[6]} * kSegmentBytes + c.u16(7);
        if (std::size_t{address} + 128 > s.flash.size()) {
            return c.fail(sense::kOutOfRange);
        }
        for (std::uint32_t i = 0; i < 128; ++i) {
            const std::uint32_t at = address + i;
            const auto& zero = config_.zeroReadRange;
            d[i] = zero && at >= zero->first && at <= zero->last ? std::uint8_t{0} : s.flash[at];
        }
        return c.answer(d, 128);
    }
    c.fail(sense::kInvalidField);
}

void SimDrive::unlockFlash(Command& c) {
    // The firmware opens its flash mode only to this exact pair of bytes.
    const FlashModeConfig& mode = config_.flashMode;
    if (c.cdb[2] != mode.unlockAt2 || c.cdb[5] != mode.unlockAt5) {
        return c.fail(sense::kInvalidField);
    }
    state_->flashUnlocked = true;
}

}  // namespace tindle::sim
