// HiTimer on the virtual clock: measurement, accumulation, overhead and waits.
#include "system/hi_timer.h"

#include <gtest/gtest.h>

#include "system/virtual_clock.h"

namespace tindle {
namespace {

constexpr Ticks kSecond = VirtualClock::kFrequency;

TEST(HiTimer, ElapsedOnStoppedTimerIsZero) {
    VirtualClock clock(1000);
    HiTimer timer(clock);
    clock.advance(5 * kSecond);
    EXPECT_EQ(timer.ElapsedSinceStart(), 0.0);
    EXPECT_FALSE(timer.running());
}

TEST(HiTimer, MeasuresOneIntervalAndKeepsRunning) {
    VirtualClock clock;
    HiTimer timer(clock);
    timer.Start(true);
    clock.sleepSeconds(2.5);
    EXPECT_DOUBLE_EQ(timer.ElapsedSinceStart(), 2.5);
    EXPECT_TRUE(timer.running());
    clock.sleepSeconds(0.5);
    timer.Stop();
    EXPECT_DOUBLE_EQ(timer.TotalSeconds(), 3.0);
}

TEST(HiTimer, StartWithoutResetAccumulatesPairs) {
    VirtualClock clock;
    HiTimer timer(clock);
    timer.Start(true);
    clock.sleepSeconds(1.0);
    timer.Stop();
    clock.sleepSeconds(100.0);  // not counted: the timer is stopped
    timer.Start(false);
    clock.sleepSeconds(2.0);
    timer.Stop();
    EXPECT_DOUBLE_EQ(timer.TotalSeconds(), 3.0);
    timer.Start(true);
    timer.Stop();
    EXPECT_DOUBLE_EQ(timer.TotalSeconds(), 0.0);
}

TEST(HiTimer, TotalWhileRunningUsesLastReadingOnly) {
    VirtualClock clock;
    HiTimer timer(clock);
    timer.Start(true);
    clock.sleepSeconds(1.0);
    timer.Stop();
    timer.Start(false);
    EXPECT_DOUBLE_EQ(timer.TotalSeconds(), 1.0) << "no reading yet since the start";
    clock.sleepSeconds(2.0);
    EXPECT_DOUBLE_EQ(timer.ElapsedSinceStart(), 2.0);
    clock.sleepSeconds(4.0);  // not read yet
    EXPECT_DOUBLE_EQ(timer.TotalSeconds(), 3.0);
}

TEST(HiTimer, CalibratedOverheadIsSubtracted) {
    VirtualClock clock;
    clock.setReadingCost(3);  // every counter reading costs 3 ticks
    HiTimer timer(clock);
    // The calibration pair reads twice; the second reading sees the first one's cost.
    EXPECT_EQ(timer.calibratedOverhead(), 3);
    timer.Start(true);
    clock.advance(kSecond);
    timer.Stop();
    // Start read at t, Stop read at t + 3 + 1 s; minus 3 ticks of overhead: exactly 1 s.
    EXPECT_DOUBLE_EQ(timer.TotalSeconds(), 1.0);
}

TEST(HiTimer, WaitsLastExactlyTheirTimeOnTheClock) {
    struct Case {
        const char* name;
        bool millis;
        double amount;
        Ticks expected;
    };
    const Case cases[] = {
        {"3 s", false, 3.0, 3 * kSecond},
        {"1 s", false, 1.0, kSecond},
        {"zero", false, 0.0, 0},
        {"2 ms", true, 2.0, kSecond / 500},
        {"0.5 ms", true, 0.5, kSecond / 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualClock clock(77);
        HiTimer timer(clock);
        c.millis ? timer.WaitMilliseconds(c.amount) : timer.WaitSeconds(c.amount);
        EXPECT_EQ(clock.now() - 77, c.expected);
        EXPECT_FALSE(timer.running());
    }
}

TEST(HiTimer, WaitOnPumpingThreadRunsThePump) {
    VirtualClock clock;
    Clock::Participant ui(clock);
    int pumps = 0;
    ui.bindToCurrentThread([&](Ticks deadline) {
        ++pumps;
        // A pump that returns early, as a UI loop does after an event, must not end the wait.
        clock.sleepUntil(std::min(deadline, clock.now() + kSecond / 10));
    });
    HiTimer timer(clock);
    timer.WaitSeconds(1.0);
    EXPECT_EQ(clock.now(), kSecond);
    EXPECT_EQ(pumps, 10);
}

}  // namespace
}  // namespace tindle
