// Which clock a run uses: virtual time for a bench run that nobody watches, real time for
// everything else, or real time on request (TINDLE_CLOCK=real) to measure the program on the
// bench. Decided from the variable's text so that the rule can be tested.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tindle {

struct ClockChoice {
    bool virtualTime = false;
    // Set when the variable holds something this program does not know.
    std::string error;
};

// A bench run in the console that nobody answers runs on virtual time: its 36-second progress
// display, the drives' restarts and every wait take no real time. Real windows need the real
// clock, and so does a person at the terminal: the console looks for typed lines in short
// slices, which on virtual time would spin without ever sleeping. TINDLE_CLOCK unset or empty
// keeps that rule; "real" keeps a bench run on real time; anything else is an error.
ClockChoice chooseClock(bool benchRun, bool unattendedConsole, std::optional<std::string_view> tindleClock);

}  // namespace tindle
