// Message dialogs and message boxes, laid out around their text like the platform's own.
#include "ui/toolkit/message_dialog.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ui/toolkit/application.h"
#include "ui/toolkit/button.h"
#include "ui/toolkit/form.h"
#include "ui/toolkit/image.h"
#include "ui/toolkit/label.h"
#include "ui/toolkit/toolkit.h"

namespace tindle::toolkit {
namespace {

// Layout of both kinds (unit: pixels).
constexpr int kMargin = 8;
// The icon cell matches the 32x32 size of a stock icon; the text starts kIconGap to its right.
constexpr int kIconSize = 32;
constexpr int kIconGap = 10;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;
constexpr int kButtonGap = 8;
constexpr int kTextToButtons = 12;

// One button to create: name is what button() looks up, caption is what it shows (an ampersand
// marks its accelerator), and result is the modal result that pressing it ends the form with.
struct ButtonDesign {
    const char* name;
    const char* caption;
    ModalResult result;
};

constexpr ButtonDesign kYesButton{"Yes", "&Yes", ModalResult::Yes};
constexpr ButtonDesign kNoButton{"No", "&No", ModalResult::No};
constexpr ButtonDesign kOkButton{"OK", "OK", ModalResult::Ok};
constexpr ButtonDesign kCancelButton{"Cancel", "Cancel", ModalResult::Cancel};

// A message window: icon, text and a row of buttons, all created on the stack of the call.
class MessageForm : public Form {
public:
    // Lays out top to bottom from the text's measured size. Example with an icon, two buttons and
    // text measuring 100x13: the text starts at 8+32+10=50 and ends at 150; the row is 2*75+8=158
    // wide; the client width is max(150+8, 158+16)=174; buttons start at x=(174-158)/2=8; the icon
    // bottom 40 beats the text bottom 21, so buttons sit at 52 and the client height is
    // 52+25+8=85.
    MessageForm(Application& app, Form* owner, const std::string& caption, StockIcon icon, const std::string& text,
                const std::vector<ButtonDesign>& designs)
        : Form(app, owner, "MessageForm"), image_(*this, "Image"), message_(*this, "Message") {
        setCaption(caption);
        setBorderStyle(BorderStyle::Dialog);
        setBorderIcons(kSystemMenuOnly);
        setFont(makeFont("Tahoma", -11));
        const Size screen = app.toolkit().screenSize();

        int textLeft = kMargin;
        if (icon != StockIcon::None) {
            image_.setBounds(kMargin, kMargin, kIconSize, kIconSize);
            image_.setIcon(icon);
            textLeft = kMargin + kIconSize + kIconGap;
        } else {
            image_.setVisible(false);
        }
        // Long texts wrap at half the screen width, as the platform's dialogs do; the text
        // area is as wide as its widest line.
        message_.setAutoSize(false);
        message_.setWordWrap(true);
        // An empty text is measured as a space so the message still takes one line's height.
        const Size textSize = app.toolkit().measureText(text.empty() ? std::string(" ") : text, message_.font(),
                                                        screen.width / 2);
        message_.setBounds(textLeft, kMargin, textSize.width, textSize.height);
        message_.setCaption(text);
        // Buttons go below whichever is lower, the text or the icon.
        const int textBottom = std::max(message_.top() + message_.height(), icon != StockIcon::None ? kMargin + kIconSize : 0);

        const int count = static_cast<int>(designs.size());
        // Both callers below pass at least one design.
        const int rowWidth = count * kButtonWidth + (count - 1) * kButtonGap;
        const int clientWidth = std::max(message_.left() + message_.width() + kMargin, rowWidth + 2 * kMargin);
        const int buttonTop = textBottom + kTextToButtons;
        int x = (clientWidth - rowWidth) / 2;
        for (const ButtonDesign& design : designs) {
            // Buttons live on the heap behind unique_ptr, so each keeps its address while the
            // vector grows.
            auto& button = buttons_.emplace_back(std::make_unique<Button>(*this, design.name));
            button->setCaption(design.caption);
            button->setModalResult(design.result);
            button->setBounds(x, buttonTop, kButtonWidth, kButtonHeight);
            x += kButtonWidth + kButtonGap;
        }
        setClientSize(clientWidth, buttonTop + kButtonHeight + kMargin);
        // Placed over the owner when there is one, else centred on the screen.
        setPosition(owner != nullptr ? FormPosition::OwnerFormCenter : FormPosition::ScreenCenter);
    }

    ~MessageForm() override {
        buttons_.clear();  // before the form itself goes
    }

