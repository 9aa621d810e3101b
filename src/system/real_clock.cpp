// The clock of a real run: the monotonic system clock in nanoseconds.
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "system/clock.h"

namespace tindle {
namespace {

class RealClock final : public Clock {
public:
    Ticks frequency() const override { return 1'000'000'000; }

    Ticks now() override {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    bool wait(const std::function<bool()>& ready, std::optional<Ticks> deadline) override {
        std::unique_lock lock(mutex_);
        if (!deadline) {
            changed_.wait(lock, ready);
            return true;
        }
        const auto until = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(*deadline));
        return changed_.wait_until(lock, until, ready);
    }

    void notify(const std::function<void()>& change) override {
        {
            std::lock_guard lock(mutex_);
            change();
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
};

}  // namespace

std::unique_ptr<Clock> makeRealClock() {
    return std::make_unique<RealClock>();
}

}  // namespace tindle
