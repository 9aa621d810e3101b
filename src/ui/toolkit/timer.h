// A form's timer: runs its handler on the UI thread every interval of clock time while it
// is enabled.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "system/clock.h"

namespace tindle::toolkit {

class Form;

class Timer {
public:
    // Enabled with 1000 ms, as the design tool creates a timer; it ticks only while a
    // handler is set.
    Timer(Form& owner, std::string name);
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    const std::string& name() const { return name_; }
    Form& owner() const { return owner_; }
    // unit: milliseconds
    int interval() const { return interval_; }
    // Restarts the count when the timer runs.
    void setInterval(int milliseconds);
    bool enabled() const { return enabled_; }
    // Switching on starts a full interval from now; switching off drops a pending tick.
    void setEnabled(bool enabled);
    void start() { setEnabled(true); }
    void stop() { setEnabled(false); }

    std::function<void()> onTimer;

    // When the next tick is due on the clock, if the timer runs (for the event loop).
    std::optional<Ticks> due() const;
    // Runs one tick if it is due at `now`; the next tick is then an interval later. Returns
    // whether it ran.
    bool fireIfDue(Ticks now);

private:
    void reschedule();
    Form& owner_;
    std::string name_;
    int interval_ = 1000;
    bool enabled_ = true;
    std::optional<Ticks> due_;
};

}  // namespace tindle::toolkit
