// The run-time layout rules with the numbers worked out by hand.
#include "ui/forms/form_layout_rules.h"

#include <gtest/gtest.h>

namespace tindle {
namespace {

// For 150 wide: the text ends at 11+150=161, so oldFW sits at 171, to at 171+28+10=209, and newFW
// at 209+9+10=228. Tops centre on the text with halves truncated: 56+14/2-13/2=57.
TEST(RevisionRowLayout, FollowsTheUpdateTextTenPixelsApart) {
    struct Case {
        const char* name;
        Box updateMsg, oldFW, to, newFW;
        int oldLeft, toLeft, newLeft, oldTop, toTop, newTop;
    } const cases[] = {
        {"150 wide update text", {11, 56, 150, 14}, {0, 0, 28, 13}, {0, 0, 9, 14}, {0, 0, 28, 13},
         171, 209, 228, 57, 56, 57},
        {"design widths", {11, 56, 104, 14}, {187, 56, 28, 13}, {230, 56, 9, 14}, {252, 56, 28, 13},
         125, 163, 182, 57, 56, 57},
        {"taller CJK revision labels", {11, 56, 200, 17}, {0, 0, 40, 21}, {0, 0, 12, 17}, {0, 0, 40, 21},
         221, 271, 293, 54, 56, 54},
        {"odd heights truncate", {0, 10, 0, 15}, {0, 0, 5, 11}, {0, 0, 5, 15}, {0, 0, 5, 1},
         10, 25, 40, 12, 10, 17},
    };
    // The taller CJK row gives 56+17/2-21/2=54. In the odd row, an 11 px label gives 10+7-5=12,
    // and a 1 px label gives 10+7-0=17.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RevisionRow row = layoutRevisionRow(c.updateMsg, c.oldFW, c.to, c.newFW);
        EXPECT_EQ(row.oldFW.left, c.oldLeft);
        EXPECT_EQ(row.to.left, c.toLeft);
        EXPECT_EQ(row.newFW.left, c.newLeft);
        EXPECT_EQ(row.oldFW.top, c.oldTop);
        EXPECT_EQ(row.to.top, c.toTop);
        EXPECT_EQ(row.newFW.top, c.newTop);
        // Widths and heights pass through unchanged; only positions are computed.
        EXPECT_EQ(row.oldFW.width, c.oldFW.width);
        EXPECT_EQ(row.newFW.height, c.newFW.height);
    }
}

// The rows fit width = image + label + 34. Yes sits at (width - 2*yes - 10)/2, truncated, and No
// at yesLeft + yes + 10. For example, (317-164)/2=76 and 76+87=163.
TEST(ShowMsgLayoutRule, WidthAndButtonsFollowTheLabel) {
    struct Case {
        const char* name;
        int image, label, yes;
        int width, yesLeft, noLeft;
    } const cases[] = {
        {"even width", 32, 250, 77, 316, 76, 163},
        {"odd width truncates", 32, 251, 77, 317, 76, 163},
        {"narrow label", 32, 100, 77, 166, 1, 88},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ShowMsgLayout layout = layoutShowMsg(c.image, c.label, c.yes);
        EXPECT_EQ(layout.formWidth, c.width);
        EXPECT_EQ(layout.yesLeft, c.yesLeft);
        EXPECT_EQ(layout.noLeft, c.noLeft);
    }
}

// The result is truncated, not rounded: 359 of 360 gives 99. A zero total gives 0 instead of
// dividing by zero.
TEST(PercentOf, TruncatesAndNeverDividesByZero) {
    EXPECT_EQ(percentOf(37, 100), 37);
    EXPECT_EQ(percentOf(1, 360), 0);
    EXPECT_EQ(percentOf(359, 360), 99);
    EXPECT_EQ(percentOf(360, 360), 100);
    EXPECT_EQ(percentOf(5, 0), 0);
}

}  // namespace
}  // namespace tindle
