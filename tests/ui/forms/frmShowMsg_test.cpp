// The up-to-date prompt's layout rule with widths worked out by hand from the headless
// measure (Tahoma -11: most characters 6 px, "!" 2 px, "m"/"w"/"W" 9 px, CJK 11 px; MS Gothic
// -11: CJK 11 px, others 7 px).
#include "ui/forms/frmShowMsg.h"

#include <gtest/gtest.h>

#include "forms_test_support.h"

namespace tindle {
namespace {

using formstest::HeadlessUi;

struct LayoutCase {
    const char* name;
    int language;
    int variant;
    int labelWidth;
    int formWidth;  // picture 32 + label + 34
    int yesLeft;    // formWidth / 2 - 77 - 5
    int noLeft;     // formWidth / 2 + 5
};

TEST(ShowMsgLayout, WidthAndButtonsFollowTheLabel) {
    const LayoutCase cases[] = {
        {"variant 4 keeps the design text, trailing blank included", 0, 4, 297, 363, 99, 186},
        {"English", 0, 0, 291, 357, 96, 183},
        {"Chinese", 1, 5, 162, 228, 32, 119},
        {"Japanese", 2, 9, 392, 458, 147, 234},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessUi ui;
        TShowMsg dialog(ui.app, &ui.main);
        dialog.SetLanguage(c.language, c.variant);
        EXPECT_EQ(dialog.Image1.width(), 32);
        EXPECT_EQ(dialog.lblShowMsg.width(), c.labelWidth);
        EXPECT_EQ(dialog.width(), c.formWidth);
        EXPECT_EQ(dialog.cmdYes.left(), c.yesLeft);
        EXPECT_EQ(dialog.cmdNo.left(), c.noLeft);
        // Heights and tops stay as designed.
        EXPECT_EQ(dialog.clientHeight(), 104);
        EXPECT_EQ(dialog.cmdYes.top(), 68);
        EXPECT_EQ(dialog.cmdNo.top(), 68);
        EXPECT_EQ(dialog.cmdYes.width(), 77);
        EXPECT_EQ(dialog.lblShowMsg.left(), 60);
        EXPECT_EQ(dialog.lblShowMsg.top(), 27);
    }
}

TEST(ShowMsgLayout, DesignBeforeTheLanguageStep) {
    HeadlessUi ui;
    TShowMsg dialog(ui.app, &ui.main);
    EXPECT_EQ(dialog.clientWidth(), 362);
    EXPECT_EQ(dialog.cmdYes.bounds(), (toolkit::Bounds{110, 68, 77, 25}));
    EXPECT_EQ(dialog.cmdNo.bounds(), (toolkit::Bounds{193, 68, 77, 25}));
    EXPECT_EQ(dialog.borderStyle(), toolkit::BorderStyle::Dialog);
    EXPECT_EQ(dialog.position(), toolkit::FormPosition::OwnerFormCenter);
    EXPECT_TRUE(dialog.hasCloseBox());
}

}  // namespace
}  // namespace tindle
