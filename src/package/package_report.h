// A plain-text account of what a package would install: its texts, every setting by name,
// the part table and each group's drive records. The packager's inspect command and the
// program's dry run print it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "package/package.h"
#include "package/package_settings.h"

namespace tindle {

// Turns the package's 8-bit title and model into the text to show (the package's code page
// decoded); without one they are shown as stored.
using PackageTextDecoder = std::function<std::string(std::string_view)>;

// `package` must have passed validation, `settings` come from its decodeSettings.
std::string describePackage(const Package& package, const PackageSettings& settings,
                            const PackageTextDecoder& decode = {});

// One line per setting: "  name = value", flags as "set" or "clear".
std::string describeSettings(const PackageSettings& settings);

}  // namespace tindle
