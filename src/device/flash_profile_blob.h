// The flash profile store's bytes as built into the program from data/flash_profiles.bin.
#pragma once

#include <cstdint>
#include <span>

namespace tindle {

std::span<const std::uint8_t> flashProfileBlob();

}  // namespace tindle
