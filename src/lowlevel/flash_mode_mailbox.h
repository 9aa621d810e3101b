// The drive's flash mode, reached through the task-file registers of the position in the
// port layer's context: entering and leaving it, telling the firmware's mailbox variant, and
// the mailbox operations in which the task file carries the drive controller's register reads
// and writes and the transfers on its serial flash bus.
//
// Serial-bus transfers: the controller keeps a transfer buffer addressed by register index from
// 0. A transfer sends its first out-count bytes on the bus and then clocks in in-count bytes,
// which land right after them (the first byte received at index out-count).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "lowlevel/port_atapi.h"

namespace tindle {

class FlashModeMailbox {
public:
    static constexpr int kEntryTries = 30;
    static constexpr double kBeforeEntryMilliseconds = 200;
    static constexpr double kPerEntryTryMilliseconds = 50;
    static constexpr double kReadySeconds = 3.0;  // bound of every wait for the ready status

    // Works on `port`'s context (position, variant) and ports.
    explicit FlashModeMailbox(PortAtapi& port) : port_(port) {}

    // Up to 30 tries of the entry command with the firmware's parameter; true once the drive
    // shows a flash-mode status (71h, 72h or 73h).
    bool EnterFlashMode();
    // Sends the leave command only when the drive shows a flash-mode status.
    void LeaveFlashMode();
    // Reads the status for the variant's ready status; false, and the variant unchanged, when
    // it shows neither.
    bool DetectMailboxVariant();

    // The register address is the index plus the variant's offset. Without a detected variant
    // each fails at once and sends nothing. A failed read answers FFh.
    std::uint8_t MailboxReadRegister(std::uint16_t index);
    // The same read, telling a failed one apart from a register that holds FFh: none then.
    std::optional<std::uint8_t> readRegister(std::uint16_t index);
    bool MailboxWriteRegister(std::uint16_t index, std::uint8_t value);
    // The byte counts of the next serial-bus transfer (unit: bytes).
    bool MailboxSetTransfer(std::uint16_t inCount, std::uint16_t outCount);
    bool MailboxExecute();
    // Polls the status until it equals the variant's ready status; false after 3 s.
    bool MailboxWaitReady();

    // One trace line of the run's own (`fields` as the trace's operation lines give them).
    void note(const std::string& fields) {
        traceOperation([&] { return fields; });
    }

private:
    bool waitReady(std::uint8_t& status);
    void sendAddress(std::uint16_t address);
    // Writes a trace line, built only when there is a trace: a flash run makes millions of
    // operations.
    template <typename Fields>
    void traceOperation(Fields&& fields) {
        if (PortTrace* trace = port_.trace(); trace != nullptr) {
            trace->operation(port_.context().basePort, port_.context().select, fields());
        }
    }

    PortAtapi& port_;
};

}  // namespace tindle
