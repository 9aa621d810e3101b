// Designed looks as data: each form states its window and controls once in these records
// (position, size, font, colour, text) and applies them when it is built.
#pragma once

#include <optional>
#include <string_view>

#include "ui/text/message_id.h"
#include "ui/toolkit/toolkit.h"

namespace tindle {

struct FontDesign {
    std::string_view name = "MS Sans Serif";
    int height = -11;  // unit: pixels, negative: character height without leading
    toolkit::FontStyle style{};
    toolkit::Color color = toolkit::kWindowText;
    int charset = toolkit::kDefaultCharset;

    toolkit::Font font() const;
};

// Fonts the forms use again and again.
inline constexpr FontDesign kSansSerif11{};
inline constexpr FontDesign kTahoma11{"Tahoma", -11};
inline constexpr FontDesign kTahoma11Bold{"Tahoma", -11, toolkit::kBold};
inline constexpr FontDesign kTahoma11BlackBold{"Tahoma", -11, toolkit::kBold, toolkit::kBlack};
inline constexpr FontDesign kTahoma11NavyBold{"Tahoma", -11, toolkit::kBold, toolkit::kNavy};

enum class SizeMeaning { Client, Outer };

struct FormDesign {
    MessageId caption;
    int width;
    int height;
    SizeMeaning size;
    toolkit::BorderStyle border;
    toolkit::BorderIcons icons;
    toolkit::FormPosition position;
    FontDesign font = kSansSerif11;
    toolkit::FormStyle style = toolkit::FormStyle::Normal;
    toolkit::StockIcon icon = toolkit::StockIcon::None;
    bool showHint = false;
};

struct LabelDesign {
    std::string_view name;
    toolkit::Bounds bounds;
    MessageId text;
    FontDesign font;
    bool autoSize = true;
    bool wordWrap = false;
    toolkit::Alignment alignment = toolkit::Alignment::Left;
};

struct ButtonDesign {
    std::string_view name;
    toolkit::Bounds bounds;
    // Empty: the caption that the bitmap button's kind brings.
    std::optional<MessageId> caption;
    FontDesign font;
    toolkit::BitButtonKind kind = toolkit::BitButtonKind::Custom;
    bool isDefault = false;
    bool isCancel = false;
    toolkit::ModalResult result = toolkit::ModalResult::None;
    std::optional<MessageId> hint = std::nullopt;
    int glyphs = 1;
    toolkit::StockIcon glyph = toolkit::StockIcon::None;
    bool showHint = false;
};

struct ImageDesign {
    std::string_view name;
    toolkit::Bounds bounds;
    toolkit::StockIcon icon;
    bool autoSize = false;
};

// Each apply sets the design on a freshly built form or control; texts are the English
// design texts of the catalog.
void applyDesign(toolkit::Form& form, const FormDesign& design);
void applyDesign(toolkit::Label& label, const LabelDesign& design);
void applyDesign(toolkit::Button& button, const ButtonDesign& design);
void applyDesign(toolkit::Image& image, const ImageDesign& design);

// Closes a dialog from one of its button handlers: a modal run ends with `result` (a plain
// close would report Cancel), a modeless form closes.
void closeWith(toolkit::Form& form, toolkit::ModalResult result);

}  // namespace tindle
