// Message dialogs and boxes on the headless screen: captions, icons, layout, and the result
// of every way out (buttons, Esc, Enter, close box, close request).
#include "ui/toolkit/message_dialog.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/toolkit/test_forms.h"

namespace tindle::toolkit {
namespace {

using testing::HeadlessUi;
using testing::MainForm;

// The Custom kind takes the application title set on this UI, so the last case checks "Tindle";
// each of the other kinds has a fixed caption.
TEST(MessageDialog, CaptionComesFromTheKind) {
    struct Case {
        MsgDlgType type;
        const char* caption;
    };
    const Case cases[] = {
        {MsgDlgType::Warning, "Warning"},
        {MsgDlgType::Error, "Error"},
        {MsgDlgType::Information, "Information"},
        {MsgDlgType::Confirmation, "Confirm"},
        {MsgDlgType::Custom, "Tindle"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        HeadlessUi ui;
        ui.app.setTitle("Tindle");
        std::optional<WindowState> seen;
        // The answer runs while the dialog is modal, so publishing inside it captures the dialog
        // on the screen; Return then closes it so messageDlg can return.
        ui.screen.answerNext(c.caption, [&](Form& form) {
            ui.screen.publish();
            seen = ui.screen.window(c.caption);
            form.keyDown(kKeyReturn);
        });
        messageDlg(ui.app, "Text", c.type, kMbOk);
        ASSERT_TRUE(seen.has_value());
        EXPECT_EQ(seen->control("Message")->text, "Text");
    }
}

// Esc gives the cancelling answer of the button set: No for Yes/No, Cancel for OK/Cancel, OK when
// OK is alone. A close box or close request on a lone Yes still gives Cancel. "&No" shows that a
// button can be named with its accelerator mark.
TEST(MessageDialog, ResultOfEveryAnswer) {
    struct Case {
        const char* name;
        MsgDlgButtons buttons;
        Answer answer;
        ModalResult expected;
    };
    const Case cases[] = {
        {"Yes", kMbYesNo, pressButton("Yes"), ModalResult::Yes},
        {"No", kMbYesNo, pressButton("&No"), ModalResult::No},
        {"Enter on Yes/No is Yes", kMbYesNo, pressKey(kKeyReturn), ModalResult::Yes},
        {"Esc on Yes/No is No", kMbYesNo, pressKey(kKeyEscape), ModalResult::No},
        {"OK", kMbOkCancel, pressButton("OK"), ModalResult::Ok},
        {"Enter on OK/Cancel is OK", kMbOkCancel, pressKey(kKeyReturn), ModalResult::Ok},
        {"Esc on OK/Cancel is Cancel", kMbOkCancel, pressKey(kKeyEscape), ModalResult::Cancel},
        {"Esc on OK is OK", kMbOk, pressKey(kKeyEscape), ModalResult::Ok},
        {"close box on Yes is Cancel", kMbYes, clickCloseBox(), ModalResult::Cancel},
        {"close request on Yes is Cancel", kMbYes, [](Form& f) { f.requestClose(); }, ModalResult::Cancel},
        {"close box on OK/Cancel is Cancel", kMbOkCancel, clickCloseBox(), ModalResult::Cancel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessUi ui;
        ui.screen.answerNext("Warning", c.answer);
        EXPECT_EQ(messageDlg(ui.app, "Continue ?", MsgDlgType::Warning, c.buttons), c.expected);
    }
}

// keyDown reports whether the key was acted on; with Yes alone Esc is refused and the dialog stays
// open, so Return is what ends it with Yes.
TEST(MessageDialog, SingleYesIgnoresEsc) {
    HeadlessUi ui;
    bool escReacted = true;
    ui.screen.answerNext("Warning", [&](Form& form) {
        escReacted = form.keyDown(kKeyEscape);
        form.keyDown(kKeyReturn);
    });
    EXPECT_EQ(messageDlg(ui.app, "Notice", MsgDlgType::Warning, kMbYes), ModalResult::Yes);
    EXPECT_FALSE(escReacted) << "no cancel button among Yes alone";
}

// Layout traced: a 32 × 32 icon at 8,8, text starting at 50 on the icon's top, the OK button below
// the icon's bottom at 8 + 32 = 40, centred on the client width, and an 8-pixel margin under it
// setting the client height.
TEST(MessageDialog, LaysOutIconTextAndButtons) {
    HeadlessUi ui;
    std::optional<WindowState> seen;
    ui.screen.answerNext("Error", [&](Form& form) {
        ui.screen.publish();
        seen = ui.screen.window("Error");
        form.keyDown(kKeyReturn);
    });
    messageDlg(ui.app, "No F/W in executable !", MsgDlgType::Error, kMbOk);
    ASSERT_TRUE(seen.has_value());
    const ControlState* icon = seen->control("Image");
    const ControlState* text = seen->control("Message");
    const ControlState* ok = seen->control("OK");
    // Each pointer is checked before the bounds below dereference it.
    ASSERT_TRUE(icon && text && ok);
    EXPECT_EQ(icon->bounds, (Bounds{8, 8, 32, 32}));
    EXPECT_EQ(text->bounds.left, 50);
    EXPECT_EQ(text->bounds.top, 8);
    EXPECT_TRUE(ok->isDefault);
    EXPECT_GE(ok->bounds.top, 40) << "buttons below the icon";
    EXPECT_EQ(ok->bounds.left + ok->bounds.width / 2, seen->clientWidth / 2) << "centred";
    EXPECT_EQ(seen->clientHeight, ok->bounds.top + ok->bounds.height + 8);
    // Screen centre of the 1024 x 768 headless screen.
    EXPECT_EQ(seen->bounds.left, (1024 - seen->bounds.width) / 2);
}

// The timer starts at 0 with a 3000 ms interval, so at exactly 3 s it closes the box by caption;
// the result is what a close gives for each button set: Ok when OK is alone, Cancel otherwise.
TEST(MessageBox, CloseResultsFollowItsButtons) {
    struct Case {
        const char* name;
        MessageBoxButtons buttons;
        ModalResult expected;
    };
    const Case cases[] = {
        {"OK only answers OK", MessageBoxButtons::Ok, ModalResult::Ok},
        {"OK/Cancel answers Cancel", MessageBoxButtons::OkCancel, ModalResult::Cancel},
        {"Yes/No/Cancel answers Cancel", MessageBoxButtons::YesNoCancel, ModalResult::Cancel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessUi ui;
        MainForm main(ui.app);
        main.show();
        main.closeMsgTitle = "Information";
        main.tmrCloseMsg.start();
        MessageBoxOptions options;
        options.owner = &main;
        options.caption = "Information";
        options.icon = MessageBoxIcon::Information;
        options.buttons = c.buttons;
        options.topmost = true;
        EXPECT_EQ(messageBox(ui.app, "Firmware has been updated successfully !", options), c.expected);
        // closedSomething records closeWindow's result, so true means the box was found and closed
        // by the timer.
        EXPECT_TRUE(main.closedSomething);
        EXPECT_EQ(ui.clock.now(), 3 * testing::kSecond);
    }
}

// A Yes/No box offers no close box and refuses close requests: the 3-second request finds it but
// leaves it open, and only the 5-second answer timer ends it, with Return choosing Yes.
TEST(MessageBox, YesNoBoxHasNoWayOutButItsButtons) {
    HeadlessUi ui;
    MainForm main(ui.app);
    main.closeMsgTitle = "Question";
    main.tmrCloseMsg.start();
    std::optional<WindowState> seen;
    bool closeBoxWorked = true;
    Timer answer(main, "answer");
    answer.setInterval(5000);
    answer.onTimer = [&] {
        answer.stop();
        ui.screen.publish();
        seen = ui.screen.window("Question");
        Form* box = ui.app.findWindow("Question");
        // A failing ASSERT inside this lambda returns from the lambda only; the dialog would then
        // stay open.
        ASSERT_NE(box, nullptr);
        closeBoxWorked = box->clickCloseBox();
        box->keyDown(kKeyReturn);
    };
    MessageBoxOptions options;
    options.caption = "Question";
    options.buttons = MessageBoxButtons::YesNo;
    options.topmost = true;
    EXPECT_EQ(messageBox(ui.app, "Go on ?", options), ModalResult::Yes);
    EXPECT_EQ(ui.clock.now(), 5 * testing::kSecond) << "the close request at 3 s was refused";
    EXPECT_TRUE(main.closedSomething) << "the window was found";
    EXPECT_FALSE(closeBoxWorked);
    ASSERT_TRUE(seen.has_value());
    EXPECT_TRUE(seen->stayOnTop);
    EXPECT_FALSE(seen->closeBox);
}

// Default options leave the caption empty, and the box then shows "Error"; the handler answering
// under that caption is what sets seen.
TEST(MessageBox, EmptyCaptionIsError) {
    HeadlessUi ui;
    bool seen = false;
    ui.screen.answerNext("Error", [&](Form& form) {
        seen = true;
        form.keyDown(kKeyReturn);
    });
    EXPECT_EQ(messageBox(ui.app, "Device object initialize failed !", {}), ModalResult::Ok);
    EXPECT_TRUE(seen);
}

// The built window is the one the call shows: same caption, controls and places, so that a
// drawing of it (render-forms) shows what a user sees.
TEST(MessageWindows, BuiltWindowIsTheShownOne) {
    struct Case {
        const char* name;
        const char* caption;
        std::function<ModalResult(Application&)> show;
        std::function<std::unique_ptr<Form>(Application&)> build;
    };
    // The text holds a line break, so the message control covers two lines in both windows.
    const std::string text = "No matched drive detected !\nThis utility is only for DVR-X112 drive.";
    MessageBoxOptions box;
    box.caption = "Error ...";
    box.icon = MessageBoxIcon::Error;
    box.buttons = MessageBoxButtons::YesNo;
    // Each case calls the showing function and the building function with the same arguments, so
    // any difference below comes from the two paths themselves.
    const Case cases[] = {
        {"warning dialog, Yes/No", "Warning",
         [&](Application& app) { return messageDlg(app, text, MsgDlgType::Warning, kMbYesNo); },
         [&](Application& app) { return makeMessageDlg(app, text, MsgDlgType::Warning, kMbYesNo); }},
        {"error box, Yes/No", "Error ...", [&](Application& app) { return messageBox(app, text, box); },
         [&](Application& app) { return makeMessageBox(app, text, box); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessUi ui;
        std::optional<WindowState> seen;
        ui.screen.answerNext(c.caption, [&](Form& form) {
            ui.screen.publish();
            seen = ui.screen.window(c.caption);
            form.keyDown(kKeyReturn);
        });
        c.show(ui.app);
        ASSERT_TRUE(seen.has_value());
        // The built form is made after the shown one has closed and is never shown itself, as the
        // next check confirms.
        const std::unique_ptr<Form> built = c.build(ui.app);
        EXPECT_FALSE(built->visible());
        EXPECT_EQ(built->caption(), seen->caption);
        EXPECT_EQ(built->clientWidth(), seen->clientWidth);
        EXPECT_EQ(built->clientHeight(), seen->clientHeight);
        // Equal counts, together with every built control being found by name on the screen, mean
        // the two control sets match.
        ASSERT_EQ(built->allControls().size(), seen->controls.size());
        for (const Control* control : built->allControls()) {
            const ControlState* shown = seen->control(control->name());
            ASSERT_NE(shown, nullptr) << control->name();
            EXPECT_EQ(control->bounds(), shown->bounds) << control->name();
            EXPECT_EQ(control->displayText(), shown->text) << control->name();
        }
    }
}

}  // namespace
}  // namespace tindle::toolkit
