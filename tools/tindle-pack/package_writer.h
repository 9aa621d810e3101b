// Writing an assembled package into a package block and its image buffer.
#pragma once

#include <cstdint>
#include <span>

#include "package/package_layout.h"
#include "package_description.h"

namespace tindle::pack {

// Starts from the template, so nothing of an earlier package survives. `description` must come from
// the manifest reader, which has checked every size and position.
void writePackage(const PackageDescription& description, std::span<std::uint8_t, kPackageSize> package);

}  // namespace tindle::pack
