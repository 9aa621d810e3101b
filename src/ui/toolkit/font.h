// Colours and fonts as the forms design them: RGB colours with the system colour names the
// forms use, and fonts with name, height, style, colour and character set.
#pragma once

#include <cstdint>
#include <string>

namespace tindle::toolkit {

// A colour as 0xRRGGBB.
struct Color {
    std::uint32_t rgb = 0;
    friend bool operator==(const Color&, const Color&) = default;
};

inline constexpr Color kBlack{0x000000};
inline constexpr Color kWhite{0xFFFFFF};
inline constexpr Color kNavy{0x000080};
inline constexpr Color kRed{0xFF0000};
// The classic system colours at their standard values.
inline constexpr Color kBtnFace{0xD4D0C8};
inline constexpr Color k3DLight{0xE3E3E3};
inline constexpr Color kHotLight{0x0066CC};
inline constexpr Color kWindow{0xFFFFFF};
inline constexpr Color kWindowText{0x000000};

// Character sets as the design fonts name them. kDefaultCharset stands for the system's own
// code page (see Application::setSystemCharset).
inline constexpr int kAnsiCharset = 0;
inline constexpr int kDefaultCharset = 1;
inline constexpr int kShiftJisCharset = 128;
inline constexpr int kChineseBig5Charset = 136;

struct FontStyle {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    friend bool operator==(const FontStyle&, const FontStyle&) = default;
};

inline constexpr FontStyle kPlain{};
inline constexpr FontStyle kBold{.bold = true};

// Screen resolution the design sizes assume (unit: pixels per inch).
inline constexpr int kDesignPixelsPerInch = 96;

struct Font {
    std::string name = "MS Sans Serif";
    // Negative: the character height without internal leading; positive: the cell height
    // (unit: pixels at kDesignPixelsPerInch).
    int height = -11;
    FontStyle style{};
    int charset = kDefaultCharset;
    Color color = kWindowText;

    // The size in points that the height stands for, rounded as the design tool rounds it.
    int size() const;
    // Sets the height from a size in points (8 -> -11, 9 -> -12, 10 -> -13).
    void setSize(int points);
    // The character height in pixels, whichever sign the height carries.
    int pixelHeight() const;

    friend bool operator==(const Font&, const Font&) = default;
};

// A font built in one expression: makeFont("Tahoma", -11, kBold, kNavy).
Font makeFont(std::string name, int height, FontStyle style = {}, Color color = kWindowText,
              int charset = kDefaultCharset);

}  // namespace tindle::toolkit
