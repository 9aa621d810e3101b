// The time seam: every reading, sleep and wait in the program goes through a Clock, so that
// tests can run the same code on virtual time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace tindle {

// Clock readings are ticks of the clock's own frequency.
using Ticks = std::int64_t;

class Clock {
public:
    virtual ~Clock() = default;

    // Counter ticks per second (unit: 1/s).
    virtual Ticks frequency() const = 0;
    // The current counter reading (unit: ticks).
    virtual Ticks now() = 0;

    // Blocks the calling thread until `ready()` answers true or, when a deadline is given, the
    // clock reaches it. `ready` is evaluated under the clock's lock, so it may only read state
    // that is changed through `notify`. Returns the last answer of `ready()`.
    virtual bool wait(const std::function<bool()>& ready, std::optional<Ticks> deadline) = 0;
    // Runs `change` under the clock's lock; every waiter whose condition is then true goes on.
    // (The real clock checks the conditions itself and wakes only those waiters.) This is how
    // one thread hands work to another that waits on this clock.
    virtual void notify(const std::function<void()>& change) = 0;

    // Sleeps until the clock reaches `deadline` (unit: ticks).
    void sleepUntil(Ticks deadline);
    void sleepSeconds(double seconds);
    Ticks ticksFromSeconds(double seconds) const;
    double secondsFromTicks(Ticks ticks) const;

    // Pauses the calling thread until `deadline`. A thread that registered a pump (the UI
    // thread) spends the pause running its pending events; any other thread sleeps.
    void pause(Ticks deadline);
    void pauseSeconds(double seconds);

    // A thread that uses the clock. While it exists the virtual clock counts its thread as
    // running whenever that thread is not waiting on the clock, and holds time still.
    // Movable so that a spawning thread can register the new thread before it starts.
    class Participant {
    public:
        Participant() = default;
        explicit Participant(Clock& clock);
        Participant(Participant&& other) noexcept;
        Participant& operator=(Participant&& other) noexcept;
        Participant(const Participant&) = delete;
        Participant& operator=(const Participant&) = delete;
        ~Participant();

        // Marks the calling thread as the one this participant stands for. `pump`, when set,
        // is run by `pause` on this thread: it must return by the deadline it is given.
        void bindToCurrentThread(std::function<void(Ticks deadline)> pump = {});

    private:
        void release();
        Clock* clock_ = nullptr;
        bool bound_ = false;
    };

    class Thread;
    // Starts `body` on a new thread that takes part in the clock from before it starts.
    Thread spawn(std::function<void()> body);

protected:
    // Participant bookkeeping; the real clock ignores it.
    virtual void addParticipant() {}
    virtual void removeParticipant() {}
    // Whether the calling thread holds a bound participant of this clock.
    bool currentThreadParticipates() const;

private:
    friend class Participant;
};

// A thread started by Clock::spawn. Joining waits on the clock, so a participating thread
// that joins lets virtual time move on for the thread it waits for.
class Clock::Thread {
public:
    Thread() = default;
    Thread(Thread&&) noexcept = default;
    Thread& operator=(Thread&& other) noexcept;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    ~Thread();

    void join();
    bool joinable() const { return thread_.joinable(); }

private:
    friend class Clock;
    Clock* clock_ = nullptr;
    std::shared_ptr<bool> finished_;  // written under the clock's lock
    std::thread thread_;
};

std::unique_ptr<Clock> makeRealClock();

}  // namespace tindle
