// Virtual time for tests and the simulated bench, run as a discrete-event simulation: time
// stands still while any participating thread runs, and when every participant waits it jumps
// to the earliest deadline among them.
#pragma once

#include <condition_variable>
#include <mutex>
#include <vector>

#include "system/clock.h"

namespace tindle {

class VirtualClock final : public Clock {
public:
    // 100 ns ticks: deliberately not nanoseconds, so that code which assumes the real
    // clock's frequency instead of asking for it shows up in tests.
    static constexpr Ticks kFrequency = 10'000'000;

    explicit VirtualClock(Ticks start = 0) : now_(start) {}

    Ticks frequency() const override { return kFrequency; }
    Ticks now() override;
    bool wait(const std::function<bool()>& ready, std::optional<Ticks> deadline) override;
    void notify(const std::function<void()>& change) override;

    // Every reading of `now()` costs this many ticks (unit: ticks). Lets a test give the
    // counter reading itself a price, as a real counter has; 0 by default.
    void setReadingCost(Ticks cost);
    // Moves time forward by hand, for tests that drive the clock from outside.
    void advance(Ticks ticks);
    // Threads registered as participants (bound or not).
    int participants();

protected:
    void addParticipant() override;
    void removeParticipant() override;

private:
    struct Waiter {
        const std::function<bool()>* ready;
        std::optional<Ticks> deadline;
    };

    bool isDue(const Waiter& waiter) const;
    // Jumps to the earliest deadline when every participant waits and none can go on.
    void advanceIfIdle();

    std::mutex mutex_;
    std::condition_variable changed_;
    Ticks now_;
    Ticks readingCost_ = 0;
    int participants_ = 0;
    std::vector<Waiter*> waiters_;
};

}  // namespace tindle
