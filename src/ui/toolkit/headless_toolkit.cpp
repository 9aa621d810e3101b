// The headless backend: windows as data, paints and answers on the UI thread, the screen
// published under the clock's lock for other threads.
#include "ui/toolkit/headless_toolkit.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "ui/toolkit/headless_metrics.h"

namespace tindle::toolkit {

class HeadlessToolkit::Peer final : public FormPeer {
public:
    Peer(HeadlessToolkit& toolkit, Form& form) : toolkit_(toolkit), form_(form) { toolkit_.peers_.push_back(this); }
    ~Peer() override { std::erase(toolkit_.peers_, this); }

    void shown() override {
        needsPaint = true;
        consoleAnswers = 0;
        toolkit_.promptShown_ = false;
        if (toolkit_.options_.out != nullptr) {
            toolkit_.printWindow(form_);
        }
    }
    void hidden() override { needsPaint = false; }
    void formChanged() override {}
    void controlChanged(Control&) override {}
    void controlRemoved(Control&) override {}
    void invalidate() override { needsPaint = form_.visible(); }

    Form& form() const { return form_; }
    bool needsPaint = false;
    int consoleAnswers = 0;

private:
    HeadlessToolkit& toolkit_;
    Form& form_;
};

namespace {

constexpr double kActTimeoutSeconds = 600.0;

// A button by name, or by caption with or without its accelerator mark.
Button* findButton(const Form& form, std::string_view key) {
    for (Control* control : form.allControls()) {
        auto* button = dynamic_cast<Button*>(control);
        if (button != nullptr && (button->name() == key || button->caption() == key ||
                                  stripAccelerator(button->caption()) == key)) {
            return button;
        }
    }
    return nullptr;
}

bool pressIfThere(Form& form, std::string_view key) {
    Button* button = findButton(form, key);
    if (button == nullptr || !button->showing() || !button->enabled()) {
        return false;
    }
    button->click();
    return true;
}

ControlState stateOf(const Control& control) {
    ControlState state;
    state.name = control.name();
    state.kind = control.kind();
    if (const auto* inner = dynamic_cast<const Control*>(&control.parent())) {
        state.parent = inner->name();
    }
    state.text = control.displayText();
    state.bounds = control.bounds();
    state.visible = control.visible();
    state.showing = control.showing();
    state.enabled = control.enabled();
    state.font = control.font();
    state.color = control.color();
    state.hint = control.hint();
    if (const auto* label = dynamic_cast<const Label*>(&control)) {
        state.caption = label->caption();
    } else if (const auto* button = dynamic_cast<const Button*>(&control)) {
        state.caption = button->caption();
        state.isDefault = button->isDefault();
        state.isCancel = button->cancel();
    } else if (const auto* combo = dynamic_cast<const ComboBox*>(&control)) {
        state.items = combo->items();
        state.itemIndex = combo->itemIndex();
    } else if (const auto* memo = dynamic_cast<const Memo*>(&control)) {
        state.items = memo->lines();
    } else if (const auto* bar = dynamic_cast<const ProgressBar*>(&control)) {
        state.position = bar->position();
        state.min = bar->min();
        state.max = bar->max();
    } else if (const auto* box = dynamic_cast<const ContainerControl*>(&control)) {
        state.caption = box->caption();
    }
    return state;
}

WindowState stateOf(const Form& form) {
    WindowState state;
    state.name = form.name();
    state.caption = form.caption();
    state.bounds = form.outerBounds();
    state.clientWidth = form.clientWidth();
    state.clientHeight = form.clientHeight();
    state.modal = form.modal();
    state.stayOnTop = form.stayOnTop();
    state.closeBox = form.hasCloseBox();
    state.font = form.font();
    state.color = form.color();
    for (const Control* control : form.allControls()) {
        state.controls.push_back(stateOf(*control));
    }
    return state;
}

}  // namespace

const ControlState* WindowState::control(std::string_view wanted) const {
    for (const ControlState& state : controls) {
        if (state.name == wanted) {
            return &state;
        }
    }
    return nullptr;
}

std::string WindowState::texts() const {
    std::string out = caption + "\n";
    for (const ControlState& state : controls) {
        if (!state.showing || state.text.empty()) {
            continue;
        }
        switch (state.kind) {
            case ControlKind::Button:
            case ControlKind::BitButton: out += "[" + state.text + "]\n"; break;
            case ControlKind::ComboBox:
                for (std::size_t i = 0; i < state.items.size(); ++i) {
                    out += (static_cast<int>(i) == state.itemIndex ? "> " : "  ") + state.items[i] + "\n";
                }
                break;
            case ControlKind::Label:
            case ControlKind::Memo:
            case ControlKind::Panel:
            case ControlKind::GroupBox: out += state.text + "\n"; break;
            case ControlKind::ProgressBar:
            case ControlKind::Bevel:
            case ControlKind::Image: break;
        }
    }
    return out;
}

HeadlessOptions consoleOptions() {
    HeadlessOptions options;
    options.out = stdout;
    options.in = stdin;
    options.interactive = ::isatty(::fileno(stdin)) != 0;
    return options;
}

Answer pressButton(std::string buttonNameOrCaption) {
    return [key = std::move(buttonNameOrCaption)](Form& form) { pressIfThere(form, key); };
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
        promptShown_ = false;
        char buffer[256] = {};
        if (std::fgets(buffer, sizeof buffer, options_.in) != nullptr) {
            std::string line(buffer);
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) {
                line.pop_back();
            }
            if (Form* target = consoleTarget(); target != nullptr && !line.empty()) {
                if (!pressFromLine(*target, line)) {
                    std::fputs("No such button.\n", options_.out);
                }
                ran = true;
            }
        }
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

Form* HeadlessToolkit::consoleTarget() const {
    if (options_.out == nullptr || options_.in == nullptr || !options_.interactive || app_ == nullptr ||
        app_->activeModal() != nullptr) {
        return nullptr;
    }
    for (Form* form : app_->forms()) {
        if (form->visible()) {
            const auto controls = form->allControls();
            const bool hasButton = std::any_of(controls.begin(), controls.end(), [](const Control* c) {
                const auto* button = dynamic_cast<const Button*>(c);
                return button != nullptr && button->showing() && button->enabled();
            });
            return hasButton ? form : nullptr;
        }
    }
    return nullptr;
}

bool HeadlessToolkit::inputWaiting() const {
    const int fd = ::fileno(options_.in);
    if (fd < 0) {
        return false;
    }
    pollfd request{fd, POLLIN, 0};
    return ::poll(&request, 1, 0) > 0 && (request.revents & (POLLIN | POLLHUP)) != 0;
}

bool HeadlessToolkit::pressFromLine(Form& form, const std::string& line) {
    std::vector<Button*> buttons;
    for (Control* control : form.allControls()) {
        auto* button = dynamic_cast<Button*>(control);
        if (button != nullptr && button->showing() && button->enabled()) {
            buttons.push_back(button);
        }
    }
    char* end = nullptr;
    const long number = std::strtol(line.c_str(), &end, 10);
    if (end != nullptr && *end == '\0' && number >= 1 && number <= static_cast<long>(buttons.size())) {
        buttons[static_cast<std::size_t>(number - 1)]->click();
        return true;
    }
    return pressIfThere(form, line) || (line.size() == 1 && form.accelerator(line[0]));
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
        if (Form* modal = app_->activeModal(); modal != nullptr && modal->visible()) {
            answerFromConsole(*modal);
        } else if (Form* target = consoleTarget(); target != nullptr && !promptShown_) {
            std::string prompt = "Press";
            int number = 0;
            for (Control* control : target->allControls()) {
                auto* button = dynamic_cast<Button*>(control);
                if (button != nullptr && button->showing() && button->enabled()) {
                    prompt += " " + std::to_string(++number) + "=" + stripAccelerator(button->caption());
                }
            }
            prompt += " (" + target->caption() + "): ";
            std::fputs(prompt.c_str(), options_.out);
            std::fflush(options_.out);
            promptShown_ = true;
        }
    }
    publish();
}

