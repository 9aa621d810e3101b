// The main window on the headless screen and the virtual clock: design positions, window
// texts, the revision row on show, the paint hook, the close-message timer, the progress and
// status callbacks from the UI thread and from a worker, Close, and the release order.
#include "ui/forms/frmTindle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "forms_test_support.h"
#include "ui/toolkit/message_dialog.h"

namespace tindle {
namespace {

using formstest::HeadlessUi;
using formstest::kSecond;
using toolkit::Bounds;

// Checks the main window's design values and each control's designed bounds.
TEST(TindleMainDesign, ControlsAtTheirDesignedPlaces) {
    HeadlessUi ui;
    TTindleMain& main = ui.main;
    EXPECT_EQ(main.clientWidth(), 494);
    EXPECT_EQ(main.clientHeight(), 140);
    EXPECT_EQ(main.borderStyle(), toolkit::BorderStyle::Single);
    EXPECT_EQ(main.borderIcons(), toolkit::kSystemMenuOnly);
    EXPECT_EQ(main.position(), toolkit::FormPosition::ScreenCenter);

    struct Fixed {
        const char* name;
        Bounds bounds;
    } const fixed[] = {
        {"Bevel1", {8, 84, 484, 49}},    {"cboDrives", {8, 24, 374, 24}}, {"cmdUpdate", {386, 24, 106, 25}},
        {"cmdClose", {386, 52, 106, 25}}, {"pbar", {16, 112, 429, 13}},
    };
    for (const Fixed& f : fixed) {
        SCOPED_TRACE(f.name);
        ASSERT_NE(main.findControl(f.name), nullptr);
        EXPECT_EQ(main.findControl(f.name)->bounds(), f.bounds);
    }
    // Labels size themselves to their text; their left and top are the design's.
    struct Placed {
        const char* name;
        int left;
        int top;
        const char* caption;
        const char* font;
    } const placed[] = {
        {"Label1", 12, 4, "Please select target drive :", "Arial"},
        {"lblUpdateMsg", 11, 56, "t will be updated from", "Arial"},
        {"lblOldFW", 187, 56, "XXXX", "Tahoma"},
        {"lblTo", 230, 56, "to", "Arial"},
        {"lblNewFW", 252, 56, "XXXX", "Tahoma"},
        {"lblMsg", 16, 92, "Message", "Tahoma"},
        {"lblPercent", 448, 112, "100%", "Tahoma"},
    };
    for (const Placed& p : placed) {
        SCOPED_TRACE(p.name);
        const auto* label = main.find<toolkit::Label>(p.name);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->left(), p.left);
        EXPECT_EQ(label->top(), p.top);
        EXPECT_EQ(label->caption(), p.caption);
        EXPECT_EQ(label->font().name, p.font);
        EXPECT_TRUE(label->autoSize());
    }
    // The old revision is drawn navy and bold; the Japanese text step must leave these untouched.
    EXPECT_EQ(main.lblOldFW.font().color, toolkit::kNavy);
    EXPECT_TRUE(main.lblOldFW.font().style.bold);
    EXPECT_EQ(main.cboDrives.font().name, "Courier New");
    EXPECT_EQ(main.cboDrives.font().height, -13);
    EXPECT_EQ(main.cboDrives.style(), toolkit::ComboStyle::DropDownList);
    EXPECT_EQ(main.cboDrives.itemHeight(), 16);
    EXPECT_EQ(main.cmdUpdate.caption(), "&Update");
    EXPECT_EQ(main.cmdClose.buttonKind(), toolkit::BitButtonKind::Close);
    EXPECT_TRUE(main.pbar.smooth());
    EXPECT_EQ(main.pbar.max(), 100);
    // Both timers start off. tmrCloseMsg's 3000 ms is the delay the close-message test measures on
    // the virtual clock.
    EXPECT_FALSE(main.tmr.enabled());
    EXPECT_EQ(main.tmr.interval(), 100);
    EXPECT_FALSE(main.tmrCloseMsg.enabled());
    EXPECT_EQ(main.tmrCloseMsg.interval(), 3000);
}

// Language 0 is English, 1 Chinese, 2 Japanese. English variant 3 labels the update button
// "Start". Only Japanese switches the six controls to MS Gothic with charset 128.
TEST(TindleMainTexts, WindowTextsPerLanguageAndVariant) {
    struct Case {
        const char* name;
        int language;
        int variant;
        std::vector<std::string> captions;  // Label1, lblUpdateMsg, lblTo, lblMsg, cmdUpdate, cmdClose
        bool gothic;
    } const cases[] = {
        {"English", 0, 0,
         {"Please select target drive", "it will be updated from", "To", "Message", "Update", "Close"}, false},
        {"English variant 3 starts", 0, 3,
         {"Please select target drive", "it will be updated from", "To", "Message", "Start", "Close"}, false},
        {"Chinese variant 5 updates", 1, 5, {"請選擇您要更新的光碟機", "光碟機韌體將被更新 , 從", "到", "狀態訊息", "更新", "關閉"}, false},
        {"Japanese", 2, 0,
         {"対象ドライブを選択して下さい。", "ファームウェアをアップデートします。", "->", "メッセージ", "アップデート", "クローズ"}, true},
    };
    // The same six controls whose captions the cases list, in the same order.
    const char* const names[] = {"Label1", "lblUpdateMsg", "lblTo", "lblMsg", "cmdUpdate", "cmdClose"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessUi ui;
        ui.main.SetWindowTexts(c.language, c.variant);
        EXPECT_EQ(ui.main.Label1.caption(), c.captions[0]);
        EXPECT_EQ(ui.main.lblUpdateMsg.caption(), c.captions[1]);
        EXPECT_EQ(ui.main.lblTo.caption(), c.captions[2]);
        EXPECT_EQ(ui.main.lblMsg.caption(), c.captions[3]);
        EXPECT_EQ(ui.main.cmdUpdate.caption(), c.captions[4]);
        EXPECT_EQ(ui.main.cmdClose.caption(), c.captions[5]);
        for (const char* name : names) {
            SCOPED_TRACE(name);
            const toolkit::Font& font = ui.main.findControl(name)->font();
            EXPECT_EQ(font.name == "MS Gothic", c.gothic);
            EXPECT_EQ(font.charset == 128, c.gothic);
        }
    }
    // A separate Japanese run checks the size and style changes the text step makes beside the
    // font swap.
    HeadlessUi ui;
    ui.main.SetWindowTexts(2, 0);
    // Labels keep their sizes; the status line and the buttons lose bold; buttons go to 8 points.
    EXPECT_EQ(ui.main.Label1.font().height, -11);
    EXPECT_FALSE(ui.main.lblMsg.font().style.bold);
    EXPECT_EQ(ui.main.lblMsg.font().height, -11);
    EXPECT_EQ(ui.main.lblMsg.font().color, toolkit::kNavy);
    EXPECT_FALSE(ui.main.cmdUpdate.font().style.bold);
    EXPECT_EQ(ui.main.cmdUpdate.font().height, -11);
    EXPECT_EQ(ui.main.cmdClose.font().size(), 8);
    // Untouched by the step.
    EXPECT_TRUE(ui.main.lblOldFW.font().style.bold);
    EXPECT_EQ(ui.main.lblOldFW.font().name, "Tahoma");
}

// Fixes a label's size, as if its text measured so.
void fixSize(toolkit::Label& label, int left, int top, int width, int height) {
    // Turns off auto-size so the chosen size stays put instead of being measured from the text.
    label.setAutoSize(false);
    label.setBounds(left, top, width, height);
}

// On show the revision row is placed 10 px after each label's right edge: 11+150+10 gives 171,
// then 171+28+10 gives 209, then 209+9+10 gives 228. Each label is centred on the 14 px update
// text, with an odd difference placing it one lower: 13 high gives 57, 14 gives 56, 18 gives 54.
TEST(TindleMainShow, RevisionRowFromTheLabelWidths) {
    struct Case {
        const char* name;
        Bounds updateMsg;
        int oldWidth, oldHeight, toWidth, toHeight, newWidth, newHeight;
        int oldLeft, toLeft, newLeft, oldTop, toTop, newTop;
    } const cases[] = {
        {"150 wide update text", {11, 56, 150, 14}, 28, 13, 9, 14, 28, 13, 171, 209, 228, 57, 56, 57},
        {"13 high beside 14 high", {11, 56, 104, 14}, 28, 13, 9, 14, 28, 13, 125, 163, 182, 57, 56, 57},
        {"taller neighbours move up", {11, 56, 220, 14}, 40, 18, 20, 18, 40, 18, 241, 291, 321, 54, 54, 54},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessUi ui;
        TTindleMain& main = ui.main;
        fixSize(main.lblUpdateMsg, c.updateMsg.left, c.updateMsg.top, c.updateMsg.width, c.updateMsg.height);
        fixSize(main.lblOldFW, 0, 0, c.oldWidth, c.oldHeight);
        fixSize(main.lblTo, 0, 0, c.toWidth, c.toHeight);
        fixSize(main.lblNewFW, 0, 0, c.newWidth, c.newHeight);
        main.show();
        EXPECT_EQ(main.lblOldFW.left(), c.oldLeft);
        EXPECT_EQ(main.lblTo.left(), c.toLeft);
        EXPECT_EQ(main.lblNewFW.left(), c.newLeft);
        EXPECT_EQ(main.lblOldFW.top(), c.oldTop);
        EXPECT_EQ(main.lblTo.top(), c.toTop);
        EXPECT_EQ(main.lblNewFW.top(), c.newTop);
        EXPECT_EQ(main.lblOldFW.width(), c.oldWidth);
    }
}

// The row is laid out once, on show; later text changes do not move it.
TEST(TindleMainShow, LaterTextChangesDoNotMoveTheRow) {
    HeadlessUi ui;
    ui.main.show();
    const int oldLeft = ui.main.lblOldFW.left();
    ui.main.lblUpdateMsg.setCaption("a much longer update text than the design had");
    EXPECT_EQ(ui.main.lblOldFW.left(), oldLeft);
}

// Show clicks Update itself only when the settings ask to update all drives.
TEST(TindleMainShow, StartsTheUpdateOnlyWhenAllDrivesAreUpdated) {
    for (const bool all : {false, true}) {
        SCOPED_TRACE(all);
        HeadlessUi ui;
        int starts = 0;
        ui.main.handlers.cmdUpdateClick = [&] { ++starts; };
        ui.settings.updateAllDrives = all;
        ui.main.show();
        EXPECT_EQ(starts, all ? 1 : 0);
    }
}

// Only variant 2 hides the main window on paint and hands it, already hidden, to the wizard hook.
TEST(TindleMainPaint, OemEditionHidesTheWindowAndShowsTheWizard) {
    for (const int variant : {0, 2, 3}) {
        SCOPED_TRACE(variant);
        HeadlessUi ui;
        ui.settings.variant = variant;
        int wizards = 0;
        ui.main.handlers.showWizard = [&](TTindleMain& main) {
            EXPECT_FALSE(main.visible());
            ++wizards;
        };
        ui.main.show();
        ui.main.paint();
        EXPECT_EQ(wizards, variant == 2 ? 1 : 0);
        EXPECT_EQ(ui.main.visible(), variant != 2);
    }
}

// The answerer presses nothing, so the warning box stays open until the close-message timer closes
// it three seconds later. The box then returns Cancel and the timer stops. publish() refreshes the
// headless window list before checking that the box is gone.
TEST(TindleMainCloseMsg, ClosesTheWarningDialogThreeSecondsAfterTheStart) {
    HeadlessUi ui;
    ui.main.show();
    const Ticks started = ui.clock.now();
    Ticks shownAt = -1;
    ui.screen.answerNext("Warning", [&](toolkit::Form&) { shownAt = ui.clock.now(); });
    ui.main.startCloseMsgTimer("Warning");
    const toolkit::ModalResult result =
        toolkit::messageDlg(ui.app, "notice", toolkit::MsgDlgType::Warning, toolkit::kMbYes, &ui.main);
    EXPECT_EQ(result, toolkit::ModalResult::Cancel);
    EXPECT_EQ(shownAt, started);
    EXPECT_EQ(ui.clock.now() - started, 3 * kSecond);
    EXPECT_FALSE(ui.main.tmrCloseMsg.enabled());
    ui.screen.publish();
    EXPECT_FALSE(ui.screen.window("Warning").has_value());
    EXPECT_TRUE(ui.main.visible());
}

// With no window of that caption, the timer fires once, disables itself, and closes nothing else.
TEST(TindleMainCloseMsg, WithoutSuchAWindowTheTimerFiresOnceAndStops) {
    HeadlessUi ui;
    ui.main.show();
    toolkit::Form other(ui.app, &ui.main, "Other");
    other.setCaption("Information");
    other.show();
    const Ticks started = ui.clock.now();
    ui.main.startCloseMsgTimer("Warning");
    ui.app.pumpUntil(started + 10 * kSecond);
    EXPECT_FALSE(ui.main.tmrCloseMsg.enabled());
    EXPECT_TRUE(other.visible());
    EXPECT_TRUE(ui.main.visible());
    EXPECT_FALSE(ui.app.terminated());
}

// ReportProgress resets the range to 0 to 100 with step 1, whatever the range was, and clamps the
// value: 150 shows 100 %, -5 shows 0 %. The text gains a space that the design's "100%" lacks.
TEST(TindleMainProgress, ReportProgressOnTheUiThread) {
    struct Case {
        int percent;
        int position;
        const char* text;
    } const cases[] = {{37, 37, "37 %"}, {0, 0, "0 %"}, {100, 100, "100 %"}, {150, 100, "100 %"}, {-5, 0, "0 %"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent);
        HeadlessUi ui;
        ui.main.pbar.setRange(0, 360);
        ui.main.ReportProgress(c.percent);
        EXPECT_EQ(ui.main.pbar.min(), 0);
        EXPECT_EQ(ui.main.pbar.max(), 100);
        EXPECT_EQ(ui.main.pbar.step(), 1);
        EXPECT_EQ(ui.main.pbar.position(), c.position);
        EXPECT_EQ(ui.main.lblPercent.caption(), c.text);
    }
}

// Worker calls are posted, not applied. They reach the controls only when the UI thread pumps
// messages.
TEST(TindleMainProgress, CallbacksFromAWorkerReachTheControlsOnTheUiThread) {
    HeadlessUi ui;
    std::vector<std::string> seenOnUi;
    Clock::Thread worker = ui.clock.spawn([&] {
        ui.main.ReportStatus("Erasing flash ...");
        ui.main.ReportProgress(37);
        ui.clock.sleepSeconds(1.0);
        ui.main.ReportStatus("Programming ...");
        ui.main.ReportProgress(64);
    });
    // Nothing reaches the controls before the UI thread runs its events.
    EXPECT_EQ(ui.main.lblPercent.caption(), "100%");
    // Half a second lets the worker post its first two values and then sleep until one second; the
    // pump delivers them.
    ui.app.pumpUntil(ui.clock.now() + kSecond / 2);
    EXPECT_EQ(ui.main.lblMsg.caption(), "Erasing flash ...");
    EXPECT_EQ(ui.main.pbar.position(), 37);
    EXPECT_EQ(ui.main.lblPercent.caption(), "37 %");
    // Joining lets the worker finish its second pair; processMessages then delivers those posted
    // values.
    worker.join();
    ui.app.processMessages();
    EXPECT_EQ(ui.main.lblMsg.caption(), "Programming ...");
    EXPECT_EQ(ui.main.lblPercent.caption(), "64 %");
}

// Values posted for a window that has since been destroyed must be discarded, not delivered to
// whatever window comes next.
TEST(TindleMainProgress, ValuesPostedAfterTheWindowIsGoneAreDropped) {
    VirtualClock clock;
    toolkit::HeadlessToolkit screen{clock};
    toolkit::Application app{clock, screen};
    PackageSettings settings;
    auto main = std::make_unique<TTindleMain>(app, settings);
    Clock::Thread worker = clock.spawn([&] {
        main->ReportProgress(50);
        main->ReportStatus("late");
    });
    worker.join();
    main.reset();
    // A new window, most likely where the old one was: the late values must not land in it
    // (and the sanitizer build reports any touch of the freed one).
    auto next = std::make_unique<TTindleMain>(app, settings);
    app.processMessages();
    EXPECT_EQ(next->lblPercent.caption(), "100%");
    EXPECT_EQ(next->lblMsg.caption(), "Message");
}

// The close button ends the application.
TEST(TindleMainClose, CloseButtonEndsTheApplication) {
    HeadlessUi ui;
    ui.main.show();
    EXPECT_FALSE(ui.app.terminated());
    ui.main.cmdClose.click();
    EXPECT_TRUE(ui.app.terminated());
}

// Choosing a line, clicking Update and one 100 ms timer tick each reach their hook once, in that
// order.
TEST(TindleMainClose, HandlersReachTheWorkflowHooks) {
    HeadlessUi ui;
    ui.main.show();
    std::vector<std::string> calls;
    ui.main.handlers.cmdUpdateClick = [&] { calls.push_back("update"); };
    ui.main.handlers.cboDrivesChange = [&] { calls.push_back("change"); };
    ui.main.handlers.tmrTimer = [&] { calls.push_back("tick"); };
    ui.main.cboDrives.setItems({"line 0", "line 1"});
    ui.main.cboDrives.choose(1);
    ui.main.cmdUpdate.click();
    ui.main.tmr.start();
    ui.app.pumpUntil(ui.clock.now() + kSecond / 10);
    EXPECT_EQ(calls, (std::vector<std::string>{"change", "update", "tick"}));
}

// Records its own destruction, to see the release order.
struct Probe {
    Probe(std::vector<std::string>& log, std::string name) : log_(log), name_(std::move(name)) {}
    ~Probe() { log_.push_back(name_); }
    std::vector<std::string>& log_;
    std::string name_;
};

// FormDestroy releases the device table, then the MTK driver, then the serial driver, whatever
// order they were assigned in. It also clears the image copies and the owning pointers.
TEST(TindleMainDestroy, ReleasesDeviceTableThenDriversThenImageCopies) {
    std::vector<std::string> log;
    {
        HeadlessUi ui;
        // Filled out of order on purpose: the release order is the window's, not the filling's.
        ui.main.serialDriver = std::make_unique<Owned<Probe>>(std::make_unique<Probe>(log, "serial"));
        ui.main.deviceTable = std::make_unique<Owned<Probe>>(std::make_unique<Probe>(log, "deviceTable"));
        ui.main.mtkDriver = std::make_unique<Owned<Probe>>(std::make_unique<Probe>(log, "mtk"));
        ui.main.imageCopies[3] = std::make_unique<std::vector<std::uint8_t>>(64, 0xA5);
        // ownedAs returns the object only when asked for its stored type; asking for int gives
        // null.
        EXPECT_NE(ownedAs<Probe>(ui.main.mtkDriver), nullptr);
        EXPECT_EQ(ownedAs<int>(ui.main.mtkDriver), nullptr);
        ui.main.FormDestroy();
        EXPECT_EQ(log, (std::vector<std::string>{"deviceTable", "mtk", "serial"}));
        EXPECT_EQ(ui.main.imageCopies[3], nullptr);
        EXPECT_EQ(ui.main.deviceTable, nullptr);
    }
    // Destroying the window afterwards releases nothing twice.
    EXPECT_EQ(log.size(), 3U);
}

}  // namespace
}  // namespace tindle
