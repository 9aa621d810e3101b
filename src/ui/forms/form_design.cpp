// Applying designed looks to toolkit forms and controls.
#include "ui/forms/form_design.h"

#include <string>

#include "ui/text/message_catalog.h"

namespace tindle {

toolkit::Font FontDesign::font() const {
    return toolkit::makeFont(std::string(name), height, style, color, charset);
}

void applyDesign(toolkit::Form& form, const FormDesign& design) {
    form.setBorderStyle(design.border);
    form.setBorderIcons(design.icons);
    if (design.size == SizeMeaning::Client) {
        form.setClientSize(design.width, design.height);
    } else {
        form.setSize(design.width, design.height);
    }
    form.setPosition(design.position);
    form.setColor(toolkit::kBtnFace);
    form.setFont(design.font.font());
    form.setFormStyle(design.style);
    form.setIcon(design.icon);
    form.setShowHint(design.showHint);
    form.setCaption(std::string(englishText(design.caption)));
}

void applyDesign(toolkit::Label& label, const LabelDesign& design) {
    label.setAutoSize(false);
    label.setBounds(design.bounds.left, design.bounds.top, design.bounds.width, design.bounds.height);
    label.setFont(design.font.font());
    label.setWordWrap(design.wordWrap);
    label.setAlignment(toolkit::Alignment::Left);
    label.setCaption(std::string(englishText(design.text)));
    // Switched on last, so that the label measures its final text in its final font. The
    // designed left is the label's left: the alignment only steers later resizes.
    label.setAutoSize(design.autoSize);
    label.setAlignment(design.alignment);
}

void applyDesign(toolkit::Button& button, const ButtonDesign& design) {
    if (auto* bitButton = dynamic_cast<toolkit::BitButton*>(&button)) {
        // The kind first: it brings its own caption, result and role, which the design
        // may then override.
        bitButton->setKind(design.kind);
        bitButton->setNumGlyphs(design.glyphs);
        if (design.glyph != toolkit::StockIcon::None) {
            bitButton->setGlyph(design.glyph);
        }
    }
    button.setBounds(design.bounds.left, design.bounds.top, design.bounds.width, design.bounds.height);
    button.setFont(design.font.font());
    if (design.caption) {
        button.setCaption(std::string(englishText(*design.caption)));
    }
    if (design.isDefault) {
        button.setDefault(true);
    }
    if (design.isCancel) {
        button.setCancel(true);
    }
    if (design.result != toolkit::ModalResult::None) {
        button.setModalResult(design.result);
    }
    if (design.hint) {
        button.setHint(std::string(englishText(*design.hint)));
    }
    button.setShowHint(design.showHint);
}

void applyDesign(toolkit::Image& image, const ImageDesign& design) {
    image.setBounds(design.bounds.left, design.bounds.top, design.bounds.width, design.bounds.height);
    image.setAutoSize(design.autoSize);
    image.setIcon(design.icon);
}

void closeWith(toolkit::Form& form, toolkit::ModalResult result) {
    if (form.modal()) {
        form.setModalResult(result);
    } else {
        form.close();
    }
}

}  // namespace tindle
