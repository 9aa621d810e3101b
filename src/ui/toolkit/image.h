// A picture on a form: one of the stock icons the toolkit draws itself, pixels carried in the
// program, or an image file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "ui/toolkit/control.h"

namespace tindle::toolkit {

// Pictures every backend can draw without files. Icons are 32x32, glyphs 16x16.
enum class StockIcon {
    None,
    Application,
    Warning,
    Error,
    Information,
    Question,
    Check,     // a green check mark
    RedCross,  // a red cross
    Logo,      // a plain placeholder logo
    GlyphOk,
    GlyphCancel,
    GlyphYes,
    GlyphNo,
    GlyphClose,
    GlyphUpdate,
};

const char* stockIconName(StockIcon icon);
// The natural size of a stock picture (unit: pixels).
Size stockIconSize(StockIcon icon);

// A picture carried in the program as pixels: `width` x `height` values 0xAARRGGBB, row by
// row from the top. The pixels are static data that outlive every form.
struct Bitmap {
    std::string_view name;
    int width = 0;
    int height = 0;
    std::span<const std::uint32_t> pixels;
};

struct Picture {
    StockIcon icon = StockIcon::None;
    std::string file;                 // an image file (PNG) used instead of the icon when set
    const Bitmap* bitmap = nullptr;   // pixels used instead of the file and the icon when set
    friend bool operator==(const Picture&, const Picture&) = default;
};

// What a picture shows, for the screen as data: "icon:NAME", "bitmap:NAME", "file:PATH" or
// empty.
std::string pictureName(const Picture& picture);

class Image : public Control {
public:
    Image(Container& parent, std::string name);

    const Picture& picture() const { return picture_; }
    // With auto-size on, a stock icon sizes the image to the icon.
    void setPicture(Picture picture);
    void setIcon(StockIcon icon) { setPicture(Picture{icon, {}, nullptr}); }
    void setBitmap(const Bitmap& bitmap) { setPicture(Picture{StockIcon::None, {}, &bitmap}); }
    bool autoSize() const { return autoSize_; }
    void setAutoSize(bool autoSize);
    bool stretch() const { return stretch_; }
    void setStretch(bool stretch);
    bool center() const { return center_; }
    void setCenter(bool center);
    bool transparent() const { return transparent_; }
    void setTransparent(bool transparent);

private:
    void adjustSize();
    Picture picture_;
    bool autoSize_ = false;
    bool stretch_ = false;
    bool center_ = false;
    bool transparent_ = false;
};

}  // namespace tindle::toolkit
