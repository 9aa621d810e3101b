// The display probe: Qt's platform order, X through libxcb, Wayland by its socket.
#include "platform/qt/qt_display_probe.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QLibraryInfo>
#include <QString>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "package/quoted_text.h"

namespace tindle::toolkit {
namespace {

// An unset variable gives nullopt, kept apart from one that is set but empty; present() then
// treats both alike.
std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

// Set and not empty. An empty DISPLAY counts as unset, so tryX answers "DISPLAY is not set" for
// it.
bool present(const std::optional<std::string>& value) { return value.has_value() && !value->empty(); }

// Qt platforms that draw without a display server.
bool displayless(std::string_view platform) {
    return platform == "offscreen" || platform == "minimal" || platform == "vnc";
}

// Maps the codes of xcb_connection_has_error to short reasons. A code not listed falls to the
// general refusal text.
std::string xcbErrorText(int error) {
    switch (error) {
        case XCB_CONN_ERROR: return "cannot connect to the X server";
        case XCB_CONN_CLOSED_EXT_NOTSUPPORTED: return "the X server lacks an extension";
        case XCB_CONN_CLOSED_MEM_INSUFFICIENT: return "out of memory";
        case XCB_CONN_CLOSED_REQ_LEN_EXCEED: return "request too long";
        case XCB_CONN_CLOSED_PARSE_ERR: return "not a display name";
        case XCB_CONN_CLOSED_INVALID_SCREEN: return "no such screen";
        default: return "the X server refused the connection";
    }
}

// Empty when the X server answers. Otherwise the reach's reason, prefixed with DISPLAY and its
// quoted value so that the joined message names which display failed.
std::string tryX(const DisplayEnvironment& env, const DisplayReach& reach) {
    if (!present(env.display)) {
        return "DISPLAY is not set";
    }
    const std::string why = reach.x(*env.display);
    return why.empty() ? why : "DISPLAY " + quotedText(*env.display) + ": " + why;
}

// The plugin is checked before the socket, so a missing Qt plugin is reported even while a
// compositor is listening. A relative name such as "wayland-0" is looked up under XDG_RUNTIME_DIR;
// an absolute path is used as it stands.
std::string tryWayland(const DisplayEnvironment& env, const DisplayReach& reach) {
    if (!present(env.waylandDisplay)) {
        return "WAYLAND_DISPLAY is not set";
    }
    const std::string named = "WAYLAND_DISPLAY " + quotedText(*env.waylandDisplay) + ": ";
    if (!reach.waylandPlugin()) {
        return named + "Qt has no Wayland platform plugin";
    }
    std::filesystem::path socket(*env.waylandDisplay);
    if (socket.is_relative()) {
        if (!present(env.runtimeDir)) {
            return named + "XDG_RUNTIME_DIR is not set";
        }
        socket = std::filesystem::path(*env.runtimeDir) / socket;
    }
    const std::string why = reach.wayland(socket);
    return why.empty() ? why : named + why;
}

// Reasons separated by "; ". No reasons give an empty text.
std::string joined(const std::vector<std::string>& reasons) {
    std::string text;
    for (const std::string& reason : reasons) {
        text += (text.empty() ? "" : "; ") + reason;
    }
    return text;
}

}  // namespace

DisplayEnvironment processDisplayEnvironment() {
    return {variable("DISPLAY"), variable("WAYLAND_DISPLAY"), variable("XDG_RUNTIME_DIR"), variable("QT_QPA_PLATFORM")};
}

DisplayReach systemDisplayReach() {
    DisplayReach reach;
    // The error is read before xcb_disconnect, which frees the connection whether or not it
    // failed.
    reach.x = [](const std::string& display) -> std::string {
        int screen = 0;
        xcb_connection_t* connection = xcb_connect(display.c_str(), &screen);
        const int error = xcb_connection_has_error(connection);
        xcb_disconnect(connection);
        return error == 0 ? std::string() : xcbErrorText(error);
    };
    reach.wayland = [](const std::filesystem::path& socketPath) -> std::string {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = socketPath.string();
        // sun_path also needs room for the terminating NUL, so a path exactly as long as the array
        // is refused.
        if (path.size() >= sizeof address.sun_path) {
            return "socket path too long";
        }
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return std::string("no socket: ") + std::strerror(errno);
        }
        const int connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        // errno is saved before close, which may overwrite it.
        const int error = errno;
        ::close(fd);
        return connected == 0 ? std::string() : "cannot connect to " + path + ": " + std::strerror(error);
    };
    // Found by the file name prefix in Qt's plugins/platforms folder. A missing folder sets
    // `error`, iterates nothing and gives false.
    reach.waylandPlugin = [] {
        const std::filesystem::path platforms =
            std::filesystem::path(QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString()) / "platforms";
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(platforms, error)) {
            if (entry.path().filename().string().starts_with("libqwayland")) {
                return true;
            }
        }
        return false;
    };
    return reach;
}

DisplayProbe probeDisplay(const DisplayEnvironment& env, const DisplayReach& reach) {
    std::vector<std::string> reasons;
    if (present(env.qtPlatform)) {
        // Each ';'-separated entry is tried in order, and the first that answers wins.
        // "xcb;wayland" tries X, then Wayland.
        std::string_view list = *env.qtPlatform;
        while (!list.empty()) {
            const std::size_t end = list.find(';');
            const std::string_view name = list.substr(0, end);
            list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
            // Options after ':' are dropped, so "wayland:opt" gives base "wayland". Empty entries,
            // as from ";;", are skipped.
            const std::string_view base = name.substr(0, name.find(':'));
            if (base.empty()) {
                continue;
            }
            std::string why;
            if (base == "xcb") {
                why = tryX(env, reach);
            } else if (base.starts_with("wayland")) {
                why = tryWayland(env, reach);
            } else if (!displayless(base)) {
                // A platform this probe cannot try (eglfs, linuxfb, ...): Qt's own to judge.
                return {true, {}, {}};
            }
            // Displayless platforms leave `why` empty and so count as reached at once.
            if (why.empty()) {
                return {true, {}, {}};
            }
            reasons.push_back(std::move(why));
        }
        // Every listed platform failed. A list of only separators also ends here, with no reasons
        // after the name.
        return {false, {}, "QT_QPA_PLATFORM " + quotedText(*env.qtPlatform) + ": " + joined(reasons)};
    }
    const bool namesWayland = present(env.waylandDisplay);
    const bool namesX = present(env.display);
    if (!namesWayland && !namesX) {
        return {false, {}, "no display is named (DISPLAY and WAYLAND_DISPLAY are not set)"};
    }
    // The "-" placeholders are never reported: reasons are collected only for the variables that
    // are set.
    const std::string waylandWhy = namesWayland ? tryWayland(env, reach) : std::string("-");
    const std::string xWhy = namesX ? tryX(env, reach) : std::string("-");
    const bool wayland = namesWayland && waylandWhy.empty();
    const bool x = namesX && xWhy.empty();
    if (wayland && x) {
        return {true, {}, {}};  // Qt's own order between the two
    }
    if (wayland || x) {
        // Only one answers: Qt is told which, so that it does not try the other and end.
        return {true, wayland ? "wayland" : "xcb", {}};
    }
    // Wayland's reason comes first, then X's, the order in which the two are tried.
    if (namesWayland) {
        reasons.push_back(waylandWhy);
    }
    if (namesX) {
        reasons.push_back(xWhy);
    }
    return {false, {}, joined(reasons)};
}

}  // namespace tindle::toolkit
