// The package storage. Initialised data, not zero-filled storage: the section must be present
// in the file so that a packager can overwrite it there.
#include "embedded_package.h"

#include "package/package_template.h"

namespace tindle {

// External linkage and "used": the compiler must neither drop it nor assume it keeps the
// template's values, since the packager rewrites it after linking.
extern PackageStorage tindlePackage;
__attribute__((section(".tindle_pkg"), used)) PackageStorage tindlePackage{kPackageTemplate, {}};

std::span<std::uint8_t, kPackageSize> embeddedPackage() {
    return packageBytes(tindlePackage);
}

}  // namespace tindle
