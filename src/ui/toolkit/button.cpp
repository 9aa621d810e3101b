// Buttons and bitmap buttons: press behaviour and the stock kinds.
#include "ui/toolkit/button.h"

#include <utility>

#include "ui/toolkit/form.h"

namespace tindle::toolkit {

Button::Button(Container& parent, std::string name) : Button(parent, std::move(name), ControlKind::Button) {}

// This protected constructor lets BitButton register under its own ControlKind while sharing
// Button's behaviour.
Button::Button(Container& parent, std::string name, ControlKind kind) : Control(parent, std::move(name), kind) {}

void Button::setCaption(std::string caption) {
    if (caption_ != caption) {
        caption_ = std::move(caption);
        changed();
    }
}

void Button::setDefault(bool isDefault) {
    if (default_ != isDefault) {
        default_ = isDefault;
        changed();
    }
}

void Button::setCancel(bool cancel) {
    if (cancel_ != cancel) {
        cancel_ = cancel;
        changed();
    }
}

// Unlike the other setters this never calls changed(), so setting a modal result causes no redraw.
void Button::setModalResult(ModalResult result) {
    modalResult_ = result;
}

// showing() checks the whole parent chain, so a button inside a hidden panel ignores clicks too.
void Button::click() {
    if (!showing() || !enabled()) {
        return;
    }
    // The form receives the modal result before onClick runs, so the handler already sees the
    // result set on the form.
    if (modalResult_ != ModalResult::None) {
        form().setModalResult(modalResult_);
    }
    if (onClick) {
        onClick();
    }
}

namespace {

struct KindDesign {
    BitButtonKind kind;
    const char* caption;
    StockIcon glyph;
    ModalResult result;
};

// The table setKind searches. Custom has no row and is handled before the search. Close, Help and
// All carry ModalResult::None, so pressing them never hands the form a result.
constexpr KindDesign kKindDesigns[] = {
    {BitButtonKind::Ok, "OK", StockIcon::GlyphOk, ModalResult::Ok},
    {BitButtonKind::Cancel, "Cancel", StockIcon::GlyphCancel, ModalResult::Cancel},
    {BitButtonKind::Yes, "&Yes", StockIcon::GlyphYes, ModalResult::Yes},
    {BitButtonKind::No, "&No", StockIcon::GlyphNo, ModalResult::No},
    {BitButtonKind::Close, "&Close", StockIcon::GlyphClose, ModalResult::None},
    {BitButtonKind::Help, "&Help", StockIcon::Question, ModalResult::None},
    {BitButtonKind::Abort, "Abort", StockIcon::GlyphCancel, ModalResult::Abort},
    {BitButtonKind::Retry, "&Retry", StockIcon::GlyphUpdate, ModalResult::Retry},
    {BitButtonKind::Ignore, "&Ignore", StockIcon::GlyphOk, ModalResult::Ignore},
    {BitButtonKind::All, "&All", StockIcon::GlyphOk, ModalResult::None},
};

}  // namespace

BitButton::BitButton(Container& parent, std::string name) : Button(parent, std::move(name), ControlKind::BitButton) {}

void BitButton::setKind(BitButtonKind kind) {
    buttonKind_ = kind;
    // Custom changes only the kind: caption, glyph, modal result and roles stay as they were.
    if (kind == BitButtonKind::Custom) {
        changed();
        return;
    }
    for (const KindDesign& design : kKindDesigns) {
        if (design.kind == kind) {
            setCaption(design.caption);
            // The glyph is assigned directly, without its own changed(); the changed() at the end
            // reports it.
            glyph_ = design.glyph;
            setModalResult(design.result);
        }
    }
    // Every non-Custom kind resets both roles. Ok and Yes become the Enter button, and Cancel and
    // No the Esc button. For example, switching from Cancel to Retry clears the cancel role.
    setDefault(kind == BitButtonKind::Ok || kind == BitButtonKind::Yes);
    setCancel(kind == BitButtonKind::Cancel || kind == BitButtonKind::No);
    changed();
}

void BitButton::setGlyph(StockIcon glyph) {
    if (glyph_ != glyph) {
        glyph_ = glyph;
        changed();
    }
}

void BitButton::setNumGlyphs(int count) {
    if (numGlyphs_ != count) {
        numGlyphs_ = count;
        changed();
    }
}

void BitButton::click() {
    // Close bypasses Button::click, so its modal result is never applied. Its onClick runs first,
    // and then the form is closed.
    if (buttonKind_ != BitButtonKind::Close) {
        Button::click();
        return;
    }
    if (!showing() || !enabled()) {
        return;
    }
    if (onClick) {
        onClick();
    }
    form().close();
}

}  // namespace tindle::toolkit
