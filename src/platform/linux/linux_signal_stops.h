// The signals that ask the program to end (SIGINT, SIGTERM, SIGHUP, SIGQUIT) as stop requests.
// They are blocked and read from a signalfd on a thread of their own: no handler ever runs, no
// system call of a worker or of the UI thread is cut short by one (an SG_IO command in flight
// goes on), and the default action (ending the process on the spot) never happens.
#pragma once

#include <signal.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "system/stop_requests.h"

namespace tindle::linux_platform {

class SignalStops final : public StopRequests {
public:
    // Blocks the four signals in the calling thread. Construct it first thing in main, before
    // any other thread exists: threads inherit the block, and a thread without it would end
    // the process on a signal. A program this one starts (the restart request) gets the
    // default mask and actions back.
    SignalStops();
    // Stops listening. The signals stay blocked: one that comes during the last steps of the
    // exit is ignored rather than ending the process half-way through its clean-up.
    ~SignalStops() override;
    SignalStops(const SignalStops&) = delete;
    SignalStops& operator=(const SignalStops&) = delete;

    // False when the signalfd could not be made; the signals then keep their default action.
    bool ready() const { return signalFd_ >= 0; }
    void listen(std::function<void(std::string name)> onStop) override;
    void quiet() override;

private:
    void read();

    int signalFd_ = -1;
    int wakeFd_ = -1;  // an eventfd that ends the reading thread
    std::mutex mutex_;
    std::function<void(std::string)> onStop_;  // guarded by mutex_
    std::thread reader_;
};

// The four signals, as a set for the signal mask calls.
sigset_t stopSignalSet();

// The name a stop request carries for a signal number: "SIGTERM".
std::string signalName(int signal);

}  // namespace tindle::linux_platform
