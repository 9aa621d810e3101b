// Discrete-event virtual time; see virtual_clock.h for the rule.
#include "system/virtual_clock.h"

#include <algorithm>

namespace tindle {

Ticks VirtualClock::now() {
    std::lock_guard lock(mutex_);
    const Ticks reading = now_;
    if (readingCost_ != 0) {
        now_ += readingCost_;
        changed_.notify_all();
    }
    return reading;
}

bool VirtualClock::wait(const std::function<bool()>& ready, std::optional<Ticks> deadline) {
    std::unique_lock lock(mutex_);
    // A thread that never registered takes part only for as long as it waits.
    const bool registered = currentThreadParticipates();
    if (!registered) {
        ++participants_;
    }
    Waiter self{&ready, deadline};
    waiters_.push_back(&self);
    while (!isDue(self)) {
        advanceIfIdle();
        if (isDue(self)) {
            break;
        }
        changed_.wait(lock);
    }
    const bool answer = ready();
    std::erase(waiters_, &self);
    if (!registered) {
        --participants_;
        advanceIfIdle();
    }
    return answer;
}

void VirtualClock::notify(const std::function<void()>& change) {
    std::lock_guard lock(mutex_);
    change();
    changed_.notify_all();
}

void VirtualClock::setReadingCost(Ticks cost) {
    std::lock_guard lock(mutex_);
    readingCost_ = cost;
}

void VirtualClock::advance(Ticks ticks) {
    std::lock_guard lock(mutex_);
    now_ += ticks;
    changed_.notify_all();
}

int VirtualClock::participants() {
    std::lock_guard lock(mutex_);
    return participants_;
}

void VirtualClock::addParticipant() {
    std::lock_guard lock(mutex_);
    ++participants_;
}

void VirtualClock::removeParticipant() {
    std::lock_guard lock(mutex_);
    --participants_;
    advanceIfIdle();
}

bool VirtualClock::isDue(const Waiter& waiter) const {
    return (*waiter.ready)() || (waiter.deadline && now_ >= *waiter.deadline);
}

void VirtualClock::advanceIfIdle() {
    if (participants_ == 0 || static_cast<int>(waiters_.size()) < participants_) {
        return;
    }
    std::optional<Ticks> earliest;
    for (const Waiter* waiter : waiters_) {
        if (isDue(*waiter)) {
            return;  // someone can go on: it runs before time moves
        }
        if (waiter->deadline && (!earliest || *waiter->deadline < *earliest)) {
            earliest = waiter->deadline;
        }
    }
    if (earliest) {
        now_ = std::max(now_, *earliest);
        changed_.notify_all();
    }
}

}  // namespace tindle
