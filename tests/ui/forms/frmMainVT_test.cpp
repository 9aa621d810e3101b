// The OEM wizard over a main window whose drive list and handlers the test stands in for: the
// design, every page's controls, the revision labels of Select drive, the buttons and their
// boxes, the one-second timer with the run-once entry, the "/VTCHECK" check and the close.
#include "ui/forms/frmMainVT.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "forms_test_support.h"
#include "ui/forms/wizard_artwork.h"
#include "ui/toolkit/window_state.h"

namespace tindle {
namespace {

using formstest::FakeSystemServices;
using formstest::HeadlessUi;
using formstest::kOwnerCaption;
using formstest::kSecond;
using toolkit::Bounds;
using Page = WizardPageKind;
using Arguments = std::vector<std::string>;

// Passed as the program in every wizard start. It comes back as the first element of the run-once
// entry, with its space kept inside one argument.
constexpr const char* kProgram = "/opt/vantor/update pkg";
// Only the opening of the Welcome text; the page test compares captions as a prefix, so the rest
// of the text may change.
constexpr const char* kWelcomeStart = "Welcome to the Vantor firmware update program.\n\nThis program will update";
// The full Select-drive text has seven lines: one heading, four blank lines of four spaces, then
// two lines ending "version ... to version". The revision labels stand on the seventh line, as the
// Select-drive test computes.
constexpr const char* kSelectText =
    "Select the supported Vantor drive to be updated.\n    \n    \n    \n    \nThe firmware of the selected drive "
    "will be changed from\nversion             to version";
// Compared as a prefix in the page test and as the whole caption in the check test, so both must
// change together.
constexpr const char* kFailedText =
    "Firmware update failed.\n    \nThe firmware update program could not verify that\nthe selected drive has been "
    "properly updated.";

// The main window as the drive list leaves it: two lines, the second one eligible and
// selected; choosing a line shows that drive's revision, and the Update button follows the
// line's eligibility. The update handler only sets the bar as the controller does.
struct WizardUi : HeadlessUi {
    // Handed to every wizard. Its counters show whether the Complete page wrote the run-once entry
    // and whether Shut Down asked for a restart.
    FakeSystemServices services;
    std::vector<std::string> revisions{"1.00", "1.02"};
    std::vector<bool> eligible{false, true};
    // Counts calls of the main window's update handler. A confirmed Next on Select drive raises it
    // to 1; every other path leaves it at 0.
    int updateClicks = 0;

    WizardUi() {
        main.cboDrives.setItems({" 1-0-0-0 sr0  VANTOR  DVR-A  1.00", " 1-0-1-0 sr1  VANTOR  DVR-B  1.02"});
        main.cboDrives.setItemIndex(1);
        // Stands in for the main window's change handler. A line outside the lists, such as -1
        // when nothing is chosen, leaves the labels and button as they are. The new revision is
        // always 1.10, which is why 1.10 shows up in the Confirm text and the run-once entry.
        main.handlers.cboDrivesChange = [this] {
            const int line = main.cboDrives.itemIndex();
            if (line < 0 || line >= static_cast<int>(revisions.size())) return;
            const auto index = static_cast<std::size_t>(line);
            main.cmdUpdate.setEnabled(eligible[index]);
            main.lblOldFW.setCaption(revisions[index]);
            main.lblNewFW.setCaption("1.10");
        };
        // Runs the change once so that lblOldFW reads 1.02 and Update is enabled before any wizard
        // copies them. Without it the labels would keep their design captions.
        main.cboDrivesChange();
        // Sets the range and step as the controller does; the Waiting test checks that the
        // wizard's bar takes this 0 to 360 range after the click.
        main.handlers.cmdUpdateClick = [this] {
            ++updateClicks;
            main.pbar.setRange(0, 360);
            main.pbar.setStep(1);
        };
    }

    // Builds the wizard owned by the main window and shows it, so page setup has run before any
    // check. No arguments open Welcome; "/VTCHECK", a line and a revision open Result.
    std::unique_ptr<TMainVT> wizard(Arguments arguments = {}) {
        auto form = std::make_unique<TMainVT>(app, main, services, WizardStart{kProgram, std::move(arguments)});
        form->show();
        return form;
    }

