// A serial NOR flash chip on a drive's serial bus, behaving as its part's datasheet says: the
// write-enable latch, the status register with BUSY and block protection, erase to FFh and
// programming that only clears bits, SST auto-address increment, and busy times spent on the
// clock. Its memory is the drive's flash array.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "sim/spi_device.h"
#include "sim/spi_flash_part.h"
#include "system/clock.h"

namespace tindle::sim {

class SpiFlashChip final : public SpiDevice {
public:
    // `memory` must hold exactly `part.capacity` bytes (else std::invalid_argument); `status`
    // replaces the part's power-up status bits (BUSY, WEL and AAI are never taken from it).
    SpiFlashChip(const SpiFlashPart& part, std::span<std::uint8_t> memory, Clock& clock,
                 std::optional<std::uint8_t> status = std::nullopt);

    // One chip-select cycle. The controller drives 00h while it clocks `in`. A command is
    // carried out when chip select goes high, and only when the cycle had exactly the bytes
    // the command takes (a program: at least one data byte); while an operation runs only the
    // status read is taken, and in auto-address-increment mode only the AAI command, write
    // disable and the status read. Whatever the chip does not answer reads FFh.
    void cycle(std::span<const std::uint8_t> out, std::span<std::uint8_t> in) override;

private:
    struct Transfer;

    std::uint8_t statusNow();
    void settle();
    bool busy() const;
    void startBusy(double seconds, bool endsWriteEnable);
    bool isProtected(std::uint32_t first, std::uint32_t end) const;
    std::uint32_t address(const Transfer& t) const;
    void programByte(std::uint32_t address, std::uint8_t value);
    const SpiCommand* find(std::uint8_t opcode) const;

    void writeStatus(const Transfer& t, const SpiCommand& c, bool armed);
    void pageProgram(const Transfer& t, const SpiCommand& c);
    void byteProgram(const Transfer& t, const SpiCommand& c);
    void aaiProgram(const Transfer& t, const SpiCommand& c, std::uint32_t bytesPerCycle);
    void erase(const Transfer& t, const SpiCommand& c);
    void chipErase(const Transfer& t, const SpiCommand& c);

    const SpiFlashPart& part_;
    std::span<std::uint8_t> memory_;
    Clock& clock_;
    std::uint8_t bits_;            // the status bits a status write sets (BP, lock bits)
    bool writeEnabled_ = false;    // WEL
    bool statusWriteArmed_ = false;  // SST EWSR was the previous cycle
    bool aai_ = false;             // SST auto-address increment mode
    std::uint32_t aaiAddress_ = 0;   // the next address AAI programs
    Ticks now_ = 0;                // the clock reading of the cycle being served
    Ticks busyUntil_ = 0;
    bool welEndsWithBusy_ = false;   // WEL clears when the running operation completes
};

// The factory a drive's flash mode takes: `part` over the drive's flash array.
SpiDeviceFactory spiFlashChip(const SpiFlashPart& part, std::optional<std::uint8_t> status = std::nullopt);

}  // namespace tindle::sim