    // Looks a button up by its design name ("OK", "Yes", "No", "Cancel"), not by its caption;
    // returns null when the form has no such button.
    Button* button(const char* name) {
        for (auto& button : buttons_) {
            if (button->name() == name) {
                return button.get();
            }
        }
        return nullptr;
    }

private:
    Image image_;
    Label message_;
    std::vector<std::unique_ptr<Button>> buttons_;
};

StockIcon dialogIcon(MsgDlgType type) {
    switch (type) {
        case MsgDlgType::Warning: return StockIcon::Warning;
        case MsgDlgType::Error: return StockIcon::Error;
        case MsgDlgType::Information: return StockIcon::Information;
        case MsgDlgType::Confirmation: return StockIcon::Question;
        case MsgDlgType::Custom: return StockIcon::None;
    }
    // Reached only for a value outside the enum.
    return StockIcon::None;
}

StockIcon boxIcon(MessageBoxIcon icon) {
    switch (icon) {
        case MessageBoxIcon::None: return StockIcon::None;
        case MessageBoxIcon::Error: return StockIcon::Error;
        case MessageBoxIcon::Warning: return StockIcon::Warning;
        case MessageBoxIcon::Information: return StockIcon::Information;
        case MessageBoxIcon::Question: return StockIcon::Question;
    }
    return StockIcon::None;
}

}  // namespace

// Only Custom depends on the application; every other kind has a fixed caption.
std::string messageDialogCaption(const Application& app, MsgDlgType type) {
    switch (type) {
        case MsgDlgType::Warning: return "Warning";
        case MsgDlgType::Error: return "Error";
        case MsgDlgType::Information: return "Information";
        case MsgDlgType::Confirmation: return "Confirm";
        case MsgDlgType::Custom: return app.title();
    }
    return {};
}

std::unique_ptr<Form> makeMessageDlg(Application& app, const std::string& text, MsgDlgType type,
                                     MsgDlgButtons buttons, Form* owner) {
    // Buttons always appear in the order Yes, No, OK, Cancel, whichever flags are set; kMbOkCancel
    // gives OK then Cancel.
    std::vector<ButtonDesign> designs;
    if (buttons.yes) {
        designs.push_back(kYesButton);
    }
    if (buttons.no) {
        designs.push_back(kNoButton);
    }
    if (buttons.ok) {
        designs.push_back(kOkButton);
    }
    if (buttons.cancel) {
        designs.push_back(kCancelButton);
    }
    if (designs.empty()) {
        designs.push_back(kOkButton);  // a dialog without buttons could never be answered
    }
    auto form = std::make_unique<MessageForm>(app, owner, messageDialogCaption(app, type), dialogIcon(type), text,
                                              designs);
    // Enter goes to OK, else Yes; Esc goes to Cancel, else No, else OK. With kMbYesNo, Yes is the
    // default and No answers Esc; with kMbYes, Yes is the default and no button answers Esc.
    if (Button* ok = form->button("OK")) {
        ok->setDefault(true);
    } else if (Button* yes = form->button("Yes")) {
        yes->setDefault(true);
    }
    if (Button* cancel = form->button("Cancel")) {
        cancel->setCancel(true);
    } else if (Button* no = form->button("No")) {
        no->setCancel(true);
    } else if (Button* ok = form->button("OK")) {
        ok->setCancel(true);
    }
    if (owner == nullptr) {
        form->setPosition(FormPosition::ScreenCenter);
    }
    return form;
}

ModalResult messageDlg(Application& app, const std::string& text, MsgDlgType type, MsgDlgButtons buttons,
                       Form* owner) {
    // The form is a temporary, destroyed as soon as showModal returns its result.
    return makeMessageDlg(app, text, type, buttons, owner)->showModal();
}

std::unique_ptr<Form> makeMessageBox(Application& app, const std::string& text, const MessageBoxOptions& options) {
    std::vector<ButtonDesign> designs;
    switch (options.buttons) {
        case MessageBoxButtons::Ok: designs = {kOkButton}; break;
        case MessageBoxButtons::OkCancel: designs = {kOkButton, kCancelButton}; break;
        case MessageBoxButtons::YesNo: designs = {kYesButton, kNoButton}; break;
        case MessageBoxButtons::YesNoCancel: designs = {kYesButton, kNoButton, kCancelButton}; break;
    }
    // An empty caption falls back to "Error", not to the application title as a Custom dialog
    // does.
    const std::string caption = options.caption.empty() ? std::string("Error") : options.caption;
    auto form = std::make_unique<MessageForm>(app, options.owner, caption, boxIcon(options.icon), text, designs);
    if (Button* ok = form->button("OK")) {
        ok->setDefault(true);
    } else if (Button* yes = form->button("Yes")) {
        yes->setDefault(true);
    }
    if (Button* cancel = form->button("Cancel")) {
        cancel->setCancel(true);
    } else if (options.buttons == MessageBoxButtons::Ok) {
        // An Ok box always has an OK button, so this lookup is not null.
        form->button("OK")->setCancel(true);  // Esc answers OK on a box with only OK
    } else {
        // Without Cancel there is no way out but the buttons: no close box, and a close
        // request is refused.
        form->removeSystemMenuClose();
        // Only YesNo reaches here. The raw pointer stays valid because the handler is held by the
        // very form it points to.
        Form* self = form.get();
        form->onCloseQuery = [self](bool& canClose) {
            // Closing is refused while the result reads Cancel; Yes and No set their own results
            // and so still close the box.
            if (self->modalResult() == ModalResult::Cancel) {
                canClose = false;
            }
        };
    }
    if (options.topmost) {
        form->setFormStyle(FormStyle::StayOnTop);
    }
    return form;
}

ModalResult messageBox(Application& app, const std::string& text, const MessageBoxOptions& options) {
    // Works out from the options whether a Cancel result could have come from a real Cancel
    // button.
    const bool hasCancel = options.buttons == MessageBoxButtons::OkCancel ||
                           options.buttons == MessageBoxButtons::YesNoCancel;
    const ModalResult result = makeMessageBox(app, text, options)->showModal();
    // Example: an OK-only box shut with its close box comes back as Cancel from showModal and is
    // answered here as Ok.
    if (result == ModalResult::Cancel && !hasCancel) {
        return ModalResult::Ok;  // closed an OK-only box
    }
    return result;
}

}  // namespace tindle::toolkit
