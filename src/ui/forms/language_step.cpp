// Running language steps on toolkit forms.
#include "ui/forms/language_step.h"

#include <string>

#include "ui/text/message_catalog.h"

namespace tindle {

Language languageFromCode(std::int32_t code) {
    switch (code) {
        case 1: return Language::TraditionalChinese;
        case 2: return Language::Japanese;
        default: return Language::English;
    }
}

std::optional<std::string> captionOf(const toolkit::Form& form, std::string_view control) {
    if (control == kFormCaption) {
        return form.caption();
    }
    toolkit::Control* found = form.findControl(control);
    if (auto* label = dynamic_cast<toolkit::Label*>(found)) {
        return label->caption();
    }
    if (auto* button = dynamic_cast<toolkit::Button*>(found)) {
        return button->caption();
    }
    if (auto* container = dynamic_cast<toolkit::ContainerControl*>(found)) {
        return container->caption();
    }
    return std::nullopt;
}

bool setCaptionOf(toolkit::Form& form, std::string_view control, std::string caption) {
    if (control == kFormCaption) {
        form.setCaption(std::move(caption));
        return true;
    }
    toolkit::Control* found = form.findControl(control);
    if (auto* label = dynamic_cast<toolkit::Label*>(found)) {
        label->setCaption(std::move(caption));
        return true;
    }
    if (auto* button = dynamic_cast<toolkit::Button*>(found)) {
        button->setCaption(std::move(caption));
        return true;
    }
    if (auto* container = dynamic_cast<toolkit::ContainerControl*>(found)) {
        container->setCaption(std::move(caption));
        return true;
    }
    return false;
}

void changeFontOf(toolkit::Control& control, const FontChange& change) {
    toolkit::Font font = control.font();
    // The order of the design platform: name, style, size, character set.
    if (change.name) {
        font.name = std::string(*change.name);
    }
    if (change.style) {
        font.style = *change.style;
    }
    if (change.points) {
        font.setSize(*change.points);
    }
    if (change.charset) {
        font.charset = *change.charset;
    }
    control.setFont(font);
}

bool applyLanguageStep(toolkit::Form& form, std::span<const StepEntry> entries, Language language) {
    bool complete = true;
    for (const StepEntry& entry : entries) {
        switch (entry.action) {
            case StepAction::SetText:
                complete &= setCaptionOf(form, entry.control, std::string(text(entry.text, language)));
                break;
            case StepAction::AppendLine: {
                const std::optional<std::string> current = captionOf(form, entry.control);
                if (!current) {
                    complete = false;
                    break;
                }
                complete &= setCaptionOf(form, entry.control,
                                         *current + "\n" + std::string(text(entry.text, language)));
                break;
            }
            case StepAction::OwnerCaption:
                // Without an owner there is no caption to take; the design stays.
                if (form.owner() != nullptr) {
                    complete &= setCaptionOf(form, entry.control, form.owner()->caption());
                }
                break;
            case StepAction::Hide:
                if (toolkit::Control* control = form.findControl(entry.control)) {
                    control->hide();
                } else {
                    complete = false;
                }
                break;
            case StepAction::ChangeFont:
                if (toolkit::Control* control = form.findControl(entry.control)) {
                    changeFontOf(*control, entry.font);
                } else {
                    complete = false;
                }
                break;
        }
    }
    return complete;
}

bool applyLanguageStep(toolkit::Form& form, const LanguageSteps& steps, std::int32_t languageCode) {
    const Language language = languageFromCode(languageCode);
    switch (language) {
        case Language::TraditionalChinese: return applyLanguageStep(form, steps.chinese, language);
        case Language::Japanese: return applyLanguageStep(form, steps.japanese, language);
        case Language::English: return applyLanguageStep(form, steps.english, language);
    }
    return false;
}

}  // namespace tindle
