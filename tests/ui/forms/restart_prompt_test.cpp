// The restart prompts: only the restart buttons ask the system for a restart, every other
// way out leaves the system alone, and a refused restart still closes the prompt.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "forms_test_support.h"
#include "ui/forms/frmReboot.h"
#include "ui/forms/frmRebootVT.h"
#include "ui/forms/frmRebootZEPH.h"

namespace tindle {
namespace {

using formstest::FakeSystemServices;
using formstest::HeadlessUi;
using toolkit::Form;
using toolkit::ModalResult;

using Maker = std::function<std::unique_ptr<Form>(HeadlessUi&, FakeSystemServices&)>;

// Each Maker builds a new prompt of the given type, owned by the headless main form and wired to
// the fake services, so each case starts from a fresh form and fresh counters.
template <typename Prompt>
Maker prompt() {
    return [](HeadlessUi& ui, FakeSystemServices& services) {
        return std::make_unique<Prompt>(ui.app, &ui.main, services);
    };
}

// `answer` is run on the prompt once it is shown; `restarts` is how many restart requests the fake
// must have counted by then, and `result` is what showModal must return.
struct RestartCase {
    const char* name;
    Maker make;
    toolkit::Answer answer;
    int restarts;
    ModalResult result;
};

TEST(RestartPrompt, OnlyTheRestartButtonRestarts) {
    // Asks the form to close from outside, as the system would, without going through any of its
    // buttons.
    const auto request = [](Form& form) { form.requestClose(); };
    const RestartCase cases[] = {
        {"Reboot Now", prompt<TReboot>(), toolkit::pressButton("cmdRebootNow"), 1, ModalResult::Yes},
        {"Reboot Later", prompt<TReboot>(), toolkit::pressButton("cmdRebootLater"), 0, ModalResult::Cancel},
        {"Reboot closed from outside", prompt<TReboot>(), request, 0, ModalResult::Cancel},
        {"Restart Now", prompt<TfrmRestart>(), toolkit::pressButton("cmdRebootNow"), 1, ModalResult::Yes},
        {"Restart Later", prompt<TfrmRestart>(), toolkit::pressButton("cmdRebootLater"), 0, ModalResult::Cancel},
        {"Restart close box", prompt<TfrmRestart>(), toolkit::clickCloseBox(), 0, ModalResult::Cancel},
        {"ZEPH Reboot", prompt<TRebootZEPH>(), toolkit::pressButton("cmdRebootZEPHNow"), 1, ModalResult::Yes},
        {"ZEPH closed from outside", prompt<TRebootZEPH>(), request, 0, ModalResult::Cancel},
    };
    for (const RestartCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new UI and new fake services per case, so `restartRequests` starts at zero every time.
        HeadlessUi ui;
        FakeSystemServices services;
        const auto dialog = c.make(ui, services);
        // The answer is registered under the prompt's caption before showModal, so it runs inside
        // the modal loop when that window appears.
        ui.screen.answerNext(dialog->caption(), c.answer);
        EXPECT_EQ(dialog->showModal(), c.result);
        // Only the "Now" buttons should leave a count of one; Later, the close box and an outside
        // close leave zero.
        EXPECT_EQ(services.restartRequests, c.restarts);
    }
}

TEST(RestartPrompt, RefusedRestartStillClosesWithoutAMessage) {
    HeadlessUi ui;
    FakeSystemServices services;
    // The fake now refuses the restart, and the prompt must still close.
    services.restartAccepted = false;
    TReboot reboot(ui.app, &ui.main, services);
    // The answer below is keyed on "Reboot Warning", the caption the prompt carries after
    // SetLanguage(0).
    reboot.SetLanguage(0);
    ui.screen.answerNext("Reboot Warning", toolkit::pressButton("Now"));
    // Yes even though the restart was refused: the result reflects the button pressed, not the
    // system's answer.
    EXPECT_EQ(reboot.showModal(), ModalResult::Yes);
    EXPECT_EQ(services.restartRequests, 1);
    // Publishing the screen first lets any message raised by the refusal show up; none may remain.
    ui.screen.publish();
    EXPECT_EQ(ui.screen.windows().size(), 0U);
}

TEST(RestartPrompt, ZephHasNoCloseBoxAndNoLaterButton) {
    HeadlessUi ui;
    FakeSystemServices services;
    TRebootZEPH zeph(ui.app, &ui.main, services);
    EXPECT_FALSE(zeph.hasCloseBox());
    EXPECT_TRUE(zeph.stayOnTop());
    // Counts the BitButtons among all controls; exactly one means the ZEPH prompt offers only its
    // reboot button.
    int buttons = 0;
    for (const toolkit::Control* control : zeph.allControls()) {
        buttons += control->kind() == toolkit::ControlKind::BitButton ? 1 : 0;
    }
    EXPECT_EQ(buttons, 1);
    bool boxAccepted = true;
    // The answer tries the close box, records whether the form took it, then closes the prompt
    // from outside so showModal returns either way.
    ui.screen.answerNext("Reboot Warning", [&](Form& form) {
        boxAccepted = form.clickCloseBox();
        form.requestClose();
    });
    zeph.showModal();
    // The close box was refused, and the outside close restarted nothing.
    EXPECT_FALSE(boxAccepted);
    EXPECT_EQ(services.restartRequests, 0);
}

TEST(RestartPrompt, DesignedPlaces) {
    HeadlessUi ui;
    FakeSystemServices services;
    TReboot reboot(ui.app, &ui.main, services);
    // These are the designed numbers; a change to a prompt's layout must change them here too.
    EXPECT_EQ(reboot.clientWidth(), 302);
    EXPECT_EQ(reboot.clientHeight(), 104);
    EXPECT_FALSE(reboot.hasCloseBox());
    EXPECT_EQ(reboot.cmdRebootLater.bounds(), (toolkit::Bounds{71, 68, 77, 25}));
    EXPECT_EQ(reboot.cmdRebootNow.bounds(), (toolkit::Bounds{163, 68, 77, 25}));
    EXPECT_EQ(reboot.Image1.bounds(), (toolkit::Bounds{16, 8, 29, 33}));
    EXPECT_TRUE(reboot.cmdRebootNow.showHint());

    TRebootZEPH zeph(ui.app, &ui.main, services);
    EXPECT_EQ(zeph.cmdRebootZEPHNow.bounds(), (toolkit::Bounds{167, 112, 102, 25}));
    EXPECT_EQ(zeph.Label2.left(), 52);
    // Word-wrapped at its designed width, which it keeps.
    EXPECT_EQ(zeph.Label2.width(), 385);
    EXPECT_TRUE(zeph.Label2.wordWrap());

    TfrmRestart restart(ui.app, &ui.main, services);
    // TfrmRestart is checked by its outer size, not by its client area as TReboot is.
    EXPECT_EQ(restart.width(), 325);
    EXPECT_EQ(restart.height(), 123);
    EXPECT_EQ(restart.cmdRebootNow.bounds(), (toolkit::Bounds{179, 60, 77, 25}));
}

}  // namespace
}  // namespace tindle
