// The headless backend: windows as data, paints and answers on the UI thread, the screen
// published under the clock's lock for other threads.
#include "ui/toolkit/headless_toolkit.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "ui/toolkit/console_text.h"
#include "ui/toolkit/headless_metrics.h"

namespace tindle::toolkit {

class HeadlessToolkit::Peer final : public FormPeer {
public:
    Peer(HeadlessToolkit& toolkit, Form& form) : toolkit_(toolkit), form_(form) { toolkit_.peers_.push_back(this); }
    ~Peer() override {
        std::erase(toolkit_.peers_, this);
        toolkit_.consoleAnswers_.erase(&form_);
    }

    void shown() override {
        needsPaint = true;
        toolkit_.consoleAnswers_.erase(&form_);
        toolkit_.promptShown_ = false;
        if (toolkit_.options_.out != nullptr) {
            toolkit_.printWindow(form_);
            printed_.clear();
            shownPercent_.clear();
            for (const Control* control : form_.allControls()) {
                printed_[control] = control->displayText();
                if (const auto* bar = dynamic_cast<const ProgressBar*>(control)) {
                    shownPercent_[control] = percentOf(*bar);
                }
            }
            windowPrinted_ = true;
        }
        toolkit_.windowReady();
    }
    void hidden() override {
        needsPaint = false;
        windowPrinted_ = false;
    }
    void formChanged() override {}
    void controlChanged(Control& control) override {
        // The console follows what a visible window's labels and progress bar say, once the
        // window itself has been printed: a change made while it opens is part of it.
        if (toolkit_.options_.out == nullptr || !form_.visible() || !windowPrinted_ || !control.showing()) {
            return;
        }
        if (const auto* bar = dynamic_cast<const ProgressBar*>(&control)) {
            followProgress(*bar);
            return;
        }
        if (control.kind() != ControlKind::Label) {
            return;
        }
        std::string text = control.displayText();
        std::string& last = printed_[&control];
        if (text == last) {
            return;
        }
        // A status line that only animates its dots, an emptied label and a percentage that
        // the window's bar already shows are not worth a line of their own.
        const bool worthALine = !text.empty() && !sameStatus(text, last) && !(isPercentText(text) && hasProgressBar());
        last = std::move(text);
        if (worthALine) {
            toolkit_.printLine("[" + form_.caption() + "] " + last);
        }
    }
    void controlRemoved(Control& control) override {
        printed_.erase(&control);
        shownPercent_.erase(&control);
    }
    void invalidate() override { needsPaint = form_.visible(); }

    Form& form() const { return form_; }
    bool needsPaint = false;

private:
    static int percentOf(const ProgressBar& bar) { return progressPercent(bar.position(), bar.min(), bar.max()); }

    bool hasProgressBar() const {
        const std::vector<Control*> controls = form_.allControls();
        return std::any_of(controls.begin(), controls.end(), [](const Control* control) {
            return control->kind() == ControlKind::ProgressBar && control->showing();
        });
    }

    void followProgress(const ProgressBar& bar) {
        const int percent = percentOf(bar);
        int& shown = shownPercent_[&bar];
        const int before = std::exchange(shown, percent);
        if (percent == before || percent == 0) {
            return;  // no move, or a bar set back for the next run
        }
        // On a terminal every step rewrites the line; elsewhere a line at each tenth.
        if (toolkit_.outTerminal() || percent / 10 != before / 10 || percent < before) {
            toolkit_.printProgress(form_, percent);
        }
    }

