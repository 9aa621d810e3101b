// Form timers on the clock: due times, rescheduling and ticking.
#include "ui/toolkit/timer.h"

#include <algorithm>
#include <utility>

#include "ui/toolkit/application.h"
#include "ui/toolkit/form.h"

namespace tindle::toolkit {

Timer::Timer(Form& owner, std::string name) : owner_(owner), name_(std::move(name)) {
    owner_.timers_.push_back(this);
    owner_.application().addTimer(*this);
    reschedule();
}

Timer::~Timer() {
    owner_.application().removeTimer(*this);
    std::erase(owner_.timers_, this);
}

void Timer::setInterval(int milliseconds) {
    interval_ = std::max(0, milliseconds);
    reschedule();
}

void Timer::setEnabled(bool enabled) {
    enabled_ = enabled;
    reschedule();
}

std::optional<Ticks> Timer::due() const {
    // A timer without a handler does not tick, as on the design platform.
    return onTimer ? due_ : std::nullopt;
}

void Timer::reschedule() {
    if (!enabled_ || interval_ <= 0) {
        due_.reset();
        return;
    }
    Clock& clock = owner_.application().clock();
    due_ = clock.now() + clock.ticksFromSeconds(interval_ / 1000.0);
}

bool Timer::fireIfDue(Ticks now) {
    const std::optional<Ticks> when = due();
    if (!when || *when > now) {
        return false;
    }
    // The next tick is one interval after this one; a tick that came late (a long handler
    // or a long pause) is not repeated to catch up.
    const Ticks interval = owner_.application().clock().ticksFromSeconds(interval_ / 1000.0);
    Ticks next = *when + interval;
    if (next <= now) {
        next = now + interval;
    }
    due_ = next;
    const auto handler = onTimer;  // the handler may destroy this timer
    handler();
    return true;
}

}  // namespace tindle::toolkit
