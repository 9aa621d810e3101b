// The ATA commands of the PACKET feature set that the port-level layer sends outside a packet:
// IDENTIFY PACKET DEVICE (A1h, PIO data-in) and SET FEATURES (EFh, no data), through the
// task-file registers of one position (ATA/ATAPI-7 8.16, 8.46). Every wait is bounded and spent
// on the clock.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "lowlevel/port_io.h"
#include "system/clock.h"

namespace tindle {

inline constexpr std::size_t kIdentifyBytes = 512;

// The 256 identify words as 512 bytes, low byte first; true when the device delivered them
// without error within `timeoutSeconds`.
bool identifyPacketDevice(PortIo& io, Clock& clock, std::uint16_t base, std::uint8_t select,
                          std::span<std::uint8_t, kIdentifyBytes> data, double timeoutSeconds);

// SET FEATURES with `feature` in the features register and `value` in the sector count; true
// when the device ended it without error within `timeoutSeconds`.
bool setFeatures(PortIo& io, Clock& clock, std::uint16_t base, std::uint8_t select, std::uint8_t feature,
                 std::uint8_t value, double timeoutSeconds);

}  // namespace tindle
