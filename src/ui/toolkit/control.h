// The base of every control: a named, placed piece of a form with visibility, font, colour,
// hint and cursor, and the containers (forms, panels, group boxes) that hold controls.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ui/toolkit/font.h"

namespace tindle::toolkit {

class Control;
class Form;

// Position and size (unit: pixels; controls relative to their parent's client area).
struct Bounds {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const Bounds&, const Bounds&) = default;
};

struct Size {
    int width = 0;
    int height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

enum class Cursor { Default, Arrow, HourGlass, Hand };

enum class ControlKind { Label, Button, BitButton, ComboBox, ProgressBar, Memo, Panel, GroupBox, Bevel, Image };

const char* controlKindName(ControlKind kind);

// Something that holds controls: a form, a panel or a group box. Children register
// themselves on construction and leave on destruction; the container does not own them.
class Container {
public:
    virtual ~Container() = default;
    Container() = default;
    Container(const Container&) = delete;
    Container& operator=(const Container&) = delete;

    const std::vector<Control*>& children() const { return children_; }
    virtual Form& form() = 0;
    virtual const Form& form() const = 0;
    // What children without a font or colour of their own take.
    virtual const Font& font() const = 0;
    virtual Color color() const = 0;
    // Whether the container and all of its parents are visible.
    virtual bool showing() const = 0;

protected:
    // Tells children that take the container's font that it changed.
    void parentFontChanged();

private:
    friend class Control;
    std::vector<Control*> children_;
};

class Control {
public:
    Control(Container& parent, std::string name, ControlKind kind);
    virtual ~Control();
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    const std::string& name() const { return name_; }
    ControlKind kind() const { return kind_; }
    Container& parent() const { return parent_; }
    Form& form() const { return parent_.form(); }

    int left() const { return bounds_.left; }
    int top() const { return bounds_.top; }
    int width() const { return bounds_.width; }
    int height() const { return bounds_.height; }
    const Bounds& bounds() const { return bounds_; }
    void setLeft(int left);
    void setTop(int top);
    void setWidth(int width);
    void setHeight(int height);
    void setBounds(int left, int top, int width, int height);
    // Left and top only; the size stays (auto-sized labels keep their measured size).
    void setPosition(int left, int top);

    bool visible() const { return visible_; }
    void setVisible(bool visible);
    void show() { setVisible(true); }
    void hide() { setVisible(false); }
    // Visible itself and inside a visible parent.
    bool showing() const;
    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled);

    // The control's own font, or its parent's while it has none (the design's parent font).
    const Font& font() const;
    void setFont(const Font& font);
    bool parentFont() const { return !font_.has_value(); }
    // Background colour; the parent's while none is set.
    Color color() const;
    void setColor(Color color);

    const std::string& hint() const { return hint_; }
    void setHint(std::string hint);
    bool showHint() const { return showHint_; }
    void setShowHint(bool show);
    Cursor cursor() const { return cursor_; }
    void setCursor(Cursor cursor);

    // The text a control shows: caption, selected item or memo lines (for finding and printing).
    virtual std::string displayText() const { return {}; }

protected:
    // Every visible change goes through here, so that the backend redraws the control.
    void changed();
    // Runs after the font (own or inherited) changed; auto-sized labels measure again.
    virtual void fontChanged() {}
    // Runs after setBounds (or setWidth, setHeight) changed the size.
    virtual void sizeSet() {}
    // Sets bounds without going through the public setters' checks.
    void assignBounds(const Bounds& bounds);

private:
    friend class Container;
    Container& parent_;
    std::string name_;
    ControlKind kind_;
    Bounds bounds_;
    bool visible_ = true;
    bool enabled_ = true;
    std::optional<Font> font_;
    std::optional<Color> color_;
    std::string hint_;
    bool showHint_ = false;
    Cursor cursor_ = Cursor::Default;
};

// A caption without its accelerator marks: "&Yes" -> "Yes", "A&&B" -> "A&B".
std::string stripAccelerator(std::string_view caption);
// The accelerator letter of a caption, lower-cased ASCII, or 0 when it has none.
char acceleratorOf(std::string_view caption);

}  // namespace tindle::toolkit
