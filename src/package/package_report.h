// A plain-text account of what a package would install: its texts, every setting by name,
// the part table and each group's drive records. The packager's inspect command and the
// program's dry run print it.
#pragma once

#include <string>

#include "package/package.h"
#include "package/package_settings.h"

namespace tindle {

// `package` must have passed validation, `settings` come from its decodeSettings.
std::string describePackage(const Package& package, const PackageSettings& settings);

// One line per setting: "  name = value", flags as "set" or "clear".
std::string describeSettings(const PackageSettings& settings);

}  // namespace tindle