    // Converts seconds to virtual ticks, so 1.0 pumps exactly kSecond ticks. With the wizard's
    // 1000 ms timer that is one tick per simulated second.
    void runFor(double seconds) { app.pumpUntil(clock.now() + static_cast<Ticks>(seconds * kSecond)); }

    // Presses a wizard button and answers the box it opens, when one is named.
    void press(toolkit::Button& button, const char* box = nullptr, const char* answer = nullptr) {
        // The answer has to be registered before the click, because the box is modal and opens
        // inside click(). boxText is cleared first so a box that never opens leaves it empty.
        if (box != nullptr) {
            boxText.reset();
            screen.answerNext(box, [this, answer](toolkit::Form& form) {
                // "?" marks a box that opened without a "Message" label. An empty optional means
                // no box opened at all.
                const toolkit::Label* message = form.find<toolkit::Label>("Message");
            boxText = message != nullptr ? message->caption() : std::string("?");
                toolkit::pressButtonOf(form, answer);
            });
        }
        button.click();
    }
    // Text of the last box answered through press(). It is reset only when a box is named.
    std::optional<std::string> boxText;
};

// Checks the design values the wizard form sets up, before any page logic is tested.
TEST(MainVTDesign, ControlsAtTheirDesignedPlaces) {
    WizardUi ui;
    const auto wizard = ui.wizard();
    // The owner's caption, set by HeadlessUi, takes the place of the design's.
    EXPECT_EQ(wizard->caption(), kOwnerCaption) << "the main window's caption replaces the design's";
    EXPECT_EQ(wizard->owner(), &ui.main);
    EXPECT_EQ(wizard->clientWidth(), 444);
    EXPECT_EQ(wizard->clientHeight(), 277);
    EXPECT_EQ(wizard->borderStyle(), toolkit::BorderStyle::Single);
    EXPECT_EQ(wizard->borderIcons(), toolkit::kNoBorderIcons);
    EXPECT_FALSE(wizard->hasCloseBox());
    EXPECT_EQ(wizard->position(), toolkit::FormPosition::ScreenCenter);
    EXPECT_EQ(wizard->color(), toolkit::kBtnFace);
    EXPECT_EQ(wizard->font().name, "MS Sans Serif");
    EXPECT_EQ(wizard->font().height, -11);

    // Bounds are left, top, width, height. The three logos stack 94 px apart inside panLogo, and
    // the red cross and check mark share one place, so the Result page shows one or the other
    // there.
    struct Fixed {
        const char* name;
        Bounds bounds;
    } const fixed[] = {
        {"panLogo", {8, 10, 113, 257}},     {"imgLogo1", {0, 0, 112, 94}},     {"imgLogo2", {0, 94, 112, 94}},
        {"imgLogo3", {0, 188, 112, 94}},    {"imgRedx", {144, 32, 32, 32}},    {"imgCheck", {144, 32, 32, 32}},
        {"cboDrives", {146, 49, 290, 20}},  {"pbar", {146, 220, 290, 13}},    {"memShowMsg", {146, 128, 290, 113}},
        {"btnBack", {193, 247, 75, 20}},    {"btnNext", {268, 247, 75, 20}},  {"btnCancel", {360, 247, 75, 20}},
    };
    for (const Fixed& f : fixed) {
        SCOPED_TRACE(f.name);
        ASSERT_NE(wizard->findControl(f.name), nullptr);
        EXPECT_EQ(wizard->findControl(f.name)->bounds(), f.bounds);
    }
    for (const char* logo : {"imgLogo1", "imgLogo2", "imgLogo3"}) {
        const toolkit::Control* control = wizard->findControl(logo);
        ASSERT_NE(control, nullptr);
        // The logos belong to the panel, so their bounds above are relative to it and not to the
        // form.
        EXPECT_EQ(&control->parent(), static_cast<toolkit::Container*>(&wizard->panLogo)) << logo;
    }
    // The pictures are compared by address: each image must show the shared artwork object
    // returned by these functions.
    EXPECT_EQ(wizard->imgLogo1.picture().bitmap, &wizardLogos()[0]);
    EXPECT_EQ(wizard->imgLogo2.picture().bitmap, &wizardLogos()[1]);
    EXPECT_EQ(wizard->imgLogo3.picture().bitmap, &wizardLogos()[2]);
    EXPECT_EQ(wizard->imgRedx.picture().bitmap, &wizardRedCross());
    EXPECT_EQ(wizard->imgCheck.picture().bitmap, &wizardCheckMark());
    EXPECT_EQ(wizard->panLogo.color(), toolkit::kWhite);
    EXPECT_EQ(wizard->panLogo.borderStyle(), toolkit::PanelBorder::Single);
    EXPECT_EQ(wizard->panLogo.bevelOuter(), toolkit::BevelCut::None);

    struct Placed {
        const char* name;
        int left;
        int top;
    } const placed[] = {{"lblVersion", 330, 10}, {"lblOldFW", 185, 103}, {"lblNewFW", 270, 103}};
    // Only the left and top of these labels are fixed here; their sizes are not checked.
    for (const Placed& p : placed) {
        SCOPED_TRACE(p.name);
        const toolkit::Control* control = wizard->findControl(p.name);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->left(), p.left);
        EXPECT_EQ(control->top(), p.top);
    }
    // Labels and buttons use a 12 px font height with the Big5 charset, while the form itself
    // stays at -11.
    for (const char* name : {"lblMessage", "lblVersion", "lblOldFW", "lblNewFW", "btnBack", "btnNext", "btnCancel"}) {
        SCOPED_TRACE(name);
        const toolkit::Control* control = wizard->findControl(name);
        ASSERT_NE(control, nullptr);
        const toolkit::Font& font = control->font();
        EXPECT_EQ(font.name, "MS Sans Serif");
        EXPECT_EQ(font.height, -12);
        EXPECT_EQ(font.charset, toolkit::kChineseBig5Charset);
    }
    EXPECT_EQ(wizard->lblOldFW.font().color, toolkit::kHotLight);
    EXPECT_EQ(wizard->lblNewFW.font().color, toolkit::kHotLight);
    EXPECT_EQ(wizard->cboDrives.font().name, "Courier New");
    EXPECT_EQ(wizard->cboDrives.font().height, -12);
    EXPECT_EQ(wizard->cboDrives.font().charset, toolkit::kChineseBig5Charset);
    EXPECT_EQ(wizard->cboDrives.style(), toolkit::ComboStyle::DropDownList);
    EXPECT_EQ(wizard->pbar.min(), 0);
    EXPECT_EQ(wizard->pbar.max(), 100);
    EXPECT_TRUE(wizard->memShowMsg.readOnly());
    EXPECT_EQ(wizard->memShowMsg.color(), toolkit::k3DLight);
    EXPECT_EQ(wizard->memShowMsg.scrollBars(), toolkit::ScrollBars::Vertical);
    // The timer is on from the start at 1000 ms; the Waiting and Complete tests depend on its
    // ticks.
    EXPECT_TRUE(wizard->tmrT1.enabled());
    EXPECT_EQ(wizard->tmrT1.interval(), 1000);
}

// The expected visible, enabled and caption state of one wizard button on a page.
struct ButtonExpect {
    bool visible;
    bool enabled;
    const char* caption;
};

// One page to check. reach drives a fresh wizard from its start page to the target; the flags give
// each control's visibility. The message label moves: 146,55 on most pages, 146,30 on Select
// drive, and 195,30 on Result.
struct PageCase {
    const char* name;
    std::function<void(WizardUi&, TMainVT&)> reach;
    Arguments arguments;
    Page page;
    bool version;
    bool revisions;
    bool drives;
    bool bar;
    bool redx;
    bool check;
    bool memo;
    ButtonExpect back;
    ButtonExpect next;
    ButtonExpect cancel;
    int messageLeft;
    int messageTop;
    std::string message;  // the start of lblMessage's text
};

// Welcome to Select drive needs no box.
void toSelect(WizardUi& ui, TMainVT& w) { ui.press(w.btnNext); }
// Select drive to Waiting goes through the Confirm box, answered Yes, which also runs the update
// handler once.
void toWaiting(WizardUi& ui, TMainVT& w) {
    toSelect(ui, w);
    ui.press(w.btnNext, "Confirm", "Yes");
}
// The next tick sees the main window's finished flag and moves the wizard to Complete. Running one
// second makes sure one tick falls in that time.
void toComplete(WizardUi& ui, TMainVT& w) {
    toWaiting(ui, w);
    ui.main.updateDone = true;
    ui.runFor(1.0);
}

TEST(MainVTPages, EachPageSetsItsControls) {
    // Waiting hides and disables all three buttons. Complete keeps only the third button, as Shut
    // Down. Result shows Finished with Cancel visible but disabled. Going Back from Result lands
    // on Select drive, not Welcome.
    const PageCase cases[] = {
        {"Welcome", {}, {}, Page::Welcome, true, false, false, false, false, false, false,
         {true, false, "<&Back"}, {true, true, "&Next>"}, {true, true, "Cancel"}, 146, 55, kWelcomeStart},
        {"Select drive", toSelect, {}, Page::SelectDrive, false, true, true, false, false, false, false,
         {true, true, "<&Back"}, {true, true, "&Next>"}, {true, true, "Cancel"}, 146, 30, kSelectText},
        {"Back to Welcome", [](WizardUi& ui, TMainVT& w) { toSelect(ui, w); ui.press(w.btnBack); }, {},
         Page::Welcome, true, false, false, false, false, false, false, {true, false, "<&Back"},
         {true, true, "&Next>"}, {true, true, "Cancel"}, 146, 55, kWelcomeStart},
        {"Waiting", toWaiting, {}, Page::Waiting, false, false, false, true, false, false, false,
         {false, false, "<&Back"}, {false, false, "&Next>"}, {false, false, "Cancel"}, 146, 55,
         "Waiting for the update operation to complete.\n    \nWARNING: DO not turn off the computer"},
        {"Complete", toComplete, {}, Page::Complete, false, false, false, true, false, false, false,
         {false, false, "<&Back"}, {false, false, "&Next>"}, {true, true, "&Shut Down"}, 146, 55,
         "Firmware update complete.\n    \nRemove all flopies, click the Shut Down button, and then\n"},
        {"Result: success", {}, {"/VTCHECK", "1", "1.02"}, Page::Result, false, false, false, false, false, true,
         false, {true, true, "<&Back"}, {true, true, "&Finished"}, {true, false, "Cancel"}, 195, 30,
         "The firmware update was successful."},
        {"Result: mismatch", {}, {"/VTCHECK", "0", "1.10"}, Page::Result, false, false, false, false, true, false,
         true, {true, true, "<&Back"}, {true, true, "&Finished"}, {true, false, "Cancel"}, 195, 30, kFailedText},
        {"Result: no drive", {}, {"/VTCHECK", "2", "1.10"}, Page::Result, false, false, false, false, true, false,
         false, {true, true, "<&Back"}, {true, true, "&Finished"}, {true, false, "Cancel"}, 195, 30, kFailedText},
        {"Back from the result", [](WizardUi& ui, TMainVT& w) { ui.press(w.btnBack); }, {"/VTCHECK", "1", "1.02"},
         Page::SelectDrive, false, true, true, false, false, false, false, {true, true, "<&Back"},
         {true, true, "&Next>"}, {true, true, "Cancel"}, 146, 30, kSelectText},
    };
    // Each case gets its own WizardUi and wizard, so no page state or counter carries over between
    // cases.
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.name);
        WizardUi ui;
        const auto wizard = ui.wizard(c.arguments);
        if (c.reach) c.reach(ui, *wizard);
        const TMainVT& w = *wizard;
        EXPECT_EQ(w.page(), c.page);
        // The raw page byte and page() must agree, since other tests write WizardPage directly.
        EXPECT_EQ(w.WizardPage, static_cast<std::uint8_t>(c.page));
        EXPECT_EQ(w.lblVersion.visible(), c.version);
        // The version text is checked only on pages that show it.
        if (c.version) {
            EXPECT_EQ(w.lblVersion.caption(), "v2.1.2d Aug 18 2004");
        }
        EXPECT_EQ(w.lblOldFW.visible(), c.revisions);
        EXPECT_EQ(w.lblNewFW.visible(), c.revisions);
        EXPECT_EQ(w.cboDrives.visible(), c.drives);
        EXPECT_EQ(w.pbar.visible(), c.bar);
        EXPECT_EQ(w.imgRedx.visible(), c.redx);
        EXPECT_EQ(w.imgCheck.visible(), c.check);
        EXPECT_EQ(w.memShowMsg.visible(), c.memo);
        const std::pair<const toolkit::Button*, ButtonExpect> buttons[] = {
            {&w.btnBack, c.back}, {&w.btnNext, c.next}, {&w.btnCancel, c.cancel}};
        for (const auto& [button, expect] : buttons) {
            SCOPED_TRACE(button->name());
            EXPECT_EQ(button->visible(), expect.visible);
            EXPECT_EQ(button->enabled(), expect.enabled);
            EXPECT_EQ(button->caption(), expect.caption);
        }
        EXPECT_EQ(w.lblMessage.left(), c.messageLeft);
        EXPECT_EQ(w.lblMessage.top(), c.messageTop);
        // rfind(prefix, 0) == 0 is a starts-with test: it finds the prefix only at position 0.
        EXPECT_EQ(w.lblMessage.caption().rfind(c.message, 0), 0u) << w.lblMessage.caption();
    }
}

