// Text fit on the Qt backend: labels by the pixels Qt paints, buttons and lists by the style's
// content areas and the fonts' own measures.
#include "ui/forms/qt/text_fit.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <QWidget>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/qt/qt_form_peer.h"

namespace tindle::testing {
namespace {

using toolkit::Control;
using toolkit::ControlKind;

// How far a label is enlarged to show what its bounds cut off (unit: pixels).
constexpr int kReach = 400;

std::string describe(const Control& control, const std::string& what) { return control.name() + ": " + what; }

// The area a widget's children may draw in, in window coordinates: a group box's inside (below
// its title, inside its frame), a panel's inside its border, the window's client area.
QRect roomOf(const QWidget* parent, const QWidget& window) {
    const QPoint origin = parent->mapTo(&window, QPoint(0, 0));
    if (const auto* box = qobject_cast<const QGroupBox*>(parent)) {
        QStyleOptionGroupBox option;
        option.initFrom(box);
        option.text = box->title();
        option.lineWidth = 1;
        option.subControls = QStyle::SC_GroupBoxFrame;
        if (!box->title().isEmpty()) {
            option.subControls |= QStyle::SC_GroupBoxLabel;
        }
        option.textAlignment = box->alignment();
        const QRect inside = box->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                          QStyle::SC_GroupBoxContents, box);
        return inside.translated(origin);
    }
    if (const auto* frame = qobject_cast<const QFrame*>(parent); frame != nullptr && parent != &window) {
        return frame->contentsRect().translated(origin);
    }
    return QRect(origin, parent->size());
}

// The pixels a widget paints without its background, on its own ground of `area` (in its
// parent's coordinates), given back in window coordinates.
std::vector<QPoint> inkAt(QWidget& widget, const QRect& area, const QWidget& window) {
    const QRect placed = widget.geometry();
    const bool filled = widget.autoFillBackground();
    widget.setAutoFillBackground(false);
    widget.setGeometry(area);
    QImage image(area.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    widget.setGeometry(placed);
    widget.setAutoFillBackground(filled);

    const QPoint origin = widget.parentWidget()->mapTo(&window, area.topLeft());
    std::vector<QPoint> ink;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(row[x]) != 0) {
                ink.push_back(origin + QPoint(x, y));
            }
        }
    }
    return ink;
}

// The pixels a label paints, in window coordinates, drawn on a widget enlarged away from its
// anchor (right and down for a left-aligned label, both sides for a centred one), so that the
// text stays where it is and nothing of it is cut.
std::vector<QPoint> labelInk(QLabel& label, const QWidget& window) {
    const QRect placed = label.geometry();
    QRect reach = placed.adjusted(0, 0, kReach, kReach);
    if (label.alignment() & Qt::AlignHCenter) {
        reach.adjust(-kReach, 0, 0, 0);
    } else if (label.alignment() & Qt::AlignRight) {
        reach = placed.adjusted(-kReach, 0, 0, kReach);
    }
    return inkAt(label, reach, window);
}

// How far the ink reaches beyond each side of `area`, as "N px at the bottom" parts; empty
// when it stays inside.
std::string overshoot(const std::vector<QPoint>& ink, const QRect& area) {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    for (const QPoint& p : ink) {
        left = std::max(left, area.left() - p.x());
        top = std::max(top, area.top() - p.y());
        right = std::max(right, p.x() - area.right());
        bottom = std::max(bottom, p.y() - area.bottom());
    }
    std::string out;
    const auto side = [&out](int by, const char* where) {
        if (by > 0) {
            out += (out.empty() ? "" : ", ") + std::to_string(by) + " px at the " + where;
        }
    };
    side(left, "left");
    side(top, "top");
    side(right, "right");
    side(bottom, "bottom");
    return out;
}

QString withoutMnemonics(QString text) {
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QChar('&') && i + 1 < text.size()) {
            ++i;  // "&&" is one ampersand, "&x" is x
        }
        out += text[i];
    }
    return out;
}

// A push button draws its glyph, 4 px, then its caption, both centred in the style's content
// area (QCommonStyle's CE_PushButtonLabel).
std::string buttonFault(const QPushButton& button) {
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = button.text();
    option.icon = button.icon();
    option.iconSize = button.iconSize();
    if (button.isDefault()) {
        option.features |= QStyleOptionButton::DefaultButton;
    }
    const QRect content = button.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &button);
    const QFontMetrics metrics(button.font());
    const QString caption = withoutMnemonics(button.text());
    const QRect ink = metrics.tightBoundingRect(caption);
    const int glyph = button.icon().isNull() ? 0 : option.iconSize.width() + 4;
    const int width = glyph + metrics.horizontalAdvance(caption);
    const int height = std::max(ink.height(), button.icon().isNull() ? 0 : option.iconSize.height());
    std::string fault;
    if (width > content.width()) {
        fault = "caption and glyph take " + std::to_string(width) + " px of " + std::to_string(content.width());
    }
    if (height > content.height()) {
        fault += (fault.empty() ? "" : "; ") + std::string("caption ") + std::to_string(height) + " px high in " +
                 std::to_string(content.height());
    }
    return fault;
}

std::string comboFault(const QComboBox& combo) {
    QStyleOptionComboBox option;
    option.initFrom(&combo);
    option.currentText = combo.currentText();
    option.editable = combo.isEditable();
    const QRect field =
        combo.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &combo);
    const int width = QFontMetrics(combo.font()).horizontalAdvance(combo.currentText());
    if (width > field.width()) {
        return "line takes " + std::to_string(width) + " px of " + std::to_string(field.width());
    }
    return {};
}

