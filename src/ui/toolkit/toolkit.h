// The Toolkit seam: what a backend (headless or Qt) provides to draw forms, measure text and
// wait for events. Including this header brings the whole form toolkit.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "system/clock.h"
#include "ui/toolkit/application.h"
#include "ui/toolkit/bevel.h"
#include "ui/toolkit/button.h"
#include "ui/toolkit/combo_box.h"
#include "ui/toolkit/control.h"
#include "ui/toolkit/font.h"
#include "ui/toolkit/form.h"
#include "ui/toolkit/image.h"
#include "ui/toolkit/label.h"
#include "ui/toolkit/memo.h"
#include "ui/toolkit/message_dialog.h"
#include "ui/toolkit/modal_result.h"
#include "ui/toolkit/panel.h"
#include "ui/toolkit/progress_bar.h"
#include "ui/toolkit/timer.h"

namespace tindle::toolkit {

// A backend's view of one form. Created with the form; told about every change on the UI
// thread. The form's data stays the truth: a peer only draws it and reports user input back
// through the form's and controls' input functions (click, choose, clickCloseBox, keyDown).
class FormPeer {
public:
    virtual ~FormPeer() = default;
    // The form became visible at its placed position, or was hidden.
    virtual void shown() = 0;
    virtual void hidden() = 0;
    // Caption, size, position, colour, font, style, icon or cursor of the form changed.
    virtual void formChanged() = 0;
    // A control's text, bounds, visibility, font or other look changed.
    virtual void controlChanged(Control& control) = 0;
    // A control is being destroyed; the peer must forget it.
    virtual void controlRemoved(Control& control) = 0;
    // The form wants a paint (onPaint runs from the backend's paint).
    virtual void invalidate() = 0;
};

class Toolkit {
public:
    virtual ~Toolkit() = default;

    // A short name for messages: "headless", "console", "qt".
    virtual std::string_view name() const = 0;
    // Called once by the Application that uses this backend, on the UI thread.
    virtual void attach(Application& app) = 0;
    virtual std::unique_ptr<FormPeer> createPeer(Form& form) = 0;

    // The size a text takes in a font (unit: pixels). Lines break at "\r\n", "\r" and "\n";
    // "&" accelerator marks are not counted. With `wrapWidth`, lines also break at spaces
    // (and between CJK characters) so as to fit that width, and the width is the widest line.
    virtual Size measureText(std::string_view text, const Font& font, std::optional<int> wrapWidth) = 0;
    // The screen that forms are placed on (unit: pixels).
    virtual Size screenSize() = 0;

    // Runs the backend's own pending events (input, paints). Returns whether any ran.
    virtual bool processNativeEvents() = 0;
    // Sleeps until `ready()` answers true (it reads state changed through the clock's
    // notify), a backend event arrives, wake() is called or the clock reaches `deadline`.
    virtual void waitForEvents(const std::function<bool()>& ready, std::optional<Ticks> deadline) = 0;
    // Wakes waitForEvents from another thread; called after the state was changed through
    // the clock's notify.
    virtual void wake() = 0;
    // Runs before the UI thread goes to sleep in waitForEvents: a chance to publish the
    // screen or to answer what is shown (headless).
    virtual void idle() {}
    // Whether a person can answer the windows: false for a console without a terminal, where
    // every window is answered for nobody and a window that only a person can end would
    // wait for ever.
    virtual bool personCanAnswer() const { return true; }

    // Called once, on the UI thread, when the first window of the run is ready for the user:
    // printed by the console, painted by Qt. It is how the start-up is measured.
    void setWindowReadyListener(std::function<void()> listener) { windowReadyListener_ = std::move(listener); }

protected:
    // Backends call this whenever a window is ready; only the first call reaches the listener.
    void windowReady() {
        if (windowReadyListener_) {
            std::exchange(windowReadyListener_, nullptr)();
        }
    }

private:
    std::function<void()> windowReadyListener_;
};

}  // namespace tindle::toolkit
