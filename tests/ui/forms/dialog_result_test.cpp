// The result byte of the confirmation dialogs for every way of answering them: Yes or OK
// store 1, No or Cancel store 0, anything else leaves the caller's preset byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "forms_test_support.h"
#include "ui/forms/frmEjectDisc.h"
#include "ui/forms/frmShowMsg.h"
#include "ui/forms/frmUpdateCfm.h"
#include "ui/forms/frmWarningVT.h"

namespace tindle {
namespace {

using formstest::HeadlessUi;
using toolkit::Answer;
using toolkit::Form;

// A preset distinct from both 0 and 1, so a test can tell a written answer from a byte left
// untouched.
constexpr std::uint8_t kPreset = 0x55;

// Builds a dialog with its result byte linked, ready to be shown.
using Maker = std::function<std::unique_ptr<Form>(HeadlessUi&, std::uint8_t*)>;

// SetResultFlag links the caller's byte before the dialog is shown; answering writes through that
// pointer.
template <typename Dialog>
Maker linked() {
    return [](HeadlessUi& ui, std::uint8_t* byte) {
        auto dialog = std::make_unique<Dialog>(ui.app, &ui.main);
        dialog->SetResultFlag(byte);
        return dialog;
    };
}

Maker linkedShowMsg() {
    return [](HeadlessUi& ui, std::uint8_t* byte) {
        auto dialog = std::make_unique<TShowMsg>(ui.app, &ui.main);
        dialog->SetResultFlag(byte);
        // Language 0, variant 0 gives the English Yes/No question with the "Warning" caption.
        dialog->SetLanguage(0, 0);
        return dialog;
    };
}

// Tries the action; when it leaves the dialog open (nothing reacted), a close request from
// outside ends it so that the modal run returns.
Answer thenCloseIfStillOpen(Answer action, bool* reacted) {
    // reacted points into the test loop, so that variable must outlive the modal run that calls
    // this answer.
    return [action = std::move(action), reacted](Form& form) {
        action(form);
        *reacted = form.modalResult() != toolkit::ModalResult::None;
        if (!*reacted) {
            // Without this close request, a dialog that ignored the action would keep the modal
            // run going and the test would never return.
            form.requestClose();
        }
    };
}

Answer key(int code) {
    return [code](Form& form) { form.keyDown(code); };
}
Answer closeBox() {
    return [](Form& form) { form.clickCloseBox(); };
}
Answer closeRequest() {
    return [](Form& form) { form.requestClose(); };
}
Answer press(const char* button) { return toolkit::pressButton(button); }

struct ResultCase {
    const char* name;
    Maker make;
    Answer answer;
    std::uint8_t expected;
    bool reacts;  // whether the answer itself ends the dialog
};

// Each case shows the dialog modally with the answer queued for its caption. It then checks
// whether the answer itself ended the dialog, which byte was left, and that the dialog is hidden.
TEST(DialogResult, EveryWayOfAnswering) {
    const ResultCase cases[] = {
        {"ShowMsg Yes", linkedShowMsg(), press("cmdYes"), 1, true},
        {"ShowMsg No", linkedShowMsg(), press("cmdNo"), 0, true},
        {"ShowMsg Enter is Yes", linkedShowMsg(), key(toolkit::kKeyReturn), 1, true},
        {"ShowMsg Esc is No", linkedShowMsg(), key(toolkit::kKeyEscape), 0, true},
        {"ShowMsg close box", linkedShowMsg(), closeBox(), kPreset, true},
        {"ShowMsg close request", linkedShowMsg(), closeRequest(), kPreset, true},

        {"UpdateCfm OK", linked<TUpdateCfm>(), press("cmdOK"), 1, true},
        {"UpdateCfm Cancel", linked<TUpdateCfm>(), press("cmdCancel"), 0, true},
        {"UpdateCfm Esc is Cancel", linked<TUpdateCfm>(), key(toolkit::kKeyEscape), 0, true},
        {"UpdateCfm has no close box", linked<TUpdateCfm>(), closeBox(), kPreset, false},
        {"UpdateCfm close request", linked<TUpdateCfm>(), closeRequest(), kPreset, true},

        {"EjectDisc OK", linked<TEjectDisc>(), press("cmdOK"), 1, true},
        {"EjectDisc Cancel", linked<TEjectDisc>(), press("cmdCancel"), 0, true},
        {"EjectDisc Enter is OK", linked<TEjectDisc>(), key(toolkit::kKeyReturn), 1, true},
        {"EjectDisc Esc has no cancel button", linked<TEjectDisc>(), key(toolkit::kKeyEscape), kPreset, false},
        {"EjectDisc close box", linked<TEjectDisc>(), closeBox(), kPreset, true},

        {"Warning OK", linked<TfrmWarning>(), press("cmdOK"), 1, true},
        {"Warning Cancel", linked<TfrmWarning>(), press("cmdCancel"), 0, true},
        {"Warning Esc is Cancel", linked<TfrmWarning>(), key(toolkit::kKeyEscape), 0, true},
        {"Warning close box", linked<TfrmWarning>(), closeBox(), kPreset, true},
        {"Warning close request", linked<TfrmWarning>(), closeRequest(), kPreset, true},
    };
    for (const ResultCase& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessUi ui;
        // A fresh preset for each case, so the close-box and close-request rows can show the byte
        // untouched.
        std::uint8_t byte = kPreset;
        const auto dialog = c.make(ui, &byte);
        bool reacted = false;
        // The answer is queued before showModal, which does not return until the dialog closes.
        ui.screen.answerNext(dialog->caption(), thenCloseIfStillOpen(c.answer, &reacted));
        dialog->showModal();
        EXPECT_EQ(reacted, c.reacts);
        EXPECT_EQ(byte, c.expected);
        EXPECT_FALSE(dialog->visible());
    }
}

// Checks the modal result that showModal returns for each button, apart from the byte.
TEST(DialogResult, ButtonsEndTheModalRunWithTheirOwnResult) {
    struct Case {
        const char* name;
        Maker make;
        const char* button;
        toolkit::ModalResult expected;
    } const cases[] = {
        {"ShowMsg Yes", linkedShowMsg(), "cmdYes", toolkit::ModalResult::Yes},
        {"ShowMsg No", linkedShowMsg(), "cmdNo", toolkit::ModalResult::No},
        {"UpdateCfm OK", linked<TUpdateCfm>(), "cmdOK", toolkit::ModalResult::Ok},
        {"EjectDisc OK", linked<TEjectDisc>(), "cmdOK", toolkit::ModalResult::Ok},
        {"EjectDisc Cancel", linked<TEjectDisc>(), "cmdCancel", toolkit::ModalResult::Cancel},
        {"Warning Cancel", linked<TfrmWarning>(), "cmdCancel", toolkit::ModalResult::Cancel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessUi ui;
        std::uint8_t byte = kPreset;
        const auto dialog = c.make(ui, &byte);
        ui.screen.answerNext(dialog->caption(), press(c.button));
        EXPECT_EQ(dialog->showModal(), c.expected);
    }
}

// Linking null after a valid byte unlinks it: the Yes press still returns Yes, but nothing is
// written.
TEST(DialogResult, WithoutALinkedByteNothingIsWritten) {
    HeadlessUi ui;
    TShowMsg dialog(ui.app, &ui.main);
    std::uint8_t untouched = kPreset;
    dialog.SetResultFlag(&untouched);
    dialog.SetResultFlag(nullptr);
    ui.screen.answerNext(dialog.caption(), press("cmdYes"));
    EXPECT_EQ(dialog.showModal(), toolkit::ModalResult::Yes);
    EXPECT_EQ(untouched, kPreset);
}

// The main form's close-message timer ends the dialog captioned "Warning". A timed close writes
// nothing, so the preset answer stays.
TEST(DialogResult, ClosedByTheCloseMessageTimerKeepsThePreset) {
    HeadlessUi ui;
    ui.main.show();
    TShowMsg dialog(ui.app, &ui.main);
    dialog.SetLanguage(0, 8);
    std::uint8_t answer = 1;  // the unattended edition presets the answer it wants
    dialog.SetResultFlag(&answer);
    const Ticks start = ui.clock.now();
    ui.main.startCloseMsgTimer("Warning");
    dialog.showModal();
    EXPECT_EQ(answer, 1);
    // The headless clock moved exactly 3 seconds while the modal run waited for the timer.
    EXPECT_EQ(ui.clock.now() - start, 3 * formstest::kSecond);
}

}  // namespace
}  // namespace tindle