struct MeasuredLabel {
    const Control* control;
    std::vector<QPoint> ink;
};

// Visible itself and inside visible boxes; the window itself need not be shown.
bool visibleInWindow(const Control& control) {
    for (const Control* c = &control; c != nullptr; c = dynamic_cast<const Control*>(&c->parent())) {
        if (!c->visible()) {
            return false;
        }
    }
    return true;
}

bool isAncestor(const QWidget* maybeAncestor, const QWidget* widget) {
    for (const QWidget* w = widget->parentWidget(); w != nullptr; w = w->parentWidget()) {
        if (w == maybeAncestor) {
            return true;
        }
    }
    return false;
}

}  // namespace

TextFitReport measureTextFit(toolkit::Form& form) {
    TextFitReport report;
    auto* peer = dynamic_cast<toolkit::QtFormPeer*>(form.peer());
    if (peer == nullptr) {
        report.faults.push_back("the form has no Qt window");
        return report;
    }
    QWidget& window = peer->window();
    for (Control* control : form.allControls()) {
        peer->controlChanged(*control);
    }
    peer->formChanged();

    std::vector<std::pair<const Control*, QWidget*>> shown;
    for (Control* control : form.allControls()) {
        QWidget* widget = peer->widgetOf(*control);
        if (widget != nullptr && visibleInWindow(*control)) {
            shown.emplace_back(control, widget);
        }
    }

    std::vector<MeasuredLabel> labels;
    for (const auto& [control, widget] : shown) {
        const QRect placed(widget->mapTo(&window, QPoint(0, 0)), widget->size());
        const QRect room = roomOf(widget->parentWidget(), window);
        switch (control->kind()) {
            case ControlKind::Label: {
                auto* label = qobject_cast<QLabel*>(widget);
                if (label == nullptr || label->text().trimmed().isEmpty()) {
                    break;
                }
                ++report.texts;
                MeasuredLabel measured{control, labelInk(*label, window)};
                if (measured.ink.empty()) {
                    report.faults.push_back(describe(*control, "its text paints nothing"));
                    break;
                }
                if (const std::string cut = overshoot(measured.ink, placed); !cut.empty()) {
                    report.faults.push_back(describe(*control, "cut off " + cut + " by its own bounds"));
                }
                if (const std::string cut = overshoot(measured.ink, room); !cut.empty()) {
                    report.faults.push_back(describe(*control, "cut off " + cut + " by its window or box"));
                }
                labels.push_back(std::move(measured));
                break;
            }
            case ControlKind::Button:
            case ControlKind::BitButton: {
                auto* button = qobject_cast<QPushButton*>(widget);
                if (button == nullptr || button->text().isEmpty()) {
                    break;
                }
                ++report.texts;
                if (const std::string fault = buttonFault(*button); !fault.empty()) {
                    report.faults.push_back(describe(*control, fault));
                }
                if (!room.contains(placed)) {
                    report.faults.push_back(describe(*control, "stands outside its window or box"));
                }
                break;
            }
            case ControlKind::ComboBox: {
                auto* combo = qobject_cast<QComboBox*>(widget);
                if (combo == nullptr || combo->currentText().isEmpty()) {
                    break;
                }
                ++report.texts;
                if (const std::string fault = comboFault(*combo); !fault.empty()) {
                    report.faults.push_back(describe(*control, fault));
                }
                break;
            }
            case ControlKind::ProgressBar:
            case ControlKind::Memo:
            case ControlKind::Panel:
            case ControlKind::GroupBox:
            case ControlKind::Bevel:
            case ControlKind::Image:
                break;
        }
    }

    // A label's ink over another control: over another label's ink or a picture's opaque
    // pixels, inside any other control (other than the boxes that hold it), or across a bevel's
    // outline.
    std::map<std::pair<int, int>, const Control*> painted;
    for (const auto& [control, widget] : shown) {
        if (control->kind() == ControlKind::Image) {
            for (const QPoint& p : inkAt(*widget, widget->geometry(), window)) {
                painted.emplace(std::make_pair(p.x(), p.y()), control);
            }
        }
    }
    for (const MeasuredLabel& label : labels) {
        const QWidget* own = peer->widgetOf(*label.control);
        std::map<const Control*, int> crossings;
        for (const QPoint& p : label.ink) {
            const auto [it, fresh] = painted.emplace(std::make_pair(p.x(), p.y()), label.control);
            if (!fresh && it->second != label.control) {
                ++crossings[it->second];
            }
        }
        for (const auto& [control, widget] : shown) {
            if (control == label.control || control->kind() == ControlKind::Label ||
                control->kind() == ControlKind::Image || isAncestor(widget, own)) {
                continue;
            }
            const QRect area(widget->mapTo(&window, QPoint(0, 0)), widget->size());
            const bool bevel = control->kind() == ControlKind::Bevel;
            const QRect inside = area.adjusted(2, 2, -2, -2);
            for (const QPoint& p : label.ink) {
                if (area.contains(p) && !(bevel && inside.contains(p))) {
                    ++crossings[control];
                }
            }
        }
        for (const auto& [other, pixels] : crossings) {
            report.faults.push_back(describe(*label.control, "runs across " + other->name() + " (" +
                                                                 std::to_string(pixels) + " px)"));
        }
    }
    return report;
}

}  // namespace tindle::testing
