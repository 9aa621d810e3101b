// The clock of a real run: the monotonic system clock in nanoseconds. Each waiting thread has
// a condition variable of its own, and a notify wakes only the waiters whose condition it made
// true: with one shared condition variable every lock and unlock of a drive woke every
// sleeping thread, which cost context switches and made the sleepers late.
#include <sys/prctl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "system/clock.h"

namespace tindle {
namespace {

// The kernel may end a timed sleep up to a thread's timer slack late (50 us unless asked);
// a drive's 2 ms command would be late by that on every command. The slack is asked of the
// thread that makes the clock, and threads started later inherit it.
constexpr unsigned long kTimerSlackNanoseconds = 1000;

class RealClock final : public Clock {
public:
    RealClock() { ::prctl(PR_SET_TIMERSLACK, kTimerSlackNanoseconds, 0, 0, 0); }

    Ticks frequency() const override { return 1'000'000'000; }

    Ticks now() override {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    bool wait(const std::function<bool()>& ready, std::optional<Ticks> deadline) override {
        std::unique_lock lock(mutex_);
        if (ready()) {
            return true;
        }
        // Shared with a notifier that may still hold it after this wait has ended.
        const auto self = std::make_shared<Waiter>(ready);
        waiters_.push_back(self);
        bool answer = false;
        for (;;) {
            if (deadline) {
                const auto until = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(*deadline));
                if (self->woken.wait_until(lock, until) == std::cv_status::timeout) {
                    answer = ready();
                    break;
                }
            } else {
                self->woken.wait(lock);
            }
            if (ready()) {
                answer = true;
                break;
            }
        }
        std::erase(waiters_, self);
        return answer;
    }

    void notify(const std::function<void()>& change) override {
        std::vector<std::shared_ptr<Waiter>> due;
        {
            std::lock_guard lock(mutex_);
            change();
            for (const std::shared_ptr<Waiter>& waiter : waiters_) {
                if (waiter->ready()) {
                    due.push_back(waiter);
                }
            }
        }
        // Woken after the lock is released, so that a woken thread does not run into it.
        for (const std::shared_ptr<Waiter>& waiter : due) {
            waiter->woken.notify_one();
        }
    }

private:
    struct Waiter {
        explicit Waiter(const std::function<bool()>& condition) : ready(condition) {}
        const std::function<bool()>& ready;  // read under mutex_ only, while the wait lasts
        std::condition_variable woken;
    };

    std::mutex mutex_;
    std::vector<std::shared_ptr<Waiter>> waiters_;
};

}  // namespace

std::unique_ptr<Clock> makeRealClock() {
    return std::make_unique<RealClock>();
}

}  // namespace tindle
