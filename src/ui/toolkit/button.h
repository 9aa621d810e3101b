// Push buttons and bitmap buttons: caption with an "&" accelerator, default and cancel roles,
// a modal result for the form, a hint, and the click handler.
#pragma once

#include <functional>
#include <string>

#include "ui/toolkit/control.h"
#include "ui/toolkit/image.h"
#include "ui/toolkit/modal_result.h"

namespace tindle::toolkit {

class Button : public Control {
public:
    Button(Container& parent, std::string name);

    const std::string& caption() const { return caption_; }
    void setCaption(std::string caption);
    // The default button is pressed by Enter, the cancel button by Esc.
    bool isDefault() const { return default_; }
    void setDefault(bool isDefault);
    bool cancel() const { return cancel_; }
    void setCancel(bool cancel);
    ModalResult modalResult() const { return modalResult_; }
    void setModalResult(ModalResult result);

    std::function<void()> onClick;

    // What a press does: the form takes the button's modal result (ending a modal loop
    // when it is not None), then onClick runs. Ignored while hidden or disabled.
    virtual void click();

    std::string displayText() const override { return stripAccelerator(caption_); }

protected:
    Button(Container& parent, std::string name, ControlKind kind);

private:
    std::string caption_;
    bool default_ = false;
    bool cancel_ = false;
    ModalResult modalResult_ = ModalResult::None;
};

// The stock kinds of a bitmap button. Choosing one sets the caption, glyph, modal result
// and default/cancel role as the design tool does; Close closes the form when pressed.
enum class BitButtonKind { Custom, Ok, Cancel, Yes, No, Close, Help, Abort, Retry, Ignore, All };

class BitButton : public Button {
public:
    BitButton(Container& parent, std::string name);

    BitButtonKind buttonKind() const { return buttonKind_; }
    void setKind(BitButtonKind kind);
    StockIcon glyph() const { return glyph_; }
    void setGlyph(StockIcon glyph);
    int numGlyphs() const { return numGlyphs_; }
    void setNumGlyphs(int count);

    // A Close-kind button runs onClick and then closes its form; every other kind behaves
    // as a Button.
    void click() override;

private:
    BitButtonKind buttonKind_ = BitButtonKind::Custom;
    StockIcon glyph_ = StockIcon::None;
    int numGlyphs_ = 1;
};

}  // namespace tindle::toolkit
