// The display probe: Qt's platform order decided on answers the test gives, and the real
// reach of X and Wayland against a display that is not there and a socket of the test's own.
#include "platform/qt/qt_display_probe.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace tindle::toolkit {
namespace {

// What the fake machine answers: the X displays and Wayland sockets that accept, and whether
// Qt's Wayland plugin is installed. It records what it was asked.
struct FakeMachine {
    // `xServers` holds the display names that accept, such as ":0"; `waylandSockets` holds full
    // socket paths; `asked` records each question in order.
    std::set<std::string> xServers;
    std::set<std::string> waylandSockets;
    bool waylandPlugin = true;
    std::vector<std::string> asked;

    // The lambdas capture `this`, so the machine must outlive the DisplayReach it returns; each
    // test keeps both in the same scope.
    DisplayReach reach() {
        DisplayReach r;
        r.x = [this](const std::string& display) {
            asked.push_back("x " + display);
            // An empty string means the server answered; any other text is the reason, which the
            // probe copies into `why`.
            return xServers.count(display) != 0 ? std::string() : std::string("cannot connect to the X server");
        };
        r.wayland = [this](const std::filesystem::path& socket) {
            // The lookup uses the whole path, so a case with a relative name lists the runtime
            // folder joined to it, such as "/run/user/1000/wayland-0".
            asked.push_back("wayland " + socket.string());
            return waylandSockets.count(socket.string()) != 0 ? std::string() : std::string("connection refused");
        };
        r.waylandPlugin = [this] { return waylandPlugin; };
        return r;
    }
};

TEST(DisplayProbe, FollowsQtsPlatformOrder) {
    // The four environment fields are given in the order DISPLAY, WAYLAND_DISPLAY, XDG_RUNTIME_DIR
    // and QT_QPA_PLATFORM, as the expected reasons show; an empty `qtPlatform` means the probe
    // leaves the choice to Qt.
    struct Case {
        const char* name;
        DisplayEnvironment env;
        std::set<std::string> xServers;
        std::set<std::string> waylandSockets;
        bool waylandPlugin;
        bool reachable;
        std::string qtPlatform;
        std::string why;
    };
    // A relative WAYLAND_DISPLAY such as "wayland-0" is looked for in this folder, giving
    // "/run/user/1000/wayland-0".
    const std::string run = "/run/user/1000";
    const Case cases[] = {
        {"X display answers", {":0", {}, {}, {}}, {":0"}, {}, true, true, "xcb", ""},
        {"X display does not answer", {":99", {}, {}, {}}, {}, {}, true, false, "",
         "DISPLAY \":99\": cannot connect to the X server"},
        {"Wayland answers, X does not", {":99", "wayland-0", run, {}}, {}, {run + "/wayland-0"}, true, true,
         "wayland", ""},
        {"both answer: Qt keeps its own order", {":0", "wayland-0", run, {}}, {":0"}, {run + "/wayland-0"}, true,
         true, "", ""},
        {"Wayland socket without Qt's plugin", {":99", "wayland-0", run, {}}, {}, {run + "/wayland-0"}, false, false,
         "", "WAYLAND_DISPLAY \"wayland-0\": Qt has no Wayland platform plugin; DISPLAY \":99\": cannot connect to "
             "the X server"},
        {"an absolute Wayland socket", {{}, "/tmp/w/sock", {}, {}}, {}, {"/tmp/w/sock"}, true, true, "wayland", ""},
        {"a relative socket without runtime folder", {{}, "wayland-0", {}, {}}, {}, {}, true, false, "",
         "WAYLAND_DISPLAY \"wayland-0\": XDG_RUNTIME_DIR is not set"},
        {"nothing named", {{}, {}, {}, {}}, {}, {}, true, false, "",
         "no display is named (DISPLAY and WAYLAND_DISPLAY are not set)"},
        {"empty names are none", {"", "", run, ""}, {}, {}, true, false, "",
         "no display is named (DISPLAY and WAYLAND_DISPLAY are not set)"},
        {"offscreen needs no display", {{}, {}, {}, "offscreen"}, {}, {}, true, true, "", ""},
        {"xcb asked for and not there", {":99", {}, {}, "xcb"}, {}, {}, true, false, "",
         "QT_QPA_PLATFORM \"xcb\": DISPLAY \":99\": cannot connect to the X server"},
        {"xcb with an argument", {":0", {}, {}, "xcb:nograb"}, {":0"}, {}, true, true, "", ""},
        {"a list falls through to what answers", {":0", "wayland-0", run, "wayland;xcb"}, {":0"}, {}, true, true, "",
         ""},
        {"a list where nothing answers", {":99", "wayland-0", run, "wayland;xcb"}, {}, {}, true, false, "",
         "QT_QPA_PLATFORM \"wayland;xcb\": WAYLAND_DISPLAY \"wayland-0\": connection refused; DISPLAY \":99\": "
         "cannot connect to the X server"},
        {"a platform the probe cannot try is Qt's", {{}, {}, {}, "eglfs"}, {}, {}, true, true, "", ""},
    };
    // A fresh machine per case, so one case's questions never show up in another's record.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMachine machine{c.xServers, c.waylandSockets, c.waylandPlugin, {}};
        const DisplayProbe probe = probeDisplay(c.env, machine.reach());
        // When both X and Wayland answer, or QT_QPA_PLATFORM names something the probe cannot try,
        // it reports reachable with an empty platform and leaves the order to Qt.
        EXPECT_EQ(probe.reachable, c.reachable);
        EXPECT_EQ(probe.qtPlatform, c.qtPlatform);
        EXPECT_EQ(probe.why, c.why);
    }
}

TEST(DisplayProbe, AsksOnlyForWhatTheEnvironmentNames) {
    // Only DISPLAY is set, so a probe that also tried a Wayland socket would add a second entry to
    // `asked`.
    FakeMachine machine{{":0"}, {}, true, {}};
    const DisplayProbe probe = probeDisplay({":0", {}, {}, {}}, machine.reach());
    EXPECT_TRUE(probe.reachable);
    EXPECT_EQ(machine.asked, std::vector<std::string>{"x :0"});
}

TEST(DisplayProbe, RealReachOfAMissingServerAndOfASocket) {
    // The real reach connects to real servers and sockets, not to a fake.
    const DisplayReach reach = systemDisplayReach();
    // No X server listens on this display number.
    EXPECT_FALSE(reach.x(":65001").empty());
    // Display 65001 is taken to have no server, so the message must be exactly the X failure text.
    EXPECT_EQ(reach.x(":65001"), "cannot connect to the X server");

    tindle::test::TempDir dir;
    const std::filesystem::path path = dir.path() / "wayland-test";
    // Before anything listens at the path, the failure message names the path it tried.
    EXPECT_NE(reach.wayland(path).find("cannot connect to " + path.string()), std::string::npos);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address is zero-filled and at most one byte short of the buffer is copied, so the path
    // always ends in a terminating zero.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    // Once bound and listening with a backlog of one, a connection succeeds, and success is
    // reported as an empty string.
    EXPECT_EQ(reach.wayland(path), "");
    ::close(listener);
}

}  // namespace
}  // namespace tindle::toolkit
