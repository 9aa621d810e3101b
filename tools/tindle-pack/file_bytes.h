// Reading a whole file into memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace tindle::pack {

bool readFileBytes(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes);

}  // namespace tindle::pack
