// The package storage. Initialised data, not zero-filled storage: the section must be present
// in the file so that a packager can overwrite it there.
#include "embedded_package.h"

#include <array>

#include "package/package_template.h"

namespace tindle {

namespace {

struct EmbeddedPackage {
    std::array<std::uint8_t, kBlockSize> block;
    std::array<std::uint8_t, kImageBufferSize> image;
};
static_assert(sizeof(EmbeddedPackage) == kPackageSize);

}  // namespace

// External linkage and "used": the compiler must neither drop it nor assume it keeps the
// template's values, since the packager rewrites it after linking.
extern EmbeddedPackage tindlePackage;
__attribute__((section(".tindle_pkg"), used)) EmbeddedPackage tindlePackage{kPackageTemplate, {}};

std::span<std::uint8_t, kPackageSize> embeddedPackage() {
    return std::span<std::uint8_t, kPackageSize>(reinterpret_cast<std::uint8_t*>(&tindlePackage),
                                                 kPackageSize);
}

}  // namespace tindle
