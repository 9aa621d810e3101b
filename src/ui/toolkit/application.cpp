// The application object: event loop rounds on the clock, posting, timers and modal stack.
#include "ui/toolkit/application.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "ui/toolkit/form.h"
#include "ui/toolkit/timer.h"
#include "ui/toolkit/toolkit.h"

namespace tindle::toolkit {

// uiThread_ records the constructing thread, and onUiThread compares every later call against it.
// The Application must therefore be built on the thread that runs the event loop.
Application::Application(Clock& clock, Toolkit& toolkit)
    : clock_(clock), toolkit_(toolkit), participant_(clock), uiThread_(std::this_thread::get_id()) {
    // Hands pumpUntil to participant_, so whatever participant_ invokes with a deadline gets this
    // thread's events dispatched until that time.
    participant_.bindToCurrentThread([this](Ticks deadline) { pumpUntil(deadline); });
    // Called last, after every member is set, so the toolkit sees a fully built Application.
    toolkit_.attach(*this);
}

Application::~Application() = default;

void Application::setTitle(std::string title) {
    title_ = std::move(title);
}

// The main form is shown only when one is registered, showing is enabled, and terminate() has not
// already run. The loop then lasts until terminated_ is set.
void Application::run() {
    if (mainForm_ != nullptr && showMainForm_ && !terminated_) {
        mainForm_->show();
    }
    runUntil([this] { return terminated_.load(); });
}

// Sets the flag through clock_.notify, the same path that guards posted_ and wakeRequested_.
// toolkit_.wake() then makes a sleeping waitForEvents re-check its predicate.
void Application::terminate() {
    clock_.notify([this] { terminated_ = true; });
    toolkit_.wake();
}

void Application::processMessages() {
    // Another thread has no window events of its own to run, and must not run the UI
    // thread's: from there this does nothing.
    if (!onUiThread()) {
        return;
    }
    while (dispatchPending()) {
    }
}

// `done` is checked after every drain and again after idle work, so the loop only sleeps when
// nothing is pending and the condition is still false.
void Application::runUntil(const std::function<bool()>& done) {
    while (!done()) {
        if (dispatchPending()) {
            continue;  // run everything that is pending before sleeping
        }
        if (done()) {
            return;
        }
        toolkit_.idle();
        if (done()) {
            return;
        }
        waitForEvents(std::nullopt);
    }
}

// The deadline is checked only after a full drain. Even a deadline that has already passed runs
// everything pending once.
void Application::pumpUntil(Ticks deadline) {
    for (;;) {
        while (dispatchPending()) {
        }
        if (clock_.now() >= deadline) {
            return;
        }
        toolkit_.idle();
        waitForEvents(deadline);
    }
}

void Application::post(std::function<void()> call) {
    clock_.notify([&] { posted_.push_back(std::move(call)); });
    toolkit_.wake();
}

void Application::wakeUp() {
    clock_.notify([this] { wakeRequested_ = true; });
    toolkit_.wake();
}

bool Application::onUiThread() const {
    return std::this_thread::get_id() == uiThread_;
}

std::vector<Form*> Application::forms() const {
    // Returned top-most first, because the last element of forms_ is the top of the stacking
    // order.
    return {forms_.rbegin(), forms_.rend()};
}

// Two passes. A visible form with the caption beats a hidden one, and within each pass the
// top-most form wins.
Form* Application::findWindow(std::string_view caption) const {
    for (auto it = forms_.rbegin(); it != forms_.rend(); ++it) {
        if ((*it)->visible() && (*it)->caption() == caption) {
            return *it;
        }
    }
    for (auto it = forms_.rbegin(); it != forms_.rend(); ++it) {
        if ((*it)->caption() == caption) {
            return *it;
        }
    }
    return nullptr;
}

bool Application::closeWindow(std::string_view caption) {
    if (onUiThread()) {
        Form* form = findWindow(caption);
        if (form == nullptr) {
            return false;
        }
        form->requestClose();
        return true;
    }
    // From another thread the request is handled on the UI thread, and waited for.
    struct Outcome {
        bool done = false;
        bool found = false;
    };
    // Shared so the posted call and the waiting thread both keep the result alive, whichever
    // finishes last.
    auto outcome = std::make_shared<Outcome>();
    post([this, outcome, title = std::string(caption)] {
        Form* form = findWindow(title);
        if (form != nullptr) {
            form->requestClose();
        }
        clock_.notify([&] {
            outcome->found = form != nullptr;
            outcome->done = true;
        });
    });
    // Blocks the calling thread with no time limit until the UI thread has run the posted call. It
    // returns only once the UI loop dispatches posted work.
    clock_.wait([&] { return outcome->done; }, std::nullopt);
    return outcome->found;
}

Form* Application::activeModal() const {
    return modalStack_.empty() ? nullptr : modalStack_.back();
}

// A new form goes to index 0, the bottom. The first form ever added becomes the main form.
void Application::addForm(Form& form) {
    // New forms start at the bottom until shown.
    std::vector<Form*> next{&form};
    next.insert(next.end(), forms_.begin(), forms_.end());
    forms_.swap(next);
    if (mainForm_ == nullptr) {
        mainForm_ = &form;
    }
}

// Removed from both the stacking order and the modal stack, so activeModal never returns a form
// that is gone.
void Application::removeForm(Form& form) {
    std::erase(forms_, &form);
    std::erase(modalStack_, &form);
    if (mainForm_ == &form) {
        mainForm_ = nullptr;
    }
}

void Application::raise(Form& form) {
    std::erase(forms_, &form);
    forms_.push_back(&form);
}

void Application::addTimer(Timer& timer) {
    timers_.push_back(&timer);
}

void Application::removeTimer(Timer& timer) {
    std::erase(timers_, &timer);
}

void Application::pushModal(Form& form) {
    modalStack_.push_back(&form);
}

void Application::popModal(Form& form) {
    std::erase(modalStack_, &form);
}

// Each source runs on every call. Because `ran` sits on the right of `||`, runPosted and
// runDueTimers are never skipped by short-circuiting.
bool Application::dispatchPending() {
    bool ran = toolkit_.processNativeEvents();
    ran = runPosted() || ran;
    ran = runDueTimers() || ran;
    return ran;
}

// The queue is swapped out under notify. Calls posted while this batch runs land in the next round
// instead of extending this loop.
bool Application::runPosted() {
    std::deque<std::function<void()>> batch;
    clock_.notify([&] {
        batch.swap(posted_);
        wakeRequested_ = false;
    });
    for (auto& call : batch) {
        call();
    }
    return !batch.empty();
}

bool Application::runDueTimers() {
    if (timers_.empty()) {
        return false;
    }
    // Sampled once, so every timer in this round is judged against the same instant.
    const Ticks now = clock_.now();
    bool ran = false;
    // A handler may stop, start or destroy timers: each one is looked up again before it runs.
    const std::vector<Timer*> snapshot = timers_;
    for (Timer* timer : snapshot) {
        if (std::find(timers_.begin(), timers_.end(), timer) == timers_.end()) {
            continue;
        }
        ran = timer->fireIfDue(now) || ran;
    }
    return ran;
}

std::optional<Ticks> Application::nextTimerDue() const {
    std::optional<Ticks> earliest;
    for (const Timer* timer : timers_) {
        const std::optional<Ticks> due = timer->due();
        if (due && (!earliest || *due < *earliest)) {
            earliest = due;
        }
    }
    return earliest;
}

void Application::waitForEvents(std::optional<Ticks> deadline) {
    // The sleep is cut short for the earliest timer. Example: a deadline of 500 with a timer due
    // at 300 wakes at 300. With no deadline and no timer, the wait lasts until the predicate
    // holds.
    const std::optional<Ticks> timerDue = nextTimerDue();
    if (timerDue && (!deadline || *timerDue < *deadline)) {
        deadline = timerDue;
    }
    toolkit_.waitForEvents([this] { return !posted_.empty() || wakeRequested_ || terminated_; }, deadline);
}

}  // namespace tindle::toolkit
