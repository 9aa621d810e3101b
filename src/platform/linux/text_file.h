// Reading the small text files of sysfs and proc whole.
#pragma once

#include <filesystem>
#include <string>

namespace tindle::linux_platform {

// The whole text of `path`; empty when it cannot be read.
std::string readText(const std::filesystem::path& path);

}  // namespace tindle::linux_platform
