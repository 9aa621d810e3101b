// The backend rule: TINDLE_UI first, then whether a display is there.
#include "ui/toolkit/backend_choice.h"

#include <cstdlib>

#include "package/quoted_text.h"

namespace tindle::toolkit {
namespace {

// The two spellings accepted for the console backend. Matching is exact and case-sensitive, so
// "Headless" is not one of them and backendRefusal refuses it.
constexpr std::string_view kConsoleNames[] = {"headless", "console"};
constexpr std::string_view kQtName = "qt";

bool consoleName(std::string_view value) {
    return value == kConsoleNames[0] || value == kConsoleNames[1];
}

// Treats an unset variable and one set to the empty string alike, so a DISPLAY set to nothing
// counts as no display.
bool present(const std::optional<std::string_view>& value) {
    return value.has_value() && !value->empty();
}

// Qt platforms that draw without a display server.
bool displayless(std::string_view platform) {
    // Matching is by prefix, so a platform name that starts with one of these words, such as
    // "minimalegl", also counts as displayless.
    return platform.starts_with("offscreen") || platform.starts_with("minimal") || platform.starts_with("vnc");
}

// std::getenv gives null for an unset variable, which becomes nullopt here. A variable that is set
// but empty becomes an empty view, and present() then rejects it.
std::optional<std::string_view> variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string_view>(value) : std::nullopt;
}

}  // namespace

BackendChoice chooseBackend(const BackendEnvironment& env) {
    // A non-empty TINDLE_UI that names neither the console nor qt falls through to the automatic
    // rule below, as if it were unset.
    if (present(env.tindleUi)) {
        if (consoleName(*env.tindleUi)) {
            return BackendChoice::Console;
        }
        if (*env.tindleUi == kQtName) {
            // An explicit qt request when the Qt backend is not built in drops to the console
            // rather than failing.
            return env.qtAvailable ? BackendChoice::Qt : BackendChoice::Console;
        }
    }
    if (!env.qtAvailable) {
        return BackendChoice::Console;
    }
    // A displayless platform is checked before the display variables. For example,
    // QT_QPA_PLATFORM=offscreen with no DISPLAY still gives Qt.
    if (present(env.qtPlatform) && displayless(*env.qtPlatform)) {
        return BackendChoice::Qt;
    }
    if (present(env.display) || present(env.waylandDisplay)) {
        return BackendChoice::Qt;
    }
    return BackendChoice::Console;
}

std::optional<std::string> backendRefusal(const BackendEnvironment& env) {
    // Unset, empty and the three known spellings raise no refusal. Any other non-empty value
    // yields the one-line message, with the value quoted.
    if (!present(env.tindleUi) || consoleName(*env.tindleUi) || *env.tindleUi == kQtName) {
        return std::nullopt;
    }
    return "TINDLE_UI must be \"headless\", \"console\" or \"qt\", not " + quotedText(*env.tindleUi);
}

BackendEnvironment processEnvironment(bool qtAvailable) {
    BackendEnvironment env;
    env.tindleUi = variable("TINDLE_UI");
    env.display = variable("DISPLAY");
    env.waylandDisplay = variable("WAYLAND_DISPLAY");
    env.qtPlatform = variable("QT_QPA_PLATFORM");
    env.qtAvailable = qtAvailable;
    return env;
}

}  // namespace tindle::toolkit
