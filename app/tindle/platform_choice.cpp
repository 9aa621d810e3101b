// The platform rule of TINDLE_PLATFORM.
#include "platform_choice.h"

#include "package/quoted_text.h"

namespace tindle {

PlatformChoice choosePlatform(std::optional<std::string_view> tindlePlatform) {
    PlatformChoice choice;
    if (!tindlePlatform.has_value() || tindlePlatform->empty() || *tindlePlatform == "linux") {
        return choice;
    }
    constexpr std::string_view kSimPrefix = "sim:";
    if (tindlePlatform->starts_with(kSimPrefix) && tindlePlatform->size() > kSimPrefix.size()) {
        choice.kind = PlatformChoice::Kind::Sim;
        choice.benchFile = std::string(tindlePlatform->substr(kSimPrefix.size()));
        return choice;
    }
    choice.error = "TINDLE_PLATFORM must be \"linux\" or \"sim:FILE\", not " + quotedText(*tindlePlatform);
    return choice;
}

}  // namespace tindle
