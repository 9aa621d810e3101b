// The drive conditions named by sense key and additional sense code.
#include "device/sense.h"

#include <gtest/gtest.h>

namespace tindle {
namespace {

TEST(SenseCondition, EachConditionAnswersOnlyToItsBytes) {
    struct Case {
        const char* name;
        std::uint8_t key;
        std::uint8_t asc;
        bool becomingReady;
        bool mediumNotPresent;
        bool unitAttention;
    };
    const Case cases[] = {
        {"no sense", 0x0, 0x00, false, false, false},
        {"not ready, becoming ready", 0x2, 0x04, true, false, false},
        {"not ready, medium not present", 0x2, 0x3A, false, true, false},
        {"not ready, other cause", 0x2, 0x30, false, false, false},
        {"medium error with code 3Ah", 0x3, 0x3A, false, false, false},
        {"unit attention, medium may have changed", 0x6, 0x28, false, false, true},
        {"unit attention, power on", 0x6, 0x29, false, false, true},
        {"illegal request, becoming-ready code", 0x5, 0x04, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(senseReports(SenseCondition::BecomingReady, c.key, c.asc), c.becomingReady);
        EXPECT_EQ(senseReports(SenseCondition::MediumNotPresent, c.key, c.asc), c.mediumNotPresent);
        EXPECT_EQ(senseReports(SenseCondition::UnitAttention, c.key, c.asc), c.unitAttention);
    }
}

}  // namespace
}  // namespace tindle
