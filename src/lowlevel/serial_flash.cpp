// Identification, status helpers, erase, programming and verification of the serial flash chip.
#include "lowlevel/serial_flash.h"

#include <algorithm>
#include <string>

#include "lowlevel/poll_pacer.h"
#include "lowlevel/port_trace.h"
#include "system/hi_timer.h"

namespace tindle {
namespace {

constexpr std::uint8_t kStatusBusy = 1u << 0;
constexpr std::uint8_t kStatusWriteEnabled = 1u << 1;  // WEL alone: ready for a program or erase
constexpr std::uint8_t kErased = 0xFF;

// The received bytes of a transfer land right after the bytes sent.
constexpr std::uint16_t kMode0Sent = 4;  // the command and three address bytes
constexpr std::uint16_t kMode1Sent = 1;  // the command alone

std::array<std::uint8_t, 3> addressBytes(std::uint32_t address) {
    return {static_cast<std::uint8_t>(address >> 16), static_cast<std::uint8_t>(address >> 8),
            static_cast<std::uint8_t>(address)};
}

std::string hexAddress(std::uint32_t address) {
    const auto a = addressBytes(address);
    return hexByte(a[0]) + hexByte(a[1]) + hexByte(a[2]);
}

}  // namespace

SerialFlash::SerialFlash(Clock& clock) : clock_(clock) { resetFlashState(); }

void SerialFlash::resetFlashState() {
    state_ = SerialFlashState{};
    state_.verifyBuffer.assign(state_.blockSize, 0);
}

bool SerialFlash::put(FlashModeMailbox& m, std::uint16_t index, std::uint8_t value) {
    if (!state_.mailboxLost && !m.MailboxWriteRegister(index, value)) {
        state_.mailboxLost = true;
    }
    return !state_.mailboxLost;
}

std::uint8_t SerialFlash::get(FlashModeMailbox& m, std::uint16_t index) {
    if (state_.mailboxLost) {
        return 0xFF;
    }
    const std::optional<std::uint8_t> value = m.readRegister(index);
    state_.mailboxLost = !value.has_value();
    return value.value_or(std::uint8_t{0xFF});
}

bool SerialFlash::run(FlashModeMailbox& m, std::uint16_t inCount, std::uint16_t outCount) {
    if (!state_.mailboxLost && !(m.MailboxSetTransfer(inCount, outCount) && m.MailboxExecute())) {
        state_.mailboxLost = true;
    }
    return !state_.mailboxLost;
}

bool SerialFlash::PrepareFlashCommand(FlashStep step) {
    const std::optional<std::uint8_t> command = flashCommand(state_.flashType, step);
    if (!command) {
        return false;  // the list stays as it was
    }
    state_.commandCount = 1;
    state_.commands[0] = {0, *command};
    if (step != FlashStep::VerifyRead || !state_.chip) {
        return true;
    }
    const FlashChipRow& chip = state_.chip->chip;
    if (chipCycles(chip.manufacturerId, chip.deviceId).verifyWithRead) {
        state_.commands[0] = {0, 0x03};
    } else if (chip.manufacturerId == 0xBF && chip.deviceId == 0x8D) {
        // This chip's firmware table clears the command register before its fast read.
        state_.commandCount = 2;
        state_.commands = {FlashCommandEntry{0, 0x00}, FlashCommandEntry{0, *command}};
    }
    return true;
}

bool SerialFlash::LoadFlashCommand(FlashModeMailbox& m) {
    for (std::size_t i = 0; i < state_.commandCount; ++i) {
        if (!put(m, state_.commands[i].index, state_.commands[i].command)) {
            return false;
        }
    }
    return true;
}

bool SerialFlash::sendStep(FlashModeMailbox& m, FlashStep step, std::span<const std::uint8_t> tail,
                           std::uint16_t receive) {
    PrepareFlashCommand(step);
    if (!LoadFlashCommand(m)) {
        return false;
    }
    for (std::size_t i = 0; i < tail.size(); ++i) {
        if (!put(m, static_cast<std::uint16_t>(1 + i), tail[i])) {
            return false;
        }
    }
    return run(m, receive, static_cast<std::uint16_t>(1 + tail.size()));
}

bool SerialFlash::sendBytes(FlashModeMailbox& m, std::span<const std::uint8_t> bytes, std::uint16_t receive) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (!put(m, static_cast<std::uint16_t>(i), bytes[i])) {
            return false;
        }
    }
    return run(m, receive, static_cast<std::uint16_t>(bytes.size()));
}

