// The empty serial bus.
#include "sim/spi_device.h"

#include <algorithm>

namespace tindle::sim {

void FloatingSpiBus::cycle(std::span<const std::uint8_t>, std::span<std::uint8_t> in) {
    std::fill(in.begin(), in.end(), std::uint8_t{0xFF});
}

}  // namespace tindle::sim
