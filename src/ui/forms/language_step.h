// Language steps as data: the ordered changes (texts, fonts, hidden controls, the owner's
// caption) that switch a designed form to Traditional Chinese or Japanese.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "package/package_settings.h"
#include "ui/text/message_id.h"
#include "ui/toolkit/toolkit.h"

namespace tindle {

// The language of a package's language digit: 1 Traditional Chinese, 2 Japanese, any other
// value English.
Language languageFromCode(std::int32_t code);

// A change of a control's font; what is not given stays as designed.
struct FontChange {
    std::optional<std::string_view> name;
    std::optional<toolkit::FontStyle> style;
    std::optional<int> points;
    std::optional<int> charset;
};

// The Japanese font change: "MS Gothic", plain style, the size in points, Shift-JIS.
constexpr FontChange gothic(int points) {
    return {"MS Gothic", toolkit::kPlain, points, toolkit::kShiftJisCharset};
}
// "MS Gothic" with Shift-JIS, keeping the designed size and style.
inline constexpr FontChange kGothicFace{"MS Gothic", std::nullopt, std::nullopt, toolkit::kShiftJisCharset};

enum class StepAction {
    SetText,       // caption of the control (or of the form) := the language's text
    AppendLine,    // caption := caption + "\n" + the language's text
    OwnerCaption,  // caption := the owner form's caption at this moment
    Hide,
    ChangeFont,
};

// The form itself, where a step names a control.
inline constexpr std::string_view kFormCaption = "";

struct StepEntry {
    std::string_view control;
    StepAction action;
    MessageId text = MessageId::ApplicationTitle;
    FontChange font = {};
};

constexpr StepEntry setText(std::string_view control, MessageId id) {
    return {control, StepAction::SetText, id, {}};
}
constexpr StepEntry appendLine(std::string_view control, MessageId id) {
    return {control, StepAction::AppendLine, id, {}};
}
constexpr StepEntry ownerCaption() { return {kFormCaption, StepAction::OwnerCaption, {}, {}}; }
constexpr StepEntry hide(std::string_view control) { return {control, StepAction::Hide, {}, {}}; }
constexpr StepEntry changeFont(std::string_view control, FontChange font) {
    return {control, StepAction::ChangeFont, {}, font};
}

// A form's steps for each language; English is the step of every other language code.
struct LanguageSteps {
    std::span<const StepEntry> english;
    std::span<const StepEntry> chinese;
    std::span<const StepEntry> japanese;
};

// Runs the entries in order. Returns false when an entry names a control the form lacks or
// one that has no caption; the entries before and after it still run.
bool applyLanguageStep(toolkit::Form& form, std::span<const StepEntry> entries, Language language);
bool applyLanguageStep(toolkit::Form& form, const LanguageSteps& steps, std::int32_t languageCode);

// The caption of a captioned control (label, button, group box, panel) or form, and setting it.
std::optional<std::string> captionOf(const toolkit::Form& form, std::string_view control);
bool setCaptionOf(toolkit::Form& form, std::string_view control, std::string caption);
void changeFontOf(toolkit::Control& control, const FontChange& change);

}  // namespace tindle
