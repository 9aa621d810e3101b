// The package storage. Initialised data, not zero-filled storage: the sections must be present
// in the file so that a packager can overwrite them there.
#include "embedded_package.h"

#include "package/package_template.h"

namespace tindle {

// External linkage and "used": the compiler must neither drop them nor assume they keep the
// template's values, since the packager rewrites them after linking.
extern PackageStorage tindlePackage;
__attribute__((section(".tindle_pkg"), used)) PackageStorage tindlePackage{kPackageTemplate, {}};

// The template's record is all zeros: no digest recorded.
extern DigestRecord tindlePackageDigest;
__attribute__((section(".tindle_digest"), used)) DigestRecord tindlePackageDigest{};

std::span<std::uint8_t, kPackageSize> embeddedPackage() {
    return packageBytes(tindlePackage);
}

std::span<const std::uint8_t, kDigestRecordSize> embeddedDigestRecord() {
    return tindlePackageDigest;
}

}  // namespace tindle
