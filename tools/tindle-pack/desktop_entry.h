// The desktop entry of a built package: a menu item that starts the package through pkexec
// and the run-package helper, whose polkit action grants the rights the update needs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tindle::pack {

// The polkit action the helper runs under; the OEM wizard's run-once entry names it too.
inline constexpr const char* kRunPackageAction = "org.tindle.run-package";

struct DesktopEntryTexts {
    std::string name;     // UTF-8, the package title
    std::string comment;  // UTF-8
};

// The file's text, or empty with `error` set when a path cannot be written into an Exec line
// (a control character in it). `package` and `runner` must be absolute.
std::optional<std::string> desktopEntry(const DesktopEntryTexts& texts, const std::filesystem::path& package,
                                        const std::filesystem::path& runner, std::string& error);

}  // namespace tindle::pack
