// The headless screen driven from another thread: nested modal windows, windows that close
// by themselves, paints, and close requests sent from off the UI thread.
#include "ui/toolkit/headless_toolkit.h"

#include <gtest/gtest.h>

#include "ui/toolkit/test_forms.h"

namespace tindle::toolkit {
namespace {

using testing::HeadlessUi;
using testing::kSecond;
using testing::MainForm;
using testing::QuestionForm;

// The click handler opens a modal confirmation and only returns after it is answered, so the test
// expects press to report true while onClick is still inside messageDlg; only then can the same
// driver thread go on to wait for "Confirm" and answer it.
TEST(HeadlessDriver, AnswersAModalWindowOpenedByItsOwnPress) {
    HeadlessUi ui;
    MainForm main(ui.app);
    Button cmdUpdate(main, "cmdUpdate");
    cmdUpdate.setCaption("&Update");
    ModalResult confirmation = ModalResult::None;
    cmdUpdate.onClick = [&] {
        confirmation = messageDlg(ui.app, "Update now ?", MsgDlgType::Confirmation, kMbYesNo, &main);
        // terminate comes after messageDlg returns, so ui.app.run() on the test thread keeps
        // pumping until the driver has answered the nested dialog and the click handler has
        // finished.
        ui.app.terminate();
    };
    bool pressedUpdate = false;
    bool answered = false;
    // The driver thread comes from the virtual clock, so its waits are measured in virtual ticks;
    // it is joined only after run returns on this thread, which acts as the UI thread.
    Clock::Thread driver = ui.clock.spawn([&] {
        ui.screen.waitForWindow("Main");
        // Returns once the confirmation is up, although the press has not finished.
        pressedUpdate = ui.screen.press("Main", "Update");
        answered = ui.screen.waitForWindow("Confirm").has_value() && ui.screen.press("Confirm", "No");
    });
    ui.app.run();
    driver.join();
    EXPECT_TRUE(pressedUpdate);
    EXPECT_TRUE(answered);
    EXPECT_EQ(confirmation, ModalResult::No);
}

// While question runs its modal loop, Main is shown but disabled: a press on its button must
// report false and must leave onClick unrun, so updates stays 0.
TEST(HeadlessDriver, WindowsBehindAModalWindowTakeNoInput) {
    HeadlessUi ui;
    MainForm main(ui.app);
    Button cmdUpdate(main, "cmdUpdate");
    int updates = 0;
    cmdUpdate.onClick = [&] { ++updates; };
    main.show();
    QuestionForm question(ui.app, &main);
    bool behind = true;
    Clock::Thread driver = ui.clock.spawn([&] {
        ui.screen.waitForWindow("Question");
        behind = ui.screen.press("Main", "cmdUpdate");
        // Closing the box ends showModal on the test thread; without it the join below would never
        // be reached.
        ui.screen.closeBox("Question");
    });
    // behind starts true so that a false result proves press actually ran and refused.
    question.showModal();
    driver.join();
    EXPECT_FALSE(behind);
    EXPECT_EQ(updates, 0);
}

TEST(HeadlessDriver, LettingAWindowTimeOut) {
    HeadlessUi ui;
    MainForm main(ui.app);
    main.closeMsgTitle = "Information";
    std::optional<Ticks> appeared;
    std::optional<Ticks> gone;
    Clock::Thread driver = ui.clock.spawn([&] {
        if (ui.screen.waitForWindow("Information")) {
            appeared = ui.clock.now();
        }
        if (ui.screen.waitForWindowGone("Information")) {
            gone = ui.clock.now();
        }
    });
    // Waiting one second before starting the three-second timer makes the box appear at 1 s and
    // the timer close it at 1 + 3 = 4 s, the two times checked below.
    ui.clock.sleepSeconds(1.0);
    main.tmrCloseMsg.start();
    MessageBoxOptions options;
    options.caption = "Information";
    options.icon = MessageBoxIcon::Information;
    // The timer's closeWindow on the "Information" caption ends this box, and a closed box with
    // only OK answers Ok.
    EXPECT_EQ(messageBox(ui.app, "Firmware has been updated successfully !", options), ModalResult::Ok);
    ui.screen.publish();  // the UI thread shows the screen without the box
    driver.join();
    ASSERT_TRUE(appeared && gone);
    EXPECT_EQ(*appeared, kSecond);
    EXPECT_EQ(*gone, 4 * kSecond);
}

// No window ever appears, so the 30-second limit runs out: the wait gives nullopt and the virtual
// clock stands at exactly 30 s, not later.
TEST(HeadlessDriver, WaitingForAWindowThatNeverComesTimesOut) {
    HeadlessUi ui;
    std::optional<WindowState> found;
    Ticks gaveUpAt = -1;
    Clock::Thread driver = ui.clock.spawn([&] {
        found = ui.screen.waitForWindow("Nothing", 30.0);
        gaveUpAt = ui.clock.now();
    });
    driver.join();
    EXPECT_FALSE(found.has_value());
    EXPECT_EQ(gaveUpAt, 30 * kSecond);
}

// closeWindow is called off the UI thread and returns only after the UI thread has handled the
// request; an unmatched caption returns false, and a closed QuestionForm gives Cancel, at the
// worker's 2-second mark.
TEST(HeadlessDriver, CloseRequestFromAnotherThreadIsHandledBeforeItReturns) {
    HeadlessUi ui;
    MainForm main(ui.app);
    QuestionForm question(ui.app, &main);
    bool found = false;
    // missing starts true so that a false result shows that closeWindow really returned false.
    bool missing = true;
    Clock::Thread worker = ui.clock.spawn([&] {
        ui.clock.sleepSeconds(2.0);
        missing = ui.app.closeWindow("No such caption");
        found = ui.app.closeWindow("Question");
    });
    EXPECT_EQ(question.showModal(), ModalResult::Cancel);
    worker.join();
    EXPECT_TRUE(found);
    EXPECT_FALSE(missing);
    EXPECT_EQ(ui.clock.now(), 2 * kSecond);
}

// The second processMessages shows that a paint happens once per show, not once per pump; a later
// invalidate adds exactly one more.
TEST(HeadlessScreen, PaintsOnceWhenShownAndWhenInvalidated) {
    HeadlessUi ui;
    MainForm main(ui.app);
    int paints = 0;
    main.onPaint = [&] { ++paints; };
    main.show();
    ui.app.processMessages();
    ui.app.processMessages();
    EXPECT_EQ(paints, 1);
    main.invalidate();
    ui.app.processMessages();
    EXPECT_EQ(paints, 2);
    main.hide();
    main.invalidate();
    ui.app.processMessages();
    EXPECT_EQ(paints, 2) << "a hidden form does not paint";
}

// Stacking order: the StayOnTop notice comes first and Main second, and the never-shown hidden
// form is left out, so the list has two entries. The label width 52 is bold Tahoma -11 auto-size:
// M 10 plus six letters at 7. texts() joins the caption and the label text, each followed by a
// newline; the progress bar adds no line.
TEST(HeadlessScreen, PublishesEveryVisibleWindowTopFirst) {
    HeadlessUi ui;
    MainForm main(ui.app);
    Label lblMsg(main, "lblMsg");
    lblMsg.setFont(makeFont("Tahoma", -11, kBold, kNavy));
    lblMsg.setPosition(16, 92);
    lblMsg.setCaption("Message");
    ProgressBar pbar(main, "pbar");
    pbar.setPosition(37);
    main.show();
    Form notice(ui.app, &main, "notice");
    notice.setCaption("Please wait...");
    notice.setFormStyle(FormStyle::StayOnTop);
    notice.show();
    Form hidden(ui.app, &main, "hidden");
    hidden.setCaption("Hidden");
    // windows() reads the published snapshot, so everything set up above must be published first.
    ui.screen.publish();
    const std::vector<WindowState> screen = ui.screen.windows();
    ASSERT_EQ(screen.size(), 2u);
    EXPECT_EQ(screen[0].caption, "Please wait...");
    EXPECT_TRUE(screen[0].stayOnTop);
    EXPECT_EQ(screen[1].caption, "Main");
    const ControlState* label = screen[1].control("lblMsg");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text, "Message");
    EXPECT_EQ(label->font.color, kNavy);
    EXPECT_TRUE(label->font.style.bold);
    EXPECT_EQ(label->bounds, (Bounds{16, 92, 52, 13}));
    EXPECT_EQ(screen[1].control("pbar")->position, 37);
    EXPECT_EQ(screen[1].texts(), "Main\nMessage\n");
    EXPECT_FALSE(ui.screen.window("Hidden").has_value());
}

}  // namespace
}  // namespace tindle::toolkit
