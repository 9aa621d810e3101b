// Finding a named section of an ELF file through its section headers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tindle::pack {

struct ElfSection {
    std::uint64_t fileOffset = 0;  // unit: bytes from the start of the file
    std::uint64_t size = 0;        // unit: bytes
};

struct ElfLookup {
    std::optional<ElfSection> section;
    std::string error;  // set when section is empty
};

// Looks up `name` in a little-endian ELF32 or ELF64 image. The section must hold bytes in the
// file (not a zero-filled one) and lie inside it.
ElfLookup findElfSection(std::span<const std::uint8_t> file, std::string_view name);

}  // namespace tindle::pack
