// The console of the headless backend: windows printed as text, answers read from a
// terminal without blocking the event loop, the default buttons when nobody answers.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/toolkit/headless_toolkit.h"

namespace tindle::toolkit {
namespace {

std::vector<Button*> usableButtons(const Form& form) {
    std::vector<Button*> buttons;
    for (Control* control : form.allControls()) {
        auto* button = dynamic_cast<Button*>(control);
        if (button != nullptr && button->showing() && button->enabled()) {
            buttons.push_back(button);
        }
    }
    return buttons;
}

std::string trimmed(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) {
        line.pop_back();
    }
    return line;
}

}  // namespace

HeadlessOptions consoleOptions() {
    HeadlessOptions options;
    options.out = stdout;
    options.in = stdin;
    options.interactive = ::isatty(::fileno(stdin)) != 0;
    return options;
}

bool HeadlessToolkit::personCanAnswer() const {
    // Without a console the answers are scripted by whoever drives the toolkit.
    return options_.out == nullptr || readsTerminal();
}

bool HeadlessToolkit::readsTerminal() const {
    return options_.out != nullptr && options_.in != nullptr && options_.interactive && !inputEnded_;
}

Form* HeadlessToolkit::consoleTarget() const {
    if (!readsTerminal() || app_ == nullptr) {
        return nullptr;
    }
    if (Form* modal = app_->activeModal()) {
        return modal->visible() ? modal : nullptr;
    }
    for (Form* form : app_->forms()) {
        if (form->visible()) {
            return usableButtons(*form).empty() ? nullptr : form;
        }
    }
    return nullptr;
}

bool HeadlessToolkit::inputWaiting() const {
    if (inputBuffer_.find('\n') != std::string::npos || inputAtEnd_) {
        return true;
    }
    const int fd = ::fileno(options_.in);
    if (fd < 0) {
        return false;
    }
    pollfd request{fd, POLLIN, 0};
    return ::poll(&request, 1, 0) > 0 && (request.revents & (POLLIN | POLLHUP)) != 0;
}

std::optional<std::string> HeadlessToolkit::nextLine() {
    // Read straight from the descriptor, never through the stream's buffer: what a buffer
    // holds is invisible to poll, and a line typed ahead would wait there unseen.
    const int fd = ::fileno(options_.in);
    for (;;) {
        if (const std::size_t end = inputBuffer_.find('\n'); end != std::string::npos) {
            std::string line = inputBuffer_.substr(0, end);
            inputBuffer_.erase(0, end + 1);
            return line;
        }
        if (inputAtEnd_ || fd < 0) {
            inputAtEnd_ = true;
            if (inputBuffer_.empty()) {
                return std::nullopt;
            }
            return std::exchange(inputBuffer_, std::string());
        }
        pollfd request{fd, POLLIN, 0};
        if (::poll(&request, 1, 0) <= 0) {
            return std::nullopt;  // nothing more typed yet
        }
        char chunk[256];
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got > 0) {
            inputBuffer_.append(chunk, static_cast<std::size_t>(got));
        } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
            inputAtEnd_ = true;
        } else {
            return std::nullopt;
        }
    }
}

bool HeadlessToolkit::pressFromLine(Form& form, const std::string& line) {
    const std::vector<Button*> buttons = usableButtons(form);
    char* end = nullptr;
    const long number = std::strtol(line.c_str(), &end, 10);
    if (end != nullptr && *end == '\0' && number >= 1 && number <= static_cast<long>(buttons.size())) {
        buttons[static_cast<std::size_t>(number - 1)]->click();
        return true;
    }
    return pressButtonOf(form, line) || (line.size() == 1 && form.accelerator(line[0]));
}

bool HeadlessToolkit::readTypedLine() {
    Form* target = consoleTarget();
    const std::optional<std::string> typed = nextLine();
    if (!typed) {
        if (inputAtEnd_) {
            // The person's input is gone: from now on the windows are answered as for nobody.
            inputEnded_ = true;
            promptShown_ = false;
            app_->wakeUp();
            return true;
        }
        return false;
    }
    promptShown_ = false;
    const std::string line = trimmed(*typed);
    if (target == nullptr) {
        return false;
    }
    // Asked again at the next round while the window stays.
    app_->wakeUp();
    if (!target->modal()) {
        // At a window that waits modelessly, an empty line is no answer.
        if (!line.empty() && !pressFromLine(*target, line)) {
            std::fputs("No such button.\n", options_.out);
        }
        return true;
    }
    if (line == "x") {
        if (!target->clickCloseBox()) {
            std::fputs("This window has no close box.\n", options_.out);
        }
    } else if (line.empty()) {
        if (!target->keyDown(kKeyReturn)) {
            std::fputs("This window has no default button.\n", options_.out);
        }
    } else if (!pressFromLine(*target, line)) {
        std::fputs("No such button.\n", options_.out);
    }
    return true;
}

void HeadlessToolkit::promptForTyping() {
    Form* target = consoleTarget();
    if (target == nullptr || promptShown_) {
        return;
    }
    const std::vector<Button*> buttons = usableButtons(*target);
    std::string prompt = target->modal() ? "Answer" : "Press";
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        prompt += " " + std::to_string(i + 1) + "=" + stripAccelerator(buttons[i]->caption());
    }
    if (target->modal()) {
        prompt += target->hasCloseBox() ? " x=close" : "";
        // What Enter does is said before anyone presses it.
        const Button* enter = target->defaultButton();
        prompt += " (Enter: " + (enter != nullptr ? stripAccelerator(enter->caption()) : std::string("asks again")) + "): ";
    } else {
        prompt += " (" + target->caption() + "): ";
    }
    std::fputs(prompt.c_str(), options_.out);
    std::fflush(options_.out);
    promptShown_ = true;
}

void HeadlessToolkit::printWindow(const Form& form) {
    const std::string text = windowStateOf(form).texts();
    std::fprintf(options_.out, "---- %s\n%s", form.modal() ? "dialog" : "window", text.c_str());
    std::fflush(options_.out);
}

void HeadlessToolkit::answerForNobody(Form& form) {
    int& answers = consoleAnswers_[&form];
    // The default button once, then a close request, then nothing more for this showing. A
    // window whose default would harm the machine is only closed, with no button pressed.
    if (answers >= 2 || (form.closedForNobody() && answers >= 1)) {
        return;
    }
    ++answers;
    app_->wakeUp();  // the next round sees whether this answer closed the window
    if (form.closedForNobody()) {
        std::fprintf(options_.out, "(nobody to answer: \"%s\" closed without an answer)\n", form.caption().c_str());
        std::fflush(options_.out);
        form.requestClose();
        return;
    }
    if (answers == 1 && form.keyDown(kKeyReturn)) {
        return;
    }
    const std::vector<Button*> buttons = usableButtons(form);
    if (answers == 1 && !buttons.empty()) {
        buttons.front()->click();
        return;
    }
    form.requestClose();
}

}  // namespace tindle::toolkit
