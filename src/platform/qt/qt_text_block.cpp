// The line rule of the Qt backend's labels.
#include "platform/qt/qt_text_block.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>

#include <algorithm>

#include "ui/toolkit/text_layout.h"

namespace tindle::toolkit {
namespace {

bool holdsCjk(const QStringList& lines) {
    for (const QString& line : lines) {
        for (const char32_t c : line.toUcs4()) {
            if (isEastAsianWide(c)) {
                return true;
            }
        }
    }
    return false;
}

// Noto Sans CJK, which stands in for the CJK design faces, declares 1.16 em above the baseline
// and 0.29 em below; its ideographs and kana reach 1 em above and less than 1/6 em below, and
// the design faces set CJK lines about 1 em apart.
bool coversCjk(const QFont& font) {
    const QList<QFontDatabase::WritingSystem> systems = QFontDatabase::writingSystems(QFontInfo(font).family());
    return systems.contains(QFontDatabase::Japanese) || systems.contains(QFontDatabase::TraditionalChinese) ||
           systems.contains(QFontDatabase::SimplifiedChinese);
}

}  // namespace

TextBlock textBlock(const QFont& font, const QStringList& lines) {
    const QFontMetrics metrics(font);
    const int em = std::max(1, font.pixelSize() > 0 ? font.pixelSize() : metrics.ascent());
    const int cjkAscent = em;
    const int cjkDescent = (em + 5) / 6;

    TextBlock block;
    int ascent = 0;
    int descent = 0;
    if (coversCjk(font)) {
        ascent = cjkAscent;
        descent = cjkDescent;
    } else {
        ascent = metrics.ascent();
        descent = metrics.descent();
        if (holdsCjk(lines)) {
            ascent = std::max(ascent, cjkAscent);
            descent = std::max(descent, cjkDescent);
        }
    }
    if (font.underline()) {
        // Each face draws the underline of its own glyphs at its own depth, which may fall
        // between two pixel rows.
        for (const QString& family : font.families()) {
            QFont face = font;
            face.setFamilies({family});
            const QFontMetrics faceMetrics(face);
            descent = std::max(descent, faceMetrics.underlinePos() + faceMetrics.lineWidth() + 1);
        }
    }
    int widest = 0;
    for (const QString& line : lines) {
        int extent = metrics.horizontalAdvance(line);
        const QRect ink = metrics.tightBoundingRect(line);
        if (!ink.isEmpty()) {
            ascent = std::max(ascent, -ink.top());
            descent = std::max(descent, ink.bottom() + 1);
            block.leftReach = std::max(block.leftReach, -ink.left());
            extent = std::max(extent, ink.right() + 1);
        }
        block.lineWidths.push_back(extent);
        widest = std::max(widest, extent);
    }
    block.ascent = ascent;
    block.pitch = ascent + descent;
    block.width = block.leftReach + widest;
    block.height = block.pitch * static_cast<int>(std::max<qsizetype>(1, lines.size()));
    return block;
}

}  // namespace tindle::toolkit
