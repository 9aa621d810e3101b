// Windows and controls as data, and button lookup by name or caption.
#include "ui/toolkit/window_state.h"

namespace tindle::toolkit {

Button* findButton(const Form& form, std::string_view key) {
    for (Control* control : form.allControls()) {
        auto* button = dynamic_cast<Button*>(control);
        if (button != nullptr && (button->name() == key || button->caption() == key ||
                                  stripAccelerator(button->caption()) == key)) {
            return button;
        }
    }
    return nullptr;
}

bool pressButtonOf(Form& form, std::string_view key) {
    Button* button = findButton(form, key);
    if (button == nullptr || !button->showing() || !button->enabled()) {
        return false;
    }
    button->click();
    return true;
}

namespace {

ControlState stateOf(const Control& control) {
    ControlState state;
    state.name = control.name();
    state.kind = control.kind();
    if (const auto* inner = dynamic_cast<const Control*>(&control.parent())) {
        state.parent = inner->name();
    }
    state.text = control.displayText();
    state.bounds = control.bounds();
    state.visible = control.visible();
    state.showing = control.showing();
    state.enabled = control.enabled();
    state.font = control.font();
    state.color = control.color();
    state.hint = control.hint();
    state.cursor = control.cursor();
    if (const auto* label = dynamic_cast<const Label*>(&control)) {
        state.caption = label->caption();
    } else if (const auto* button = dynamic_cast<const Button*>(&control)) {
        state.caption = button->caption();
        state.isDefault = button->isDefault();
        state.isCancel = button->cancel();
    } else if (const auto* combo = dynamic_cast<const ComboBox*>(&control)) {
        state.items = combo->items();
        state.itemIndex = combo->itemIndex();
    } else if (const auto* memo = dynamic_cast<const Memo*>(&control)) {
        state.items = memo->lines();
    } else if (const auto* bar = dynamic_cast<const ProgressBar*>(&control)) {
        state.position = bar->position();
        state.min = bar->min();
        state.max = bar->max();
    } else if (const auto* box = dynamic_cast<const ContainerControl*>(&control)) {
        state.caption = box->caption();
    } else if (const auto* image = dynamic_cast<const Image*>(&control)) {
        state.picture = pictureName(image->picture());
    }
    return state;
}

}  // namespace

WindowState windowStateOf(const Form& form) {
    WindowState state;
    state.name = form.name();
    state.caption = form.caption();
    state.bounds = form.outerBounds();
    state.clientWidth = form.clientWidth();
    state.clientHeight = form.clientHeight();
    state.modal = form.modal();
    state.stayOnTop = form.stayOnTop();
    state.closeBox = form.hasCloseBox();
    state.cursor = form.cursor();
    state.font = form.font();
    state.color = form.color();
    for (const Control* control : form.allControls()) {
        state.controls.push_back(stateOf(*control));
    }
    return state;
}

const ControlState* WindowState::control(std::string_view wanted) const {
    for (const ControlState& state : controls) {
        if (state.name == wanted) {
            return &state;
        }
    }
    return nullptr;
}

std::string WindowState::texts(bool numberedLists) const {
    std::string out = caption + "\n";
    for (const ControlState& state : controls) {
        if (!state.showing || state.text.empty()) {
            continue;
        }
        switch (state.kind) {
            case ControlKind::Button:
            case ControlKind::BitButton: out += "[" + state.text + "]\n"; break;
            case ControlKind::ComboBox:
                for (std::size_t i = 0; i < state.items.size(); ++i) {
                    out += static_cast<int>(i) == state.itemIndex ? "> " : "  ";
                    if (numberedLists && state.enabled) {
                        out += std::to_string(i + 1) + "  ";
                    }
                    out += state.items[i] + "\n";
                }
                break;
            case ControlKind::Label:
            case ControlKind::Memo:
            case ControlKind::Panel:
            case ControlKind::GroupBox: out += state.text + "\n"; break;
            case ControlKind::ProgressBar:
            case ControlKind::Bevel:
            case ControlKind::Image: break;
        }
    }
    return out;
}

}  // namespace tindle::toolkit