void SerialFlash::pause(double milliseconds) {
    HiTimer timer(clock_);
    timer.WaitMilliseconds(milliseconds);
}

bool SerialFlash::WriteEnableFlash(FlashModeMailbox& m) { return sendStep(m, FlashStep::WriteEnable, {}, 0); }

std::uint8_t SerialFlash::ReadFlashStatus(FlashModeMailbox& m) {
    if (!sendStep(m, FlashStep::ReadStatus, {}, 1)) {
        return 0;
    }
    const std::uint8_t status = get(m, 1);
    return state_.mailboxLost ? std::uint8_t{0} : status;
}

bool SerialFlash::WaitFlashStatus(FlashModeMailbox& m, std::uint8_t value) {
    PrepareFlashCommand(FlashStep::ReadStatus);
    if (!LoadFlashCommand(m)) {
        return false;
    }
    HiTimer timer(clock_);
    timer.Start(true);
    PollPacer pacer(clock_);
    for (;;) {
        if (!run(m, 1, 1)) {
            return false;
        }
        const std::uint8_t status = get(m, 1);
        if (state_.mailboxLost) {
            return false;
        }
        if (status == value) {
            return true;
        }
        if (timer.ElapsedSinceStart() > kStatusWaitSeconds) {
            return false;
        }
        pacer.next();
    }
}

void SerialFlash::waitWhileBusy(FlashModeMailbox& m) {
    HiTimer timer(clock_);
    timer.Start(true);
    PollPacer pacer(clock_);
    while ((ReadFlashStatus(m) & kStatusBusy) != 0 && !state_.mailboxLost &&
           timer.ElapsedSinceStart() <= kStatusWaitSeconds) {
        pacer.next();
    }
}

std::uint8_t SerialFlash::WriteFlashStatus(FlashModeMailbox& m, std::uint8_t value) {
    if (state_.flashType == FlashType::Sst) {
        sendStep(m, FlashStep::EnableStatusWrite, {}, 0);
    } else {
        WriteEnableFlash(m);
    }
    pause(kAfterEnableMilliseconds);
    const std::array<std::uint8_t, 1> data{value};
    sendStep(m, FlashStep::WriteStatus, data, 0);
    pause(kAfterStatusWriteMilliseconds);
    return ReadFlashStatus(m);
}

bool SerialFlash::IdentifySerialFlash(FlashModeMailbox& m) {
    const std::array<std::uint8_t, 1> writeDisable{0x04};
    if (!sendBytes(m, writeDisable, 0)) {
        return false;
    }
    constexpr std::array<std::uint8_t, 4> kCommands{kReadIdPair, kReadSignature, kAtmelReadId, kJedecReadId};
    for (int mode = 0; mode < 2; ++mode) {
        for (const std::uint8_t command : kCommands) {
            std::uint8_t manufacturer = 0xFF;
            std::uint8_t device = 0xFF;
            if (mode == 0) {
                const std::array<std::uint8_t, 4> sent{command, 0x00, 0x00, 0x00};
                if (!sendBytes(m, sent, 5)) {
                    return false;
                }
                manufacturer = get(m, kMode0Sent);
                device = get(m, kMode0Sent + 1);
            } else {
                const std::array<std::uint8_t, 1> sent{command};
                if (!sendBytes(m, sent, 4)) {
                    return false;
                }
                manufacturer = get(m, kMode1Sent);
                // The Atmel AT25F parts (2454C) answer 15h with the manufacturer and then the
                // device code, two bytes; a JEDEC 9Fh answer carries the id in its third byte.
                device = get(m, command == kAtmelReadId ? kMode1Sent + 1 : kMode1Sent + 2);
            }
            if (state_.mailboxLost) {
                return false;
            }
            state_.flashType = flashTypeOf(manufacturer);
            if (std::optional<ChipRecord> record = lookUpFlashChip(manufacturer, device)) {
                state_.chip = record;
                m.note("OP=chip CMD=" + hexByte(command) + " MODE=" + std::to_string(mode) +
                       " MFR=" + hexByte(manufacturer) + " DEV=" + hexByte(device) +
                       " TYPE=" + std::to_string(numberOf(state_.flashType)) + " ROW=" + std::to_string(record->row) +
                       " NAME=\"" + std::string(record->chip.name) + "\" RESULT=ok STATUS=-");
                return true;
            }
        }
    }
    m.note("OP=chip CMD=- TYPE=" + std::to_string(numberOf(state_.flashType)) + " RESULT=unknown STATUS=-");
    return false;
}

