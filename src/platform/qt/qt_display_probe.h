// Whether Qt will find a display before a QApplication is made: Qt ends the process (abort,
// status 134) when no platform it tries can start, so the program asks first and runs its
// windows in the console instead.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tindle::toolkit {

// The environment the probe reads, as values so that the rule can be tested.
struct DisplayEnvironment {
    std::optional<std::string> display;         // DISPLAY
    std::optional<std::string> waylandDisplay;  // WAYLAND_DISPLAY
    std::optional<std::string> runtimeDir;      // XDG_RUNTIME_DIR
    std::optional<std::string> qtPlatform;      // QT_QPA_PLATFORM
};

DisplayEnvironment processDisplayEnvironment();

// The two ways of reaching a display, passed in so that tests decide what answers.
struct DisplayReach {
    // Empty when an X server accepts a connection to `display` (authorisation included),
    // otherwise why not.
    std::function<std::string(const std::string& display)> x;
    // Empty when the Wayland compositor's socket at `socket` accepts a connection.
    std::function<std::string(const std::filesystem::path& socket)> wayland;
    // Whether Qt has a Wayland platform plugin installed.
    std::function<bool()> waylandPlugin;
};

// The reach of this machine: X through libxcb, Wayland by its socket, Qt's plugin folder.
DisplayReach systemDisplayReach();

struct DisplayProbe {
    bool reachable = false;
    // When not empty, the value QT_QPA_PLATFORM must be given so that Qt starts on the display
    // that was reached and does not try one that would end the process.
    std::string qtPlatform;
    // Unreachable: one line naming what was tried and why it failed.
    std::string why;
};

// Qt's platform rule: QT_QPA_PLATFORM when set (a list separated by ';', each tried in turn;
// "offscreen", "minimal" and "vnc" need no display; a platform this probe does not know is
// left to Qt), else Wayland when WAYLAND_DISPLAY is set and X when DISPLAY is set.
DisplayProbe probeDisplay(const DisplayEnvironment& env, const DisplayReach& reach);

}  // namespace tindle::toolkit
