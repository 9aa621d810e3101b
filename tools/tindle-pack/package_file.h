// A tindle executable read into memory, with its package section and digest record located.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "package/package_digest.h"
#include "package/package_layout.h"

namespace tindle::pack {

inline constexpr const char* kPackageSection = ".tindle_pkg";
inline constexpr const char* kDigestSection = ".tindle_digest";

class PackageFile {
public:
    // Reads `path` and finds both sections; the error names the file and the fault.
    static std::optional<PackageFile> open(const std::filesystem::path& path, std::string& error);
    // The same on bytes already read; `name` stands for the file in errors.
    static std::optional<PackageFile> fromBytes(std::vector<std::uint8_t> bytes, const std::string& name,
                                                std::string& error);

    // Sanitizer builds may pad the sections; the package and the record are at their starts.
    std::span<std::uint8_t, kPackageSize> package();
    std::span<std::uint8_t, kDigestRecordSize> digestRecord();
    std::span<const std::uint8_t> bytes() const { return bytes_; }

    // Records the package's digest; false only when SHA-256 is not available.
    bool seal();

private:
    PackageFile(std::vector<std::uint8_t> bytes, std::size_t packageAt, std::size_t digestAt)
        : bytes_(std::move(bytes)), packageAt_(packageAt), digestAt_(digestAt) {}

    std::vector<std::uint8_t> bytes_;
    std::size_t packageAt_;  // unit: bytes from the start of the file
    std::size_t digestAt_;
};

}  // namespace tindle::pack
