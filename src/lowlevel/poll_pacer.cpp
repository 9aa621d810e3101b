// Pacing of register polls.
#include "lowlevel/poll_pacer.h"

namespace tindle {

PollPacer::PollPacer(Clock& clock)
    : clock_(clock), pause_(clock.ticksFromSeconds(kPauseSeconds)) {
    const Ticks now = clock_.now();
    atOnceUntil_ = now + clock_.ticksFromSeconds(kAtOnceSeconds);
    nextEvents_ = now + pause_;
}

void PollPacer::next() {
    const Ticks now = clock_.now();
    if (now >= atOnceUntil_) {
        clock_.pause(now + pause_);
        return;
    }
    if (now >= nextEvents_) {
        // A pause that ends at once: pending UI events on the UI thread, nothing elsewhere.
        clock_.pause(now);
        nextEvents_ = now + pause_;
    }
}

}  // namespace tindle
