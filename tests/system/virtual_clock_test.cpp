// Virtual time: it moves only when every participant waits, jumps to the earliest deadline,
// and a post to a waiting thread is seen before time moves on.
#include "system/virtual_clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace tindle {
namespace {

constexpr Ticks kSecond = VirtualClock::kFrequency;

TEST(VirtualClock, LoneSleeperJumpsStraightToItsDeadline) {
    VirtualClock clock(5);
    clock.sleepSeconds(60.0);
    EXPECT_EQ(clock.now(), 5 + 60 * kSecond);
}

TEST(VirtualClock, SleepersWakeInDeadlineOrderAtTheirOwnTimes) {
    VirtualClock clock;
    std::vector<std::pair<std::string, Ticks>> wakes;  // written only under the clock's lock
    Clock::Participant main(clock);
    main.bindToCurrentThread();
    auto sleeper = [&](std::string name, double seconds) {
        return clock.spawn([&clock, &wakes, name, seconds] {
            clock.sleepSeconds(seconds);
            const Ticks at = clock.now();
            clock.notify([&] { wakes.emplace_back(name, at); });
        });
    };
    {
        auto c = sleeper("c", 3.0);
        auto a = sleeper("a", 1.0);
        auto b = sleeper("b", 2.0);
        clock.wait([&] { return wakes.size() == 3; }, std::nullopt);
    }
    ASSERT_EQ(wakes.size(), 3u);
    EXPECT_EQ(wakes[0], (std::pair<std::string, Ticks>{"a", 1 * kSecond}));
    EXPECT_EQ(wakes[1], (std::pair<std::string, Ticks>{"b", 2 * kSecond}));
    EXPECT_EQ(wakes[2], (std::pair<std::string, Ticks>{"c", 3 * kSecond}));
}

TEST(VirtualClock, ComputingParticipantHoldsTimeStill) {
    VirtualClock clock;
    std::atomic<bool> computing{true};
    std::atomic<bool> release{false};
    Ticks sleeperWokeAt = -1;
    {
        auto computer = clock.spawn([&] {
            // Burns real time without touching the clock: virtual time must not move.
            while (!release.load()) {
                std::this_thread::yield();
            }
            computing = false;
        });
        auto sleeper = clock.spawn([&] {
            clock.sleepSeconds(10.0);
            sleeperWokeAt = clock.now();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(clock.now(), 0) << "time moved while a participant was computing";
        release = true;
    }
    EXPECT_FALSE(computing.load());
    EXPECT_EQ(sleeperWokeAt, 10 * kSecond);
}

TEST(VirtualClock, PostToWaitingThreadIsSeenBeforeTimeMoves) {
    // A consumer waits for events with a 5 s time-out; a producer posts one and then sleeps
    // 60 s. The consumer must see the event at time 0, not time out at 5 s.
    for (int run = 0; run < 50; ++run) {
        SCOPED_TRACE(run);
        VirtualClock clock;
        // The spawning thread takes part, as the UI thread does, so that time cannot move
        // between the two spawns.
        Clock::Participant main(clock);
        main.bindToCurrentThread();
        int pending = 0;
        Ticks seenAt = -1;
        bool gotEvent = false;
        {
            auto consumer = clock.spawn([&] {
                gotEvent = clock.wait([&] { return pending > 0; }, clock.now() + 5 * kSecond);
                seenAt = clock.now();
            });
            auto producer = clock.spawn([&] {
                clock.notify([&] { ++pending; });
                clock.sleepSeconds(60.0);
            });
        }
        EXPECT_TRUE(gotEvent);
        EXPECT_EQ(seenAt, 0);
    }
}

TEST(VirtualClock, WaitTimesOutAtItsDeadlineWhenNothingIsPosted) {
    VirtualClock clock;
    bool flag = false;
    EXPECT_FALSE(clock.wait([&] { return flag; }, 7 * kSecond));
    EXPECT_EQ(clock.now(), 7 * kSecond);
}

TEST(VirtualClock, RunsAreDeterministic) {
    // Several threads interleave sleeps, posts and work; the log of (thread, time) must be
    // the same every run.
    auto runOnce = [] {
        VirtualClock clock;
        Clock::Participant main(clock);
        main.bindToCurrentThread();
        std::vector<std::pair<int, Ticks>> log;
        int tokens = 0;
        {
            std::vector<Clock::Thread> threads;
            for (int id = 0; id < 4; ++id) {
                threads.push_back(clock.spawn([&, id] {
                    for (int step = 0; step < 5; ++step) {
                        clock.sleepUntil(clock.now() + (id + 1) * 1000 + step * 7);
                        volatile int work = 0;
                        for (int k = 0; k < 1000 * (id + 1); ++k) {
                            work = work + k;
                        }
                        const Ticks at = clock.now();
                        clock.notify([&] {
                            log.emplace_back(id, at);
                            ++tokens;
                        });
                    }
                }));
            }
            clock.wait([&] { return tokens == 20; }, std::nullopt);
        }
        std::sort(log.begin(), log.end(),
                  [](const auto& x, const auto& y) { return x.second != y.second ? x.second < y.second : x.first < y.first; });
        return log;
    };
    const auto first = runOnce();
    ASSERT_EQ(first.size(), 20u);
    for (int run = 0; run < 10; ++run) {
        EXPECT_EQ(runOnce(), first);
    }
}

TEST(VirtualClock, ParticipantCountFollowsSpawnedThreads) {
    VirtualClock clock;
    EXPECT_EQ(clock.participants(), 0);
    {
        auto t = clock.spawn([&] { clock.sleepSeconds(1.0); });
    }
    EXPECT_EQ(clock.participants(), 0);
    EXPECT_EQ(clock.now(), kSecond);
}

TEST(VirtualClock, PauseRunsTheBoundThreadsPump) {
    VirtualClock clock;
    Clock::Participant ui(clock);
    std::vector<Ticks> pumpedUntil;
    ui.bindToCurrentThread([&](Ticks deadline) {
        pumpedUntil.push_back(deadline);
        clock.sleepUntil(deadline);
    });
    clock.pause(3 * kSecond);
    ASSERT_EQ(pumpedUntil.size(), 1u);
    EXPECT_EQ(pumpedUntil[0], 3 * kSecond);
    EXPECT_EQ(clock.now(), 3 * kSecond);
}

}  // namespace
}  // namespace tindle
