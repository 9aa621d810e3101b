// The application object: the UI thread's event loop on the clock, posting from any thread,
// timers, modal loops, terminate, and the list of top-level windows for find-by-caption.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "system/clock.h"

namespace tindle::toolkit {

class Form;
class Timer;
class Toolkit;

class Application {
public:
    // The constructing thread becomes the UI thread: it joins the clock as a participant
    // whose pauses (HiTimer waits, Clock::pause) run pending events.
    Application(Clock& clock, Toolkit& toolkit);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    Clock& clock() const { return clock_; }
    Toolkit& toolkit() const { return toolkit_; }

    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    // The code page that fonts with kDefaultCharset stand for (kAnsiCharset, or the
    // Big5/Shift-JIS charset for a Chinese or Japanese run); backends pick glyphs by it.
    int systemCharset() const { return systemCharset_; }
    void setSystemCharset(int charset) { systemCharset_ = charset; }

    // The main window: closing it ends the application. The first form created is the
    // main form unless another is set.
    Form* mainForm() const { return mainForm_; }
    void setMainForm(Form& form) { mainForm_ = &form; }
    // Whether run() shows the main form first (off for a silent start).
    bool showMainForm() const { return showMainForm_; }
    void setShowMainForm(bool show) { showMainForm_ = show; }

    // Shows the main form (unless told not to) and runs the event loop until terminate().
    void run();
    // Asks the event loop to end; every modal loop ends with Cancel and run() returns.
    void terminate();
    bool terminated() const { return terminated_; }
    // Runs every event that is pending now (posted calls, due timers, backend events)
    // without waiting. Does nothing when called off the UI thread.
    void processMessages();
    // Runs events until `done()` answers true (checked after each event) or terminate().
    void runUntil(const std::function<bool()>& done);
    // Runs events until the clock reaches `deadline`: the UI thread's clock pump.
    void pumpUntil(Ticks deadline);
    // Wakes the UI thread's wait (any thread) so that it runs a round of the loop.
    void wakeUp();
    // Queues `call` to run on the UI thread. Callable from any thread; the virtual clock
    // sees the UI thread wake before time moves on.
    void post(std::function<void()> call);
    // Whether the calling thread is the UI thread.
    bool onUiThread() const;

    // Top-level forms, most recently raised first.
    std::vector<Form*> forms() const;
    // The top-level form with exactly this caption: visible forms first, most recently
    // raised first, then hidden ones. Null when there is none.
    Form* findWindow(std::string_view caption) const;
    // Finds the form by caption and sends it a close request, handled before this returns.
    // Returns whether such a window existed.
    bool closeWindow(std::string_view caption);
    // The innermost running modal form, if any.
    Form* activeModal() const;

    // --- for forms and timers ---
    void addForm(Form& form);
    void removeForm(Form& form);
    void raise(Form& form);
    void addTimer(Timer& timer);
    void removeTimer(Timer& timer);
    void pushModal(Form& form);
    void popModal(Form& form);

private:
    // One round: backend events, posted calls, due timers. Returns whether anything ran.
    bool dispatchPending();
    bool runPosted();
    bool runDueTimers();
    std::optional<Ticks> nextTimerDue() const;
    // Sleeps until an event may be pending or `deadline`.
    void waitForEvents(std::optional<Ticks> deadline);

    Clock& clock_;
    Toolkit& toolkit_;
    Clock::Participant participant_;
    std::thread::id uiThread_;
    std::string title_;
    int systemCharset_ = 0;
    Form* mainForm_ = nullptr;
    bool showMainForm_ = true;
    std::atomic<bool> terminated_{false};  // set under the clock's lock
    bool wakeRequested_ = false;     // guarded by the clock's lock
    std::vector<Form*> forms_;  // most recently raised last
    std::vector<Form*> modalStack_;
    std::vector<Timer*> timers_;
    std::deque<std::function<void()>> posted_;  // guarded by the clock's lock (notify)
};

}  // namespace tindle::toolkit
