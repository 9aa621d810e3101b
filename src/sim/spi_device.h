// The serial (SPI) bus between a drive's controller and its flash chip: a device on it takes
// one chip-select cycle at a time. Chip models plug in here; until one does, nothing answers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "system/clock.h"

namespace tindle::sim {

class SpiDevice {
public:
    virtual ~SpiDevice() = default;

    // One chip-select cycle: the controller drives the bytes of `out` onto the bus, then clocks
    // `in.size()` further bytes (driving 00h) and keeps what the device drives back in `in`.
    // Chip select is released at the end, which is where a chip starts a programming or erase
    // operation.
    virtual void cycle(std::span<const std::uint8_t> out, std::span<std::uint8_t> in) = 0;
};

// A bus with no chip on it: the data line floats high and every byte clocked in is FFh.
class FloatingSpiBus final : public SpiDevice {
public:
    void cycle(std::span<const std::uint8_t> out, std::span<std::uint8_t> in) override;
};

// Builds the chip that sits on a drive's serial bus over the drive's flash array (the same
// bytes the drive's own downloads write and its restart reads), so that what the chip
// programs is what the drive runs. The span lives as long as the drive; the clock is the one
// the drive spends its time on, where a chip spends its busy times.
using SpiDeviceFactory = std::function<std::unique_ptr<SpiDevice>(std::span<std::uint8_t> flash, Clock& clock)>;

}  // namespace tindle::sim
