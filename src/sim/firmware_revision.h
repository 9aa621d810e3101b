// Finds the revision a firmware image will report: the drive's boot code looks for the standard
// INQUIRY data that the firmware carries in its flash.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tindle::sim {

// The 4-character revision (bytes 32..35) of the first INQUIRY data block in `flash` that is not
// a boot block's (product "BOOT"); none when the flash carries none. A block starts with
// 05h 80h 00h, a format byte 32h/31h/21h and an additional length 1Fh/5Bh/8Bh, or, with any
// first byte, 80h 00h 32h 33h.
std::optional<std::string> findFirmwareRevision(std::span<const std::uint8_t> flash);

}  // namespace tindle::sim
