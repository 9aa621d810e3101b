// Image files named on the command line: the size rule, loading into the image buffer, and
// finding the new revision in the image's inquiry data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "package/package.h"
#include "package/package_settings.h"

namespace tindle {

// Why an image file is refused.
enum class ImageRefusal {
    CannotOpen,          // missing, a directory, or unreadable
    NotRegularFile,      // a FIFO, socket or device: reading it could block or never end
    TooShort,            // fewer than 16 bytes: no complete trailer
    TooLarge,            // more than the image buffer holds from part 0's offset
    FailsSizeRule,       // neither a printable trailer nor one of the accepted sizes
};

// How many bytes of a file of `size` bytes whose last 16 bytes are `trailer` are read, or
// empty when the size rule refuses it. Only checks the rule, not the buffer's capacity.
std::optional<std::size_t> imageBytesToRead(std::uint64_t size, std::span<const std::uint8_t, 16> trailer);

struct ImageLoad {
    std::optional<ImageRefusal> refusal;  // empty when the file was loaded
    std::uint64_t fileSize = 0;           // unit: bytes
    std::size_t bytesRead = 0;            // unit: bytes
};

// Reads `path` into the image buffer and makes it the package's only part: BIN_SIZE of part 0
// becomes the file size, NEW_FW of part 0 the revision found in it, every record a
// placeholder; `imageCount` becomes 1 and `externalImage` is set. A refused file changes
// nothing.
ImageLoad loadImageFile(const std::filesystem::path& path, Package& package, PackageSettings& settings);

// Scans the first `size` bytes of the image buffer for the inquiry data of the firmware and
// writes the revision it finds into the first four bytes of part 0's NEW_FW value. Candidates
// are only taken where all their bytes lie inside those `size` bytes. Returns whether any
// candidate was examined.
bool identifyRevision(Package& package, std::size_t size);

}  // namespace tindle
