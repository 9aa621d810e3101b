// The application object on the virtual clock: modal loop results, posting from workers,
// timers at their clock time, find-by-caption with close, and HiTimer waits on the UI thread.
#include "ui/toolkit/application.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "system/hi_timer.h"
#include "ui/toolkit/test_forms.h"

namespace tindle::toolkit {
namespace {

using testing::HeadlessUi;
using testing::kSecond;
using testing::MainForm;
using testing::QuestionForm;

// answer is the action the headless screen applies once the form is shown. expectedFlag is the
// byte QuestionForm writes through resultFlag.
struct ModalCase {
    const char* name;
    Answer answer;
    ModalResult expectedResult;
    int expectedFlag;  // the caller presets 0x55
};

// Every way of answering the QuestionForm returns Cancel, so only the flag tells them apart. Yes
// and Enter (the default button) store 1, No and Esc (the cancel button) store 0. The close box
// and requestClose leave the preset 0x55 untouched.
TEST(ApplicationModal, ResultsOfEveryWayToAnswer) {
    const ModalCase cases[] = {
        // The buttons store their byte and close: the close of a modal form answers Cancel.
        {"Yes button", pressButton("cmdYes"), ModalResult::Cancel, 1},
        {"No button by caption", pressButton("No"), ModalResult::Cancel, 0},
        {"Esc presses the cancel button", pressKey(kKeyEscape), ModalResult::Cancel, 0},
        {"Enter presses the default button", pressKey(kKeyReturn), ModalResult::Cancel, 1},
        {"close box leaves the byte", clickCloseBox(), ModalResult::Cancel, 0x55},
        {"close request leaves the byte", [](Form& f) { f.requestClose(); }, ModalResult::Cancel, 0x55},
    };
    for (const ModalCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh HeadlessUi, so no queued answer or form carries over into the
        // next one.
        HeadlessUi ui;
        MainForm main(ui.app);
        QuestionForm question(ui.app, &main);
        unsigned char flag = 0x55;
        question.resultFlag = &flag;
        // The answer waits for a window captioned "Question". A count of zero pending answers
        // afterwards shows that it was consumed.
        ui.screen.answerNext("Question", c.answer);
        EXPECT_EQ(question.showModal(), c.expectedResult);
        EXPECT_EQ(flag, c.expectedFlag);
        EXPECT_FALSE(question.visible());
        EXPECT_EQ(ui.screen.pendingAnswers(), 0);
    }
}

// Unlike the QuestionForm buttons, a BitButton of kind Yes, No, Ok or Cancel ends the modal loop
// with its own matching result.
TEST(ApplicationModal, ButtonModalResultEndsTheLoopWithThatResult) {
    struct Case {
        const char* name;
        BitButtonKind kind;
        ModalResult expected;
    };
    const Case cases[] = {
        {"Yes kind", BitButtonKind::Yes, ModalResult::Yes},
        {"No kind", BitButtonKind::No, ModalResult::No},
        {"OK kind", BitButtonKind::Ok, ModalResult::Ok},
        {"Cancel kind", BitButtonKind::Cancel, ModalResult::Cancel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessUi ui;
        MainForm main(ui.app);
        Form dialog(ui.app, &main, "Dialog");
        dialog.setCaption("Dialog");
        BitButton button(dialog, "button");
        button.setKind(c.kind);
        ui.screen.answerNext("Dialog", pressButton("button"));
        EXPECT_EQ(dialog.showModal(), c.expected);
    }
}

// A Close-kind button still runs onClick exactly once, and closing its modal form gives Cancel.
// The answer finds the button by its caption written without the & marker.
TEST(ApplicationModal, CloseKindButtonClosesItsModalForm) {
    HeadlessUi ui;
    MainForm main(ui.app);
    Form dialog(ui.app, &main, "Dialog");
    dialog.setCaption("Reboot");
    BitButton later(dialog, "cmdRebootLater");
    later.setKind(BitButtonKind::Close);
    later.setCaption("&Later");
    int clicks = 0;
    later.onClick = [&] { ++clicks; };
    ui.screen.answerNext("Reboot", pressButton("Later"));
    EXPECT_EQ(dialog.showModal(), ModalResult::Cancel);
    EXPECT_EQ(clicks, 1);
}

// The driver runs as a clock thread. waitForWindow blocks until the form is shown and returns a
// snapshot of its controls' text, bounds and default or cancel flags. press also accepts the
// caption with its & marker.
TEST(ApplicationModal, DriverThreadAnswersWhatIsShown) {
    HeadlessUi ui;
    MainForm main(ui.app);
    QuestionForm question(ui.app, &main);
    unsigned char flag = 0;
    question.resultFlag = &flag;
    std::optional<WindowState> seen;
    bool pressed = false;
    Clock::Thread driver = ui.clock.spawn([&] {
        seen = ui.screen.waitForWindow("Question");
        pressed = ui.screen.press("Question", "&Yes");
    });
    question.showModal();
    driver.join();
    ASSERT_TRUE(seen.has_value());
    EXPECT_TRUE(seen->modal);
    ASSERT_NE(seen->control("lblText"), nullptr);
    EXPECT_EQ(seen->control("lblText")->text, "Continue ?");
    EXPECT_EQ(seen->control("cmdYes")->bounds, (Bounds{110, 68, 77, 25}));
    EXPECT_TRUE(seen->control("cmdYes")->isDefault);
    EXPECT_TRUE(seen->control("cmdNo")->isCancel);
    EXPECT_TRUE(pressed);
    EXPECT_EQ(flag, 1);
}

// press returns false for an unknown window caption, a disabled button and an unknown control
// name. The driver then sends Esc, without which showModal would not return.
TEST(ApplicationModal, DriverIsRefusedForMissingWindowsAndButtons) {
    HeadlessUi ui;
    MainForm main(ui.app);
    QuestionForm question(ui.app, &main);
    question.cmdYes.setEnabled(false);
    bool missingWindow = true;
    bool disabledButton = true;
    bool unknownButton = true;
    Clock::Thread driver = ui.clock.spawn([&] {
        ui.screen.waitForWindow("Question");
        missingWindow = ui.screen.press("Nothing like it", "cmdYes");
        disabledButton = ui.screen.press("Question", "cmdYes");
        unknownButton = ui.screen.press("Question", "cmdMaybe");
        ui.screen.pressEsc("Question");
    });
    EXPECT_EQ(question.showModal(), ModalResult::Cancel);
    driver.join();
    EXPECT_FALSE(missingWindow);
    EXPECT_FALSE(disabledButton);
    EXPECT_FALSE(unknownButton);
}

// Calling terminate from inside an answer ends the running modal loop with Cancel.
TEST(ApplicationModal, TerminateEndsModalLoopsWithCancel) {
    HeadlessUi ui;
    MainForm main(ui.app);
    QuestionForm question(ui.app, &main);
    ui.screen.answerNext("Question", [&](Form&) { ui.app.terminate(); });
    EXPECT_EQ(question.showModal(), ModalResult::Cancel);
    EXPECT_TRUE(ui.app.terminated());
}

// The worker sleeps two virtual seconds before posting. The call must run on the UI thread at
// exactly 2 * kSecond, which shows that runUntil waited on the clock.
TEST(ApplicationPost, WorkerPostReachesTheUiThread) {
    HeadlessUi ui;
    const std::thread::id uiThread = std::this_thread::get_id();
    std::thread::id ranOn;
    Ticks ranAt = -1;
    bool done = false;
    Clock::Thread worker = ui.clock.spawn([&] {
        ui.clock.sleepSeconds(2.0);
        ui.app.post([&] {
            ranOn = std::this_thread::get_id();
            ranAt = ui.clock.now();
            done = true;
        });
    });
    ui.app.runUntil([&] { return done; });
    worker.join();
    EXPECT_EQ(ranOn, uiThread);
    EXPECT_EQ(ranAt, 2 * kSecond) << "the UI thread woke before time moved on";
}

// Posts from one thread run in first-in, first-out order. processMessages runs all of them once
// the worker has finished.
TEST(ApplicationPost, PostsRunInOrder) {
    HeadlessUi ui;
    std::vector<int> order;
    Clock::Thread worker = ui.clock.spawn([&] {
        for (int i = 0; i < 5; ++i) {
            ui.app.post([&order, i] { order.push_back(i); });
        }
    });
    worker.join();
    ui.app.processMessages();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

// processMessages on a thread other than the UI thread runs nothing. The posted call stays queued
// until the UI thread pumps.
TEST(ApplicationPost, ProcessMessagesOffTheUiThreadRunsNothing) {
    HeadlessUi ui;
    bool ran = false;
    Clock::Thread worker = ui.clock.spawn([&] {
        ui.app.post([&] { ran = true; });
        ui.app.processMessages();
    });
    worker.join();
    EXPECT_FALSE(ran) << "the worker did not run the UI thread's call";
    ui.app.processMessages();
    EXPECT_TRUE(ran);
}

// An interval of 100 gives ticks at kSecond / 10 steps. The handler stops the timer and terminates
// on the third tick, so run returns. The main form is not shown.
TEST(ApplicationTimer, FiresAtItsClockTimes) {
    HeadlessUi ui;
    MainForm main(ui.app);
    Timer tmr(main, "tmr");
    tmr.setInterval(100);
    std::vector<Ticks> ticks;
    tmr.onTimer = [&] {
        ticks.push_back(ui.clock.now());
        if (ticks.size() == 3) {
            tmr.stop();
            ui.app.terminate();
        }
    };
    ui.app.setShowMainForm(false);
    ui.app.run();
    EXPECT_EQ(ticks, (std::vector<Ticks>{kSecond / 10, 2 * kSecond / 10, 3 * kSecond / 10}));
}

// due() is empty both for a disabled timer and for one without onTimer. A five-second wait
// therefore brings no tick.
TEST(ApplicationTimer, DisabledOrHandlerlessTimersDoNotTick) {
    HeadlessUi ui;
    MainForm main(ui.app);
    Timer off(main, "off");
    off.setEnabled(false);
    int offTicks = 0;
    off.onTimer = [&] { ++offTicks; };
    Timer noHandler(main, "noHandler");
    EXPECT_FALSE(off.due().has_value());
    EXPECT_FALSE(noHandler.due().has_value());
    HiTimer(ui.clock).WaitSeconds(5.0);
    EXPECT_EQ(offTicks, 0);
}

// The clock is moved first, so every time is checked relative to the start. tmrCloseMsg finds the
// dialog by closeMsgTitle and closes it exactly three seconds after the dialog appeared, which
// ends messageDlg with Cancel. The timer ticks once and is then disabled.
TEST(ApplicationCloseByCaption, TimerClosesModalDialogThreeSecondsAfterStart) {
    HeadlessUi ui;
    MainForm main(ui.app);
    ui.clock.advance(7 * kSecond);  // any start time
    main.closeMsgTitle = "Warning";
    const Ticks started = ui.clock.now();
    main.tmrCloseMsg.start();
    Ticks shownAt = -1;
    ui.screen.answerNext("Warning", [&](Form&) { shownAt = ui.clock.now(); });
    const ModalResult result = messageDlg(ui.app, "Firmware will be updated.", MsgDlgType::Warning, kMbYes);
    EXPECT_EQ(result, ModalResult::Cancel);
    EXPECT_EQ(shownAt, started);
    EXPECT_EQ(ui.clock.now() - started, 3 * kSecond);
    EXPECT_EQ(main.closeTicks, 1);
    EXPECT_TRUE(main.closedSomething);
    EXPECT_FALSE(main.tmrCloseMsg.enabled());
}

// With no window of that caption, tmrCloseMsg still ticks only once in ten seconds and touches no
// other window.
TEST(ApplicationCloseByCaption, NoSuchWindowMeansOneTickAndNothingElse) {
    HeadlessUi ui;
    MainForm main(ui.app);
    main.show();
    main.closeMsgTitle = "Warning";
    main.tmrCloseMsg.start();
    HiTimer(ui.clock).WaitSeconds(10.0);
    EXPECT_EQ(main.closeTicks, 1);
    EXPECT_FALSE(main.closedSomething);
    EXPECT_TRUE(main.visible()) << "no other window was touched";
    EXPECT_FALSE(ui.app.terminated());
}

// Between two forms with the same caption, findWindow returns the visible one. A hidden form is
// still found when no visible one matches, and an unknown caption gives nullptr.
TEST(ApplicationCloseByCaption, FindsVisibleWindowsBeforeHiddenOnes) {
    HeadlessUi ui;
    MainForm main(ui.app);
    Form hidden(ui.app, &main, "hidden");
    hidden.setCaption("Same");
    Form shown(ui.app, &main, "shown");
    shown.setCaption("Same");
    shown.show();
    EXPECT_EQ(ui.app.findWindow("Same"), &shown);
    shown.hide();
    EXPECT_NE(ui.app.findWindow("Same"), nullptr);
    EXPECT_EQ(ui.app.findWindow("Other"), nullptr);
}

// Closing the main form by its caption succeeds and terminates the application.
TEST(ApplicationCloseByCaption, ClosingTheMainFormEndsTheApplication) {
    HeadlessUi ui;
    MainForm main(ui.app);
    main.setCaption("Tindle");
    main.show();
    EXPECT_TRUE(ui.app.closeWindow("Tindle"));
    EXPECT_TRUE(ui.app.terminated());
}

// WaitSeconds on the UI thread pumps while virtual time passes. Posts at 0.5 s and 1.5 s run at
// those times, and the 1000 interval timer ticks at 1 s and 2 s. The clock ends at exactly 2 s.
TEST(ApplicationPump, HiTimerWaitOnTheUiThreadRunsPostedEvents) {
    HeadlessUi ui;
    MainForm main(ui.app);
    std::vector<Ticks> ranAt;
    Clock::Thread worker = ui.clock.spawn([&] {
        ui.clock.sleepSeconds(0.5);
        ui.app.post([&] { ranAt.push_back(ui.clock.now()); });
        ui.clock.sleepSeconds(1.0);
        ui.app.post([&] { ranAt.push_back(ui.clock.now()); });
    });
    Timer tmr(main, "tmr");
    tmr.setInterval(1000);
    int timerTicks = 0;
    tmr.onTimer = [&] { ++timerTicks; };
    HiTimer timer(ui.clock);
    timer.WaitSeconds(2.0);
    EXPECT_EQ(ranAt, (std::vector<Ticks>{kSecond / 2, 3 * kSecond / 2}));
    EXPECT_EQ(timerTicks, 2) << "timers tick during the wait too";
    EXPECT_EQ(ui.clock.now(), 2 * kSecond);
    worker.join();
}

// Off the UI thread, WaitSeconds only advances this thread by one second. The posted call waits
// for the UI thread's processMessages.
TEST(ApplicationPump, WaitOffTheUiThreadJustSleeps) {
    HeadlessUi ui;
    bool ran = false;
    Ticks workerDone = -1;
    Clock::Thread worker = ui.clock.spawn([&] {
        ui.app.post([&] { ran = true; });
        HiTimer(ui.clock).WaitSeconds(1.0);
        workerDone = ui.clock.now();
    });
    worker.join();
    EXPECT_EQ(workerDone, kSecond);
    EXPECT_FALSE(ran) << "only the UI thread runs posted calls";
    ui.app.processMessages();
    EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace tindle::toolkit
