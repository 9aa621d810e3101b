// The clock rule: virtual time only for a bench run in a console nobody answers, real time on
// request, and a refusal for an unknown TINDLE_CLOCK.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "clock_choice.h"

namespace tindle {
namespace {

TEST(ClockChoice, FollowsTheRunAndTheVariable) {
    struct Case {
        const char* name;
        bool benchRun;
        bool unattendedConsole;
        std::optional<std::string> variable;
        bool virtualTime;
        std::string error;
    };
    const Case cases[] = {
        {"bench, console nobody answers", true, true, std::nullopt, true, ""},
        {"bench, console nobody answers, empty variable", true, true, "", true, ""},
        {"bench, console nobody answers, real requested", true, true, "real", false, ""},
        {"bench with a person or a window", true, false, std::nullopt, false, ""},
        {"the machine's drives", false, true, std::nullopt, false, ""},
        {"the machine's drives, real requested", false, true, "real", false, ""},
        {"unknown value", true, true, "virtual", false, "TINDLE_CLOCK must be \"real\" or unset, not \"virtual\""},
        {"mistyped value", false, false, "Real", false, "TINDLE_CLOCK must be \"real\" or unset, not \"Real\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ClockChoice choice = chooseClock(
            c.benchRun, c.unattendedConsole,
            c.variable.has_value() ? std::optional<std::string_view>(*c.variable) : std::nullopt);
        EXPECT_EQ(choice.virtualTime, c.virtualTime);
        EXPECT_EQ(choice.error, c.error);
    }
}

}  // namespace
}  // namespace tindle
