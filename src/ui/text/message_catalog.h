// The message catalog: every user-visible text in English, Traditional Chinese and Japanese,
// stored as UTF-8, with the lookup that falls back to English where a language has no text.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "package/package_settings.h"
#include "ui/text/message_id.h"

namespace tindle {

// One text in the three languages. An empty optional means the language has no text of its
// own; the program then shows the English text (or keeps a control's design, for the
// dialogs' language steps).
struct MessageRow {
    MessageId id;
    std::optional<std::string_view> english;
    std::optional<std::string_view> chinese;
    std::optional<std::string_view> japanese;
};

std::span<const MessageRow> messageRows();
const MessageRow& messageRow(MessageId id);

// The language's own text, or nothing when it has none.
std::optional<std::string_view> ownText(MessageId id, Language language);
// The language's text, else the English text, else an empty text.
std::string_view text(MessageId id, Language language);
// The English text (the design language).
std::string_view englishText(MessageId id);

}  // namespace tindle
