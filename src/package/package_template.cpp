// Stamping the template onto a package in memory.
#include "package/package_template.h"

#include <algorithm>

namespace tindle {

void writePackageTemplate(std::span<std::uint8_t, kPackageSize> package) {
    std::copy(kPackageTemplate.begin(), kPackageTemplate.end(), package.begin());
    std::fill(package.begin() + kBlockSize, package.end(), std::uint8_t{0});
}

}  // namespace tindle