    HeadlessToolkit& toolkit_;
    Form& form_;
    bool windowPrinted_ = false;
    std::map<const Control*, std::string> printed_;
    std::map<const Control*, int> shownPercent_;
};

namespace {

constexpr double kActTimeoutSeconds = 600.0;

}  // namespace

Answer pressButton(std::string buttonNameOrCaption) {
    return [key = std::move(buttonNameOrCaption)](Form& form) { pressButtonOf(form, key); };
}

Answer pressKey(int key) {
    return [key](Form& form) { form.keyDown(key); };
}

Answer clickCloseBox() {
    return [](Form& form) { form.clickCloseBox(); };
}

HeadlessToolkit::HeadlessToolkit(Clock& clock, HeadlessOptions options) : clock_(clock), options_(options) {}

HeadlessToolkit::~HeadlessToolkit() = default;

std::string_view HeadlessToolkit::name() const {
    return options_.out != nullptr ? "console" : "headless";
}

void HeadlessToolkit::attach(Application& app) {
    app_ = &app;
}

std::unique_ptr<FormPeer> HeadlessToolkit::createPeer(Form& form) {
    return std::make_unique<Peer>(*this, form);
}

Size HeadlessToolkit::measureText(std::string_view text, const Font& font, std::optional<int> wrapWidth) {
    return headlessMeasure(text, font, wrapWidth);
}

bool HeadlessToolkit::processNativeEvents() {
    bool ran = false;
    if (lineWaiting_) {
        lineWaiting_ = false;
        ran = readTypedLine();
    }
    // Paints: each form that was shown or invalidated paints once.
    const std::vector<Peer*> snapshot = peers_;
    for (Peer* peer : snapshot) {
        if (std::find(peers_.begin(), peers_.end(), peer) == peers_.end() || !peer->needsPaint) {
            continue;
        }
        peer->needsPaint = false;
        if (peer->form().visible()) {
            peer->form().paint();
            ran = true;
        }
    }
    return ran;
}

void HeadlessToolkit::waitForEvents(const std::function<bool()>& ready, std::optional<Ticks> deadline) {
    if (consoleTarget() == nullptr) {
        clock_.wait(ready, deadline);
        return;
    }
    // A person may type at any time: wait in short slices and look for a line between them.
    for (;;) {
        Ticks slice = clock_.now() + clock_.ticksFromSeconds(0.1);
        if (deadline && *deadline < slice) {
            slice = *deadline;
        }
        if (clock_.wait(ready, slice) || (deadline && clock_.now() >= *deadline)) {
            return;
        }
        if (inputWaiting()) {
            lineWaiting_ = true;
            return;
        }
    }
}

void HeadlessToolkit::wake() {
    // Waits are on the clock, which the posting thread has already notified.
}

void HeadlessToolkit::answerNext(std::string caption, Answer answer) {
    answers_.push_back({std::move(caption), std::move(answer)});
}

void HeadlessToolkit::idle() {
    if (app_ == nullptr) {
        return;
    }
    // A scripted answer for the topmost visible window that has one.
    for (Form* form : app_->forms()) {
        if (!form->visible()) {
            continue;
        }
        const auto it = std::find_if(answers_.begin(), answers_.end(),
                                     [form](const ScriptedAnswer& a) { return a.caption == form->caption(); });
        if (it != answers_.end()) {
            Answer answer = std::move(it->answer);
            answers_.erase(it);
            answer(*form);
            publish();
            return;
        }
    }
    if (options_.out != nullptr) {
        if (readsTerminal()) {
            promptForTyping();
        } else if (Form* modal = app_->activeModal(); modal != nullptr && modal->visible()) {
            answerForNobody(*modal);
        }
    }
    publish();
}

void HeadlessToolkit::publish() {
    if (app_ == nullptr) {
        return;
    }
    std::vector<WindowState> screen = visibleWindows();
    clock_.notify([&] {
        screen_ = std::move(screen);
        ++publications_;
    });
}

std::vector<WindowState> HeadlessToolkit::visibleWindows() const {
    std::vector<WindowState> screen;
    for (const Form* form : app_->forms()) {
        // A modal window that has its result is closing: its loop hides it as soon as the UI
        // thread gets back to it, so it is no longer there to be answered.
        const bool closing = form->modal() && form->modalResult() != ModalResult::None;
        if (form->visible() && !closing) {
            screen.push_back(windowStateOf(*form));
        }
    }
    return screen;
}

std::vector<WindowState> HeadlessToolkit::windows() const {
    std::vector<WindowState> copy;
    clock_.notify([&] { copy = screen_; });
    return copy;
}

std::optional<WindowState> HeadlessToolkit::window(std::string_view caption) const {
    std::optional<WindowState> found;
    clock_.notify([&] {
        for (const WindowState& state : screen_) {
            if (state.caption == caption) {
                found = state;
                return;
            }
        }
    });
    return found;
}

std::optional<WindowState> HeadlessToolkit::waitForWindow(std::string_view caption, double timeoutSeconds) {
    std::optional<WindowState> found;
    const Ticks deadline = clock_.now() + clock_.ticksFromSeconds(timeoutSeconds);
    clock_.wait(
        [&] {
            for (const WindowState& state : screen_) {
                if (state.caption == caption) {
                    found = state;
                    return true;
                }
            }
            return false;
        },
        deadline);
    return found;
}

bool HeadlessToolkit::waitForWindowGone(std::string_view caption, double timeoutSeconds) {
    const Ticks deadline = clock_.now() + clock_.ticksFromSeconds(timeoutSeconds);
    return clock_.wait(
        [&] {
            return std::none_of(screen_.begin(), screen_.end(),
                                [&](const WindowState& state) { return state.caption == caption; });
        },
        deadline);
}

bool HeadlessToolkit::act(std::string_view caption, const std::function<bool(Form&)>& action) {
    if (app_ == nullptr) {
        return false;
    }
    const auto target = [this](std::string_view wanted) -> Form* {
        for (Form* form : app_->forms()) {
            if (form->visible() && form->caption() == wanted) {
                return form;
            }
        }
        return nullptr;
    };
    const auto run = [this, target, action](const std::string& wanted) {
        Form* form = target(wanted);
        // While a modal loop runs, the other windows take no input.
        const Form* modal = app_->activeModal();
        if (form == nullptr || (modal != nullptr && modal != form)) {
            return false;
        }
        return action(*form);
    };
    if (app_->onUiThread()) {
        return run(std::string(caption));
    }
    struct Outcome {
        bool started = false;
        bool done = false;
        bool result = false;
        long long publicationsAtStart = 0;
    };
    auto outcome = std::make_shared<Outcome>();
    app_->post([this, outcome, run, wanted = std::string(caption)] {
        clock_.notify([&] {
            outcome->started = true;
            outcome->publicationsAtStart = publications_;
        });
        const bool result = run(wanted);
        // The caller gets the screen as the action left it, in the same step as the answer,
        // so a window the action closed cannot be mistaken for the next one of its caption.
        std::vector<WindowState> screen = visibleWindows();
        clock_.notify([&] {
            screen_ = std::move(screen);
            ++publications_;
            outcome->result = result;
            outcome->done = true;
        });
    });
    // An action that opens a modal window does not return until that window closes: the
    // caller gets control back once the UI thread waits again, to answer the new window.
    // A UI thread that never comes back to its loop would leave the caller waiting for
    // ever: after kActTimeoutSeconds of clock time the action counts as failed.
    const Ticks deadline = clock_.now() + clock_.ticksFromSeconds(kActTimeoutSeconds);
    const bool answered = clock_.wait(
        [&] { return outcome->done || (outcome->started && publications_ > outcome->publicationsAtStart); },
        deadline);
    if (!answered) {
        return false;
    }
    return outcome->done ? outcome->result : true;
}

bool HeadlessToolkit::press(std::string_view caption, std::string_view buttonNameOrCaption) {
    return act(caption, [key = std::string(buttonNameOrCaption)](Form& form) { return pressButtonOf(form, key); });
}

bool HeadlessToolkit::closeBox(std::string_view caption) {
    return act(caption, [](Form& form) { return form.clickCloseBox(); });
}

bool HeadlessToolkit::pressEsc(std::string_view caption) {
    return act(caption, [](Form& form) { return form.keyDown(kKeyEscape); });
}

bool HeadlessToolkit::pressEnter(std::string_view caption) {
    return act(caption, [](Form& form) { return form.keyDown(kKeyReturn); });
}

bool HeadlessToolkit::choose(std::string_view caption, std::string_view comboName, int index) {
    return act(caption, [name = std::string(comboName), index](Form& form) {
        auto* combo = form.find<ComboBox>(name);
        if (combo == nullptr || !combo->showing() || !combo->enabled() || index < 0 || index >= combo->count()) {
            return false;
        }
        combo->choose(index);
        return true;
    });
}

}  // namespace tindle::toolkit