// Checks where the revision labels sit on Select drive and that they track the drive chosen in the
// wizard's combo.
TEST(MainVTSelectDrive, RevisionLabelsStandOnTheLastLineAndFollowTheSelection) {
    WizardUi ui;
    const auto wizard = ui.wizard();
    TMainVT& w = *wizard;
    ui.press(w.btnNext);
    ASSERT_EQ(w.page(), Page::SelectDrive);
    // Seven lines: one line height below the sixth.
    const int top = w.lblMessage.top() + (w.lblMessage.height() / 7) * 6;
    // Rules out a zero-height label, where the computed top would equal the label's own top and
    // the position checks could pass by accident.
    EXPECT_GT(top, w.lblMessage.top() + w.lblMessage.height() / 2);
    EXPECT_EQ(w.lblOldFW.top(), top);
    EXPECT_EQ(w.lblNewFW.top(), top);
    EXPECT_EQ(w.lblOldFW.left(), 185);
    EXPECT_EQ(w.lblNewFW.left(), 270);
    // The wizard's combo copies the main window's lines and selection when the page is entered.
    EXPECT_EQ(w.cboDrives.items(), ui.main.cboDrives.items());
    EXPECT_EQ(w.cboDrives.itemIndex(), 1);
    EXPECT_EQ(w.lblOldFW.caption(), "1.02");
    EXPECT_EQ(w.lblNewFW.caption(), "1.10");
    EXPECT_TRUE(w.btnNext.enabled());

    // Line 0 is a drive the main window will not update.
    w.cboDrives.choose(0);
    EXPECT_EQ(ui.main.cboDrives.itemIndex(), 0);
    EXPECT_EQ(w.lblOldFW.caption(), "1.00");
    EXPECT_FALSE(w.btnNext.enabled());
    // The answerer closes any Confirm box so that the test cannot hang. The count then proves that
    // a disabled Next opens none.
    int boxes = 0;
    ui.screen.answerNext("Confirm", [&](toolkit::Form& form) {
        ++boxes;
        form.requestClose();
    });
    w.btnNext.click();
    EXPECT_EQ(boxes, 0);
    EXPECT_EQ(w.page(), Page::SelectDrive);

    // Choosing the eligible line again restores its revision and re-enables Next.
    w.cboDrives.choose(1);
    EXPECT_EQ(ui.main.cboDrives.itemIndex(), 1);
    EXPECT_EQ(w.lblOldFW.caption(), "1.02");
    EXPECT_TRUE(w.btnNext.enabled());
}