bool SerialFlash::CheckFlashType(FlashModeMailbox& mailbox) {
    return mailbox.DetectMailboxVariant() && IdentifySerialFlash(mailbox);
}

bool SerialFlash::EraseSerialFlash(FlashModeMailbox& m, std::uint32_t extent) {
    const ChipRecord& chip = *state_.chip;
    if (chip.chip.bus != ChipBus::Serial) {
        return true;  // a parallel chip is not erased here
    }
    const std::array<std::uint8_t, 1> zero{0x00};
    switch (state_.flashType) {
        case FlashType::Unknown:
        case FlashType::Atmel:
            return false;  // no erase method
        case FlashType::Generic: {
            // Programming only clears bits: without an erase such a chip keeps its old bits.
            // Clear the protection, then erase each sector the image reaches, one at a time.
            const std::uint32_t sector = chip.chip.sectorSize;
            if (sector == 0) {
                return false;
            }
            WriteFlashStatus(m, 0x00);
            for (std::uint32_t at = 0; at < extent && !state_.mailboxLost; at += sector) {
                WriteEnableFlash(m);
                WaitFlashStatus(m, kStatusWriteEnabled);
                const auto a = addressBytes(at);
                const std::array<std::uint8_t, 4> erase{kSectorErase, a[0], a[1], a[2]};
                sendBytes(m, erase, 0);
                WaitFlashStatus(m, 0x00);
            }
            break;
        }
        case FlashType::Sst:
        case FlashType::Mxic:
            WriteFlashStatus(m, 0x00);
            // The MXIC type has no EWSR: the list keeps the read status loaded last.
            sendStep(m, FlashStep::EnableStatusWrite, {}, 0);
            sendStep(m, FlashStep::WriteStatus, zero, 0);
            WaitFlashStatus(m, 0x00);
            WriteEnableFlash(m);
            pause(kAfterEnableMilliseconds);
            WaitFlashStatus(m, kStatusWriteEnabled);
            sendStep(m, FlashStep::ChipErase, {}, 0);
            WaitFlashStatus(m, 0x00);
            break;
        case FlashType::Winbond:
        case FlashType::Pmc:
            waitWhileBusy(m);
            WriteEnableFlash(m);
            sendStep(m, FlashStep::WriteStatus, zero, 0);
            waitWhileBusy(m);
            WriteEnableFlash(m);
            WaitFlashStatus(m, kStatusWriteEnabled);
            sendStep(m, FlashStep::ChipErase, {}, 0);
            WaitFlashStatus(m, 0x00);
            break;
        case FlashType::Spansion:
            WriteEnableFlash(m);
            pause(kAfterEnableMilliseconds);
            WaitFlashStatus(m, kStatusWriteEnabled);
            sendStep(m, FlashStep::ChipErase, {}, 0);
            WaitFlashStatus(m, 0x00);
            break;
    }
    return !state_.mailboxLost;
}

void SerialFlash::programBlock(FlashModeMailbox& m, std::uint32_t address, std::span<const std::uint8_t, 256> block) {
    switch (state_.flashType) {
        case FlashType::Unknown:
        case FlashType::Atmel:
            return;  // never reached: their erase step fails
        case FlashType::Sst:
            return programAai(m, address, block);
        case FlashType::Generic:
        case FlashType::Winbond:
        case FlashType::Spansion:
        case FlashType::Pmc:
        case FlashType::Mxic:
            break;
    }
    WriteEnableFlash(m);
    WaitFlashStatus(m, kStatusWriteEnabled);
    std::array<std::uint8_t, 3 + 256> tail{};
    const auto a = addressBytes(address);
    std::copy(a.begin(), a.end(), tail.begin());
    std::copy(block.begin(), block.end(), tail.begin() + 3);
    sendStep(m, FlashStep::PageProgram, tail, 0);
    WaitFlashStatus(m, 0x00);
}

