// The package and digest sections of a built package executable, for tests that damage a
// package, strip its digest or record a digest of their own (SHA-256 computed here, through
// OpenSSL directly, not through the program's code).
#pragma once

#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "elf_section.h"

namespace tindle::test {

// The block (6188 bytes) and the 4 MiB image buffer.
inline constexpr std::size_t kPackageBytes = 6188 + 4194304;
// "TINDLE SHA-256" NUL-padded to 16 bytes, then the 32-byte digest.
inline constexpr std::string_view kDigestTag{"TINDLE SHA-256\0\0", 16};
inline constexpr std::size_t kDigestRecordBytes = 16 + 32;

struct PackageSections {
    std::size_t package = 0;  // unit: bytes from the start of the file
    std::size_t digest = 0;
};

inline std::optional<PackageSections> packageSections(const std::vector<std::uint8_t>& file) {
    const auto package = pack::findElfSection(file, ".tindle_pkg").section;
    const auto digest = pack::findElfSection(file, ".tindle_digest").section;
    if (!package || !digest) return std::nullopt;
    return PackageSections{static_cast<std::size_t>(package->fileOffset),
                           static_cast<std::size_t>(digest->fileOffset)};
}

// Replaces the digest record with zeros: a package filled by some other tool.
inline void clearDigest(std::vector<std::uint8_t>& file, const PackageSections& at) {
    std::fill_n(file.begin() + static_cast<std::ptrdiff_t>(at.digest), kDigestRecordBytes, std::uint8_t{0});
}

// Records the digest of the package as it now stands.
inline bool recordOwnDigest(std::vector<std::uint8_t>& file, const PackageSections& at) {
    unsigned char digest[32];
    unsigned int length = 0;
    if (EVP_Digest(file.data() + at.package, kPackageBytes, digest, &length, EVP_sha256(), nullptr) != 1 ||
        length != 32) {
        return false;
    }
    auto record = file.begin() + static_cast<std::ptrdiff_t>(at.digest);
    record = std::copy(kDigestTag.begin(), kDigestTag.end(), record);
    std::copy(digest, digest + 32, record);
    return true;
}

}  // namespace tindle::test