// Each case presses one button, answers its Confirm box, and checks the box text, the page,
// whether the application ended, and whether the update ran.
TEST(MainVTButtons, ConfirmationsAndTheirAnswers) {
    struct Case {
        const char* name;
        std::function<void(WizardUi&, TMainVT&)> before;
        // A pointer to member picks the button on each case's own fresh wizard.
        toolkit::Button TMainVT::*button;
        const char* box;
        const char* answer;
        std::string boxText;
        Page page;
        bool ended;
        int updateClicks;
    } const cases[] = {
        {"Next on Select drive, Yes", toSelect, &TMainVT::btnNext, "Confirm", "Yes",
         "The firmware of the selected drive will now be updated to version 1.10.\n\nContinue with the update ?",
         Page::Waiting, false, 1},
        {"Next on Select drive, No", toSelect, &TMainVT::btnNext, "Confirm", "No",
         "The firmware of the selected drive will now be updated to version 1.10.\n\nContinue with the update ?",
         Page::SelectDrive, false, 0},
        {"Cancel on Welcome, Yes", {}, &TMainVT::btnCancel, "Confirm", "Yes", "Cancel the Firmware update ?",
         Page::Welcome, true, 0},
        {"Cancel on Welcome, No", {}, &TMainVT::btnCancel, "Confirm", "No", "Cancel the Firmware update ?",
         Page::Welcome, false, 0},
        {"Cancel on Select drive, Yes", toSelect, &TMainVT::btnCancel, "Confirm", "Yes",
         "Cancel the Firmware update ?", Page::SelectDrive, true, 0},
        {"Cancel on Select drive, No", toSelect, &TMainVT::btnCancel, "Confirm", "No", "Cancel the Firmware update ?",
         Page::SelectDrive, false, 0},
    };
    // A Yes on Cancel ends the application but leaves the page unchanged. A No on Next stays on
    // Select drive with no update started.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WizardUi ui;
        const auto wizard = ui.wizard();
        if (c.before) c.before(ui, *wizard);
        ui.press((*wizard).*c.button, c.box, c.answer);
        // Having a value proves the named box actually opened during the click.
        ASSERT_TRUE(ui.boxText.has_value()) << "the box was shown";
        EXPECT_EQ(*ui.boxText, c.boxText);
        EXPECT_EQ(wizard->page(), c.page);
        EXPECT_EQ(ui.app.terminated(), c.ended);
        EXPECT_EQ(ui.updateClicks, c.updateClicks);
    }
}

