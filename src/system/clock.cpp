// Shared parts of the clock seam: conversions, sleeping, pumping pauses and participants.
#include "system/clock.h"

#include <cmath>
#include <utility>

namespace tindle {
namespace {

struct ThreadBinding {
    const Clock* clock = nullptr;
    std::function<void(Ticks)> pump;
};

thread_local ThreadBinding tlBinding;

}  // namespace

void Clock::sleepUntil(Ticks deadline) {
    wait([] { return false; }, deadline);
}

void Clock::sleepSeconds(double seconds) {
    sleepUntil(now() + ticksFromSeconds(seconds));
}

void Clock::pauseSeconds(double seconds) {
    pause(now() + ticksFromSeconds(seconds));
}

Ticks Clock::ticksFromSeconds(double seconds) const {
    return static_cast<Ticks>(std::llround(seconds * static_cast<double>(frequency())));
}

double Clock::secondsFromTicks(Ticks ticks) const {
    return static_cast<double>(ticks) / static_cast<double>(frequency());
}

void Clock::pause(Ticks deadline) {
    if (tlBinding.clock == this && tlBinding.pump) {
        tlBinding.pump(deadline);
        return;
    }
    sleepUntil(deadline);
}

bool Clock::currentThreadParticipates() const {
    return tlBinding.clock == this;
}

Clock::Participant::Participant(Clock& clock) : clock_(&clock) {
    clock_->addParticipant();
}

Clock::Participant::Participant(Participant&& other) noexcept
    : clock_(std::exchange(other.clock_, nullptr)), bound_(std::exchange(other.bound_, false)) {}

Clock::Participant& Clock::Participant::operator=(Participant&& other) noexcept {
    if (this != &other) {
        release();
        clock_ = std::exchange(other.clock_, nullptr);
        bound_ = std::exchange(other.bound_, false);
    }
    return *this;
}

Clock::Participant::~Participant() {
    release();
}

void Clock::Participant::bindToCurrentThread(std::function<void(Ticks)> pump) {
    if (clock_ == nullptr) {
        return;
    }
    tlBinding = ThreadBinding{clock_, std::move(pump)};
    bound_ = true;
}

void Clock::Participant::release() {
    if (clock_ == nullptr) {
        return;
    }
    if (bound_ && tlBinding.clock == clock_) {
        tlBinding = ThreadBinding{};
    }
    clock_->removeParticipant();
    clock_ = nullptr;
    bound_ = false;
}

Clock::Thread Clock::spawn(std::function<void()> body) {
    // Registered here, before the thread exists, so that time cannot move on between the
    // spawn and the new thread's first step.
    Participant participant(*this);
    Thread thread;
    thread.clock_ = this;
    thread.finished_ = std::make_shared<bool>(false);
    thread.thread_ = std::thread([this, finished = thread.finished_, participant = std::move(participant),
                                  body = std::move(body)]() mutable {
        participant.bindToCurrentThread();
        body();
        notify([&] { *finished = true; });
        participant = Participant{};
    });
    return thread;
}

Clock::Thread& Clock::Thread::operator=(Thread&& other) noexcept {
    if (this != &other) {
        join();
        clock_ = std::exchange(other.clock_, nullptr);
        finished_ = std::move(other.finished_);
        thread_ = std::move(other.thread_);
    }
    return *this;
}

Clock::Thread::~Thread() {
    join();
}

void Clock::Thread::join() {
    if (!thread_.joinable()) {
        return;
    }
    clock_->wait([finished = finished_] { return *finished; }, std::nullopt);
    thread_.join();
}

}  // namespace tindle
