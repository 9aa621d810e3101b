// What a package holds, as the packager assembles it from a manifest before writing it into
// an executable's package section.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "package/package_layout.h"

namespace tindle::pack {

struct RecordDescription {
    std::string revisionLow;   // at most 7 characters
    std::string revisionHigh;  // at most 7 characters
    std::string vendor;        // padded with blanks to 8 characters when not empty
    std::string product;       // padded with blanks to 16 characters when not empty
};

struct PartDescription {
    std::vector<std::uint8_t> image;  // plain; scrambled when written with flag "B"
    char flag = ' ';
    std::string newRevision;          // 1..7 characters
    std::optional<std::array<std::uint8_t, kScrambleTableSize>> scrambleTable;
    std::size_t offset = 0;           // unit: bytes into the image buffer
    std::vector<RecordDescription> records;  // at most 8
};

// A text field of the block with the bytes to store (already in the package's code page).
struct TextDescription {
    BlockField field;
    std::string bytes;
};

struct PackageDescription {
    std::vector<TextDescription> texts;
    std::int32_t transferBlockSize = 4096;  // unit: bytes
    std::int32_t trayCycles = 0;
    std::array<char, kOptionDigitCount> digits{};
    std::vector<PartDescription> parts;     // at most 4
};

}  // namespace tindle::pack