// Checks that Waiting starts the main window's update, shows the hourglass, and copies the main
// window's bar.
TEST(MainVTWaiting, StartsTheMainWindowsUpdateAndMirrorsItsBar) {
    WizardUi ui;
    const auto wizard = ui.wizard();
    TMainVT& w = *wizard;
    toWaiting(ui, w);
    EXPECT_EQ(ui.updateClicks, 1);
    // The hourglass stays on while waiting; the Complete test checks that it returns to the
    // default cursor.
    EXPECT_EQ(w.cursor(), toolkit::Cursor::HourGlass);
    EXPECT_EQ(w.pbar.cursor(), toolkit::Cursor::HourGlass);
    EXPECT_EQ(w.pbar.max(), 360) << "the main window's range";
    EXPECT_EQ(w.pbar.step(), 1);
    ui.main.pbar.setPosition(120);
    // The wizard was shown at time zero, so its first tick comes at one second. At half a second
    // the bar still holds its earlier value; one more second crosses the tick and the bar catches
    // up.
    ui.runFor(0.5);
    const int before = w.pbar.position();
    ui.runFor(1.0);
    EXPECT_NE(before, 120) << "mirrored at the next tick, not at once";
    EXPECT_EQ(w.pbar.position(), 120);
    ui.main.pbar.setPosition(240);
    ui.runFor(1.0);
    EXPECT_EQ(w.pbar.position(), 240);
    EXPECT_EQ(w.page(), Page::Waiting);
    // The run-once entry is written only once the update is done, never while waiting.
    EXPECT_TRUE(ui.services.runOnce.empty()) << "nothing registered before the update is done";
}

