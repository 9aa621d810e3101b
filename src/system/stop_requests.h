// Where requests to end the program come from besides its own windows: on Linux the signals
// SIGINT, SIGTERM, SIGHUP and SIGQUIT. The source delivers them on a thread of its own; the
// program entry hands them to the main window's flow, which acts on the UI thread.
#pragma once

#include <functional>
#include <string>

namespace tindle {

class StopRequests {
public:
    virtual ~StopRequests() = default;
    // From now on each request calls `onStop` with the request's name ("SIGTERM"), on a thread
    // of the source's own, until quiet(). Requests that came before are delivered now.
    virtual void listen(std::function<void(std::string name)> onStop) = 0;
    // No call of onStop runs or starts once this returns.
    virtual void quiet() = 0;
};

}  // namespace tindle
