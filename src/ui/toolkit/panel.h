// Controls that hold other controls: a panel with bevels and a captioned group box.
#pragma once

#include <string>

#include "ui/toolkit/control.h"

namespace tindle::toolkit {

enum class BevelCut { None, Lowered, Raised };
enum class PanelBorder { None, Single };

// A control that is also a container; its children are placed in its client area.
class ContainerControl : public Control, public Container {
public:
    ContainerControl(Container& parent, std::string name, ControlKind kind);

    // Control and Container both declare these; each override answers with the Control's value, so
    // asking through either base gives the same answer.
    Form& form() override { return Control::form(); }
    const Form& form() const override { return Control::form(); }
    const Font& font() const override { return Control::font(); }
    Color color() const override { return Control::color(); }
    bool showing() const override { return Control::showing(); }

    const std::string& caption() const { return caption_; }
    void setCaption(std::string caption);
    // The caption without its accelerator marker, through stripAccelerator.
    std::string displayText() const override { return stripAccelerator(caption_); }

protected:
    // A font change is passed on through parentFontChanged instead of measuring anything, unlike
    // Label, which resizes itself.
    void fontChanged() override { parentFontChanged(); }

private:
    std::string caption_;
};

class Panel : public ContainerControl {
public:
    Panel(Container& parent, std::string name);

    BevelCut bevelOuter() const { return bevelOuter_; }
    void setBevelOuter(BevelCut cut);
    BevelCut bevelInner() const { return bevelInner_; }
    void setBevelInner(BevelCut cut);
    PanelBorder borderStyle() const { return borderStyle_; }
    void setBorderStyle(PanelBorder border);

private:
    // A new panel shows a raised outer bevel, no inner bevel and no single-line border.
    BevelCut bevelOuter_ = BevelCut::Raised;
    BevelCut bevelInner_ = BevelCut::None;
    PanelBorder borderStyle_ = PanelBorder::None;
};

// Has everything of the shared base except a different kind, and no bevel or border settings.
class GroupBox : public ContainerControl {
public:
    GroupBox(Container& parent, std::string name);
};

}  // namespace tindle::toolkit
