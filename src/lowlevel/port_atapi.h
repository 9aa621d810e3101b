// The port-level ATA/ATAPI layer: a drive reached through its channel's task-file registers
// over the PortIo seam, with no system storage driver in between. Device reset with the
// packet-device signature check, the PACKET protocol in PIO with its data phase and error
// sense, and the packet commands the recovery needs. One object serves one recovery run (its
// probing and its flash run, which never overlap): it keeps the run's context, the shared
// result and the shared data buffer. Every wait is bounded and spent on the clock.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "lowlevel/packet_result.h"
#include "lowlevel/port_context.h"
#include "lowlevel/port_io.h"
#include "lowlevel/port_trace.h"
#include "system/clock.h"

namespace tindle {

class PortAtapi {
public:
    static constexpr std::size_t kDataBufferBytes = 64 * 1024;
    static constexpr std::size_t kIdentificationChars = 28;  // vendor, product and revision
    // The most a drive may move in one DRQ block: the largest even byte count.
    static constexpr std::uint16_t kByteCountLimit = 0xFFFE;
    static constexpr double kResetSettleMilliseconds = 100;  // after DEVICE RESET, before the first poll
    static constexpr double kProbeResetSeconds = 5;
    static constexpr double kProbeInquirySeconds = 2;
    // IdentifyPortDevice's text when the drive's INQUIRY timed out.
    static constexpr const char* kAbnormalDevice = "ABNORMAL DEVICE";

    // `trace` may be null.
    PortAtapi(PortIo& io, Clock& clock, PortTrace* trace = nullptr);
    PortAtapi(const PortAtapi&) = delete;
    PortAtapi& operator=(const PortAtapi&) = delete;

    PortContext& context() { return context_; }
    const PacketResult& result() const { return result_; }
    std::span<const std::uint8_t> data() const { return buffer_; }

    // DEVICE RESET of the position; true when a packet device answers there with its signature.
    // Bounded by the context's time-out.
    bool ResetAndCheckSignature(std::uint16_t base, std::uint8_t select);
    // One PACKET command. `data` is the buffer (its size the room, unit: bytes): ToHost fills it,
    // ToDevice sends from it; what the drive moves beyond it is read and dropped, or sent as
    // zeros. `byteCountLimit`: the most per DRQ block. True when the command completed without
    // error. A time-out resets the device; an error asks for sense (once: not for REQUEST SENSE
    // itself).
    bool SendPacketCommand(std::uint16_t base, std::uint8_t select, const PacketCommand& command,
                           PacketResult& result, std::span<std::uint8_t> data, std::uint16_t byteCountLimit,
                           PacketDirection direction);
    // True when a packet device is present; `text` then holds its identification: up to 28
    // characters of INQUIRY from byte 8 on, "ABNORMAL DEVICE" when the INQUIRY timed out, empty
    // after a check condition. Sets the context's time-out to 5 s for the reset, then 2 s.
    bool IdentifyPortDevice(std::uint16_t base, std::uint8_t select, std::string& text);

    // On the context's position, with the shared result and buffer.
    bool TestUnitReady();
    bool UnlockLowLevelFlash();
    // Repeats TEST UNIT READY while the drive answers becoming ready (2/04) or a unit attention
    // (6), pausing `pauseMilliseconds` between tries; false when `seconds` passed first (no
    // limit when 0), else the last TEST UNIT READY's outcome.
    bool WaitUntilReady(double seconds, double pauseMilliseconds);

    // For the flash-mode mailbox, which works on the same channel and context.
    PortIo& ports() { return io_; }
    Clock& clock() { return clock_; }
    PortTrace* trace() { return trace_; }
    std::uint8_t readRegister(TaskRegister reg);
    void writeRegister(TaskRegister reg, std::uint8_t value);

private:
    std::uint8_t in(std::uint16_t base, TaskRegister reg);
    void out(std::uint16_t base, TaskRegister reg, std::uint8_t value);
    bool packetOnContext(const PacketCommand& command, PacketDirection direction);
    bool sendPacket(std::uint16_t base, std::uint8_t select, const PacketCommand& command, PacketResult& result,
                    std::span<std::uint8_t> data, std::uint16_t byteCountLimit, PacketDirection direction,
                    bool askSense);

    PortIo& io_;
    Clock& clock_;
    PortTrace* trace_;
    PortContext context_;
    PacketResult result_;
    std::vector<std::uint8_t> buffer_;
};

// Keeps a channel's drives from raising interrupts while the layer uses the channel: nIEN set in
// the device control register (0Ah) from construction, cleared (08h) at the end. When the
// system gives a channel's devices up, its driver's interrupt handler stays registered on the
// channel's line and would count every interrupt of ours as unhandled, until the kernel
// disables the line (and whatever else shares it).
class ChannelInterruptsOff {
public:
    ChannelInterruptsOff(PortIo& io, std::uint16_t controlPort);
    ~ChannelInterruptsOff();
    ChannelInterruptsOff(const ChannelInterruptsOff&) = delete;
    ChannelInterruptsOff& operator=(const ChannelInterruptsOff&) = delete;

private:
    PortIo& io_;
    std::uint16_t controlPort_;
};

}  // namespace tindle
