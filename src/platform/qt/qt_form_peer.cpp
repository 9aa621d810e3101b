// Form data to QWidgets: one widget kind per control kind, geometry in pixels as designed,
// fonts through the project's font mapping, input reported back to the form.
#include "platform/qt/qt_form_peer.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QWidget>

#include <fontconfig/fontconfig.h>

#include <string>

#include "platform/qt/qt_label_widget.h"
#include "platform/qt/qt_stock_icons.h"
#include "platform/qt/qt_toolkit.h"
#include "ui/toolkit/text_layout.h"

namespace tindle::toolkit {
namespace {

QString toQString(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Line breaks of the design texts (CR, LF, CR LF) as Qt's LF.
QString displayLines(const std::string& text) {
    QString out = toQString(text);
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(QChar('\r'), QChar('\n'));
    return out;
}

QColor toQColor(Color color) {
    return QColor(static_cast<int>((color.rgb >> 16) & 0xFF), static_cast<int>((color.rgb >> 8) & 0xFF),
                  static_cast<int>(color.rgb & 0xFF));
}

// Carried pixels are copied, so the pixmap does not depend on how long the data lives.
QPixmap pixmapOf(const Picture& picture) {
    if (picture.bitmap != nullptr) {
        const Bitmap& bitmap = *picture.bitmap;
        if (bitmap.width <= 0 || bitmap.height <= 0 ||
            bitmap.pixels.size() < static_cast<std::size_t>(bitmap.width) * static_cast<std::size_t>(bitmap.height)) {
            return {};
        }
        const QImage image(reinterpret_cast<const uchar*>(bitmap.pixels.data()), bitmap.width, bitmap.height,
                           static_cast<qsizetype>(bitmap.width) * 4, QImage::Format_ARGB32);
        return QPixmap::fromImage(image.copy());
    }
    if (!picture.file.empty()) {
        return QPixmap(toQString(picture.file));
    }
    return stockPixmap(picture.icon);
}

Qt::CursorShape toQCursor(Cursor cursor) {
    switch (cursor) {
        case Cursor::Default:
        case Cursor::Arrow: return Qt::ArrowCursor;
        case Cursor::HourGlass: return Qt::WaitCursor;
        case Cursor::Hand: return Qt::PointingHandCursor;
    }
    return Qt::ArrowCursor;
}

Qt::Alignment toQAlignment(Alignment alignment) {
    switch (alignment) {
        case Alignment::Left: return Qt::AlignLeft | Qt::AlignTop;
        case Alignment::Right: return Qt::AlignRight | Qt::AlignTop;
        case Alignment::Center: return Qt::AlignHCenter | Qt::AlignTop;
    }
    return Qt::AlignLeft | Qt::AlignTop;
}

void applyBevel(QFrame& frame, BevelCut outer, BevelCut inner, bool single) {
    if (single) {
        frame.setFrameStyle(QFrame::Box | QFrame::Plain);
        return;
    }
    const BevelCut cut = outer != BevelCut::None ? outer : inner;
    switch (cut) {
        case BevelCut::None: frame.setFrameStyle(QFrame::NoFrame); break;
        case BevelCut::Lowered: frame.setFrameStyle(QFrame::Panel | QFrame::Sunken); break;
        case BevelCut::Raised: frame.setFrameStyle(QFrame::Panel | QFrame::Raised); break;
    }
}

void applyBevelShape(QFrame& frame, const Bevel& bevel) {
    const QFrame::Shadow shadow = bevel.style() == BevelStyle::Lowered ? QFrame::Sunken : QFrame::Raised;
    switch (bevel.shape()) {
        case BevelShape::Box: frame.setFrameStyle(QFrame::Panel | shadow); break;
        case BevelShape::Frame: frame.setFrameStyle(QFrame::Box | shadow); break;
        case BevelShape::TopLine:
        case BevelShape::BottomLine: frame.setFrameStyle(QFrame::HLine | shadow); break;
        case BevelShape::LeftLine:
        case BevelShape::RightLine: frame.setFrameStyle(QFrame::VLine | shadow); break;
        case BevelShape::Spacer: frame.setFrameStyle(QFrame::NoFrame); break;
    }
}

}  // namespace

// The installed face fontconfig gives for a design name ("MS Sans Serif" gives "Liberation
// Sans" through the project's mapping). Qt takes the first family of a list that it knows by
// name and would pass over a design name for the CJK face after it.
QString installedFamily(const std::string& name) {
    QString family = toQString(name);
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr) {
        return family;
    }
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcChar8* matched = nullptr;
    if (match != nullptr && FcPatternGetString(match, FC_FAMILY, 0, &matched) == FcResultMatch && matched != nullptr) {
        family = QString::fromUtf8(reinterpret_cast<const char*>(matched));
    }
    if (match != nullptr) {
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return family;
}

namespace {

// The design fonts are narrower than the faces that stand in for them, so a fixed layout can
// leave a line less room than it takes here. Such lines are drawn condensed to the room, down
// to 70 % of their width, rather than cut off at the edge.
QFont condensedToFit(QFont font, const QStringList& lines, int room) {
    const int designed = font.stretch() == QFont::AnyStretch ? 100 : font.stretch();
    int widest = 0;
    const QFontMetrics metrics(font);
    for (const QString& line : lines) {
        widest = std::max(widest, metrics.horizontalAdvance(line));
    }
    constexpr int kNarrowest = 70;
    if (room > 0 && widest > room) {
        font.setStretch(std::max(kNarrowest, designed * room / widest));
    }
    return font;
}

// A label that runs past its window's edge.
void condenseToFit(QLabel& label, int room) {
    const QFont font = label.font();
    const QFont condensed = condensedToFit(font, label.text().split(QChar('\n')), room);
    if (condensed != font) {
        label.setFont(condensed);
    }
}

// A drop-down list whose lines are wider than its edit field (the wizard's drive list: a whole
// drive line in its fixed-pitch font does not fit the 290 pixels it was designed with); the
// lines are condensed alike, so that their columns stay aligned.
void condenseToFit(QComboBox& combo) {
    QStyleOptionComboBox option;
    option.initFrom(&combo);
    option.editable = combo.isEditable();
    const QRect field =
        combo.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &combo);
    QStringList lines;
    for (int i = 0; i < combo.count(); ++i) {
        lines << combo.itemText(i);
    }
    const QFont font = combo.font();
    const QFont condensed = condensedToFit(font, lines, field.width());
    if (condensed != font) {
        combo.setFont(condensed);
    }
}

}  // namespace

QFont qtFont(const Font& font, int systemCharset) {
    QFont q;
    QStringList families{toQString(font.name)};
    const int charset = font.charset == kDefaultCharset ? systemCharset : font.charset;
    if (charset == kShiftJisCharset || charset == kChineseBig5Charset) {
        // The design face draws what it has; the CJK face only what it lacks.
        families.front() = installedFamily(font.name);
    }
    if (charset == kShiftJisCharset) {
        families << QStringLiteral("Noto Sans CJK JP");
    } else if (charset == kChineseBig5Charset) {
        families << QStringLiteral("Noto Sans CJK TC");
    }
    q.setFamilies(families);
    q.setPixelSize(std::max(1, font.pixelHeight()));
    // MS Sans Serif is a narrow bitmap face on the design platform; Liberation Sans, which
    // stands in for it, runs about an eighth wider, so it is drawn condensed to keep designed
    // lines. Set on every font, so that no control inherits its window's.
    constexpr int kMsSansSerifStretch = 87;
    q.setStretch(font.name == "MS Sans Serif" ? kMsSansSerifStretch : QFont::Unstretched);
    q.setBold(font.style.bold);
    q.setItalic(font.style.italic);
    q.setUnderline(font.style.underline);
    q.setStrikeOut(font.style.strikeOut);
    return q;
}

// The top-level widget: passes the close box, keys and paints to the form.
class QtFormPeer::Window final : public QWidget {
public:
    explicit Window(QtFormPeer& peer) : peer_(peer) {}

protected:
    void closeEvent(QCloseEvent* event) override {
        event->ignore();  // the form decides whether and how it closes
        peer_.userClose();
    }
    void keyPressEvent(QKeyEvent* event) override {
        int key = 0;
        switch (event->key()) {
            case Qt::Key_Escape: key = kKeyEscape; break;
            case Qt::Key_Return:
            case Qt::Key_Enter: key = kKeyReturn; break;
            default: QWidget::keyPressEvent(event); return;
        }
        const Qt::KeyboardModifiers mods = event->modifiers();
        peer_.userKey(key, ShiftState{mods.testFlag(Qt::ShiftModifier), mods.testFlag(Qt::AltModifier),
                                      mods.testFlag(Qt::ControlModifier)});
    }
    void paintEvent(QPaintEvent* event) override {
        QWidget::paintEvent(event);
        peer_.painted();
    }

private:
    QtFormPeer& peer_;
};

QtFormPeer::QtFormPeer(QtToolkit& toolkit, Form& form) : toolkit_(toolkit), form_(form) {}

QtFormPeer::~QtFormPeer() = default;

int QtFormPeer::systemCharset() const {
    return form_.application().systemCharset();
}

QWidget& QtFormPeer::window() {
    if (!window_) {
        build();
    }
    return *window_;
}

QWidget* QtFormPeer::widgetOf(const Control& control) const {
    const auto it = widgets_.find(&control);
    return it != widgets_.end() ? it->second : nullptr;
}

void QtFormPeer::build() {
    window_ = std::make_unique<Window>(*this);
    window_->setAttribute(Qt::WA_DeleteOnClose, false);
    applyForm();
    // allControls lists every container before its children.
    for (Control* control : form_.allControls()) {
        QWidget* parent = window_.get();
        if (const auto* box = dynamic_cast<const Control*>(&control->parent())) {
            if (QWidget* boxWidget = widgetOf(*box)) {
                parent = boxWidget;
            }
        }
        widgets_[control] = create(*control, parent);
        applyControl(*control);
    }
}

QWidget* QtFormPeer::create(Control& control, QWidget* parent) {
    switch (control.kind()) {
        case ControlKind::Label: return new QtLabelWidget(parent);
        case ControlKind::Button:
        case ControlKind::BitButton: {
            auto* button = new QPushButton(parent);
            button->setAutoDefault(false);
            auto& model = static_cast<Button&>(control);
            QObject::connect(button, &QPushButton::clicked, button, [&model] { model.click(); });
            return button;
        }
        case ControlKind::ComboBox: {
            auto* combo = new QComboBox(parent);
            auto& model = static_cast<ComboBox&>(control);
            QObject::connect(combo, &QComboBox::activated, combo, [&model](int index) { model.choose(index); });
            return combo;
        }
        case ControlKind::ProgressBar: {
            auto* bar = new QProgressBar(parent);
            bar->setTextVisible(false);
            return bar;
        }
        case ControlKind::Memo: return new QPlainTextEdit(parent);
        case ControlKind::Panel: {
            auto* frame = new QFrame(parent);
            frame->setAutoFillBackground(true);
            return frame;
        }
        case ControlKind::GroupBox: return new QGroupBox(parent);
        case ControlKind::Bevel: {
            auto* frame = new QFrame(parent);
            frame->setAttribute(Qt::WA_TransparentForMouseEvents);
            return frame;
        }
        case ControlKind::Image: return new QLabel(parent);
    }
    return new QWidget(parent);
}

void QtFormPeer::applyForm() {
    if (!window_) {
        return;
    }
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint;
    const BorderIcons& icons = form_.borderIcons();
    if (form_.borderStyle() == BorderStyle::None) {
        flags |= Qt::FramelessWindowHint;
    } else {
        flags |= Qt::WindowTitleHint;
        if (icons.systemMenu) {
            flags |= Qt::WindowSystemMenuHint;
        }
        if (form_.hasCloseBox()) {
            flags |= Qt::WindowCloseButtonHint;
        }
        if (icons.minimize && form_.borderStyle() != BorderStyle::Dialog) {
            flags |= Qt::WindowMinimizeButtonHint;
        }
        if (icons.maximize && form_.borderStyle() == BorderStyle::Sizeable) {
            flags |= Qt::WindowMaximizeButtonHint;
        }
    }
    if (form_.borderStyle() == BorderStyle::ToolWindow || form_.borderStyle() == BorderStyle::SizeToolWin) {
        flags |= Qt::Tool;
    }
    if (form_.stayOnTop()) {
        flags |= Qt::WindowStaysOnTopHint;
    }
    if (flags != flags_) {
        const bool wasVisible = window_->isVisible();
        window_->setWindowFlags(flags);  // hides the window
        flags_ = flags;
        if (wasVisible) {
            window_->show();
        }
    }
    window_->setWindowTitle(toQString(form_.caption()));
    if (form_.borderStyle() == BorderStyle::Sizeable || form_.borderStyle() == BorderStyle::SizeToolWin) {
        window_->setMinimumSize(0, 0);
        window_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        window_->resize(form_.clientWidth(), form_.clientHeight());
    } else {
        window_->setFixedSize(form_.clientWidth(), form_.clientHeight());
    }
    window_->move(form_.left(), form_.top());
    QPalette palette = window_->palette();
    palette.setColor(QPalette::Window, toQColor(form_.color()));
    window_->setPalette(palette);
    window_->setAutoFillBackground(true);
    window_->setFont(qtFont(form_.font(), systemCharset()));
    window_->setCursor(toQCursor(form_.cursor()));
    const QPixmap icon = stockPixmap(form_.icon());
    if (!icon.isNull()) {
        window_->setWindowIcon(QIcon(icon));
    }
}

// Where a control is drawn in its parent widget. A panel's children stand in its client area,
// inside its border, and are cut off at that area's edges, as on the design platform.
Bounds QtFormPeer::drawnBounds(const Control& control) const {
    Bounds b = control.bounds();
    const auto* panel = dynamic_cast<const Panel*>(&control.parent());
    if (panel == nullptr) {
        return b;
    }
    const int border = panel->borderStyle() == PanelBorder::Single ? 1 : 0;
    const int innerWidth = panel->width() - 2 * border;
    const int innerHeight = panel->height() - 2 * border;
    b.width = std::max(0, std::min(b.width, innerWidth - b.left));
    b.height = std::max(0, std::min(b.height, innerHeight - b.top));
    b.left += border;
    b.top += border;
    return b;
}

// The width from the control's left edge to the right edge of its parent's client area.
int QtFormPeer::roomRightOf(const Control& control) const {
    const auto* inner = dynamic_cast<const Control*>(&control.parent());
    const int parentWidth = inner != nullptr ? inner->width() : form_.clientWidth();
    return parentWidth - control.left();
}

void QtFormPeer::applyControl(Control& control) {
    QWidget* widget = widgetOf(control);
    if (widget == nullptr) {
        return;
    }
    const Bounds b = drawnBounds(control);
    widget->setGeometry(b.left, b.top, b.width, b.height);
    widget->setEnabled(control.enabled());
    widget->setFont(qtFont(control.font(), systemCharset()));
    widget->setCursor(toQCursor(control.cursor()));
    const bool hints = control.showHint() || form_.showHint();
    widget->setToolTip(hints ? toQString(control.hint()) : QString());
    QPalette palette = widget->palette();
    const QColor text = toQColor(control.font().color);
    // The font's colour for an enabled control only: a disabled one keeps the style's grey,
    // or it would look as if it could be pressed.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::ButtonText, text);
        palette.setColor(group, QPalette::Text, text);
    }
    palette.setColor(QPalette::Window, toQColor(control.color()));
    switch (control.kind()) {
        case ControlKind::Label: {
            auto& model = static_cast<Label&>(control);
            auto* label = static_cast<QLabel*>(widget);
            if (model.wordWrap()) {
                // Broken into lines here, by the same rule as the measure, so that the label
                // shows exactly the lines its auto-size counted.
                const QFontMetrics metrics(label->font());
                const auto width = [&metrics](std::string_view line) {
                    return metrics.horizontalAdvance(
                        QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
                };
                const int wrap = model.autoSize() ? model.wrapWidth() : model.width();
                QStringList lines;
                for (const std::string& line : layoutLines(model.caption(), wrap, width)) {
                    lines << toQString(line);
                }
                label->setText(lines.join(QChar('\n')));
            } else {
                label->setText(displayLines(model.displayText()));
                condenseToFit(*label, roomRightOf(control));
            }
            label->setAlignment(toQAlignment(model.alignment()));
            label->setWordWrap(false);
            label->setAutoFillBackground(!model.transparent());
            break;
        }
        case ControlKind::Button:
        case ControlKind::BitButton: {
            auto& model = static_cast<Button&>(control);
            auto* button = static_cast<QPushButton*>(widget);
            button->setText(toQString(model.caption()));
            button->setDefault(model.isDefault());
            if (const auto* bit = dynamic_cast<const BitButton*>(&control)) {
                const QPixmap glyph = stockPixmap(bit->glyph());
                button->setIcon(glyph.isNull() ? QIcon() : QIcon(glyph));
            }
            break;
        }
        case ControlKind::ComboBox: {
            auto& model = static_cast<ComboBox&>(control);
            auto* combo = static_cast<QComboBox*>(widget);
            QStringList items;
            for (const std::string& item : model.items()) {
                items << toQString(item);
            }
            QStringList current;
            for (int i = 0; i < combo->count(); ++i) {
                current << combo->itemText(i);
            }
            if (current != items) {
                combo->clear();
                combo->addItems(items);
            }
            combo->setCurrentIndex(model.itemIndex());
            combo->setEditable(model.style() == ComboStyle::DropDown);
            condenseToFit(*combo);
            palette.setColor(QPalette::Base, toQColor(control.color() == form_.color() ? kWindow : control.color()));
            break;
        }
        case ControlKind::ProgressBar: {
            auto& model = static_cast<ProgressBar&>(control);
            auto* bar = static_cast<QProgressBar*>(widget);
            bar->setRange(model.min(), model.max());
            bar->setValue(model.position());
            break;
        }
        case ControlKind::Memo: {
            auto& model = static_cast<Memo&>(control);
            auto* memo = static_cast<QPlainTextEdit*>(widget);
            const QString lines = toQString(model.text());
            if (memo->toPlainText() != lines) {
                memo->setPlainText(lines);
            }
            memo->setReadOnly(model.readOnly());
            memo->setLineWrapMode(model.wordWrap() ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
            const bool vertical = model.scrollBars() == ScrollBars::Vertical || model.scrollBars() == ScrollBars::Both;
            const bool horizontal =
                model.scrollBars() == ScrollBars::Horizontal || model.scrollBars() == ScrollBars::Both;
            memo->setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
            memo->setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
            palette.setColor(QPalette::Base, toQColor(control.color()));
            break;
        }
        case ControlKind::Panel: {
            auto& model = static_cast<Panel&>(control);
            applyBevel(*static_cast<QFrame*>(widget), model.bevelOuter(), model.bevelInner(),
                       model.borderStyle() == PanelBorder::Single);
            break;
        }
        case ControlKind::GroupBox: {
            auto& model = static_cast<GroupBox&>(control);
            static_cast<QGroupBox*>(widget)->setTitle(toQString(model.caption()));
            break;
        }
        case ControlKind::Bevel: applyBevelShape(*static_cast<QFrame*>(widget), static_cast<Bevel&>(control)); break;
        case ControlKind::Image: {
            auto& model = static_cast<Image&>(control);
            auto* label = static_cast<QLabel*>(widget);
            QPixmap pixmap = pixmapOf(model.picture());
            label->setScaledContents(model.stretch());
            label->setAlignment(model.center() ? Qt::AlignCenter : (Qt::AlignLeft | Qt::AlignTop));
            label->setPixmap(pixmap);
            break;
        }
    }
    widget->setPalette(palette);
    widget->setVisible(control.visible());
}

void QtFormPeer::shown() {
    QWidget& w = window();
    applyForm();
    w.setWindowModality(form_.modal() ? Qt::ApplicationModal : Qt::NonModal);
    w.show();
    w.move(form_.left(), form_.top());
    w.raise();
    w.activateWindow();
}

void QtFormPeer::hidden() {
    if (window_) {
        window_->hide();
    }
}

void QtFormPeer::formChanged() {
    applyForm();
}

void QtFormPeer::controlChanged(Control& control) {
    applyControl(control);
}

void QtFormPeer::controlRemoved(Control& control) {
    const auto it = widgets_.find(&control);
    if (it == widgets_.end()) {
        return;
    }
    QWidget* widget = it->second;
    widgets_.erase(it);
    widget->hide();
    widget->deleteLater();
}

void QtFormPeer::invalidate() {
    if (window_) {
        window_->update();
    }
}

void QtFormPeer::userClose() {
    // Run outside Qt's close handling; dropped if the window is gone by then.
    QMetaObject::invokeMethod(
        window_.get(), [this] { form_.clickCloseBox(); }, Qt::QueuedConnection);
}

void QtFormPeer::userKey(int key, ShiftState shift) {
    form_.keyDown(key, shift);
}

void QtFormPeer::painted() {
    toolkit_.windowPainted();
    if (paintQueued_ || !form_.onPaint) {
        return;
    }
    paintQueued_ = true;
    // The form's paint handler may hide or open windows: not inside Qt's paint event.
    QMetaObject::invokeMethod(
        window_.get(),
        [this] {
            paintQueued_ = false;
            form_.paint();
        },
        Qt::QueuedConnection);
}

}  // namespace tindle::toolkit
