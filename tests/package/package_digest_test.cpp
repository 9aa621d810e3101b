// The package digest: SHA-256 over block and image buffer (known answers from sha256sum), and
// the check of a recorded digest against the package.
#include "package/package_digest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tindle {
namespace {

using namespace std::string_literals;

constexpr std::size_t kPackageBytes = 6188 + 4194304;
// sha256sum of 4200492 zero bytes, and of "abc" followed by 4200489 zero bytes.
constexpr const char* kZeros = "0e0fb3064e396d8c55f18debb7b17cda066d62c83738d0c662e3b072a84f2eef";
constexpr const char* kAbc = "f1add0394b15aa027041f140c720fdf1c729ff1385190cc9ba47689ad33dfdbc";

std::vector<std::uint8_t> recordOf(const std::string& tag, const std::string& hex) {
    std::vector<std::uint8_t> record(tag.begin(), tag.end());
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        record.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    record.resize(48, 0);
    return record;
}

TEST(PackageDigest, KnownAnswers) {
    std::vector<std::uint8_t> package(kPackageBytes, 0);
    const std::span<const std::uint8_t, kPackageSize> view(package.data(), kPackageSize);
    ASSERT_TRUE(packageSha256(view).has_value());
    EXPECT_EQ(hexDigest(*packageSha256(view)), kZeros);
    package[0] = 'a';
    package[1] = 'b';
    package[2] = 'c';
    EXPECT_EQ(hexDigest(*packageSha256(view)), kAbc);
}

TEST(PackageDigest, RecordStates) {
    std::vector<std::uint8_t> package(kPackageBytes, 0);
    const std::span<const std::uint8_t, kPackageSize> view(package.data(), kPackageSize);
    const std::string tag = "TINDLE SHA-256\0\0"s;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> record;
        DigestState state;
    };
    const Case cases[] = {
        {"template: all zeros", std::vector<std::uint8_t>(48, 0), DigestState::Missing},
        {"digest of the package", recordOf(tag, kZeros), DigestState::Holds},
        {"digest of other bytes", recordOf(tag, kAbc), DigestState::Mismatch},
        {"tag damaged", recordOf("TINDLE SHA-257\0\0"s, kZeros), DigestState::Unreadable},
        {"zero tag, a digest after it", recordOf(std::string(16, '\0'), kZeros), DigestState::Unreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DigestCheck check =
            checkPackageDigest(view, std::span<const std::uint8_t, kDigestRecordSize>(c.record.data(), 48));
        EXPECT_EQ(check.state, c.state);
    }
    // What the packager records is what the check accepts.
    const DigestRecord written = digestRecordFor(*packageSha256(view));
    EXPECT_EQ(std::vector<std::uint8_t>(written.begin(), written.end()), recordOf(tag, kZeros));
}

}  // namespace
}  // namespace tindle
