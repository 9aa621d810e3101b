// The console's texts: the progress line, which label texts are a bare percentage or an
// animated status, and the letter that presses a button.
#include "ui/toolkit/console_text.h"

#include <gtest/gtest.h>

namespace tindle::toolkit {
namespace {

TEST(ConsoleText, ProgressPercentOfABar) {
    struct Case {
        const char* name;
        int position, min, max;
        int percent;
    };
    // The result is the offset into the range scaled to 0..100 and clamped. For example, 150 in
    // 100..300 is (150 - 100) * 100 / 200 = 25. An empty range such as 10..10 gives 0 below its
    // end and 100 at it.
    const Case cases[] = {
        {"start", 0, 0, 100, 0},   {"middle", 37, 0, 100, 37},       {"full", 100, 0, 100, 100},
        {"offset range", 150, 100, 300, 25}, {"below the range", -5, 0, 100, 0}, {"above the range", 120, 0, 100, 100},
        {"empty range, below", 0, 10, 10, 0}, {"empty range, at its end", 10, 10, 10, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(progressPercent(c.position, c.min, c.max), c.percent);
    }
}

TEST(ConsoleText, ProgressLineHasABarOfTwentyCells) {
    struct Case {
        int percent;
        const char* line;
    };
    // The bar has twenty cells, one # for each full 5 %, so 7 % fills one cell and 99 % fills
    // nineteen. The number is right-aligned in three columns, and anything above 100 is drawn as
    // 100.
    const Case cases[] = {
        {0, "[Tindle] [....................]   0 %"},
        {7, "[Tindle] [#...................]   7 %"},
        {50, "[Tindle] [##########..........]  50 %"},
        {99, "[Tindle] [###################.]  99 %"},
        {100, "[Tindle] [####################] 100 %"},
        {250, "[Tindle] [####################] 100 %"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent);
        EXPECT_EQ(progressLine("Tindle", c.percent), c.line);
    }
}

TEST(ConsoleText, PercentTexts) {
    struct Case {
        const char* text;
        bool percent;
    };
    // A percent text is one to three digits, at most one space, then % and nothing after it. So
    // "1000 %", "37  %", "37 % done" and a bare "%" are all rejected.
    const Case cases[] = {
        {"0 %", true},  {"37 %", true},   {"100%", true},     {"100 %", true}, {"%", false},
        {"37", false},  {"1000 %", false}, {"37 % done", false}, {"37  %", false}, {"Done.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(isPercentText(c.text), c.percent);
    }
}

TEST(ConsoleText, AnimatedStatusIsTheSameStatus) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    // Two statuses match when they are equal after trailing dots and spaces are dropped. Texts
    // that reduce to nothing never match, not even each other. A longer text that only shares the
    // start, such as "Erasing block 2", is a different status.
    const Case cases[] = {
        {"Programming .", "Programming ...", true},
        {"Programming", "Programming .........", true},
        {"Programming ...", "Inquiry ...", false},
        {"Done.", "Done", true},
        {"...", "", false},
        {"", "", false},
        {"Erasing", "Erasing block 2", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(sameStatus(c.a, c.b), c.same);
    }
}

TEST(ConsoleText, ButtonLetters) {
    struct Case {
        const char* caption;
        char letter;
    };
    // The letter is the one after the & mark, or else the caption's first character, folded to
    // lower case. A caption with neither, like the non-ASCII and empty ones here, gives '\0'.
    const Case cases[] = {
        {"&Update", 'u'}, {"Update", 'u'}, {"E&xit", 'x'}, {"&Later", 'l'},  {"Close", 'c'},
        {"<&Back", 'b'},  {"Next>", 'n'},  {"OK", 'o'},     {"更新", '\0'}, {"", '\0'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        EXPECT_EQ(consoleLetterOf(c.caption), c.letter);
    }
}

}  // namespace
}  // namespace tindle::toolkit
