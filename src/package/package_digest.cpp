// SHA-256 through OpenSSL's EVP interface.
#include "package/package_digest.h"

#include <openssl/evp.h>

#include <algorithm>

namespace tindle {

std::optional<Sha256> packageSha256(std::span<const std::uint8_t, kPackageSize> package) {
    Sha256 digest{};
    unsigned int length = 0;
    if (EVP_Digest(package.data(), package.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
        length != digest.size()) {
        return std::nullopt;
    }
    return digest;
}

DigestRecord digestRecordFor(const Sha256& digest) {
    DigestRecord record{};
    std::transform(kDigestTag.begin(), kDigestTag.end(), record.begin(),
                   [](char c) { return static_cast<std::uint8_t>(c); });
    std::copy(digest.begin(), digest.end(), record.begin() + kDigestTagSize);
    return record;
}

DigestCheck checkPackageDigest(std::span<const std::uint8_t, kPackageSize> package,
                               std::span<const std::uint8_t, kDigestRecordSize> record) {
    DigestCheck check;
    if (std::all_of(record.begin(), record.end(), [](std::uint8_t b) { return b == 0; })) {
        check.state = DigestState::Missing;
        return check;
    }
    const bool tagged = std::equal(kDigestTag.begin(), kDigestTag.end(), record.begin(),
                                   [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
    if (!tagged) {
        check.state = DigestState::Unreadable;
        return check;
    }
    check.recorded.emplace();
    std::copy(record.begin() + kDigestTagSize, record.end(), check.recorded->begin());
    check.computed = packageSha256(package);
    if (!check.computed) {
        check.state = DigestState::Unavailable;
    } else {
        check.state = *check.computed == *check.recorded ? DigestState::Holds : DigestState::Mismatch;
    }
    return check;
}

std::string hexDigest(const Sha256& digest) {
    constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t b : digest) {
        text += kHex[b >> 4];
        text += kHex[b & 0x0F];
    }
    return text;
}

}  // namespace tindle
