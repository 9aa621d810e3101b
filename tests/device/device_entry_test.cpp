// The identity copy from a drive's identification text into a DeviceEntry.
#include "device/device_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tindle {
namespace {

template <std::size_t N>
std::string fieldOf(const std::array<char, N>& field) {
    return std::string(field.data(), N);
}

std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

TEST(SetIdentity, FieldsFromTheIdentificationText) {
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::string text;
        std::size_t idTextLength;
        std::string idText;   // all 33 characters
        std::string vendor;   // 9
        std::string product;  // 17
        std::string revision; // 5
    };
    const Case cases[] = {
        {"INQUIRY identity: idText is vendor and product", "SIMDRIVEDVD-RW SIM-B    AB12", 24,
         "SIMDRIVEDVD-RW SIM-B    "s + std::string(9, '\0'), "SIMDRIVE\0"s, "DVD-RW SIM-B    \0"s, "AB12\0"s},
        {"a route that names its drives by the whole text", "VENDOR01PRODUCT-NAME-0001AB12", 28,
         "VENDOR01PRODUCT-NAME-0001AB1"s + std::string(5, '\0'), "VENDOR01\0"s, "PRODUCT-NAME-000\0"s, "1AB1\0"s},
        {"a short text counts as NUL-padded", "SHORT", 28, "SHORT"s + std::string(28, '\0'), "SHORT\0\0\0\0"s,
         std::string(17, '\0'), std::string(5, '\0')},
        {"NULs inside are kept as they stand", "AB\0\0\0\0\0\0CD"s, 24, "AB\0\0\0\0\0\0CD"s + std::string(23, '\0'),
         "AB\0\0\0\0\0\0\0"s, "CD"s + std::string(15, '\0'), std::string(5, '\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceEntry entry;
        entry.idText.fill('x');
        entry.revision.fill('x');
        entry.portBase = 0x170;
        entry.valid = 1;
        setIdentity(entry, bytesOf(c.text), c.idTextLength);
        EXPECT_EQ(fieldOf(entry.idText), c.idText);
        EXPECT_EQ(fieldOf(entry.vendor), c.vendor);
        EXPECT_EQ(fieldOf(entry.product), c.product);
        EXPECT_EQ(fieldOf(entry.revision), c.revision);
        EXPECT_EQ(entry.portBase, 0x170) << "the other fields stay";
        EXPECT_EQ(entry.valid, 1);
    }
}

}  // namespace
}  // namespace tindle
