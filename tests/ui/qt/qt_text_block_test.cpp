// The Qt labels' line rule with the Debian faces that stand in for the design fonts: Latin text
// keeps its face's line height, CJK text is set about 1 em apart instead of Noto Sans CJK's
// 1.45 em, underlines and overhanging glyphs are given room.
#include "platform/qt/qt_text_block.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>

#include <algorithm>

#include "platform/qt/qt_form_peer.h"
#include "platform/qt/qt_toolkit.h"
#include "ui/qt/offscreen_qt.h"
#include "ui/toolkit/toolkit.h"

namespace tindle::toolkit {
namespace {

class TextBlockTest : public ::testing::Test, protected test::OffscreenQt {};

QStringList utf8Lines(std::initializer_list<const char*> lines) {
    QStringList out;
    for (const char* line : lines) {
        out << QString::fromUtf8(line);
    }
    return out;
}

TEST_F(TextBlockTest, LinesOfEachScript) {
    const FontStyle boldUnderlined{.bold = true, .underline = true};
    struct Case {
        const char* name;
        Font font;
        int systemCharset;
        QStringList lines;
        int ascent;
        int pitch;
    } const cases[] = {
        // Liberation Sans at 11 px: 10 px above the baseline, 2 below.
        {"Latin lines keep the face's own line height", makeFont("Verdana", -11, kBold), kAnsiCharset,
         utf8Lines({"Your computer needs to restart for", "changes to take effect.  Restart now?"}), 10, 12},
        // Noto Sans CJK JP declares 14 px above and 3 below at 12 px (17 a line); its kana and
        // brackets reach 12 above and 1 below.
        {"Japanese in a CJK face: the em, not the face's 17 px",
         makeFont("MS Gothic", -12, kPlain, kBlack, kShiftJisCharset), kAnsiCharset,
         utf8Lines({"ファームウェアのアップデートを行います。",
                    "[アップデート]ボタンをクリックすると、対象ドライブがイジェクトされ",
                    "アップデートが開始されます。"}),
         12, 14},
        {"Chinese in a Latin face: at least the em above the baseline", makeFont("Tahoma", -11, kBold),
         kChineseBig5Charset, utf8Lines({"光碟機內有碟片 !"}), 11, 13},
        // Noto Sans CJK TC draws its underline one row lower than Liberation Sans.
        {"an underline under CJK glyphs", makeFont("Tahoma", -11, boldUnderlined), kChineseBig5Charset,
         utf8Lines({"韌體資訊"}), 11, 14},
        {"an empty line between paragraphs keeps the pitch", makeFont("Tahoma", -11), kAnsiCharset,
         utf8Lines({"Disc detected in drive.", "", "Please remove the disc manually."}), 10, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TextBlock block = textBlock(qtFont(c.font, c.systemCharset), c.lines);
        EXPECT_EQ(block.ascent, c.ascent);
        EXPECT_EQ(block.pitch, c.pitch);
        EXPECT_EQ(block.height, c.pitch * static_cast<int>(c.lines.size()));
        ASSERT_EQ(block.lineWidths.size(), static_cast<std::size_t>(c.lines.size()));
    }
}

TEST_F(TextBlockTest, GlyphsReachingPastTheirAdvanceWidenTheBlock) {
    struct Case {
        const char* name;
        Font font;
        const char* line;
        int leftReach;
    } const cases[] = {
        // The "V" of Noto Sans CJK JP reaches a pixel left of where its line starts.
        {"a V in a CJK face", makeFont("MS Gothic", -12, kPlain, kBlack, kShiftJisCharset), "Version", 1},
        {"a plain Latin word", makeFont("Tahoma", -11, kBold), "Message", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QFont font = qtFont(c.font, kAnsiCharset);
        const QFontMetrics metrics(font);
        const QString line = QString::fromUtf8(c.line);
        const TextBlock block = textBlock(font, {line});
        EXPECT_EQ(block.leftReach, c.leftReach);
        const QRect ink = metrics.tightBoundingRect(line);
        // The block holds the line's advance and all of its ink, from where the line starts.
        EXPECT_GE(block.width, c.leftReach + metrics.horizontalAdvance(line));
        EXPECT_GE(block.width, c.leftReach + ink.right() + 1);
        EXPECT_LE(block.width, c.leftReach + std::max(metrics.horizontalAdvance(line), ink.right() + 1));
    }
}

}  // namespace
}  // namespace tindle::toolkit
