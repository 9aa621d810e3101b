// Line layout shared by the backends' text measures.
#include "ui/toolkit/text_layout.h"

#include <algorithm>
#include <iterator>

#include "ui/toolkit/control.h"

namespace tindle::toolkit {
namespace {

// Put out once for each byte that does not begin a complete, well-formed sequence.
constexpr char32_t kReplacement = 0xFFFD;

// Picks one to four bytes by the code point's size; for example U+00E9 becomes 0xC3 0xA9
// (0xC0|0x03, 0x80|0x29).
std::string encodeUtf8(std::u32string_view text) {
    std::string out;
    for (char32_t c : text) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// Drops only trailing spaces; tabs and other blanks stay.
std::u32string trimRight(std::u32string line) {
    while (!line.empty() && line.back() == U' ') {
        line.pop_back();
    }
    return line;
}

}  // namespace

// The lead byte sets how many continuation bytes follow. On a bad lead, a sequence cut off by the
// end, or a bad continuation, it puts out one replacement and moves on by a single byte, so the
// following bytes are read again as leads.
std::u32string decodeUtf8(std::string_view text) {
    std::u32string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        int extra = 0;
        char32_t c = 0;
        if (lead < 0x80) {
            c = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            c = lead & 0x1Fu;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            c = lead & 0x0Fu;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            c = lead & 0x07u;
        } else {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        // Example: a lone 0xC3 at the end has i=0, extra=1 and size 1, so 1>=1 and it becomes a
        // replacement.
        if (i + static_cast<std::size_t>(extra) >= text.size()) {  // cut short
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        bool valid = true;
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((next & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            c = (c << 6) | (next & 0x3Fu);
        }
        if (!valid) {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        out.push_back(c);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

// Linear search over inclusive ranges of code points treated as wide; a character is wide when any
// range holds it.
bool isEastAsianWide(char32_t c) {
    struct Range {
        char32_t first;
        char32_t last;
    };
    static constexpr Range kWide[] = {
        {0x1100, 0x115F}, {0x2E80, 0x303E}, {0x3041, 0x33FF}, {0x3400, 0x4DBF}, {0x4E00, 0x9FFF},
        {0xA000, 0xA4CF}, {0xAC00, 0xD7A3}, {0xF900, 0xFAFF}, {0xFE30, 0xFE4F}, {0xFF00, 0xFF60},
        {0xFFE0, 0xFFE6}, {0x20000, 0x3FFFD},
    };
    return std::any_of(std::begin(kWide), std::end(kWide), [c](const Range& r) { return c >= r.first && c <= r.last; });
}

std::vector<std::string> layoutLines(std::string_view text, std::optional<int> wrapWidth,
                                     const std::function<int(std::string_view)>& width) {
    // Accelerator markers are removed before anything is split or measured, so they take no width.
    const std::u32string all = decodeUtf8(stripAccelerator(text));
    // Paragraphs end at CR LF, CR or LF.
    std::vector<std::u32string> paragraphs(1);
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i] == U'\r' || all[i] == U'\n') {
            if (all[i] == U'\r' && i + 1 < all.size() && all[i + 1] == U'\n') {
                ++i;
            }
            paragraphs.emplace_back();
        } else {
            paragraphs.back().push_back(all[i]);
        }
    }
    std::vector<std::string> lines;
    for (const std::u32string& paragraph : paragraphs) {
        // Without a wrap width each paragraph is one line, with its spaces kept.
        if (!wrapWidth) {
            lines.push_back(encodeUtf8(paragraph));
            continue;
        }
        // Pieces that a line may break after: a word with its trailing spaces, or one wide
        // character (CJK text breaks between any two characters).
        std::vector<std::u32string> pieces;
        std::u32string piece;
        for (std::size_t i = 0; i < paragraph.size(); ++i) {
            const char32_t c = paragraph[i];
            if (isEastAsianWide(c)) {
                if (!piece.empty()) {
                    pieces.push_back(piece);
                    piece.clear();
                }
                piece.push_back(c);
                // A wide character takes the spaces after it into its own piece.
                while (i + 1 < paragraph.size() && paragraph[i + 1] == U' ') {
                    piece.push_back(paragraph[++i]);
                }
                pieces.push_back(piece);
                piece.clear();
                continue;
            }
            piece.push_back(c);
            // A piece ends after the last space of a run: "ab  cd" splits into "ab  " and "cd".
            if (c == U' ' && (i + 1 >= paragraph.size() || paragraph[i + 1] != U' ')) {
                pieces.push_back(piece);
                piece.clear();
            }
        }
        if (!piece.empty()) {
            pieces.push_back(piece);
        }
        std::u32string line;
        bool any = false;
        for (const std::u32string& next : pieces) {
            const std::u32string candidate = line + next;
            // The candidate is measured without its trailing spaces, so spaces at a break never
            // push a line over. The first piece of a line is always taken, so a word wider than
            // the wrap width stays whole on a line of its own. Example with one unit per character
            // and wrap width 5: "ab cd ef" gives "ab cd" then "ef".
            if (!line.empty() && width(encodeUtf8(trimRight(candidate))) > *wrapWidth) {
                lines.push_back(encodeUtf8(trimRight(line)));
                any = true;
                line = next;
            } else {
                line = candidate;
            }
        }
        // Puts out the last line; an empty paragraph still gives one empty line because nothing
        // was put out for it yet.
        if (!line.empty() || !any) {
            lines.push_back(encodeUtf8(trimRight(line)));
        }
    }
    return lines;
}

}  // namespace tindle::toolkit
