// The headless backend: keeps every window as data, runs on the clock, and lets a test (or
// a console user) answer what is shown.
#pragma once

#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/toolkit/toolkit.h"
#include "ui/toolkit/window_state.h"

namespace tindle::toolkit {

struct HeadlessOptions {
    // Console mode: every window that is shown is printed here; null for tests.
    std::FILE* out = nullptr;
    // Where console answers come from; null answers with the default button.
    std::FILE* in = nullptr;
    // Whether `in` is a terminal that a person answers at: modal windows are asked with a
    // prompt that says what Enter gives, and a line typed while a modeless window (the main
    // window) waits presses one of its buttons. Lines are read between events, so the event
    // loop runs on while a person thinks. Without it (or once its input ends) nobody
    // answers: every modal window takes its default button, except those closed for nobody.
    bool interactive = false;
    Size screen{1024, 768};
    // Whether `out` is a terminal: progress is then one line rewritten in place; elsewhere
    // (a file, a pipe) it is a line at each tenth of the way.
    bool outTerminal = false;
};

// The console of a real run: prints to stdout, reads stdin, asks only when stdin is a
// terminal.
HeadlessOptions consoleOptions();

// What a scripted answer does to a window.
using Answer = std::function<void(Form&)>;

// Answers for Answer-based scripting, run on the UI thread.
Answer pressButton(std::string buttonNameOrCaption);
Answer pressKey(int key);
Answer clickCloseBox();

class HeadlessToolkit final : public Toolkit {
public:
    explicit HeadlessToolkit(Clock& clock, HeadlessOptions options = {});
    ~HeadlessToolkit() override;

    std::string_view name() const override;
    void attach(Application& app) override;
    std::unique_ptr<FormPeer> createPeer(Form& form) override;
    // The fixed metrics of headlessCharWidth/headlessLineHeight (headless_metrics.h).
    Size measureText(std::string_view text, const Font& font, std::optional<int> wrapWidth) override;
    Size screenSize() override { return options_.screen; }
    bool processNativeEvents() override;
    void waitForEvents(const std::function<bool()>& ready, std::optional<Ticks> deadline) override;
    void wake() override;
    void idle() override;
    // False in console mode without a terminal, or once the terminal's input has ended.
    bool personCanAnswer() const override;

    // --- scripting on the UI thread ---
    // Runs `answer` on the next window with this caption that is shown (once), when the UI
    // thread next waits for events.
    void answerNext(std::string caption, Answer answer);
    int pendingAnswers() const { return static_cast<int>(answers_.size()); }

    // --- the screen as data; any thread ---
    // Visible windows, top first (as last published by the UI thread before it waited).
    std::vector<WindowState> windows() const;
    std::optional<WindowState> window(std::string_view caption) const;
    // Waits on the clock until a window with this caption is visible, at most
    // `timeoutSeconds` of clock time.
    std::optional<WindowState> waitForWindow(std::string_view caption, double timeoutSeconds = 600);
    // Waits until no window with this caption is visible. Returns false on time-out.
    bool waitForWindowGone(std::string_view caption, double timeoutSeconds = 600);

    // --- answers from another thread than the UI thread; each runs on the UI thread and
    // is waited for (at most 600 s of clock time). They return false when the window (or
    // the button) is not there, the action was refused (hidden or disabled button, no close
    // box), or the UI thread did not come to it in time. ---
    bool press(std::string_view caption, std::string_view buttonNameOrCaption);
    bool closeBox(std::string_view caption);
    bool pressEsc(std::string_view caption);
    bool pressEnter(std::string_view caption);
    bool choose(std::string_view caption, std::string_view comboName, int index);
    // Runs any action on the window, on the UI thread, and waits for it.
    bool act(std::string_view caption, const std::function<bool(Form&)>& action);

    // Publishes the screen now (the UI thread does so before each wait).
    void publish();

private:
    class Peer;

    // On the UI thread: the windows a caller can answer now, visible and not a modal one
    // that is closing.
    std::vector<WindowState> visibleWindows() const;
    struct ScriptedAnswer {
        std::string caption;
        Answer answer;
    };
    void printWindow(const Form& form);
    // Console output: a whole line, after ending a prompt or progress line left open.
    void printLine(const std::string& line);
    void endOpenLine();
    // The progress of a window's bar: rewritten in place on a terminal, a line elsewhere.
    void printProgress(const Form& form, int percent);
    bool outTerminal() const { return options_.outTerminal; }
    // Answers a modal window as it is answered when nobody is at the console.
    void answerForNobody(Form& form);
    // Whether the console reads a person's lines now.
    bool readsTerminal() const;
    // The window a typed line answers, if the console reads lines now: the running modal
    // window, else the visible modeless window with buttons.
    Form* consoleTarget() const;
    bool inputWaiting() const;
    // The next line typed, without its line break, if a whole one is there (or the last
    // one, once the input has ended); never blocks.
    std::optional<std::string> nextLine();
    // Picks a line of the window's list or presses one of its buttons, by number, caption or
    // letter; returns whether the line meant anything there.
    bool answerFromLine(Form& form, const std::string& line);
    // Reads a line typed while a modeless window waits and presses its button.
    bool readTypedLine();
    void promptForTyping();

    Clock& clock_;
    HeadlessOptions options_;
    Application* app_ = nullptr;
    std::vector<Peer*> peers_;
    std::vector<ScriptedAnswer> answers_;
    std::vector<WindowState> screen_;  // guarded by the clock's lock
    long long publications_ = 0;       // guarded by the clock's lock
    std::map<const Form*, int> consoleAnswers_;  // answers given without a person, per showing
    bool promptShown_ = false;
    bool hintShown_ = false;     // how to answer is said once, before the first prompt
    bool lineOpen_ = false;      // the last output (a prompt, a progress line) has no line end
    bool progressOpen_ = false;  // that open line is a progress line, rewritten in place
    bool lineWaiting_ = false;
    bool inputEnded_ = false;   // the person's input ended: nobody answers from now on
    std::string inputBuffer_;   // what was read of the input and not yet taken as lines
    bool inputAtEnd_ = false;   // the input descriptor reached its end
};

}  // namespace tindle::toolkit