// Checks that every tick on Complete re-enters the page, restoring its texts and rewriting the
// run-once entry.
TEST(MainVTComplete, EnteredAnewEachSecondWithTheEntryRewritten) {
    WizardUi ui;
    const auto wizard = ui.wizard();
    TMainVT& w = *wizard;
    toWaiting(ui, w);
    ui.main.updateDone = true;
    ui.runFor(1.0);
    ASSERT_EQ(w.page(), Page::Complete);
    EXPECT_EQ(w.cursor(), toolkit::Cursor::Default);
    EXPECT_EQ(w.pbar.cursor(), toolkit::Cursor::Default);
    // The entry restarts the program with "/VTCHECK", the chosen line (1) and the new revision
    // (1.10). This is the argument shape that the check tests open on Result.
    const Arguments entry{kProgram, "/VTCHECK", "1", "1.10"};
    ASSERT_EQ(ui.services.runOnce.size(), 1u);
    EXPECT_EQ(ui.services.runOnce.at("VTFWUpdate"), entry);
    const int writes = ui.services.runOnceWrites;
    EXPECT_GE(writes, 1);

    // Each tick enters the page again: its texts and buttons come back and the entry is
    // written again, under the same name.
    w.lblMessage.setCaption("changed");
    w.btnCancel.setCaption("changed");
    ui.runFor(3.0);
    EXPECT_EQ(ui.services.runOnceWrites, writes + 3);
    ASSERT_EQ(ui.services.runOnce.size(), 1u);
    EXPECT_EQ(ui.services.runOnce.at("VTFWUpdate"), entry);
    EXPECT_EQ(w.lblMessage.caption().rfind("Firmware update complete.", 0), 0u);
    EXPECT_EQ(w.btnCancel.caption(), "&Shut Down");
}

