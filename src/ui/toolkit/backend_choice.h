// Which backend a run uses, decided from the environment: TINDLE_UI and the display
// variables. The values are parameters so that the rule can be tested.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tindle::toolkit {

enum class BackendChoice {
    Qt,        // real windows
    Console,   // headless: prints each window and reads answers from the terminal
};

struct BackendEnvironment {
    std::optional<std::string_view> tindleUi;        // TINDLE_UI
    std::optional<std::string_view> display;         // DISPLAY
    std::optional<std::string_view> waylandDisplay;  // WAYLAND_DISPLAY
    std::optional<std::string_view> qtPlatform;      // QT_QPA_PLATFORM
    bool qtAvailable = true;                         // the Qt backend was built in
};

// TINDLE_UI=headless (or "console") selects the console; TINDLE_UI=qt selects Qt when it is
// built in. Otherwise Qt runs when a display is there (DISPLAY or WAYLAND_DISPLAY not empty,
// or QT_QPA_PLATFORM naming a platform that needs none, such as "offscreen"), and the
// console when not. A TINDLE_UI value backendRefusal refuses is never chosen from.
BackendChoice chooseBackend(const BackendEnvironment& env);
// One line when TINDLE_UI holds a value this program does not know: the run is refused, as
// for an unknown TINDLE_PLATFORM, rather than guessed at. Unset or empty is no refusal.
std::optional<std::string> backendRefusal(const BackendEnvironment& env);
// The same rule on the process environment.
BackendEnvironment processEnvironment(bool qtAvailable);

}  // namespace tindle::toolkit
