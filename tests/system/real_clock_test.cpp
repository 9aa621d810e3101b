// The real clock's waits: a notify reaches the waiter whose condition it made true and no
// other, a deadline ends a wait no earlier than asked, and a condition already true or a
// deadline already past answers at once. No test asserts how long anything took.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "system/clock.h"

namespace tindle {
namespace {

// A condition that counts how often its own waiting thread evaluated it, apart from the
// evaluations other threads make.
struct CountedCondition {
    bool value = false;                    // changed through notify
    std::thread::id waiter;                // set before the wait
    std::atomic<int> byWaiter{0};
    std::atomic<int> byOthers{0};

    bool operator()() {
        (std::this_thread::get_id() == waiter ? byWaiter : byOthers)++;
        return value;
    }
};

TEST(RealClock, NotifyWakesOnlyTheWaiterItConcerns) {
    const auto clock = makeRealClock();
    CountedCondition mine;
    CountedCondition other;
    bool returned = false;
    std::thread waiter([&] {
        mine.waiter = std::this_thread::get_id();
        returned = clock->wait([&] { return mine(); }, std::nullopt);
    });
    // The waiter evaluates its condition once and registers in the same hold of the clock's
    // lock, so every notify from here on finds it waiting.
    while (mine.byWaiter.load() == 0) {
        std::this_thread::yield();
    }
    const int before = mine.byWaiter.load();
    // Changes that leave the waiter's condition false; the pause lets a woken thread run.
    for (int k = 0; k < 50; ++k) {
        clock->notify([&] { other.value = !other.value; });
    }
    clock->sleepUntil(clock->now() + clock->ticksFromSeconds(0.05));
    EXPECT_EQ(mine.byWaiter.load(), before) << "the waiter was woken by changes that did not concern it";
    clock->notify([&] { mine.value = true; });
    waiter.join();
    EXPECT_TRUE(returned);
    EXPECT_EQ(mine.byWaiter.load(), before + 1);
}

TEST(RealClock, WaitsEndAtTheirDeadlineOrWhenReady) {
    struct Case {
        const char* name;
        bool readyAtStart;
        double deadlineSeconds;  // from now; negative: already past
        bool answer;
    };
    const Case cases[] = {
        {"ready at once", true, 10.0, true},
        {"deadline already past", false, -1.0, false},
        {"deadline reached", false, 0.02, false},
    };
    const auto clock = makeRealClock();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool ready = c.readyAtStart;
        const Ticks deadline = clock->now() + clock->ticksFromSeconds(c.deadlineSeconds);
        EXPECT_EQ(clock->wait([&] { return ready; }, deadline), c.answer);
        if (!c.answer) {
            EXPECT_GE(clock->now(), deadline) << "a wait ended before its deadline";
        }
    }
}

TEST(RealClock, NotifyEndsATimedWaitBeforeItsDeadline) {
    const auto clock = makeRealClock();
    bool flag = false;
    bool answer = false;
    Ticks returnedAt = 0;
    // A deadline far away: only the notify can end the wait in this test's lifetime.
    const Ticks deadline = clock->now() + clock->ticksFromSeconds(3600);
    std::thread waiter([&] {
        answer = clock->wait([&] { return flag; }, deadline);
        returnedAt = clock->now();
    });
    clock->notify([&] { flag = true; });
    waiter.join();
    EXPECT_TRUE(answer);
    EXPECT_LT(returnedAt, deadline);
}

TEST(RealClock, SpawnedThreadsAreJoinedThroughTheClock) {
    const auto clock = makeRealClock();
    std::atomic<int> ran{0};
    {
        auto a = clock->spawn([&] { ran++; });
        auto b = clock->spawn([&] { ran++; });
        a.join();
        b.join();
    }
    EXPECT_EQ(ran.load(), 2);
}

}  // namespace
}  // namespace tindle