// A refused run-once write leaves no entry, but the page still completes with no warning box and
// the program keeps running.
TEST(MainVTComplete, UnwritableEntryIsLeftOutSilently) {
    WizardUi ui;
    ui.services.runOnceAccepted = false;
    const auto wizard = ui.wizard();
    toComplete(ui, *wizard);
    EXPECT_EQ(wizard->page(), Page::Complete);
    EXPECT_GE(ui.services.runOnceWrites, 1);
    EXPECT_TRUE(ui.services.runOnce.empty());
    EXPECT_EQ(ui.screen.window("Warning"), std::nullopt);
    EXPECT_FALSE(ui.app.terminated());
}

// Shut Down asks for a restart once. If accepted, the program ends; if refused, a Warning box with
// OK appears and the program keeps running. The page stays on Complete either way.
TEST(MainVTComplete, ShutDownRestartsOrWarns) {
    struct Case {
        const char* name;
        bool accepted;
        bool warned;
        bool ended;
    } const cases[] = {{"restart accepted", true, false, true}, {"restart refused", false, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WizardUi ui;
        ui.services.restartAccepted = c.accepted;
        const auto wizard = ui.wizard();
        toComplete(ui, *wizard);
        ASSERT_EQ(wizard->page(), Page::Complete);
        if (c.warned) {
            ui.press(wizard->btnCancel, "Warning", "OK");
            ASSERT_TRUE(ui.boxText.has_value());
            EXPECT_EQ(*ui.boxText,
                      "The application was unable to reboot the computer. Please reboot your computer manually.");
        } else {
            ui.press(wizard->btnCancel);
        }
        EXPECT_EQ(ui.services.restartRequests, 1);
        EXPECT_EQ(ui.app.terminated(), c.ended);
        EXPECT_EQ(wizard->page(), Page::Complete);
    }
}

TEST(MainVTCheck, SecondRunComparesTheDrivesRevision) {
    struct Case {
        const char* name;
        Arguments arguments;
        bool success;
        bool memoShown;
        int mainLine;  // the main window's selection afterwards
        Arguments memo;
    } const cases[] = {
        {"the drive's revision", {"/VTCHECK", "1", "1.02"}, true, false, 1, {}},
        {"blanks around the revision", {"/VTCHECK", "0", " 1.00\t"}, true, false, 0, {}},
        {"line 0 at another revision", {"/VTCHECK", "0", "1.10"}, false, true, 0,
         {"The firmware version reported by the drive 1.00 does", "not match the expected version(1.10)."}},
        {"a line beyond the list", {"/VTCHECK", "2", "1.10"}, false, false, 1,
         {"The firmware version reported by the drive 1.02 does", "not match the expected version(1.10)."}},
        {"a line that is not a number", {"/VTCHECK", "x1", "1.02"}, false, false, 1,
         {"The firmware version reported by the drive 1.02 does", "not match the expected version(1.02)."}},
        {"a negative line", {"/VTCHECK", "-1", "1.02"}, false, false, 1,
         {"The firmware version reported by the drive 1.02 does", "not match the expected version(1.02)."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WizardUi ui;
        const auto wizard = ui.wizard(c.arguments);
        const TMainVT& w = *wizard;
        EXPECT_EQ(w.page(), Page::Result);
        EXPECT_EQ(w.imgCheck.visible(), c.success);
        EXPECT_EQ(w.imgRedx.visible(), !c.success);
        EXPECT_EQ(w.lblMessage.caption(), c.success ? "The firmware update was successful." : kFailedText);
        EXPECT_EQ(w.memShowMsg.visible(), c.memoShown);
        EXPECT_EQ(w.memShowMsg.lines(), c.memo);
        EXPECT_EQ(ui.main.cboDrives.itemIndex(), c.mainLine);
        // A check start never writes the run-once entry and never starts an update.
        EXPECT_TRUE(ui.services.runOnce.empty());
        EXPECT_EQ(ui.updateClicks, 0);
    }
}

// The flag is matched in upper case only, and only with exactly three arguments. A lower-case
// flag, too few or too many arguments open Welcome.
TEST(MainVTCheck, OtherStartsOpenOnWelcome) {
    const Arguments cases[] = {{}, {"/vtcheck", "0", "1.02"}, {"/VTCHECK", "0"}, {"/VTCHECK", "0", "1.02", "x"}};
    for (const Arguments& arguments : cases) {
        // The trace names each case by its first argument and its argument count.
        SCOPED_TRACE(arguments.empty() ? std::string("none") : arguments[0] + " x" + std::to_string(arguments.size()));
        WizardUi ui;
        const auto wizard = ui.wizard(arguments);
        EXPECT_EQ(wizard->page(), Page::Welcome);
    }
}

// On Result the Next button reads Finished and ends the program directly.
TEST(MainVTCheck, FinishedEndsTheProgram) {
    WizardUi ui;
    const auto wizard = ui.wizard({"/VTCHECK", "1", "1.02"});
    ui.press(wizard->btnNext);
    EXPECT_TRUE(ui.app.terminated());
}

// Accepted line numbers are plain decimal digits, leading zeros allowed, up to 999999999. Empty
// text, blanks, signs, other characters, and 1000000000 give no line.
TEST(MainVTCheck, LineNumbers) {
    struct Case {
        const char* text;
        std::optional<int> line;
    } const cases[] = {
        {"0", 0},           {"7", 7},          {"0012", 12},        {"999999999", 999999999},
        {"", std::nullopt}, {" 1", std::nullopt}, {"1 ", std::nullopt}, {"+1", std::nullopt},
        {"-1", std::nullopt}, {"$1F", std::nullopt}, {"1a", std::nullopt}, {"1000000000", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(checkLineNumber(c.text), c.line);
    }
}

// requestClose only hides the wizard; it is released on the next message pass. The release
// callback drops the last owner, and the program ends only after that, so the form is gone first.
TEST(MainVTClose, ClosingFreesTheWizardAndEndsTheProgram) {
    WizardUi ui;
    auto wizard = ui.wizard();
    bool released = false;
    wizard->onRelease = [&] {
        released = true;
        wizard.reset();
    };
    wizard->requestClose();
    EXPECT_FALSE(wizard->visible());
    EXPECT_FALSE(ui.app.terminated()) << "the form goes first";
    ui.app.processMessages();
    EXPECT_TRUE(released);
    EXPECT_EQ(wizard, nullptr);
    EXPECT_TRUE(ui.app.terminated());
}

// On Waiting the hidden buttons do nothing. Forcing the page byte to 0, a value no page uses,
// makes the handlers do nothing as well: no box, no page change, no end.
TEST(MainVTButtons, PageZeroAndHiddenButtonsDoNothing) {
    WizardUi ui;
    const auto wizard = ui.wizard();
    TMainVT& w = *wizard;
    toWaiting(ui, w);
    int boxes = 0;
    ui.screen.answerNext("Confirm", [&](toolkit::Form& form) {
        ++boxes;
        form.requestClose();
    });
    w.btnBack.click();
    w.btnNext.click();
    w.btnCancel.click();
    EXPECT_EQ(w.page(), Page::Waiting);
    EXPECT_EQ(boxes, 0);
    w.WizardPage = 0;
    w.btnBackClick();
    w.btnNextClick();
    w.btnCancelClick();
    EXPECT_EQ(w.WizardPage, 0);
    EXPECT_EQ(boxes, 0);
    EXPECT_FALSE(ui.app.terminated());
}

}  // namespace
}  // namespace tindle
