// The screen as data: what one window and its controls show, as the headless backend
// publishes it, and the lookups that scripted answers use.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ui/toolkit/toolkit.h"

namespace tindle::toolkit {

// One control as the screen shows it.
struct ControlState {
    std::string name;
    ControlKind kind = ControlKind::Label;
    std::string parent;     // the panel or group box it sits in; empty on the form
    std::string text;       // displayed text, accelerator marks removed
    std::string caption;    // the caption as set, with accelerator marks
    Bounds bounds;          // relative to the parent's client area
    bool visible = true;    // its own visibility
    bool showing = true;    // visible on the screen (itself and its parents)
    bool enabled = true;
    Font font;
    Color color;
    bool isDefault = false;
    bool isCancel = false;
    std::string hint;
    Cursor cursor = Cursor::Default;
    std::string picture;             // an image's picture (pictureName)
    std::vector<std::string> items;  // combo box lines, memo lines
    int itemIndex = -1;
    int position = 0;                // progress bar
    int min = 0;
    int max = 0;
};

// One top-level window as the screen shows it.
struct WindowState {
    std::string name;
    std::string caption;
    Bounds bounds;  // outer frame on the screen
    int clientWidth = 0;
    int clientHeight = 0;
    bool modal = false;
    bool stayOnTop = false;
    bool closeBox = false;
    Cursor cursor = Cursor::Default;
    Font font;
    Color color;
    std::vector<ControlState> controls;

    // The control with this name, or null.
    const ControlState* control(std::string_view name) const;
    // All displayed texts of visible controls, caption first, one per line. With
    // `numberedLists`, the lines of an enabled combo box carry their numbers from 1, as the
    // console lets a person pick them.
    std::string texts(bool numberedLists = false) const;
};

// What a form shows now.
WindowState windowStateOf(const Form& form);
// A button of the form by name, or by caption with or without its accelerator mark.
Button* findButton(const Form& form, std::string_view nameOrCaption);
// Presses that button when it is there, visible and enabled; returns whether it was pressed.
bool pressButtonOf(Form& form, std::string_view nameOrCaption);

}  // namespace tindle::toolkit
