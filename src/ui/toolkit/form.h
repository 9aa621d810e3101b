// A form: a top-level window declared as data (caption, size, border, position, colour,
// font, style, icon, cursor) with its controls and timers, behaving through handlers.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/toolkit/control.h"
#include "ui/toolkit/image.h"
#include "ui/toolkit/modal_result.h"

namespace tindle::toolkit {

class Application;
class Button;
class FormPeer;
class Timer;

enum class BorderStyle { None, Single, Sizeable, Dialog, ToolWindow, SizeToolWin };

struct BorderIcons {
    bool systemMenu = true;
    bool minimize = true;
    bool maximize = true;
    bool help = false;
    friend bool operator==(const BorderIcons&, const BorderIcons&) = default;
};

inline constexpr BorderIcons kNoBorderIcons{false, false, false, false};
inline constexpr BorderIcons kSystemMenuOnly{true, false, false, false};

// Where a form is placed when it is shown.
enum class FormPosition { Designed, ScreenCenter, OwnerFormCenter, MainFormCenter };
enum class FormStyle { Normal, StayOnTop };
// What closing a form does, as its onClose handler decides.
enum class CloseAction { None, Hide, Free, Minimize };

// Virtual key codes of the keys the forms react to.
inline constexpr int kKeyReturn = 0x0D;
inline constexpr int kKeyEscape = 0x1B;
inline constexpr int kKeyF4 = 0x73;

struct ShiftState {
    bool shift = false;
    bool alt = false;
    bool ctrl = false;
};

// The frame a border style adds around the client area (unit: pixels), fixed numbers
// of the design platform's classic look, so that outer sizes mean the same everywhere.
struct FrameMetrics {
    int left = 0;
    int top = 0;  // border and caption bar
    int right = 0;
    int bottom = 0;
};
FrameMetrics frameMetrics(BorderStyle style);

class Form : public Container {
public:
    // `owner` is the form this one belongs to (placement over the owner, the owner's
    // caption); none for the main window.
    explicit Form(Application& app, Form* owner = nullptr, std::string name = {});
    ~Form() override;

    Application& application() const { return app_; }
    Form* owner() const { return owner_; }
    const std::string& name() const { return name_; }

    Form& form() override { return *this; }
    const Form& form() const override { return *this; }
    const Font& font() const override { return font_; }
    Color color() const override { return color_; }
    bool showing() const override { return visible_; }

    const std::string& caption() const { return caption_; }
    void setCaption(std::string caption);

    // Client area and outer size; the outer size adds frameMetrics(borderStyle()).
    int clientWidth() const { return clientWidth_; }
    int clientHeight() const { return clientHeight_; }
    void setClientSize(int width, int height);
    void setClientWidth(int width) { setClientSize(width, clientHeight_); }
    void setClientHeight(int height) { setClientSize(clientWidth_, height); }
    int width() const;
    int height() const;
    void setSize(int width, int height);
    void setWidth(int width) { setSize(width, height()); }
    void setHeight(int height) { setSize(width(), height); }
    // Screen position of the outer frame; placed by `position()` when shown.
    int left() const { return left_; }
    int top() const { return top_; }
    void setLeft(int left);
    void setTop(int top);
    Bounds outerBounds() const { return {left_, top_, width(), height()}; }

    FormPosition position() const { return position_; }
    void setPosition(FormPosition position);
    BorderStyle borderStyle() const { return borderStyle_; }
    // Keeps the client size.
    void setBorderStyle(BorderStyle style);
    const BorderIcons& borderIcons() const { return borderIcons_; }
    void setBorderIcons(BorderIcons icons);
    // The title bar's close button: present with a system menu, and until the system
    // menu's Close entry is removed.
    bool hasCloseBox() const;
    void removeSystemMenuClose();
    void setColor(Color color);
    void setFont(const Font& font);
    FormStyle formStyle() const { return formStyle_; }
    void setFormStyle(FormStyle style);
    bool stayOnTop() const { return formStyle_ == FormStyle::StayOnTop; }
    StockIcon icon() const { return icon_; }
    void setIcon(StockIcon icon);
    Cursor cursor() const { return cursor_; }
    void setCursor(Cursor cursor);
    bool showHint() const { return showHint_; }
    void setShowHint(bool show);
    // With key preview the form's onKeyDown sees keys before its buttons do.
    bool keyPreview() const { return keyPreview_; }
    void setKeyPreview(bool preview);
    // A window whose default answer would harm the machine (a restart prompt): when nobody
    // can answer it, it is closed with no button pressed instead of taking its default.
    bool closedForNobody() const { return closedForNobody_; }
    void setClosedForNobody(bool closed) { closedForNobody_ = closed; }

