// The package module: every reading of the package block and the few in-memory changes the
// program makes to it. Works on any block in memory, so tests bring their own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "package/package_layout.h"
#include "package/package_settings.h"

namespace tindle {

// One drive record of a flash group, each field read up to its first NUL within its width.
struct FlashRecord {
    std::string revisionLow;
    std::string revisionHigh;
    std::string vendor;
    std::string product;
};

// One image part as the package describes it.
struct ImagePart {
    std::int32_t offset = 0;  // unit: bytes into the image buffer
    std::int32_t size = 0;    // unit: bytes
    char flag = ' ';
    std::string newRevision;  // up to its first NUL
};

// A PARA_OPT position that is converted holds no decimal digit.
struct MalformedDigit {
    std::size_t digit;  // counting from 1
    char found;
};

class Package {
public:
    // `bytes` is the block followed by its image buffer; it must outlive the Package.
    explicit Package(std::span<std::uint8_t, kPackageSize> bytes) : bytes_(bytes) {}

    // Cuts every record's revision bounds to 7 characters and sets `longRevisions` when a
    // trimmed lower bound is longer than 4 characters and is not a placeholder.
    void normaliseRecords(PackageSettings& settings);
    // Fills the settings from PARA_OPT and TRAY_OUT_IN_NO. A malformed digit stops the
    // decoding and is reported; the settings are then only partly filled.
    [[nodiscard]] std::optional<MalformedDigit> decodeSettings(PackageSettings& settings) const;

    std::string title() const;
    std::string model() const;
    // Group g 0..3, record j 0..7.
    FlashRecord record(std::size_t g, std::size_t j) const;
    // The NEW_FW value of part g up to its first NUL, for display.
    std::string newRevisionText(std::size_t g) const;
    // The revision the drive's is compared with. In long-revision mode this cuts byte 7 of the
    // value to NUL first, as the program always did.
    std::string newRevisionForCompare(std::size_t g, bool longRevisions);
    // The first four NEW_FW bytes of part g summed as signed 8-bit numbers.
    std::int32_t revisionSum(std::size_t g) const;
    std::int32_t partOffset(std::size_t g) const;  // unit: bytes into the image buffer
    std::int32_t partSize(std::size_t g) const;    // unit: bytes
    char partFlag(std::size_t g) const;
    ScrambleTable scrambleTable(std::size_t g) const;
    // Offset, size, flag and new revision of part g together.
    ImagePart imagePart(std::size_t g) const;
    std::span<std::uint8_t, kImageBufferSize> imageBuffer();
    std::span<const std::uint8_t, kImageBufferSize> imageBuffer() const;
    std::int32_t transferBlockSize() const;  // unit: bytes
    std::int32_t trayCycles() const;

    // Writes n as exactly 10 decimal digits with leading zeros into the BIN_SIZE value of part
    // g. n must lie in 0..9999999999.
    void setPartSize(std::size_t g, std::int64_t n);
    // Overwrites the first four bytes of the NEW_FW value of part g; bytes 4..7 stay.
    void setNewRevision(std::size_t g, std::span<const std::uint8_t, 4> revision);
    // Turns every used record back into a placeholder.
    void resetRecords();

    // The raw bytes, for readers that need a field the operations above do not give.
    std::span<const std::uint8_t, kPackageSize> bytes() const { return bytes_; }

private:
    std::string text(std::size_t offset, std::size_t width) const;

    std::span<std::uint8_t, kPackageSize> bytes_;
};

// Trims leading and trailing characters of code 32 or less, as every revision and identity
// comparison of the package does.
std::string trimControlAndBlanks(std::string_view text);

}  // namespace tindle
