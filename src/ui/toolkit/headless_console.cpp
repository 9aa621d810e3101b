// The console of the headless backend: windows printed as text, answers read from a
// terminal, default buttons when nobody answers.
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ui/toolkit/headless_toolkit.h"

namespace tindle::toolkit {

HeadlessOptions consoleOptions() {
    HeadlessOptions options;
    options.out = stdout;
    options.in = stdin;
    options.interactive = ::isatty(::fileno(stdin)) != 0;
    return options;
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
    return pressButtonOf(form, line) || (line.size() == 1 && form.accelerator(line[0]));
}

bool HeadlessToolkit::readTypedLine() {
    promptShown_ = false;
    char buffer[256] = {};
    if (std::fgets(buffer, sizeof buffer, options_.in) == nullptr) {
        return false;
    }
    std::string line(buffer);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) {
        line.pop_back();
    }
    Form* target = consoleTarget();
    if (target == nullptr || line.empty()) {
        return false;
    }
    if (!pressFromLine(*target, line)) {
        std::fputs("No such button.\n", options_.out);
    }
    return true;
}

void HeadlessToolkit::promptForTyping() {
    Form* target = consoleTarget();
    if (target == nullptr || promptShown_) {
        return;
    }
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

void HeadlessToolkit::printWindow(const Form& form) {
    const std::string text = windowStateOf(form).texts();
    std::fprintf(options_.out, "---- %s\n%s", form.modal() ? "dialog" : "window", text.c_str());
    std::fflush(options_.out);
}

void HeadlessToolkit::answerFromConsole(Form& form) {
    int& answers = consoleAnswers_[&form];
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
    if (answers >= 2) {
        return;
    }
    ++answers;
    app_->wakeUp();  // the next round sees whether this answer closed the window
    if (answers == 1 && form.keyDown(kKeyReturn)) {
        return;
    }
    if (answers == 1 && !buttons.empty()) {
        buttons.front()->click();
        return;
    }
    form.requestClose();
}

}  // namespace tindle::toolkit