void HeadlessToolkit::publish() {
    if (app_ == nullptr) {
        return;
    }
    std::vector<WindowState> screen;
    for (const Form* form : app_->forms()) {
        if (form->visible()) {
            screen.push_back(stateOf(*form));
        }
    }
    clock_.notify([&] {
        screen_ = std::move(screen);
        ++publications_;
    });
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
        clock_.notify([&] {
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
    return act(caption, [key = std::string(buttonNameOrCaption)](Form& form) { return pressIfThere(form, key); });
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

void HeadlessToolkit::printWindow(const Form& form) {
    const std::string text = stateOf(form).texts();
    std::fprintf(options_.out, "---- %s\n%s", form.modal() ? "dialog" : "window", text.c_str());
    std::fflush(options_.out);
}

void HeadlessToolkit::answerFromConsole(Form& form) {
    Peer* peer = nullptr;
    for (Peer* candidate : peers_) {
        if (&candidate->form() == &form) {
            peer = candidate;
        }
    }
    if (peer == nullptr) {
        return;
    }
    std::vector<Button*> buttons;
    for (Control* control : form.allControls()) {
        auto* button = dynamic_cast<Button*>(control);
        if (button != nullptr && button->showing() && button->enabled()) {
            buttons.push_back(button);
        }
    }
    if (options_.interactive && options_.in != nullptr) {
        std::string prompt = "Answer";
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            prompt += " " + std::to_string(i + 1) + "=" + stripAccelerator(buttons[i]->caption());
        }
        prompt += form.hasCloseBox() ? " x=close" : "";
        prompt += " (Enter: default): ";
        std::fputs(prompt.c_str(), options_.out);
        std::fflush(options_.out);
        char line[256] = {};
        if (std::fgets(line, sizeof line, options_.in) != nullptr) {
            std::string answer(line);
            while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r' || answer.back() == ' ')) {
                answer.pop_back();
            }
            // Asked again at the next round while the window stays.
            app_->wakeUp();
            if (answer == "x") {
                if (!form.clickCloseBox()) {
                    std::fputs("This window has no close box.\n", options_.out);
                }
                return;
            }
            if (!answer.empty()) {
                if (!pressFromLine(form, answer)) {
                    std::fputs("No such button.\n", options_.out);
                }
                return;
            }
            if (form.keyDown(kKeyReturn)) {
                return;
            }
            std::fputs("This window has no default button.\n", options_.out);
            return;
        }
    }
    // No terminal, no input, or Enter without a default button: the default button once,
    // then a close request, then nothing more for this showing.
    if (peer->consoleAnswers >= 2) {
        return;
    }
    ++peer->consoleAnswers;
    app_->wakeUp();  // the next round sees whether this answer closed the window
    if (peer->consoleAnswers == 1 && form.keyDown(kKeyReturn)) {
        return;
    }
    if (peer->consoleAnswers == 1 && !buttons.empty()) {
        buttons.front()->click();
        return;
    }
    form.requestClose();
}

}  // namespace tindle::toolkit