// SST auto-address increment: one address, then the data a cycle at a time; write disable ends
// the mode. The parts that take a word a cycle get two bytes in each.
void SerialFlash::programAai(FlashModeMailbox& m, std::uint32_t address, std::span<const std::uint8_t, 256> block) {
    const FlashChipRow& chip = state_.chip->chip;
    const bool word = chipCycles(chip.manufacturerId, chip.deviceId).aaiWord;
    const std::size_t perCycle = word ? 2 : 1;
    const std::uint8_t command = word ? kAaiWordProgram : kAaiByteProgram;

    WriteEnableFlash(m);
    WaitFlashStatus(m, kStatusWriteEnabled);
    const auto a = addressBytes(address);
    std::array<std::uint8_t, 6> cycle{command, a[0], a[1], a[2], block[0], block[1]};
    sendBytes(m, std::span(cycle).first(4 + perCycle), 0);
    for (std::size_t at = perCycle; at < block.size() && !state_.mailboxLost; at += perCycle) {
        cycle[1] = block[at];
        cycle[2] = word ? block[at + 1] : std::uint8_t{0};
        sendBytes(m, std::span(cycle).first(1 + perCycle), 0);
    }
    const std::array<std::uint8_t, 1> writeDisable{0x04};
    sendBytes(m, writeDisable, 0);
    WaitFlashStatus(m, 0x00);
}

bool SerialFlash::verifyBlock(FlashModeMailbox& m, std::uint32_t address, std::span<const std::uint8_t> expected) {
    if (!PrepareFlashCommand(FlashStep::VerifyRead) || !LoadFlashCommand(m)) {
        return false;
    }
    const bool fast = state_.commands[state_.commandCount - 1].command == 0x0B;
    const auto a = addressBytes(address);
    for (std::uint16_t i = 0; i < 3; ++i) {
        put(m, static_cast<std::uint16_t>(1 + i), a[i]);
    }
    // A fast read clocks one dummy byte before the data.
    const auto receive = static_cast<std::uint16_t>(fast ? state_.blockSize + 4 : state_.blockSize);
    const std::uint16_t first = fast ? 5 : 4;
    if (!run(m, receive, 4)) {
        return false;
    }
    for (std::size_t i = 0; i < expected.size(); ++i) {
        state_.verifyBuffer[i] = get(m, static_cast<std::uint16_t>(first + i));
    }
    if (state_.mailboxLost) {
        return false;
    }
    const auto mismatch = std::mismatch(expected.begin(), expected.end(), state_.verifyBuffer.begin());
    if (mismatch.first != expected.end()) {
        const auto at = static_cast<std::uint32_t>(address + static_cast<std::uint32_t>(mismatch.first - expected.begin()));
        m.note("OP=verify CMD=" + hexByte(fast ? 0x0B : 0x03) + " AT=" + hexAddress(at) + " EXPECTED=" +
               hexByte(*mismatch.first) + " READ=" + hexByte(*mismatch.second) + " RESULT=mismatch STATUS=-");
        return false;
    }
    return true;
}

SerialResult SerialFlash::ProgramSerialFlash(FlashModeMailbox& mailbox, std::span<const std::uint8_t> image, bool,
                                             const RecoveryProgress& progress) {
    state_.image = image;
    state_.position = 0;
    const auto size = static_cast<std::uint32_t>(image.size());
    const std::uint32_t blockSize = state_.blockSize;
    // Whole blocks cover the image: a last partial block is programmed too.
    const std::uint32_t extent = (size + blockSize - 1) / blockSize * blockSize;
    if (!state_.chip || !EraseSerialFlash(mailbox, extent)) {
        mailbox.note("OP=erase CMD=- TYPE=" + std::to_string(numberOf(state_.flashType)) + " RESULT=" +
                     (state_.mailboxLost ? "lost" : "no-method") + " STATUS=-");
        return SerialResult::EraseFailed;
    }
    reportProgress(progress, 0);
    std::array<std::uint8_t, 256> block{};
    while (state_.position < size) {
        const std::uint32_t n = std::min(blockSize, size - state_.position);
        const auto part = image.subspan(state_.position, n);
        block.fill(kErased);  // the erased value programs nothing
        std::copy(part.begin(), part.end(), block.begin());
        programBlock(mailbox, state_.position, block);
        if (state_.mailboxLost || !verifyBlock(mailbox, state_.position, part)) {
            if (state_.mailboxLost) {
                mailbox.note("OP=program CMD=- AT=" + hexAddress(state_.position) + " RESULT=lost STATUS=-");
            }
            return SerialResult::VerifyFailed;
        }
        state_.position += n;
        reportProgress(progress, static_cast<int>(std::uint64_t{state_.position} * 100 / size));
    }
    return SerialResult::Success;
}

}  // namespace tindle
