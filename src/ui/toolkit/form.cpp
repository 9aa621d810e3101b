// Forms: placement, showing, modal loops, closing, keys and control lookup.
#include "ui/toolkit/form.h"

#include <algorithm>
#include <utility>

#include "ui/toolkit/application.h"
#include "ui/toolkit/button.h"
#include "ui/toolkit/panel.h"
#include "ui/toolkit/timer.h"
#include "ui/toolkit/toolkit.h"

namespace tindle::toolkit {

// Each FrameMetrics lists left, top, right and bottom, where top includes the caption bar, so a
// Sizeable form with a 320x240 client area is 328 by 267 outside.
FrameMetrics frameMetrics(BorderStyle style) {
    // The classic look: 3-pixel dialog frames, 4-pixel sizing frames, a 19-pixel caption
    // bar (15 for tool windows) with a 1-pixel separator.
    switch (style) {
        case BorderStyle::None: return {0, 0, 0, 0};
        case BorderStyle::Single:
        case BorderStyle::Dialog: return {3, 22, 3, 3};
        case BorderStyle::Sizeable: return {4, 23, 4, 4};
        case BorderStyle::ToolWindow: return {3, 18, 3, 3};
        case BorderStyle::SizeToolWin: return {4, 19, 4, 4};
    }
    // Reached only for a value outside the listed styles, which then gets no frame.
    return {};
}

// The form is registered with the application before its peer exists, and every notifier skips a
// missing peer, so nothing reaches a backend during construction.
Form::Form(Application& app, Form* owner, std::string name)
    : app_(app), owner_(owner), name_(std::move(name)) {
    app_.addForm(*this);
    peer_ = app_.toolkit().createPeer(*this);
}

// The modal stack is popped and the peer told of the hide before the peer is dropped; leaving the
// application comes last.
Form::~Form() {
    if (modal_) {
        app_.popModal(*this);
    }
    if (visible_) {
        visible_ = false;
        if (peer_) {
            peer_->hidden();
        }
    }
    peer_.reset();
    app_.removeForm(*this);
}

void Form::setCaption(std::string caption) {
    if (caption_ != caption) {
        caption_ = std::move(caption);
        formChanged();
    }
}

// Negative sizes clamp to 0, and the peer hears only of a real change.
void Form::setClientSize(int width, int height) {
    width = std::max(0, width);
    height = std::max(0, height);
    if (width != clientWidth_ || height != clientHeight_) {
        clientWidth_ = width;
        clientHeight_ = height;
        formChanged();
    }
}

int Form::width() const {
    const FrameMetrics frame = frameMetrics(borderStyle_);
    return clientWidth_ + frame.left + frame.right;
}

int Form::height() const {
    const FrameMetrics frame = frameMetrics(borderStyle_);
    return clientHeight_ + frame.top + frame.bottom;
}

// The frame is subtracted from the outer size: Sizeable setSize(328, 267) gives a 320x240 client,
// and an outer size smaller than the frame gives 0.
void Form::setSize(int width, int height) {
    const FrameMetrics frame = frameMetrics(borderStyle_);
    setClientSize(width - frame.left - frame.right, height - frame.top - frame.bottom);
}

void Form::setLeft(int left) {
    if (left_ != left) {
        left_ = left;
        formChanged();
    }
}

void Form::setTop(int top) {
    if (top_ != top) {
        top_ = top;
        formChanged();
    }
}

void Form::setPosition(FormPosition position) {
    position_ = position;
}

// The client size stays, so width() and height() change with the new frame.
void Form::setBorderStyle(BorderStyle style) {
    if (borderStyle_ != style) {
        borderStyle_ = style;
        formChanged();
    }
}

void Form::setBorderIcons(BorderIcons icons) {
    if (borderIcons_ != icons) {
        borderIcons_ = icons;
        formChanged();
    }
}

bool Form::hasCloseBox() const {
    return borderStyle_ != BorderStyle::None && borderIcons_.systemMenu && systemMenuClose_;
}

void Form::removeSystemMenuClose() {
    if (systemMenuClose_) {
        systemMenuClose_ = false;
        formChanged();
    }
}

void Form::setColor(Color color) {
    if (color_ != color) {
        color_ = color;
        formChanged();
    }
}

// Children that follow the form's font are updated before the peer learns of the change.
void Form::setFont(const Font& font) {
    if (font_ == font) {
        return;
    }
    font_ = font;
    parentFontChanged();
    formChanged();
}

void Form::setFormStyle(FormStyle style) {
    if (formStyle_ != style) {
        formStyle_ = style;
        formChanged();
    }
}

void Form::setIcon(StockIcon icon) {
    if (icon_ != icon) {
        icon_ = icon;
        formChanged();
    }
}

void Form::setCursor(Cursor cursor) {
    if (cursor_ != cursor) {
        cursor_ = cursor;
        formChanged();
    }
}

void Form::setShowHint(bool show) {
    if (showHint_ != show) {
        showHint_ = show;
        formChanged();
    }
}

void Form::setKeyPreview(bool preview) {
    keyPreview_ = preview;
}

// Designed keeps left_ and top_ as set; the other positions centre the outer frame. On a 1024x768
// screen a 328x267 form lands at 348, 250. A centre form that is this form itself falls back to
// the screen.
void Form::place() {
    const Size screen = app_.toolkit().screenSize();
    const Form* centre = nullptr;
    switch (position_) {
        case FormPosition::Designed: return;
        case FormPosition::ScreenCenter: break;
        case FormPosition::OwnerFormCenter: centre = owner_ != nullptr ? owner_ : app_.mainForm(); break;
        case FormPosition::MainFormCenter: centre = app_.mainForm(); break;
    }
    if (centre == this) {
        centre = nullptr;
    }
    int left = (screen.width - width()) / 2;
    int top = (screen.height - height()) / 2;
    if (centre != nullptr) {
        left = centre->left() + (centre->width() - width()) / 2;
        top = centre->top() + (centre->height() - height()) / 2;
        // Kept on the screen, as the platform keeps a centred window.
        left = std::max(0, std::min(left, screen.width - width()));
        top = std::max(0, std::min(top, screen.height - height()));
    }
    // Written directly, not through setLeft/setTop, so no formChanged is sent; show() follows with
    // peer_->shown().
    left_ = left;
    top_ = top;
}

// A second show only raises the form and refreshes the peer; place() and onShow run only on the
// hidden-to-visible step.
void Form::show() {
    if (visible_) {
        app_.raise(*this);
        formChanged();
        return;
    }
    place();
    visible_ = true;
    app_.raise(*this);
    if (onShow) {
        onShow();
    }
    // onShow may have hidden the form again, in which case the peer is not told it was shown.
    if (visible_ && peer_) {
        peer_->shown();
    }
}

void Form::hide() {
    if (!visible_) {
        return;
    }
    visible_ = false;
    if (onHide) {
        onHide();
    }
    if (peer_) {
        peer_->hidden();
    }
}

void Form::setVisible(bool visible) {
    if (visible) {
        show();
    } else {
        hide();
    }
}

// A form already running its modal loop gets Cancel at once instead of a nested loop. The form is
// hidden first so that show() places it and runs onShow anew.
ModalResult Form::showModal() {
    if (modal_) {
        return ModalResult::Cancel;  // already in its own modal loop: refuse a second one
    }
    hide();
    modal_ = true;
    modalResult_ = ModalResult::None;
    app_.pushModal(*this);
    show();
    app_.runUntil([this] {
        if (app_.terminated()) {
            modalResult_ = ModalResult::Cancel;
            return true;
        }
        if (!visible_ && modalResult_ == ModalResult::None) {
            modalResult_ = ModalResult::Cancel;  // hidden by a handler: the loop has nothing to wait for
            return true;
        }
        // A result ends the loop only when closeModal agrees; a veto resets the result to None and
        // the loop keeps waiting.
        return modalResult_ != ModalResult::None && closeModal();
    });
    const ModalResult result = modalResult_;
    hide();
    app_.popModal(*this);
    modal_ = false;
    return result;
}

// The value is only stored; a running modal loop notices it when it next checks its condition.
void Form::setModalResult(ModalResult result) {
    modalResult_ = result;
}

// onCloseQuery may veto, then onClose may change the action; None keeps the form open.
bool Form::queryAndClose(CloseAction& action) {
    bool canClose = true;
    if (onCloseQuery) {
        onCloseQuery(canClose);
    }
    if (!canClose) {
        return false;
    }
    if (onClose) {
        onClose(action);
    }
    return action != CloseAction::None;
}

bool Form::closeModal() {
    CloseAction action = CloseAction::Hide;
    if (!queryAndClose(action)) {
        modalResult_ = ModalResult::None;
        return false;
    }
    // onRelease is posted, not called, so the owner may destroy the form after showModal has
    // returned rather than inside its loop.
    if (action == CloseAction::Free && onRelease) {
        app_.post(onRelease);
    }
    return true;
}

// In a modal loop close() only sets Cancel; the loop's check then runs onCloseQuery and onClose
// through closeModal.
void Form::close() {
    if (modal_) {
        modalResult_ = ModalResult::Cancel;
        return;
    }
    CloseAction action = CloseAction::Hide;
    if (!queryAndClose(action)) {
        return;
    }
    // Once the handlers agree, closing the main form terminates the application whatever action
    // onClose chose.
    if (app_.mainForm() == this) {
        app_.terminate();
        return;
    }
    switch (action) {
        case CloseAction::None: return;
        case CloseAction::Hide: hide(); return;
        // Minimize leaves the form as it is.
        case CloseAction::Minimize: return;
        case CloseAction::Free:
            hide();
            if (onRelease) {
                app_.post(onRelease);
            }
            return;
    }
}

bool Form::clickCloseBox() {
    if (!visible_ || !hasCloseBox()) {
        return false;
    }
    close();
    return true;
}

void Form::requestClose() {
    close();
}

// With preview, onKeyDown runs first and setting key to 0 consumes it. Esc and Enter then press
// the cancel or default button. Without preview onKeyDown runs only after no button reacted, and
// counts as reacting only if it changed the key.
bool Form::keyDown(int key, ShiftState shift) {
    if (keyPreview_ && onKeyDown) {
        onKeyDown(key, shift);
        if (key == 0) {
            return true;
        }
    }
    Button* target = nullptr;
    if (key == kKeyEscape) {
        target = cancelButton();
    } else if (key == kKeyReturn) {
        target = defaultButton();
    }
    if (target != nullptr && target->showing() && target->enabled()) {
        target->click();
        return true;
    }
    if (!keyPreview_ && onKeyDown) {
        const int before = key;
        onKeyDown(key, shift);
        return key != before;
    }
    return false;
}

bool Form::accelerator(char letter) {
    // Only ASCII capitals are lowered; the first matching button in allControls() order is
    // clicked.
    const auto lower = static_cast<char>(letter >= 'A' && letter <= 'Z' ? letter - 'A' + 'a' : letter);
    for (Control* control : allControls()) {
        auto* button = dynamic_cast<Button*>(control);
        if (button != nullptr && button->showing() && button->enabled() && acceleratorOf(button->caption()) == lower) {
            button->click();
            return true;
        }
    }
    return false;
}

void Form::paint() {
    if (visible_ && onPaint) {
        onPaint();
    }
}

void Form::invalidate() {
    if (peer_) {
        peer_->invalidate();
    }
}

// Depth-first, with a container listed before its own children.
void Form::collect(const Container& container, std::vector<Control*>& out) const {
    for (Control* child : container.children()) {
        out.push_back(child);
        if (const auto* inner = dynamic_cast<const Container*>(child)) {
            collect(*inner, out);
        }
    }
}

std::vector<Control*> Form::allControls() const {
    std::vector<Control*> out;
    collect(*this, out);
    return out;
}

// When names repeat, the earliest control in allControls() order is returned.
Control* Form::findControl(std::string_view name) const {
    for (Control* control : allControls()) {
        if (control->name() == name) {
            return control;
        }
    }
    return nullptr;
}

// Hidden or disabled buttons are skipped, so a later default button can answer Enter while an
// earlier one is hidden.
Button* Form::defaultButton() const {
    for (Control* control : allControls()) {
        auto* button = dynamic_cast<Button*>(control);
        if (button != nullptr && button->isDefault() && button->showing() && button->enabled()) {
            return button;
        }
    }
    return nullptr;
}

Button* Form::cancelButton() const {
    for (Control* control : allControls()) {
        auto* button = dynamic_cast<Button*>(control);
        if (button != nullptr && button->cancel() && button->showing() && button->enabled()) {
            return button;
        }
    }
    return nullptr;
}

void Form::controlChanged(Control& control) {
    if (peer_) {
        peer_->controlChanged(control);
    }
}

void Form::controlRemoved(Control& control) {
    if (peer_) {
        peer_->controlRemoved(control);
    }
}

void Form::formChanged() {
    if (peer_) {
        peer_->formChanged();
    }
}

}  // namespace tindle::toolkit
