// atol-style numbers.
#include "package/atol_number.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace tindle {
namespace {

TEST(AtolNumber, CRules) {
    struct Case {
        std::string text;
        std::int64_t value;
    };
    const Case cases[] = {
        {"0002097152", 2097152},
        {"  42", 42},
        {"\t\n+7", 7},
        {"-15abc", -15},
        {"12 34", 12},
        {"", 0},
        {"abc", 0},
        {"+", 0},
        {" - 5", 0},
        {"9999999999", 9999999999},
        {"99999999999999999999999", std::numeric_limits<std::int64_t>::max()},
        {"-99999999999999999999999", std::numeric_limits<std::int64_t>::min()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(atolNumber(c.text), c.value);
    }
}

TEST(AtolNumber, ThirtyTwoBitReadingClamps) {
    EXPECT_EQ(atolNumber32("9999999999"), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(atolNumber32("-9999999999"), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(atolNumber32("0000004096"), 4096);
}

}  // namespace
}  // namespace tindle
