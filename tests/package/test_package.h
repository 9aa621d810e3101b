// A package in memory for tests: the template block with a zeroed image buffer, and helpers to
// poke and read bytes at offsets the tests state themselves.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "package/package.h"
#include "package/package_template.h"

namespace tindle::test {

class TestPackage {
public:
    TestPackage() : bytes_(kPackageSize) { writePackageTemplate(span()); }

    std::span<std::uint8_t, kPackageSize> span() {
        return std::span<std::uint8_t, kPackageSize>(bytes_.data(), kPackageSize);
    }
    Package package() { return Package(span()); }

    void put(std::size_t offset, std::string_view text) {
        std::copy(text.begin(), text.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
    }
    void put(std::size_t offset, std::span<const std::uint8_t> data) {
        std::copy(data.begin(), data.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
    }
    std::string at(std::size_t offset, std::size_t length) const {
        return std::string(bytes_.begin() + static_cast<std::ptrdiff_t>(offset),
                           bytes_.begin() + static_cast<std::ptrdiff_t>(offset + length));
    }
    std::uint8_t byte(std::size_t offset) const { return bytes_[offset]; }
    std::vector<std::uint8_t>& bytes() { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

// Offsets the tests use, written out from the block's published layout.
inline constexpr std::size_t kTitleAt = 49;
inline constexpr std::size_t kModelAt = 157;
inline constexpr std::size_t kTransferSizeAt = 238;
inline constexpr std::size_t kTrayCyclesAt = 271;
inline constexpr std::size_t kGroupsAt = 274;
inline constexpr std::size_t kParaOptAt = 1810;
inline constexpr std::size_t kFirstDigitAt = 1819;  // digit k is at 1818 + k
inline constexpr std::size_t kBinStartValueAt = 1863;  // + 22 g
inline constexpr std::size_t kBinSizeValueAt = 1951;   // + 22 g
inline constexpr std::size_t kPartFlagAt = 1949;       // + 22 g
inline constexpr std::size_t kNewFwValueAt = 2036;     // + 16 g
inline constexpr std::size_t kScrambleTablesAt = 2092; // + 1024 g
inline constexpr std::size_t kImageAt = 6188;

inline std::size_t recordAt(std::size_t g, std::size_t j) { return kGroupsAt + 384 * g + 48 * j; }
inline std::size_t digitAt(std::size_t k) { return 1818 + k; }

}  // namespace tindle::test
