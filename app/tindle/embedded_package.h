// The package this executable carries: the block and its image buffer, in a section of their
// own that a packager fills in place.
#pragma once

#include <cstdint>
#include <span>

#include "package/package_layout.h"

namespace tindle {

// The ELF section that holds the package; tindle-pack looks it up by this name.
inline constexpr const char* kPackageSectionName = ".tindle_pkg";

std::span<std::uint8_t, kPackageSize> embeddedPackage();

}  // namespace tindle
