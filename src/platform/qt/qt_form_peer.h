// The Qt view of one form: a top-level QWidget with one child widget per control, built
// when the form is first shown or rendered and kept in step with the form's data.
#pragma once

#include <map>
#include <memory>

#include <QFont>

#include "ui/toolkit/toolkit.h"

class QWidget;

namespace tindle::toolkit {

class QtToolkit;

// The Qt font for a design font: the design name (mapped by the fontconfig file) followed by
// a CJK face for the character set (the application's system charset stands in for the
// default charset), at the design's pixel height.
QFont qtFont(const Font& font, int systemCharset);

class QtFormPeer final : public FormPeer {
public:
    QtFormPeer(QtToolkit& toolkit, Form& form);
    ~QtFormPeer() override;

    void shown() override;
    void hidden() override;
    void formChanged() override;
    void controlChanged(Control& control) override;
    void controlRemoved(Control& control) override;
    void invalidate() override;

    // The top-level widget with every control, built on first use and brought up to date.
    QWidget& window();
    // The widget that draws a control, or null before the window is built.
    QWidget* widgetOf(const Control& control) const;

    // From the window's events.
    void userClose();
    void userKey(int key, ShiftState shift);
    void painted();

private:
    class Window;
    void build();
    QWidget* create(Control& control, QWidget* parent);
    void applyForm();
    void applyControl(Control& control);
    Bounds drawnBounds(const Control& control) const;
    int roomRightOf(const Control& control) const;
    int systemCharset() const;

    QtToolkit& toolkit_;
    Form& form_;
    std::unique_ptr<Window> window_;
    std::map<const Control*, QWidget*> widgets_;
    bool paintQueued_ = false;
    Qt::WindowFlags flags_{};
};

}  // namespace tindle::toolkit
