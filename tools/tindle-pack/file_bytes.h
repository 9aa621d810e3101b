// Reading and writing whole files, with the system's reason when it fails.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace tindle::pack {

// Only regular files are read: a FIFO or a device could block or never end.
bool readFileBytes(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes);
// The same; `reason` says why not ("No such file or directory", "not a regular file", ...).
bool readFileBytes(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes, std::string& reason);

// Creates or replaces `path` with `bytes` and permission bits `mode`.
bool writeFileBytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                    std::filesystem::perms mode, std::string& reason);

}  // namespace tindle::pack
