// Package-text decoding: the Windows tables per language, their extensions, and every
// undecodable byte shown as U+FFFD in its place.
#include "ui/text/code_page.h"

#include <gtest/gtest.h>

namespace tindle {
namespace {

struct DecodeCase {
    const char* name;
    std::int32_t language;
    std::string_view bytes;
    std::string_view expected;
};

// Bytes as a package stores them; the expected UTF-8 is written with \u escapes so the
// check does not depend on this file's own encoding.
const DecodeCase kCases[] = {
    {"ASCII in Western", 0, "DVD-RW AB12", "DVD-RW AB12"},
    {"Western euro and e acute", 0, "\x80 caf\xE9", "\u20AC caf\u00E9"},
    {"Western undefined 0x81", 0, "A\x81" "B", "A\uFFFD" "B"},
    {"Western undefined 0x8D", 0, "\x8D", "\uFFFD"},
    {"unknown language reads as Western", 7, "\xE9", "\u00E9"},
    {"Big5 zhong wen", 1, "\xA4\xA4\xA4\xE5", "\u4E2D\u6587"},
    {"Big5 with ASCII around", 1, "DVD \xA5\xFA\xBA\xD0\xBE\xF7", "DVD \u5149\u789F\u6A5F"},
    {"CP950 box-drawing extension", 1, "\xF9\xF9", "\u2550"},
    {"Big5 invalid 0xFF", 1, "\xFF" "A", "\uFFFD" "A"},
    {"Big5 lead byte before a line feed", 1, "\xA4\n", "\uFFFD\n"},
    {"Big5 lead byte cut off at the end", 1, "AB\xA4", "AB\uFFFD"},
    {"Shift-JIS nihon", 2, "\x93\xFA\x96\x7B", "\u65E5\u672C"},
    {"Shift-JIS half-width katakana", 2, "\xB1\xB2", "\uFF71\uFF72"},
    {"CP932 NEC circled one", 2, "\x87\x40", "\u2460"},
    {"CP932 keeps the backslash", 2, "C:\x5C", "C:\\"},
    {"Shift-JIS lead byte before a blank", 2, "\x81 x", "\uFFFD x"},
    {"Shift-JIS undefined 0xA0", 2, "\xA0", "\uFFFD"},
    {"two bad bytes give two marks", 2, "\xA0\xA0", "\uFFFD\uFFFD"},
    {"empty text", 1, "", ""},
};

TEST(CodePage, DecodesWithTheLanguagesTable) {
    for (const DecodeCase& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodePackageText(c.bytes, c.language), c.expected);
    }
}

TEST(CodePage, NamesTheWindowsTables) {
    EXPECT_EQ(codePageName(0), "CP1252");
    EXPECT_EQ(codePageName(1), "CP950");
    EXPECT_EQ(codePageName(2), "CP932");
    EXPECT_EQ(codePageName(-1), "CP1252");
}

TEST(CodePage, LongTextCrossesTheConversionBuffer) {
    std::string bytes;
    std::string expected;
    for (int i = 0; i < 4000; ++i) {
        bytes += "\xA4\xA4";
        expected += "\u4E2D";
    }
    bytes += "\xFF";
    expected += "\uFFFD";
    EXPECT_EQ(decodePackageText(bytes, 1), expected);
}

}  // namespace
}  // namespace tindle
