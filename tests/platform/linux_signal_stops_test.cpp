// Signals as stop requests: each of the four signals reaches the listener by its name, one
// that came before anyone listened too, and after quiet() a signal neither reaches anyone nor
// ends the process. Run in a child process of its own (a death test), where the signals can
// be blocked before any other thread exists.
#include "platform/linux/linux_signal_stops.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace tindle::linux_platform {
namespace {

TEST(SignalStops, NamesTheFourSignals) {
    struct Case {
        int signal;
        const char* name;
    };
    const Case cases[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGQUIT, "SIGQUIT"},
                          {SIGUSR1, "signal 10"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(signalName(c.signal), c.name);
    }
}

// The child's result: 0 when every request arrived as it should, else which step failed.
int deliverInTurn() {
    SignalStops stops;
    if (!stops.ready()) {
        return 2;
    }
    // Before anyone listens: the signal waits.
    ::kill(::getpid(), SIGHUP);
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::string> names;
    stops.listen([&](std::string name) {
        std::lock_guard lock(mutex);
        names.push_back(std::move(name));
        arrived.notify_all();
    });
    const auto waitFor = [&](std::size_t count) {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, std::chrono::seconds(20), [&] { return names.size() >= count; });
    };
    if (!waitFor(1)) {
        return 3;
    }
    std::size_t expected = 1;
    for (const int signal : {SIGINT, SIGTERM, SIGQUIT}) {
        ::kill(::getpid(), signal);
        if (!waitFor(++expected)) {
            return 4;
        }
    }
    stops.quiet();
    // Quiet: neither delivered nor the default action.
    ::kill(::getpid(), SIGTERM);
    ::kill(::getpid(), SIGINT);
    std::lock_guard lock(mutex);
    return names == std::vector<std::string>{"SIGHUP", "SIGINT", "SIGTERM", "SIGQUIT"} ? 0 : 5;
}

TEST(SignalStopsDeathTest, EachSignalBecomesARequestByName) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(deliverInTurn()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tindle::linux_platform
