// Message dialogs (kind-captioned: Warning, Error, Information, Confirm) and message boxes
// (caller's caption, icon, topmost), built as toolkit forms so that every backend shows
// them and find-by-caption reaches them.
#pragma once

#include <memory>
#include <string>

#include "ui/toolkit/modal_result.h"

namespace tindle::toolkit {

class Application;
class Form;

enum class MsgDlgType { Warning, Error, Information, Confirmation, Custom };

struct MsgDlgButtons {
    bool yes = false;
    bool no = false;
    bool ok = false;
    bool cancel = false;
    friend bool operator==(const MsgDlgButtons&, const MsgDlgButtons&) = default;
};

inline constexpr MsgDlgButtons kMbYes{.yes = true};
inline constexpr MsgDlgButtons kMbYesNo{.yes = true, .no = true};
inline constexpr MsgDlgButtons kMbOk{.ok = true};
inline constexpr MsgDlgButtons kMbOkCancel{.ok = true, .cancel = true};

// The caption a dialog kind carries ("Warning", "Error", "Information", "Confirm"); the
// application title for Custom.
std::string messageDialogCaption(const Application& app, MsgDlgType type);

// Shows a modal message dialog and returns the pressed button's result. The default button
// is OK, else Yes; Esc presses Cancel, else No, else OK. Closing it any other way (close
// box, close request) returns Cancel.
ModalResult messageDlg(Application& app, const std::string& text, MsgDlgType type, MsgDlgButtons buttons,
                       Form* owner = nullptr);
// The window messageDlg shows, built and not shown: for drawing it off screen and measuring
// its layout.
std::unique_ptr<Form> makeMessageDlg(Application& app, const std::string& text, MsgDlgType type,
                                     MsgDlgButtons buttons, Form* owner = nullptr);

enum class MessageBoxIcon { None, Error, Warning, Information, Question };
enum class MessageBoxButtons { Ok, OkCancel, YesNo, YesNoCancel };

struct MessageBoxOptions {
    Form* owner = nullptr;      // placed over it; screen centre without
    std::string caption;        // "Error" when empty
    MessageBoxIcon icon = MessageBoxIcon::None;
    MessageBoxButtons buttons = MessageBoxButtons::Ok;
    bool topmost = false;
};

// Shows a modal message box. Ok, Cancel, Yes, No as results. Closing it (Esc, close box,
// close request) answers Cancel when it has a Cancel button, Ok when OK is its only
// button; a Yes/No box has no close box and ignores close requests.
ModalResult messageBox(Application& app, const std::string& text, const MessageBoxOptions& options);
// The window messageBox shows, built and not shown.
std::unique_ptr<Form> makeMessageBox(Application& app, const std::string& text, const MessageBoxOptions& options);

}  // namespace tindle::toolkit
