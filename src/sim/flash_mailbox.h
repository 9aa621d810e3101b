// The drive controller as its flash mode shows it: a register space addressed by 16-bit
// addresses, in which the serial-bus transfer buffer sits at the firmware variant's base
// address, and the serial bus that a run drives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "sim/drive_config.h"
#include "sim/spi_device.h"

namespace tindle::sim {

// What the firmware's mailbox variant decides: where the transfer buffer sits among the
// controller's registers, and the status the task file shows when the mailbox is ready.
struct MailboxLayout {
    std::uint16_t bufferBase = 0;
    std::uint8_t readyStatus = 0;
};

MailboxLayout mailboxLayout(MailboxVariant variant);

// The status right after entering flash mode, before the mailbox is ready.
inline constexpr std::uint8_t kFlashModeEnteringStatus = 0x71;

class FlashMailbox {
public:
    // `bufferBase`: the address of transfer-buffer index 0; `bufferBytes`: its size (unit:
    // bytes); `bus`: what sits on the serial bus (never null).
    FlashMailbox(std::uint16_t bufferBase, std::size_t bufferBytes, std::unique_ptr<SpiDevice> bus);

    // Controller registers. Inside the transfer buffer they are its bytes; elsewhere they keep
    // what was written (00h until then).
    std::uint8_t read(std::uint16_t address) const;
    void write(std::uint16_t address, std::uint8_t value);

    // The byte counts of the next serial-bus transfer (unit: bytes).
    void setCounts(std::uint16_t out, std::uint16_t in);
    // One chip-select cycle: the first out-count bytes of the buffer go out, then in-count bytes
    // are clocked in and land right after them. Counts that do not fit the buffer are cut to
    // it, as the controller's counters stop at its end. Returns the bytes clocked in all.
    std::size_t run();

    std::span<const std::uint8_t> buffer() const { return buffer_; }

private:
    bool inBuffer(std::uint16_t address) const;

    std::uint16_t base_;
    std::vector<std::uint8_t> buffer_;
    std::map<std::uint16_t, std::uint8_t> registers_;
    std::uint16_t out_ = 0;
    std::uint16_t in_ = 0;
    std::unique_ptr<SpiDevice> bus_;
};

}  // namespace tindle::sim
