// The console mode of the headless backend: windows printed as text, answers read from the
// input without stopping the event loop, what Enter gives said before it is pressed, the
// default button when nobody answers, and no answer at all for a window closed for nobody.
#include "ui/toolkit/headless_toolkit.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "ui/toolkit/test_forms.h"

namespace tindle::toolkit {
namespace {

using testing::MainForm;

// Captures the console's output in memory and feeds it input through a pipe.
struct Console {
    Console() {
        out = open_memstream(&buffer, &size);
        int fds[2] = {-1, -1};
        if (::pipe(fds) == 0) {
            in = ::fdopen(fds[0], "r");
            writeEnd = fds[1];
        }
    }
    ~Console() {
        if (in != nullptr) {
            std::fclose(in);
        }
        closeInput();
        std::fclose(out);
        std::free(buffer);
    }
    void type(const std::string& text) const {
        EXPECT_EQ(::write(writeEnd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    void closeInput() {
        if (writeEnd >= 0) {
            ::close(writeEnd);
            writeEnd = -1;
        }
    }
    std::string printed() {
        std::fflush(out);
        return std::string(buffer, size);
    }
    HeadlessOptions options(bool interactive) const { return {out, in, interactive, {1024, 768}}; }

    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = nullptr;
    std::FILE* in = nullptr;
    int writeEnd = -1;
};

struct ConsoleUi {
    explicit ConsoleUi(const HeadlessOptions& options) : screen(clock, options) {}
    VirtualClock clock;
    HeadlessToolkit screen;
    Application app{clock, screen};
};

TEST(HeadlessConsole, PrintsTheWindowAndTakesTheDefaultButtonWithoutATerminal) {
    Console console;
    console.type("2\n");  // ignored: not a terminal
    ConsoleUi ui(console.options(false));
    EXPECT_EQ(ui.screen.name(), "console");
    const ModalResult result =
        messageDlg(ui.app, "Your drive's Firmware is already the most updated !", MsgDlgType::Warning, kMbYesNo);
    EXPECT_EQ(result, ModalResult::Yes);
    const std::string printed = console.printed();
    EXPECT_NE(printed.find("Warning\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Your drive's Firmware is already the most updated !\n"), std::string::npos);
    EXPECT_NE(printed.find("[Yes]\n[No]\n"), std::string::npos);
}

TEST(HeadlessConsole, ReadsTheAnswerAtATerminal) {
    struct Case {
        const char* name;
        const char* typed;
        ModalResult expected;
    };
    const Case cases[] = {
        {"by number", "2\n", ModalResult::No},
        {"by caption", "No\n", ModalResult::No},
        {"by accelerator", "n\n", ModalResult::No},
        {"Enter takes the default", "\n", ModalResult::Yes},
        {"a wrong answer is asked again", "maybe\n1\n", ModalResult::Yes},
        {"wrong answers, then no more input", "maybe\nperhaps\nnever\n", ModalResult::Yes},
        {"close box", "x\n", ModalResult::Cancel},
        {"no input takes the default", "", ModalResult::Yes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Console console;
        console.type(c.typed);
        console.closeInput();
        ConsoleUi ui(console.options(true));
        EXPECT_EQ(messageDlg(ui.app, "Continue ?", MsgDlgType::Confirmation, kMbYesNo), c.expected);
        EXPECT_NE(console.printed().find("Answer 1=Yes 2=No x=close"), std::string::npos);
    }
}

TEST(HeadlessConsole, ATypedLinePressesAButtonOfTheMainWindow) {
    Console console;
    ConsoleUi ui(console.options(true));
    MainForm main(ui.app);
    main.setCaption("Tindle");
    Button cmdUpdate(main, "cmdUpdate");
    cmdUpdate.setCaption("&Update");
    BitButton cmdClose(main, "cmdClose");
    cmdClose.setKind(BitButtonKind::Close);
    int updates = 0;
    cmdUpdate.onClick = [&] {
        ++updates;
        console.type("Close\n");
    };
    console.type("u\n");
    ui.app.run();  // ends when Close closes the main window
    EXPECT_EQ(updates, 1);
    EXPECT_TRUE(ui.app.terminated());
    EXPECT_NE(console.printed().find("Press 1=Update 2=Close (Tindle): "), std::string::npos) << console.printed();
}

TEST(HeadlessConsole, FollowsTheLabelsOfAVisibleWindow) {
    Console console;
    ConsoleUi ui(console.options(false));
    MainForm main(ui.app);
    main.setCaption("Tindle");
    Label lblMsg(main, "lblMsg");
    lblMsg.setCaption("Message");
    Label lblPercent(main, "lblPercent");
    lblPercent.setCaption("0 %");
    main.show();
    lblMsg.setCaption("Writing firmware");
    lblPercent.setCaption("37 %");
    lblPercent.setCaption("37 %");
    lblPercent.setPosition(448, 112);
    lblPercent.hide();
    lblPercent.setCaption("38 %");
    EXPECT_NE(console.printed().find("---- window\nTindle\nMessage\n0 %\n[Tindle] Writing firmware\n[Tindle] 37 %\n"),
              std::string::npos)
        << console.printed();
    EXPECT_EQ(console.printed().find("38 %"), std::string::npos) << "a hidden label is not followed";
}

// A prompt with a harmful default, as the restart prompts are: Later closes, Now acts.
class HarmfulPrompt : public Form {
public:
    explicit HarmfulPrompt(Application& app) : Form(app, nullptr, "HarmfulPrompt") {
        setCaption("Reboot Warning");
        setBorderStyle(BorderStyle::Dialog);
        setBorderIcons(kNoBorderIcons);
        // As the prompts are designed: the yes kind, but not the default button.
        cmdNow.setKind(BitButtonKind::Yes);
        cmdNow.setDefault(false);
        cmdNow.setCaption("&Now");
        cmdNow.onClick = [this] { ++actions; };
        cmdLater.setKind(BitButtonKind::Close);
        cmdLater.setCaption("&Later");
    }
    BitButton cmdNow{*this, "cmdNow"};
    BitButton cmdLater{*this, "cmdLater"};
    int actions = 0;
};

TEST(HeadlessConsole, SaysWhatEnterGivesBeforeItIsPressed) {
    struct Case {
        const char* name;
        MsgDlgButtons buttons;
        const char* prompt;
    };
    const Case cases[] = {
        {"Yes and No", kMbYesNo, "Answer 1=Yes 2=No x=close (Enter: Yes): "},
        {"OK and Cancel", kMbOkCancel, "Answer 1=OK 2=Cancel x=close (Enter: OK): "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Console console;
        console.type("\n");
        ConsoleUi ui(console.options(true));
        messageDlg(ui.app, "Continue ?", MsgDlgType::Confirmation, c.buttons);
        EXPECT_NE(console.printed().find(c.prompt), std::string::npos) << console.printed();
    }
    // A window without a default button: Enter only asks again.
    Console console;
    console.type("\n2\n");
    ConsoleUi ui(console.options(true));
    HarmfulPrompt prompt(ui.app);
    prompt.showModal();
    EXPECT_EQ(prompt.actions, 0);
    EXPECT_NE(console.printed().find("Answer 1=Now 2=Later (Enter: asks again): "), std::string::npos)
        << console.printed();
    EXPECT_NE(console.printed().find("This window has no default button.\n"), std::string::npos);
}

TEST(HeadlessConsole, AWindowClosedForNobodyGetsNoButtonPressed) {
    struct Case {
        const char* name;
        bool closedForNobody;
        bool terminal;        // a terminal whose input then ends
        int actions;          // presses of the harmful button
    };
    const Case cases[] = {
        {"no terminal, closed for nobody", true, false, 0},
        {"terminal input ended, closed for nobody", true, true, 0},
        {"no terminal, an ordinary window takes its first button", false, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Console console;
        console.closeInput();
        ConsoleUi ui(console.options(c.terminal));
        HarmfulPrompt prompt(ui.app);
        prompt.setClosedForNobody(c.closedForNobody);
        const ModalResult result = prompt.showModal();
        EXPECT_EQ(prompt.actions, c.actions);
        EXPECT_EQ(result, c.actions == 0 ? ModalResult::Cancel : ModalResult::Yes);
        EXPECT_FALSE(ui.screen.personCanAnswer());
        EXPECT_EQ(console.printed().find("nobody to answer: \"Reboot Warning\" closed") != std::string::npos,
                  c.closedForNobody)
            << console.printed();
    }
}

TEST(HeadlessConsole, KnowsWhetherAPersonCanAnswer) {
    struct Case {
        const char* name;
        bool console;
        bool terminal;
        bool person;
    };
    const Case cases[] = {
        {"scripted, no console", false, false, true},
        {"console at a terminal", true, true, true},
        {"console without a terminal", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Console console;
        VirtualClock clock;
        const HeadlessOptions options = c.console ? console.options(c.terminal) : HeadlessOptions{};
        HeadlessToolkit screen(clock, options);
        EXPECT_EQ(screen.personCanAnswer(), c.person);
    }
}

TEST(HeadlessConsole, TheEventLoopRunsWhileAPersonThinks) {
    // Nothing is typed: a timer of the window still runs and closes it, as the unattended
    // edition's close timer does.
    Console console;
    ConsoleUi ui(console.options(true));
    MainForm main(ui.app);
    main.closeMsgTitle = "Confirm";
    main.tmrCloseMsg.start();
    const Ticks start = ui.clock.now();
    const ModalResult result = messageDlg(ui.app, "Continue ?", MsgDlgType::Confirmation, kMbYesNo);
    EXPECT_EQ(result, ModalResult::Cancel);
    EXPECT_EQ(main.closeTicks, 1);
    EXPECT_TRUE(main.closedSomething);
    EXPECT_GE(ui.clock.now() - start, 3 * testing::kSecond);
    EXPECT_TRUE(ui.screen.personCanAnswer()) << "the terminal is still open";
}

}  // namespace
}  // namespace tindle::toolkit
