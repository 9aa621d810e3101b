// The SHA-256 digest that the packager records over the package (block and image buffer) in a
// record of its own, so that a package damaged on the way is found before anything runs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "package/package_layout.h"

namespace tindle {

inline constexpr std::size_t kSha256Size = 32;
using Sha256 = std::array<std::uint8_t, kSha256Size>;

// The digest record: a 16-byte tag naming the digest, then the digest. A record of zeros is
// the template's: no digest was recorded.
inline constexpr std::size_t kDigestTagSize = 16;
inline constexpr std::size_t kDigestRecordSize = kDigestTagSize + kSha256Size;
using DigestRecord = std::array<std::uint8_t, kDigestRecordSize>;
inline constexpr std::array<char, kDigestTagSize> kDigestTag{'T', 'I', 'N', 'D', 'L', 'E', ' ', 'S',
                                                             'H', 'A', '-', '2', '5', '6', 0, 0};

// SHA-256 of the block and its image buffer; empty only when the library cannot compute it.
std::optional<Sha256> packageSha256(std::span<const std::uint8_t, kPackageSize> package);

// The record that names `digest`.
DigestRecord digestRecordFor(const Sha256& digest);

enum class DigestState {
    Holds,        // the recorded digest is the package's
    Missing,      // the record is the template's: no packager recorded one
    Mismatch,     // recorded, but the package's bytes give another digest
    Unreadable,   // the record is neither empty nor tagged: the record itself was damaged
    Unavailable,  // the library could not compute a digest
};

struct DigestCheck {
    DigestState state = DigestState::Missing;
    std::optional<Sha256> recorded;  // set when the record is tagged
    std::optional<Sha256> computed;  // set when the digest was computed
};

DigestCheck checkPackageDigest(std::span<const std::uint8_t, kPackageSize> package,
                               std::span<const std::uint8_t, kDigestRecordSize> record);

// Lower-case hexadecimal.
std::string hexDigest(const Sha256& digest);

}  // namespace tindle
