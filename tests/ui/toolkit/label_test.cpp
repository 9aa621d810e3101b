// Labels on the headless measure: the fixed character widths, auto-size, word wrap at the
// given width, right alignment, and independence from the order properties are set in.
#include "ui/toolkit/label.h"

#include <gtest/gtest.h>

#include "ui/toolkit/headless_metrics.h"
#include "ui/toolkit/test_forms.h"

namespace tindle::toolkit {
namespace {

using testing::HeadlessUi;

// Per the table, bold adds a pixel to Latin letters but not to CJK ideographs, Courier New is 8
// wide whatever the letter, and MS Gothic gives full-width characters 12 but Latin 7.
TEST(HeadlessMetrics, CharacterWidthsAndLineHeights) {
    struct Case {
        const char* name;
        char32_t c;
        Font font;
        int width;
    };
    const Case cases[] = {
        {"proportional normal", U'a', makeFont("Tahoma", -11), 6},
        {"proportional wide", U'M', makeFont("Tahoma", -11), 9},
        {"proportional narrow", U'i', makeFont("Tahoma", -11), 2},
        {"bold adds one", U'a', makeFont("Tahoma", -11, kBold), 7},
        {"fixed pitch", U'a', makeFont("Courier New", -13), 8},
        {"fixed pitch wide latin", U'M', makeFont("Courier New", -13), 8},
        {"CJK ideograph", U'\u97CC', makeFont("Tahoma", -11), 11},
        {"CJK bold is not wider", U'\u97CC', makeFont("Tahoma", -11, kBold), 11},
        {"kana in MS Gothic", U'\u30D5', makeFont("MS Gothic", -12), 12},
        {"ideographic space", U'\u3000', makeFont("MS Gothic", -12), 12},
        {"latin in MS Gothic", U'A', makeFont("MS Gothic", -12), 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SCOPED_TRACE adds the case name to any failure inside the loop.
        EXPECT_EQ(headlessCharWidth(c.c, c.font), c.width);
    }
    EXPECT_EQ(headlessLineHeight(makeFont("Tahoma", -11)), 13);
    EXPECT_EQ(headlessLineHeight(makeFont("Courier New", -13)), 15);
    EXPECT_EQ(headlessLineHeight(makeFont("Verdana", -12)), 14);
}

// Worked sizes at 13 px a line: "LF, CR and CR LF" gives four lines, 4 × 13 = 52, with the widest
// line two 6-pixel letters, 12; "aa aa aa" at 30 fits "aa aa" as 12 + 6 + 12 = 30 and puts the
// third word on a second line, 26 high; an unbreakable 8 × 6 = 48 word overflows its 20-pixel
// limit instead of being split.
TEST(HeadlessMetrics, MeasuresLinesAndWraps) {
    const Font tahoma = makeFont("Tahoma", -11);
    struct Case {
        const char* name;
        const char* text;
        std::optional<int> wrap;
        Size size;
    };
    const Case cases[] = {
        {"one line", "Message", std::nullopt, {6 * 6 + 9, 13}},
        {"accelerator mark not counted", "&Yes", std::nullopt, {18, 13}},
        {"doubled mark is one ampersand", "A&&B", std::nullopt, {18, 13}},
        {"LF, CR and CR LF break lines", "ab\ncd\rxy\r\nz", std::nullopt, {12, 52}},
        {"wraps at spaces", "aa aa aa", 30, {30, 26}},
        {"a long word is not broken", "aaaaaaaa", 20, {48, 13}},
        {"CJK breaks between characters", "\xE9\x9F\x8C\xE9\x9F\x8C\xE9\x9F\x8C", 25, {22, 26}},
        {"trailing space counts unwrapped", "ab ", std::nullopt, {18, 13}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A nullopt wrap measures each line at its full length, so the trailing space in "ab "
        // adds its 6 px.
        EXPECT_EQ(headlessMeasure(c.text, tahoma, c.wrap), c.size);
    }
}

TEST(Label, AutoSizesToItsTextAndFont) {
    HeadlessUi ui;
    Form form(ui.app);
    Label label(form, "lblMsg");
    label.setBounds(16, 92, 50, 13);
    label.setFont(makeFont("Tahoma", -11, kBold));
    label.setCaption("Message");
    // M 10, e s s a g e 7 each, bold.
    EXPECT_EQ(label.bounds(), (Bounds{16, 92, 52, 13}));
    label.setCaption("");
    // An empty caption is measured as one bold space, 6 + 1 = 7 wide, and one line of 13 high.
    EXPECT_EQ(label.bounds(), (Bounds{16, 92, 7, 13})) << "an empty label keeps one line, as a space";
    // Once auto-size is off, later captions leave the last size, 7, in place.
    label.setAutoSize(false);
    label.setCaption("a much longer text");
    EXPECT_EQ(label.width(), 7) << "without auto-size the size stays";
}

// Setting bounds fixes the right edge at 37 + 41 = 78; the auto-sized width of 38 then moves left
// to 40 rather than growing to the right.
TEST(Label, RightAlignedKeepsItsRightEdge) {
    HeadlessUi ui;
    Form form(ui.app);
    Label label(form, "Label5");
    label.setAlignment(Alignment::Right);
    label.setFont(makeFont("Tahoma", -11));
    label.setBounds(37, 64, 41, 13);
    EXPECT_EQ(label.left() + label.width(), 78);
    label.setCaption("Version");
    EXPECT_EQ(label.left() + label.width(), 78);
    EXPECT_EQ(label.width(), 6 * 6 + 2);  // "Version": six 6-pixel letters and a narrow i
}

// Both orders give the same result because the width from setBounds, 31, is kept as the wrap
// width: "aa aa" is 30 and fits, so four words make two lines, 26 high, and the label stays 31
// wide, not the measured 30.
TEST(Label, WordWrapUsesTheGivenWidthWhateverTheOrder) {
    const char* text = "aa aa aa aa";  // each "aa" is 12 px, a space 6 px
    struct Case {
        const char* name;
        bool boundsFirst;
    };
    for (const Case& c : {Case{"bounds first", true}, Case{"caption first", false}}) {
        SCOPED_TRACE(c.name);
        HeadlessUi ui;
        Form form(ui.app);
        Label label(form, "Label1");
        label.setFont(makeFont("Tahoma", -11));
        if (c.boundsFirst) {
            label.setBounds(56, 20, 31, 33);
            label.setWordWrap(true);
            label.setCaption(text);
        } else {
            label.setCaption(text);
            label.setWordWrap(true);
            label.setBounds(56, 20, 31, 33);
        }
        EXPECT_EQ(label.bounds(), (Bounds{56, 20, 31, 26})) << "two words a line, two lines";
        // A later, shorter text still wraps at the given width, which the label keeps.
        label.setCaption("aa");
        EXPECT_EQ(label.bounds(), (Bounds{56, 20, 31, 13}));
        label.setCaption("aaaaaaaa");
        // The 48-pixel word widens the bounds, but wrapWidth stays 31, so the next caption goes
        // back to width 31.
        EXPECT_EQ(label.bounds(), (Bounds{56, 20, 48, 13})) << "a word wider than the line widens the label";
        label.setCaption("aa aa aa");
        EXPECT_EQ(label.bounds(), (Bounds{56, 20, 31, 26}));
        EXPECT_EQ(label.wrapWidth(), 31);
    }
}

// While parentFont is true the label is re-measured on each form font change: "aaaa" is 4 × 6 = 24
// at -11 and 4 × 7 = 28 at -13. Setting its own font clears parentFont, and a later form font no
// longer replaces it.
TEST(Label, FollowsItsParentsFontUntilItHasItsOwn) {
    HeadlessUi ui;
    Form form(ui.app);
    Label label(form, "lbl");
    label.setCaption("aaaa");
    form.setFont(makeFont("Tahoma", -11));
    EXPECT_TRUE(label.parentFont());
    EXPECT_EQ(label.width(), 24);
    form.setFont(makeFont("Tahoma", -13));
    EXPECT_EQ(label.width(), 4 * 7) << "re-measured with the form's new font";
    Font own = label.font();
    own.name = "MS Gothic";
    own.style = kPlain;
    own.setSize(9);
    own.charset = kShiftJisCharset;
    label.setFont(own);
    EXPECT_FALSE(label.parentFont());
    // setSize(9) on this font gives a height of -12, as the test expects.
    EXPECT_EQ(label.font().height, -12);
    form.setFont(makeFont("Tahoma", -20));
    EXPECT_EQ(label.font().name, "MS Gothic");
}

}  // namespace
}  // namespace tindle::toolkit
