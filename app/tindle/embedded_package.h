// The package this executable carries: the block and its image buffer, in a section of their
// own that a packager fills in place, and the digest the packager recorded over them.
#pragma once

#include <cstdint>
#include <span>

#include "package/package_digest.h"
#include "package/package_layout.h"

namespace tindle {

// The ELF sections that hold the package and its digest record; tindle-pack looks them up by
// these names.
inline constexpr const char* kPackageSectionName = ".tindle_pkg";
inline constexpr const char* kDigestSectionName = ".tindle_digest";

std::span<std::uint8_t, kPackageSize> embeddedPackage();
std::span<const std::uint8_t, kDigestRecordSize> embeddedDigestRecord();

}  // namespace tindle
