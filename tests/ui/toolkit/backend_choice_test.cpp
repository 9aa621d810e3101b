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
    // Each environment holds, in order, the asked-for value, an X display, a Wayland display, a Qt
    // platform name and whether Qt is built, as the case names read them. An empty display counts
    // as none. "offscreen" needs no display, but "xcb" does. An explicit "qt" still gives Console
    // when Qt is not built, and an empty asked-for value behaves as if unset.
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
        {"empty value follows the display", {"", ":0", std::nullopt, std::nullopt, true}, BackendChoice::Qt},
    };
    // Every value here is known or empty, so backendRefusal must return nothing before
    // chooseBackend is checked. SCOPED_TRACE puts the failing row's name into the report.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(backendRefusal(c.env).has_value());
        EXPECT_EQ(chooseBackend(c.env), c.expected);
    }
}

TEST(BackendChoice, AnUnknownValueIsRefusedInOneLine) {
    struct Case {
        const char* name;
        const char* value;
        const char* refusal;
    };
    // Matching is case-sensitive, so "Qt" is refused like any other word. The refusal quotes the
    // value with control characters escaped, so a line break shows as \x0A and the message stays
    // on one line.
    const Case cases[] = {
        {"a word", "fancy", "TINDLE_UI must be \"headless\", \"console\" or \"qt\", not \"fancy\""},
        {"another case", "Qt", "TINDLE_UI must be \"headless\", \"console\" or \"qt\", not \"Qt\""},
        {"a line break", "qt\nheadless",
         "TINDLE_UI must be \"headless\", \"console\" or \"qt\", not \"qt\\x0Aheadless\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rest of this environment would pick Qt, so any refusal comes from the asked-for
        // value alone.
        const BackendEnvironment env{c.value, ":0", std::nullopt, std::nullopt, true};
        const std::optional<std::string> refusal = backendRefusal(env);
        ASSERT_TRUE(refusal.has_value());
        EXPECT_EQ(*refusal, c.refusal);
    }
}

}  // namespace
}  // namespace tindle::toolkit
