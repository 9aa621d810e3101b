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
        // open_memstream grows the buffer as output arrives, and buffer and size are current only
        // after a flush. The pipe's read end becomes the console's input, and the test writes
        // typed text into its write end.
        out = open_memstream(&buffer, &size);
        int fds[2] = {-1, -1};
        if (::pipe(fds) == 0) {
            in = ::fdopen(fds[0], "r");
            writeEnd = fds[1];
        }
    }
    // The buffer is freed only after fclose, since the stream may move it until then.
    ~Console() {
        if (in != nullptr) {
            std::fclose(in);
        }
        closeInput();
        std::fclose(out);
        std::free(buffer);
    }
    void type(const std::string& text) const {
        // Text typed before the toolkit reads waits in the pipe, so answers can be queued before a
        // dialog opens.
        EXPECT_EQ(::write(writeEnd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // Closing the write end lets the reader reach end of input once the typed text is used up.
    // writeEnd is set to -1 so the destructor does not close it twice.
    void closeInput() {
        if (writeEnd >= 0) {
            ::close(writeEnd);
            writeEnd = -1;
        }
    }
    std::string printed() {
        // Flushing first makes buffer and size hold everything printed so far.
        std::fflush(out);
        return std::string(buffer, size);
    }
    // The options are the output stream, the input stream, whether input is read as a person's
    // answers, and a 1024 x 768 screen.
    HeadlessOptions options(bool interactive) const { return {out, in, interactive, {1024, 768}}; }

    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = nullptr;
    std::FILE* in = nullptr;
    int writeEnd = -1;
};

struct ConsoleUi {
    // The members are built in declaration order: the clock, then the toolkit on the clock, then
    // the application on both. That order has to stay.
    explicit ConsoleUi(const HeadlessOptions& options) : screen(clock, options) {}
    VirtualClock clock;
    HeadlessToolkit screen;
    Application app{clock, screen};
};

TEST(HeadlessConsole, PrintsTheWindowAndTakesTheDefaultButtonWithoutATerminal) {
    Console console;
    // Without interactive input the console never reads, so the typed 2 is ignored and the default
    // Yes is taken. The window is printed with its kind, its text and one bracketed line per
    // button.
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
    // Answers are taken by number, by caption or by accelerator. A wrong answer is asked again
    // until input ends, after which the default is taken. x stands for the close box and gives
    // Cancel.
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
        // The input is written and closed before the dialog opens, so reading ends at end of file
        // instead of waiting.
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
    // The click types the next answer, so Close is read only after Update has run. run() returns
    // once Close has closed the main window and ended the application.
    cmdUpdate.onClick = [&] {
        ++updates;
        console.type("Close\n");
    };
    console.type("u\n");
    ui.app.run();  // ends when Close closes the main window
    EXPECT_EQ(updates, 1);
    EXPECT_TRUE(ui.app.terminated());
    // Buttons are numbered in creation order, and the prompt ends with the window's caption.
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
    // Once the window is shown, each later label change prints as a line prefixed with the caption
    // in brackets.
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

// A main window as the program's: a drive list, Update and Close, a status line, a bar with
// its percentage.
struct DriveWindow {
    explicit DriveWindow(Application& app) : main(app) {
        main.setCaption("Tindle");
        cboDrives.setItems({" 1-0-0-0 sr0 VENDOR  MODEL-A  1.00", " 1-0-1-0 sr1 VENDOR  MODEL-B  1.00"});
        cboDrives.setItemIndex(1);
        cmdUpdate.setCaption("Update");  // as the language step leaves it: no accelerator mark
        cmdClose.setKind(BitButtonKind::Close);
        lblMsg.setCaption("Message");
        lblPercent.setCaption("0 %");
        pbar.setRange(0, 100);
    }
    MainForm main;
    Label lblMsg{main, "lblMsg"};
    ComboBox cboDrives{main, "cboDrives"};
    Button cmdUpdate{main, "cmdUpdate"};
    BitButton cmdClose{main, "cmdClose"};
    ProgressBar pbar{main, "pbar"};
    Label lblPercent{main, "lblPercent"};
};

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    // Each search restarts after the previous match, so occurrences never overlap: "aaa" holds
    // "aa" once.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++n;
    }
    return n;
}

TEST(HeadlessConsole, APersonPicksALineOfTheListByNumberAndPressesAButton) {
    struct Case {
        const char* name;
        const char* typed;
        int selected;   // the line the Update button finds selected
        bool refused;   // whether some line typed was refused
    };
    // Numbers 1 and 2 pick list lines, and the buttons follow as 3 and 4. A button also answers to
    // its first letter or its caption in any case. In the last row, 5, 0 and q are refused before
    // 1 and u are accepted.
    const Case cases[] = {
        {"first line, Update by its number after the list", "1\n3\n", 0, false},
        {"second line, Update by its first letter", "1\n2\nu\n", 1, false},
        {"letter in upper case", "1\nU\n", 0, false},
        {"caption in any case", "1\nupdate\n", 0, false},
        {"no such line or button", "5\n0\nq\n1\nu\n", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Console console;
        ConsoleUi ui(console.options(true));
        DriveWindow window(ui.app);
        int selected = -1;
        int updates = 0;
        // onChange writes the new index into lblMsg, so a picked line is followed by a printed
        // label line.
        window.cboDrives.onChange = [&] { window.lblMsg.setCaption("line " + std::to_string(window.cboDrives.itemIndex())); };
        window.cmdUpdate.onClick = [&] {
            ++updates;
            selected = window.cboDrives.itemIndex();
            console.type("4\n");  // Close, by its number after the list
        };
        console.type(c.typed);
        window.main.show();
        ui.app.run();
        const std::string printed = console.printed();
        EXPECT_EQ(updates, 1) << printed;
        EXPECT_EQ(selected, c.selected) << printed;
        EXPECT_TRUE(ui.app.terminated());
        // The window print lists each line under a right-aligned number, with > at the selected
        // one.
        EXPECT_NE(printed.find("Tindle\nMessage\n  1   1-0-0-0 sr0 VENDOR  MODEL-A  1.00\n> 2   1-0-1-0 sr1"),
                  std::string::npos)
            << printed;
        EXPECT_NE(printed.find("Select 1-2 from the list, or press 3=Update 4=Close (Tindle): "), std::string::npos)
            << printed;
        EXPECT_NE(printed.find("[Tindle] > 1   1-0-0-0 sr0 VENDOR  MODEL-A  1.00\n[Tindle] line 0\n"), std::string::npos)
            << printed;
        EXPECT_EQ(printed.find("No such button.") != std::string::npos, c.refused) << printed;
    }
}

TEST(HeadlessConsole, ProgressIsOneLineOnATerminalAndATenthALineElsewhere) {
    struct Case {
        const char* name;
        bool terminal;
        std::size_t progressLines;  // line ends after a progress text
        std::size_t rewrites;       // progress texts written over the line they are on
    };
    // At a terminal each step rewrites the bar in place after \r, and a single line break ends it.
    // Elsewhere a bar line is printed at each tenth, so 1..100 gives ten lines and no \r.
    const Case cases[] = {
        {"terminal", true, 1, 100},
        {"file or pipe", false, 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Console console;
        HeadlessOptions options = console.options(false);
        options.outTerminal = c.terminal;
        ConsoleUi ui(options);
        DriveWindow window(ui.app);
        window.main.show();
        for (int percent = 1; percent <= 100; ++percent) {
            window.pbar.setPosition(percent);
            window.lblPercent.setCaption(std::to_string(percent) + " %");
        }
        // Set back for the next run: nothing to say.
        window.pbar.setPosition(0);
        window.lblPercent.setCaption("0 %");
        const std::string printed = console.printed();
        EXPECT_EQ(count(printed, " %\n"), c.progressLines + 1) << printed;  // + the window's own "0 %"
        EXPECT_EQ(count(printed, "\r[Tindle] ["), c.rewrites) << printed;
        EXPECT_NE(printed.find("[Tindle] [####################] 100 %\n"), std::string::npos) << printed;
        EXPECT_EQ(printed.find("[Tindle] 37 %"), std::string::npos) << "the bar already shows the percentage";
        if (!c.terminal) {
            // The first bar line in a file is at 10 %, which is two cells since each cell is 5 %.
            EXPECT_NE(printed.find("0 %\n[Tindle] [##..................]  10 %\n[Tindle] [####......"),
                      std::string::npos)
                << printed;
        }
    }
}

TEST(HeadlessConsole, ALineSaidDuringProgressEndsTheProgressLineFirst) {
    Console console;
    HeadlessOptions options = console.options(false);
    options.outTerminal = true;
    ConsoleUi ui(options);
    DriveWindow window(ui.app);
    window.main.show();
    // A label line said during progress first ends the \r line with a line break. The next step
    // then starts a fresh \r line, so the label is not written over.
    window.pbar.setPosition(40);
    window.pbar.setPosition(50);
    window.lblMsg.setCaption("Verifying");
    window.pbar.setPosition(60);
    EXPECT_NE(console.printed().find("\r[Tindle] [##########..........]  50 %\n[Tindle] Verifying\n\r[Tindle] "
                                     "[############........]  60 %"),
              std::string::npos)
        << console.printed();
}

TEST(HeadlessConsole, LabelsSetWhileAWindowOpensArePrintedWithIt) {
    Console console;
    ConsoleUi ui(console.options(false));
    DriveWindow window(ui.app);
    // onShow runs while the window opens, so its text is part of the first window print and not a
    // later line.
    window.main.onShow = [&] { window.lblMsg.setCaption("It will be updated from 1.00 to 1.10"); };
    window.main.show();
    // An animated status is said once; a new status and an emptied label as they are.
    for (const char* status : {"Programming .", "Programming ..", "Programming", "Programming ...", "Inquiry ...", ""}) {
        window.lblMsg.setCaption(status);
    }
    const std::string printed = console.printed();
    // rfind with a start of 0 checks that the output begins with the window print.
    EXPECT_EQ(printed.rfind("---- window\nTindle\nIt will be updated from 1.00 to 1.10\n", 0), 0u) << printed;
    EXPECT_EQ(printed.find("[Tindle] It will be updated"), std::string::npos) << printed;
    EXPECT_NE(printed.find("0 %\n[Tindle] Programming .\n[Tindle] Inquiry ...\n"), std::string::npos) << printed;
    // The four Programming variants are one animated status, so the word appears once: the first
    // variant, "Programming .".
    EXPECT_EQ(count(printed, "Programming"), 1u) << printed;
    EXPECT_TRUE(printed.ends_with("[Tindle] Inquiry ...\n")) << "an emptied label is not a line";
}

// A prompt with a harmful default, as the restart prompts are: Later closes, Now acts.
class HarmfulPrompt : public Form {
public:
    // The Yes kind alone would make Now the default. Clearing that leaves no default button, so
    // Enter cannot press the harmful one. The Close kind makes Later a button that gives no modal
    // result.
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
    // The prompt names, after "Enter:", the caption of the button that Enter would press.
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
    // Enter prints that there is no default button and asks again. Then 2 presses Later, so Now's
    // action never runs.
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
    // A window marked closed for nobody is closed with Cancel and a printed note when no one can
    // answer, whether input was never read or the terminal's input has ended. An ordinary window
    // takes its first button, here the harmful Now, which gives Yes.
    const Case cases[] = {
        {"no terminal, closed for nobody", true, false, 0},
        {"terminal input ended, closed for nobody", true, true, 0},
        {"no terminal, an ordinary window takes its first button", false, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Console console;
        // The input is closed before the prompt, so a terminal's input ends at once. After that
        // personCanAnswer is false in every row.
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
    // A toolkit made without console options counts as scripted and answerable. A console counts
    // as answerable only when it reads input.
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
    // The dialog waits for input while the event loop keeps running timers on the virtual clock.
    // The main form's close timer, aimed at the title Confirm, fires once after at least three
    // seconds and closes the dialog with Cancel.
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
