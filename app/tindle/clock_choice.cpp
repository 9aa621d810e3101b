// The clock rule of a run and of TINDLE_CLOCK.
#include "clock_choice.h"

#include "package/quoted_text.h"

namespace tindle {

ClockChoice chooseClock(bool benchRun, bool unattendedConsole, std::optional<std::string_view> tindleClock) {
    ClockChoice choice;
    if (tindleClock.has_value() && !tindleClock->empty() && *tindleClock != "real") {
        choice.error = "TINDLE_CLOCK must be \"real\" or unset, not " + quotedText(*tindleClock);
        return choice;
    }
    const bool realRequested = tindleClock.has_value() && *tindleClock == "real";
    choice.virtualTime = benchRun && unattendedConsole && !realRequested;
    return choice;
}

}  // namespace tindle
