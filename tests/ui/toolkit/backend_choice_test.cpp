// The backend rule from the environment values.
#include "ui/toolkit/backend_choice.h"

#include <gtest/gtest.h>

namespace tindle::toolkit {
namespace {

TEST(BackendChoice, EnvironmentSelectsTheBackend) {
    struct Case {
        const char* name;
        BackendEnvironment env;
        BackendChoice expected;
    };
    const Case cases[] = {
        {"headless asked for", {"headless", ":0", std::nullopt, std::nullopt, true}, BackendChoice::Console},
        {"console asked for", {"console", ":0", std::nullopt, std::nullopt, true}, BackendChoice::Console},
        {"X display", {std::nullopt, ":0", std::nullopt, std::nullopt, true}, BackendChoice::Qt},
        {"Wayland display", {std::nullopt, std::nullopt, "wayland-0", std::nullopt, true}, BackendChoice::Qt},
        {"no display", {std::nullopt, std::nullopt, std::nullopt, std::nullopt, true}, BackendChoice::Console},
        {"empty display", {std::nullopt, "", "", std::nullopt, true}, BackendChoice::Console},
        {"offscreen Qt", {std::nullopt, std::nullopt, std::nullopt, "offscreen", true}, BackendChoice::Qt},
        {"xcb without display", {std::nullopt, std::nullopt, std::nullopt, "xcb", true}, BackendChoice::Console},
        {"qt asked for", {"qt", std::nullopt, std::nullopt, std::nullopt, true}, BackendChoice::Qt},
        {"qt asked for, not built", {"qt", ":0", std::nullopt, std::nullopt, false}, BackendChoice::Console},
        {"display, Qt not built", {std::nullopt, ":0", std::nullopt, std::nullopt, false}, BackendChoice::Console},
        {"unknown value follows the display", {"fancy", ":0", std::nullopt, std::nullopt, true}, BackendChoice::Qt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chooseBackend(c.env), c.expected);
    }
}

}  // namespace
}  // namespace tindle::toolkit
