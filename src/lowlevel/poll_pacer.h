// How the port-level layer paces the polls of a wait on a register. A drive answers most
// register operations within microseconds, so the first polls follow each other at once (a
// flash run makes millions of mailbox operations); a wait that lasts longer goes on in short
// pauses on the clock, so that it neither holds a processor nor stalls the clock's other
// threads. On the UI thread every pause, and a zero pause every millisecond while polling at
// once, runs the toolkit's pending events (Clock::pause).
#pragma once

#include "system/clock.h"

namespace tindle {

class PollPacer {
public:
    static constexpr double kAtOnceSeconds = 0.002;  // polls follow at once this long; unit: seconds
    static constexpr double kPauseSeconds = 0.001;   // then each pause; unit: seconds

    explicit PollPacer(Clock& clock);

    // Called between two polls of one wait.
    void next();

private:
    Clock& clock_;
    Ticks atOnceUntil_;
    Ticks nextEvents_;
    Ticks pause_;
};

}  // namespace tindle
