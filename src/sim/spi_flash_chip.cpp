// The serial NOR flash chip: one chip-select cycle decoded by the part's command table.
#include "sim/spi_flash_chip.h"

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace tindle::sim {
namespace {

constexpr std::uint8_t kFloating = 0xFF;  // SO is high impedance; the bus floats high
constexpr std::uint32_t kPageBytes = 256;

}  // namespace

// The bytes of one cycle as the chip sees them: what the controller sends, then 00h for every
// byte it clocks in; and the chip's answer, of which only the clocked-in part reaches the host.
struct SpiFlashChip::Transfer {
    std::span<const std::uint8_t> out;
    std::span<std::uint8_t> in;

    std::size_t size() const { return out.size() + in.size(); }
    std::uint8_t at(std::size_t k) const { return k < out.size() ? out[k] : std::uint8_t{0x00}; }
    void answer(std::size_t k, std::uint8_t value) const {
        if (k >= out.size() && k - out.size() < in.size()) {
            in[k - out.size()] = value;
        }
    }
};

SpiFlashChip::SpiFlashChip(const SpiFlashPart& part, std::span<std::uint8_t> memory, Clock& clock,
                           std::optional<std::uint8_t> status)
    : part_(part),
      memory_(memory),
      clock_(clock),
      bits_(static_cast<std::uint8_t>(status.value_or(part.statusAtPowerUp) &
                                      ~(spi_status::kBusy | spi_status::kWriteEnable | spi_status::kAai))) {
    if (memory.size() != part.capacity) {
        throw std::invalid_argument("the " + std::string(part.name) + " holds " + std::to_string(part.capacity) +
                                    " bytes, the flash " + std::to_string(memory.size()));
    }
}

bool SpiFlashChip::busy() const { return now_ < busyUntil_; }

// An operation that has run its time is complete: the latch it ends is cleared now.
void SpiFlashChip::settle() {
    if (welEndsWithBusy_ && !busy()) {
        welEndsWithBusy_ = false;
        writeEnabled_ = false;
    }
}

std::uint8_t SpiFlashChip::statusNow() {
    settle();
    std::uint8_t value = bits_;
    if (busy()) value |= spi_status::kBusy;
    if (writeEnabled_) value |= spi_status::kWriteEnable;
    if (aai_) value |= spi_status::kAai;
    return value;
}

void SpiFlashChip::startBusy(double seconds, bool endsWriteEnable) {
    busyUntil_ = now_ + clock_.ticksFromSeconds(seconds);
    if (endsWriteEnable) {
        welEndsWithBusy_ = true;
        settle();  // an operation without a busy time is complete at once
    }
}

bool SpiFlashChip::isProtected(std::uint32_t first, std::uint32_t end) const {
    const ProtectedArea area = part_.protection[(bits_ >> 2) & 0x0Fu];
    return area.first < area.end && first < area.end && area.first < end;
}

// Bytes 1..3 of the cycle; address bits above the part's capacity are not decoded.
std::uint32_t SpiFlashChip::address(const Transfer& t) const {
    const std::uint32_t a = (std::uint32_t{t.at(1)} << 16) | (std::uint32_t{t.at(2)} << 8) | t.at(3);
    return a & (part_.capacity - 1);
}

// NOR: programming only clears bits; an erase is the only way back to 1.
void SpiFlashChip::programByte(std::uint32_t at, std::uint8_t value) { memory_[at] &= value; }

const SpiCommand* SpiFlashChip::find(std::uint8_t opcode) const {
    const auto decoded = static_cast<std::uint8_t>(opcode & ~part_.opcodeIgnored);
    const auto found = std::find_if(part_.commands.begin(), part_.commands.end(),
                                    [&](const SpiCommand& c) { return c.opcode == decoded; });
    return found != part_.commands.end() ? &*found : nullptr;
}

void SpiFlashChip::cycle(std::span<const std::uint8_t> out, std::span<std::uint8_t> in) {
    std::fill(in.begin(), in.end(), kFloating);
    const Transfer t{out, in};
    if (t.size() == 0) {
        return;
    }
    now_ = clock_.now();  // one reading for the whole cycle
    settle();
    // EWSR opens the status register for the very next cycle only.
    const bool armed = std::exchange(statusWriteArmed_, false);
    const SpiCommand* command = find(t.at(0));
    if (command == nullptr) {
        return;  // not decoded: the chip ignores it and leaves SO floating
    }
    const SpiOperation op = command->operation;
    if (busy() && op != SpiOperation::ReadStatus) {
        return;
    }
    if (aai_ && op != SpiOperation::ReadStatus && op != SpiOperation::WriteDisable &&
        op != SpiOperation::AaiByteProgram && op != SpiOperation::AaiWordProgram) {
        return;
    }
    const std::size_t n = t.size();
    switch (op) {
        case SpiOperation::ReadStatus: {
            const std::uint8_t value = statusNow();
            for (std::size_t k = 1; k < n; ++k) t.answer(k, value);
            break;
        }
        case SpiOperation::WriteEnable:
            if (n == 1) writeEnabled_ = true;
            break;
        case SpiOperation::WriteDisable:
            if (n == 1) {
                writeEnabled_ = false;
                aai_ = false;
            }
            break;
        case SpiOperation::EnableWriteStatus:
            if (n == 1) statusWriteArmed_ = true;
            break;
        case SpiOperation::WriteStatus:
            writeStatus(t, *command, armed);
            break;
        case SpiOperation::Read:
        case SpiOperation::FastRead: {
            const std::size_t first = op == SpiOperation::Read ? 4 : 5;  // fast read: one dummy byte
            std::uint32_t a = address(t);
            for (std::size_t k = first; k < n; ++k) {
                t.answer(k, memory_[a]);
                a = (a + 1) & (part_.capacity - 1);  // the whole array wraps round to 0
            }
            break;
        }
        case SpiOperation::PageProgram:
            pageProgram(t, *command);
            break;
        case SpiOperation::ByteProgram:
            byteProgram(t, *command);
            break;
        case SpiOperation::AaiByteProgram:
            aaiProgram(t, *command, 1);
            break;
        case SpiOperation::AaiWordProgram:
            aaiProgram(t, *command, 2);
            break;
        case SpiOperation::Erase:
            erase(t, *command);
            break;
        case SpiOperation::ChipErase:
            chipErase(t, *command);
            break;
        case SpiOperation::ReadIdPair: {
            // Address bit 0 picks the first of the two; they alternate while clocked.
            const std::size_t first = t.at(3) & 1u;
            for (std::size_t k = 4; k < n; ++k) {
                t.answer(k, ((k - 4 + first) & 1u) == 0 ? part_.manufacturerId : part_.deviceId);
            }
            break;
        }
        case SpiOperation::ReadSignature:
            for (std::size_t k = 4; k < n; ++k) t.answer(k, part_.signature);
            break;
        case SpiOperation::ReadIdBytes:
            for (std::size_t k = 1; k < n && k <= part_.idByteCount; ++k) t.answer(k, part_.idBytes[k - 1]);
            break;
    }
}

void SpiFlashChip::writeStatus(const Transfer& t, const SpiCommand& c, bool armed) {
    if (t.size() != 2) {
        return;
    }
    bool allowed = false;
    switch (part_.statusWriteGate) {
        case StatusWriteGate::WriteEnable: allowed = writeEnabled_; break;
        case StatusWriteGate::EnableWriteStatus: allowed = armed; break;
        case StatusWriteGate::Either: allowed = armed || writeEnabled_; break;
    }
    if (!allowed) {
        return;
    }
    bits_ = static_cast<std::uint8_t>((bits_ & ~part_.statusWritable) | (t.at(1) & part_.statusWritable));
    startBusy(c.seconds, true);
}

// 02h on a page-program part: the data wraps inside the 256-byte page of the address; of more
// than 256 bytes the last 256 are the ones programmed.
void SpiFlashChip::pageProgram(const Transfer& t, const SpiCommand& c) {
    if (t.size() < 5 || !writeEnabled_) {
        return;
    }
    const std::uint32_t start = address(t);
    const std::uint32_t page = start & ~(kPageBytes - 1);
    if (isProtected(page, page + kPageBytes)) {
        return;
    }
    std::array<std::uint8_t, kPageBytes> latch;
    latch.fill(0xFF);  // an unlatched byte programs nothing
    for (std::size_t k = 4; k < t.size(); ++k) {
        latch[(start + (k - 4)) & (kPageBytes - 1)] = t.at(k);
    }
    for (std::uint32_t i = 0; i < kPageBytes; ++i) {
        programByte(page + i, latch[i]);
    }
    startBusy(c.seconds, true);
}

// SST 02h: exactly one data byte.
void SpiFlashChip::byteProgram(const Transfer& t, const SpiCommand& c) {
    if (t.size() != 5 || !writeEnabled_) {
        return;
    }
    const std::uint32_t at = address(t);
    if (isProtected(at, at + 1)) {
        return;
    }
    programByte(at, t.at(4));
    startBusy(c.seconds, true);
}

// SST auto-address increment: the first cycle carries the address, the later ones only data;
// a word part programs D0 at the even address and D1 after it. Write disable ends the mode, and
// so does reaching the end of the array or of the unprotected area (there is no wrap).
void SpiFlashChip::aaiProgram(const Transfer& t, const SpiCommand& c, std::uint32_t bytesPerCycle) {
    std::size_t dataAt = 1;
    if (!aai_) {
        if (t.size() != 4 + bytesPerCycle || !writeEnabled_) {
            return;
        }
        std::uint32_t start = address(t);
        if (bytesPerCycle == 2) {
            start &= ~1u;
        }
        if (isProtected(start, start + bytesPerCycle)) {
            return;
        }
        aaiAddress_ = start;
        dataAt = 4;
    } else if (t.size() != 1 + bytesPerCycle) {
        return;
    }
    for (std::uint32_t i = 0; i < bytesPerCycle; ++i) {
        programByte(aaiAddress_ + i, t.at(dataAt + i));
    }
    aaiAddress_ += bytesPerCycle;
    aai_ = true;
    const bool atEnd = aaiAddress_ >= part_.capacity || isProtected(aaiAddress_, aaiAddress_ + bytesPerCycle);
    if (atEnd) {
        aai_ = false;
    }
    startBusy(c.seconds, atEnd);
}

void SpiFlashChip::erase(const Transfer& t, const SpiCommand& c) {
    if (t.size() != 4 || !writeEnabled_) {
        return;
    }
    const std::uint32_t first = address(t) & ~(c.eraseBytes - 1);
    const std::uint32_t end = first + c.eraseBytes;
    if (isProtected(first, end)) {
        return;
    }
    std::fill(memory_.begin() + first, memory_.begin() + end, std::uint8_t{0xFF});
    startBusy(c.seconds, true);
}

void SpiFlashChip::chipErase(const Transfer& t, const SpiCommand& c) {
    if (t.size() != 1 || !writeEnabled_ || isProtected(0, part_.capacity)) {
        return;
    }
    std::fill(memory_.begin(), memory_.end(), std::uint8_t{0xFF});
    startBusy(c.seconds, true);
}

SpiDeviceFactory spiFlashChip(const SpiFlashPart& part, std::optional<std::uint8_t> status) {
    return [&part, status](std::span<std::uint8_t> flash, Clock& clock) -> std::unique_ptr<SpiDevice> {
        return std::make_unique<SpiFlashChip>(part, flash, clock, status);
    };
}

}  // namespace tindle::sim
