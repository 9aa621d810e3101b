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

#include "ui/toolkit/console_text.h"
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

// The list a typed number picks from: the window's first combo box a person can use.
ComboBox* consoleList(const Form& form) {
    for (Control* control : form.allControls()) {
        auto* combo = dynamic_cast<ComboBox*>(control);
        if (combo != nullptr && combo->showing() && combo->enabled() && combo->count() > 0) {
            return combo;
        }
    }
    return nullptr;
}

std::string lowered(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// The button a typed caption or letter names, when exactly one of them answers to it; the
// caption is matched without its accelerator mark and regardless of case.
Button* buttonNamed(const std::vector<Button*>& buttons, const std::string& typed) {
    const std::string wanted = lowered(typed);
    Button* found = nullptr;
    int matches = 0;
    for (Button* button : buttons) {
        const std::string caption = lowered(stripAccelerator(button->caption()));
        const bool letter = wanted.size() == 1 && consoleLetterOf(button->caption()) == wanted[0];
        if (caption == wanted || letter) {
            found = button;
            ++matches;
        }
    }
    return matches == 1 ? found : nullptr;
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
    options.outTerminal = ::isatty(::fileno(stdout)) != 0;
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

bool HeadlessToolkit::answerFromLine(Form& form, const std::string& line) {
    const std::vector<Button*> buttons = usableButtons(form);
    ComboBox* list = consoleList(form);
    // The list's lines are numbered first, the buttons after them.
    const long lines = list != nullptr ? list->count() : 0;
    char* end = nullptr;
    const long number = std::strtol(line.c_str(), &end, 10);
    if (!line.empty() && end != nullptr && *end == '\0') {
        if (number >= 1 && number <= lines) {
            // The choice is said before what it changes in the window.
            printLine("[" + form.caption() + "] > " + std::to_string(number) + "  " +
                      list->items()[static_cast<std::size_t>(number - 1)]);
            list->choose(static_cast<int>(number - 1));
            return true;
        }
        if (number > lines && number <= lines + static_cast<long>(buttons.size())) {
            buttons[static_cast<std::size_t>(number - lines - 1)]->click();
            return true;
        }
        return false;
    }
    if (Button* button = buttonNamed(buttons, line)) {
        button->click();
        return true;
    }
    return pressButtonOf(form, line);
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
    if (options_.outTerminal) {
        lineOpen_ = false;  // the terminal echoed the line's end
    } else {
        endOpenLine();  // the output is a file or a pipe: the echo is not in it
    }
    const std::string line = trimmed(*typed);
    if (target == nullptr) {
        return false;
    }
    // Asked again at the next round while the window stays.
    app_->wakeUp();
    if (!target->modal()) {
        // At a window that waits modelessly, an empty line is no answer.
        if (!line.empty() && !answerFromLine(*target, line)) {
            printLine("No such button.");
        }
        return true;
    }
    if (line == "x") {
        if (!target->clickCloseBox()) {
            printLine("This window has no close box.");
        }
    } else if (line.empty()) {
        if (!target->keyDown(kKeyReturn)) {
            printLine("This window has no default button.");
        }
    } else if (!answerFromLine(*target, line)) {
        printLine("No such button.");
    }
    return true;
}

void HeadlessToolkit::promptForTyping() {
    Form* target = consoleTarget();
    if (target == nullptr || promptShown_) {
        return;
    }
    if (!hintShown_) {
        printLine("(Type a number, or a button's caption or first letter, then Enter.)");
        hintShown_ = true;
    }
    const std::vector<Button*> buttons = usableButtons(*target);
    const ComboBox* list = consoleList(*target);
    const int lines = list != nullptr ? list->count() : 0;
    const std::string verb = target->modal() ? "answer" : "press";
    std::string prompt;
    if (lines > 0) {
        prompt = "Select 1-" + std::to_string(lines) + " from the list, or " + verb;
    } else {
        prompt = target->modal() ? "Answer" : "Press";
    }
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        prompt += " " + std::to_string(static_cast<std::size_t>(lines) + i + 1) + "=" +
                  stripAccelerator(buttons[i]->caption());
    }
    if (target->modal()) {
        prompt += target->hasCloseBox() ? " x=close" : "";
        // What Enter does is said before anyone presses it.
        const Button* enter = target->defaultButton();
        prompt += " (Enter: " + (enter != nullptr ? stripAccelerator(enter->caption()) : std::string("asks again")) + "): ";
    } else {
        prompt += " (" + target->caption() + "): ";
    }
    endOpenLine();
    std::fputs(prompt.c_str(), options_.out);
    std::fflush(options_.out);
    lineOpen_ = true;
    promptShown_ = true;
}

void HeadlessToolkit::printWindow(const Form& form) {
    printLine(std::string("---- ") + (form.modal() ? "dialog" : "window"));
    const std::string text = windowStateOf(form).texts(true);
    std::fputs(text.c_str(), options_.out);
    std::fflush(options_.out);
}

void HeadlessToolkit::endOpenLine() {
    if (lineOpen_) {
        std::fputc('\n', options_.out);
        lineOpen_ = false;
        progressOpen_ = false;
    }
}

void HeadlessToolkit::printLine(const std::string& line) {
    endOpenLine();
    std::fputs(line.c_str(), options_.out);
    std::fputc('\n', options_.out);
    std::fflush(options_.out);
}

void HeadlessToolkit::printProgress(const Form& form, int percent) {
    const std::string line = progressLine(form.caption(), percent);
    if (!options_.outTerminal) {
        printLine(line);
        return;
    }
    // One line, rewritten from its start; it ends when the bar is full or anything else is said.
    if (!progressOpen_) {
        endOpenLine();
    }
    std::fputc('\r', options_.out);
    std::fputs(line.c_str(), options_.out);
    lineOpen_ = true;
    progressOpen_ = true;
    if (percent >= 100) {
        endOpenLine();
    }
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
        printLine("(nobody to answer: \"" + form.caption() + "\" closed without an answer)");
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
