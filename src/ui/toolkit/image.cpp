// Pictures: stock icons with their natural sizes, pixels carried in the program, or image files.
#include "ui/toolkit/image.h"

#include <utility>

namespace tindle::toolkit {

// Gives the text form used by pictureName; a value outside the listed enumerators yields "?".
const char* stockIconName(StockIcon icon) {
    switch (icon) {
        case StockIcon::None: return "none";
        case StockIcon::Application: return "application";
        case StockIcon::Warning: return "warning";
        case StockIcon::Error: return "error";
        case StockIcon::Information: return "information";
        case StockIcon::Question: return "question";
        case StockIcon::Check: return "check";
        case StockIcon::RedCross: return "red-cross";
        case StockIcon::Logo: return "logo";
        case StockIcon::GlyphOk: return "glyph-ok";
        case StockIcon::GlyphCancel: return "glyph-cancel";
        case StockIcon::GlyphYes: return "glyph-yes";
        case StockIcon::GlyphNo: return "glyph-no";
        case StockIcon::GlyphClose: return "glyph-close";
        case StockIcon::GlyphUpdate: return "glyph-update";
    }
    return "?";
}

// Message icons are 32 by 32, the logo 112 by 94 and the glyphs 16 by 16; None and any unlisted
// value measure 0 by 0.
Size stockIconSize(StockIcon icon) {
    switch (icon) {
        case StockIcon::None: return {0, 0};
        case StockIcon::Application:
        case StockIcon::Warning:
        case StockIcon::Error:
        case StockIcon::Information:
        case StockIcon::Question:
        case StockIcon::Check:
        case StockIcon::RedCross: return {32, 32};
        case StockIcon::Logo: return {112, 94};
        case StockIcon::GlyphOk:
        case StockIcon::GlyphCancel:
        case StockIcon::GlyphYes:
        case StockIcon::GlyphNo:
        case StockIcon::GlyphClose:
        case StockIcon::GlyphUpdate: return {16, 16};
    }
    return {0, 0};
}

// Only one source is named, chosen in the order bitmap, file, stock icon: a picture with both a
// file and an icon gives "file:" plus the path. A picture with none of them gives an empty string.
std::string pictureName(const Picture& picture) {
    if (picture.bitmap != nullptr) {
        return "bitmap:" + std::string(picture.bitmap->name);
    }
    if (!picture.file.empty()) {
        return "file:" + picture.file;
    }
    if (picture.icon != StockIcon::None) {
        return std::string("icon:") + stockIconName(picture.icon);
    }
    return {};
}

Image::Image(Container& parent, std::string name) : Control(parent, std::move(name), ControlKind::Image) {}

void Image::setPicture(Picture picture) {
    // Setting an equal picture returns early: no resize and no change notification.
    if (picture_ == picture) {
        return;
    }
    picture_ = std::move(picture);
    // Resizing comes before the notification, so whatever reacts to the change already sees the
    // new bounds.
    adjustSize();
    changed();
}

void Image::setAutoSize(bool autoSize) {
    // Switching auto-size on resizes at once; switching it off keeps the current bounds.
    if (autoSize_ != autoSize) {
        autoSize_ = autoSize;
        adjustSize();
        changed();
    }
}

void Image::setStretch(bool stretch) {
    // Stretch, centre and transparency only notify and never touch the bounds.
    if (stretch_ != stretch) {
        stretch_ = stretch;
        changed();
    }
}

void Image::setCenter(bool center) {
    if (center_ != center) {
        center_ = center;
        changed();
    }
}

void Image::setTransparent(bool transparent) {
    if (transparent_ != transparent) {
        transparent_ = transparent;
        changed();
    }
}

void Image::adjustSize() {
    // Stock pictures and carried pixels have a size known without loading; files keep the
    // design size.
    if (!autoSize_) {
        return;
    }
    Size size;
    if (picture_.bitmap != nullptr) {
        size = {picture_.bitmap->width, picture_.bitmap->height};
    } else if (picture_.icon != StockIcon::None && picture_.file.empty()) {
        size = stockIconSize(picture_.icon);
    } else {
        return;
    }
    // Keeps the current position and replaces only the width and height.
    assignBounds({left(), top(), size.width, size.height});
}

}  // namespace tindle::toolkit
