// Flash-mode entry, exit, variant and mailbox operations.
#include "lowlevel/flash_mode_mailbox.h"

#include "device/firmware_signatures.h"
#include "lowlevel/poll_pacer.h"
#include "system/hi_timer.h"

namespace tindle {
namespace {

// Mailbox command bytes, written to the command register in flash mode.
constexpr std::uint8_t kReadRegister = 0x00;
constexpr std::uint8_t kWriteRegister = 0x01;
constexpr std::uint8_t kSetTransfer = 0x04;
constexpr std::uint8_t kRunTransfer = 0x05;
constexpr std::uint8_t kEnterFlashMode = 0x80;
constexpr std::uint8_t kLeaveFlashMode = 0x81;

// The statuses of a drive in flash mode: just entered, then ready in variant 0 or 1.
constexpr std::uint8_t kEnteredStatus = 0x71;
constexpr std::uint8_t kVariant0Ready = 0x72;
constexpr std::uint8_t kVariant1Ready = 0x73;
constexpr std::uint16_t kVariant0Offset = 0x8800;
constexpr std::uint16_t kVariant1Offset = 0x0000;

bool inFlashMode(std::uint8_t status) {
    return status == kEnteredStatus || status == kVariant0Ready || status == kVariant1Ready;
}

std::uint8_t lowByte(std::uint16_t value) { return static_cast<std::uint8_t>(value & 0xFFu); }
std::uint8_t highByte(std::uint16_t value) { return static_cast<std::uint8_t>(value >> 8); }

std::string hexWord(std::uint16_t value) {
    return hexByte(highByte(value)) + hexByte(lowByte(value));
}

const char* outcome(bool ok) { return ok ? "ok" : "failed"; }

}  // namespace

bool FlashModeMailbox::EnterFlashMode() {
    HiTimer timer(port_.clock());
    timer.WaitMilliseconds(kBeforeEntryMilliseconds);
    port_.writeRegister(TaskRegister::DeviceSelect, port_.context().select);
    std::uint8_t status = 0;
    int tries = 0;
    bool entered = false;
    while (tries < kEntryTries && !entered) {
        ++tries;
        port_.writeRegister(TaskRegister::SectorNumber, kFlashModeEntryParameter);
        port_.writeRegister(TaskRegister::Command, kEnterFlashMode);
        timer.WaitMilliseconds(kPerEntryTryMilliseconds);
        status = port_.readRegister(TaskRegister::Status);
        entered = inFlashMode(status);
    }
    traceOperation([&] {
        return "OP=enter CMD=80 PARAM=" + hexByte(kFlashModeEntryParameter) + " TRIES=" + std::to_string(tries) +
               " RESULT=" + outcome(entered) + " STATUS=" + hexByte(status);
    });
    return entered;
}

void FlashModeMailbox::LeaveFlashMode() {
    port_.writeRegister(TaskRegister::DeviceSelect, port_.context().select);
    const std::uint8_t status = port_.readRegister(TaskRegister::Status);
    if (!inFlashMode(status)) {
        traceOperation([&] { return "OP=leave CMD=- RESULT=not-in-flash-mode STATUS=" + hexByte(status); });
        return;
    }
    port_.writeRegister(TaskRegister::Command, kLeaveFlashMode);
    traceOperation([&] { return "OP=leave CMD=81 RESULT=sent STATUS=" + hexByte(status); });
}

bool FlashModeMailbox::DetectMailboxVariant() {
    PortContext& context = port_.context();
    port_.writeRegister(TaskRegister::DeviceSelect, context.select);
    std::uint8_t status = port_.readRegister(TaskRegister::Status);
    const char* variant = "-";
    if (status == kVariant0Ready) {
        context.variant = MailboxVariant::Variant0;
        context.registerOffset = kVariant0Offset;
        context.readyStatus = kVariant0Ready;
        variant = "0";
    } else if (status = port_.readRegister(TaskRegister::Status); status == kVariant1Ready) {
        context.variant = MailboxVariant::Variant1;
        context.registerOffset = kVariant1Offset;
        context.readyStatus = kVariant1Ready;
        variant = "1";
    }
    const bool found = *variant != '-';
    traceOperation([&] {
        return std::string("OP=variant CMD=- VARIANT=") + variant + " RESULT=" + outcome(found) +
               " STATUS=" + hexByte(status);
    });
    return found;
}

// Variant 0 takes the address high byte first, variant 1 the low byte first.
void FlashModeMailbox::sendAddress(std::uint16_t address) {
    const PortContext& context = port_.context();
    port_.writeRegister(TaskRegister::DeviceSelect, context.select);
    if (context.variant == MailboxVariant::Variant0) {
        port_.writeRegister(TaskRegister::ByteCountHigh, highByte(address));
        port_.writeRegister(TaskRegister::ByteCountLow, lowByte(address));
    } else {
        port_.writeRegister(TaskRegister::ByteCountLow, lowByte(address));
        port_.writeRegister(TaskRegister::ByteCountHigh, highByte(address));
    }
}

bool FlashModeMailbox::MailboxWriteRegister(std::uint16_t index, std::uint8_t value) {
    const PortContext& context = port_.context();
    if (context.variant == MailboxVariant::None) {
        traceOperation([&] {
            return "OP=write CMD=- REG=" + hexWord(index) + " VALUE=" + hexByte(value) + " RESULT=no-variant STATUS=-";
        });
        return false;
    }
    const auto address = static_cast<std::uint16_t>(index + context.registerOffset);
    sendAddress(address);
    port_.writeRegister(TaskRegister::SectorNumber, value);
    port_.writeRegister(TaskRegister::Command, kWriteRegister);
    std::uint8_t status = 0;
    const bool ready = waitReady(status);
    traceOperation([&] {
        return "OP=write CMD=01 REG=" + hexWord(address) + " VALUE=" + hexByte(value) + " RESULT=" + outcome(ready) +
               " STATUS=" + hexByte(status);
    });
    return ready;
}

std::uint8_t FlashModeMailbox::MailboxReadRegister(std::uint16_t index) {
    return readRegister(index).value_or(std::uint8_t{0xFF});
}

std::optional<std::uint8_t> FlashModeMailbox::readRegister(std::uint16_t index) {
    const PortContext& context = port_.context();
    if (context.variant == MailboxVariant::None) {
        traceOperation([&] { return "OP=read CMD=- REG=" + hexWord(index) + " RESULT=no-variant STATUS=-"; });
        return std::nullopt;
    }
    const auto address = static_cast<std::uint16_t>(index + context.registerOffset);
    sendAddress(address);
    port_.writeRegister(TaskRegister::Command, kReadRegister);
    std::uint8_t status = 0;
    const bool ready = waitReady(status);
    const std::uint8_t value = ready ? port_.readRegister(TaskRegister::SectorNumber) : std::uint8_t{0xFF};
    traceOperation([&] {
        return "OP=read CMD=00 REG=" + hexWord(address) + " VALUE=" + hexByte(value) + " RESULT=" + outcome(ready) +
               " STATUS=" + hexByte(status);
    });
    if (!ready) {
        return std::nullopt;
    }
    return value;
}

bool FlashModeMailbox::MailboxSetTransfer(std::uint16_t inCount, std::uint16_t outCount) {
    const PortContext& context = port_.context();
    const auto counts = [&] { return " OUT=" + std::to_string(outCount) + " IN=" + std::to_string(inCount); };
    switch (context.variant) {
        case MailboxVariant::None:
            traceOperation([&] { return "OP=counts CMD=-" + counts() + " RESULT=no-variant STATUS=-"; });
            return false;
        case MailboxVariant::Variant0:
            port_.writeRegister(TaskRegister::DeviceSelect, context.select);
            port_.writeRegister(TaskRegister::Features, lowByte(outCount));
            port_.writeRegister(TaskRegister::SectorCount, highByte(outCount));
            port_.writeRegister(TaskRegister::SectorNumber, 0);
            port_.writeRegister(TaskRegister::ByteCountLow, lowByte(inCount));
            port_.writeRegister(TaskRegister::ByteCountHigh, highByte(inCount));
            break;
        case MailboxVariant::Variant1:
            port_.writeRegister(TaskRegister::DeviceSelect, context.select);
            port_.writeRegister(TaskRegister::Features, highByte(outCount));
            port_.writeRegister(TaskRegister::SectorCount, lowByte(outCount));
            port_.writeRegister(TaskRegister::ByteCountLow, highByte(inCount));
            port_.writeRegister(TaskRegister::ByteCountHigh, lowByte(inCount));
            break;
    }
    port_.writeRegister(TaskRegister::Command, kSetTransfer);
    std::uint8_t status = 0;
    const bool ready = waitReady(status);
    traceOperation([&] {
        return "OP=counts CMD=04" + counts() + " RESULT=" + outcome(ready) + " STATUS=" + hexByte(status);
    });
    return ready;
}

bool FlashModeMailbox::MailboxExecute() {
    const PortContext& context = port_.context();
    if (context.variant == MailboxVariant::None) {
        traceOperation([] { return std::string("OP=run CMD=- RESULT=no-variant STATUS=-"); });
        return false;
    }
    port_.writeRegister(TaskRegister::DeviceSelect, context.select);
    port_.writeRegister(TaskRegister::Command, kRunTransfer);
    std::uint8_t status = 0;
    const bool ready = waitReady(status);
    traceOperation([&] { return std::string("OP=run CMD=05 RESULT=") + outcome(ready) + " STATUS=" + hexByte(status); });
    return ready;
}

bool FlashModeMailbox::MailboxWaitReady() {
    std::uint8_t status = 0;
    return waitReady(status);
}

bool FlashModeMailbox::waitReady(std::uint8_t& status) {
    const PortContext& context = port_.context();
    if (context.variant == MailboxVariant::None) {
        return false;
    }
    HiTimer timer(port_.clock());
    timer.Start(true);
    PollPacer pacer(port_.clock());
    for (;;) {
        status = port_.readRegister(TaskRegister::Status);
        if (status == context.readyStatus) {
            return true;
        }
        if (timer.ElapsedSinceStart() > kReadySeconds) {
            return false;
        }
        pacer.next();
    }
}

}  // namespace tindle
