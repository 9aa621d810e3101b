// How the Qt backend sets a label's lines: the room the text takes and where each line stands,
// one rule for the measure (auto-size, message boxes) and for the painting, so that what a
// label was sized for is what it draws.
#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

#include <vector>

namespace tindle::toolkit {

struct TextBlock {
    // From the top to the first baseline, and from one baseline to the next (unit: pixels).
    int ascent = 0;
    int pitch = 0;
    // How far glyphs reach left of a line's start: lines start this far in.
    int leftReach = 0;
    // Each line's extent from its start: its advance, or its ink where that reaches further.
    std::vector<int> lineWidths;
    // The whole block: the widest line with the left reach, and every line's pitch.
    int width = 0;
    int height = 0;
};

// Lines share one pitch, made of each face's box: a Latin face gives its ascent and descent; a
// face that covers Chinese or Japanese gives the CJK em (1 em above the baseline, 1/6 em below),
// in place of the much larger ascent and descent it declares; and any glyph whose ink reaches
// further grows the box, as does an underline, so that nothing of it is cut.
TextBlock textBlock(const QFont& font, const QStringList& lines);

}  // namespace tindle::toolkit