    bool visible() const { return visible_; }
    // Places the form (by position()), makes it visible and raises it; onShow runs.
    void show();
    void hide();
    void setVisible(bool visible);
    // Shows the form modally and runs a nested event loop until the modal result is set,
    // the form is closed or the application terminates (then Cancel).
    ModalResult showModal();
    bool modal() const { return modal_; }
    ModalResult modalResult() const { return modalResult_; }
    // Ends a running modal loop when not None.
    void setModalResult(ModalResult result);
    // Closes the form: a modal form ends its loop with Cancel; any other asks onCloseQuery
    // and onClose, then hides (or frees through onRelease); closing the main form ends the
    // application.
    void close();

    // --- what the user or the system does (backends, the headless driver) ---
    // The title bar's close button or Alt+F4; ignored without a close box.
    bool clickCloseBox();
    // A close request from outside (the window-close message): always close().
    void requestClose();
    // A key press: onKeyDown first when key preview is on; then Esc presses the cancel
    // button and Enter the default button. Returns whether anything reacted.
    bool keyDown(int key, ShiftState shift = {});
    // Alt+letter: presses the visible, enabled button whose caption has that accelerator.
    bool accelerator(char letter);
    // A paint of the form; runs onPaint.
    void paint();
    // Asks the backend to paint the form again.
    void invalidate();

    // --- lookup ---
    Control* findControl(std::string_view name) const;
    template <typename T>
    T* find(std::string_view name) const { return dynamic_cast<T*>(findControl(name)); }
    // Every control of the form, children of panels and group boxes included, in
    // declaration order.
    std::vector<Control*> allControls() const;
    Button* defaultButton() const;
    Button* cancelButton() const;
    const std::vector<Timer*>& timers() const { return timers_; }

    // Handlers; each may be empty.
    std::function<void()> onShow;
    std::function<void()> onHide;
    std::function<void()> onPaint;
    std::function<void(CloseAction&)> onClose;
    std::function<void(bool& canClose)> onCloseQuery;
    // `key` may be set to 0 to consume it.
    std::function<void(int& key, ShiftState shift)> onKeyDown;
    // Runs (posted) after a close whose action was Free: the form's owner may destroy it.
    std::function<void()> onRelease;

    // --- for controls and backends ---
    FormPeer* peer() const { return peer_.get(); }
    void controlChanged(Control& control);
    void controlRemoved(Control& control);

private:
    friend class Timer;
    void formChanged();
    void place();
    bool closeModal();
    bool queryAndClose(CloseAction& action);
    void collect(const Container& container, std::vector<Control*>& out) const;

    Application& app_;
    Form* owner_;
    std::string name_;
    std::unique_ptr<FormPeer> peer_;
    std::vector<Timer*> timers_;
    std::string caption_;
    int clientWidth_ = 320;
    int clientHeight_ = 240;
    int left_ = 0;
    int top_ = 0;
    FormPosition position_ = FormPosition::Designed;
    BorderStyle borderStyle_ = BorderStyle::Sizeable;
    BorderIcons borderIcons_{};
    bool systemMenuClose_ = true;
    Color color_ = kBtnFace;
    Font font_{};
    FormStyle formStyle_ = FormStyle::Normal;
    StockIcon icon_ = StockIcon::None;
    Cursor cursor_ = Cursor::Default;
    bool showHint_ = false;
    bool keyPreview_ = false;
    bool closedForNobody_ = false;
    bool visible_ = false;
    bool modal_ = false;
    ModalResult modalResult_ = ModalResult::None;
};

}  // namespace tindle::toolkit
