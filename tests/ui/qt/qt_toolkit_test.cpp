// The Qt backend on the offscreen platform: font mapping, forms built as widgets at their
// designed geometry, input reaching the form, a modal dialog closed by a timer through
// find-by-caption, and rendering to PNG.
#include "platform/qt/qt_toolkit.h"

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <filesystem>
#include <thread>
#include <vector>

#include "platform/qt/qt_form_peer.h"
#include "ui/qt/offscreen_qt.h"
#include "ui/toolkit/toolkit.h"

namespace tindle::toolkit {
namespace {

// One Qt application per test, on the real clock.
class QtToolkitTest : public ::testing::Test, protected test::OffscreenQt {
protected:
    // Built after the OffscreenQt base, whose clock and Qt toolkit it takes.
    Application app{*clock, qt};
};

// A main-window-like form whose sizes, fonts and items the tests below check against: 494 x 140, a
// navy bold label, a two-item drive list and an update button.
class SampleForm : public Form {
public:
    explicit SampleForm(Application& app) : Form(app, nullptr, "SampleForm") {
        setCaption("Sample");
        setClientSize(494, 140);
        setBorderStyle(BorderStyle::Single);
        setBorderIcons(kSystemMenuOnly);
        setFont(makeFont("MS Sans Serif", -11));
        // Only the position is given; the width is left to the Qt measure, which a test expects to
        // exceed 20.
        lblMsg.setPosition(16, 92);
        lblMsg.setFont(makeFont("Tahoma", -11, kBold, kNavy));
        lblMsg.setCaption("Message");
        cboDrives.setBounds(8, 24, 374, 24);
        cboDrives.setStyle(ComboStyle::DropDownList);
        cboDrives.setFont(makeFont("Courier New", -13));
        // Two items, so a test can choose the second one with `activated(1)`.
        cboDrives.setItems({"sr0 VENDOR  MODEL  1.00", "sr1 OTHER   DRIVE  2.00"});
        cboDrives.setItemIndex(0);
        cmdUpdate.setBounds(386, 24, 106, 25);
        // The ampersand stays in the widget's text, as the input test checks.
        cmdUpdate.setCaption("&Update");
        pbar.setBounds(16, 112, 429, 13);
    }

    Label lblMsg{*this, "lblMsg"};
    ComboBox cboDrives{*this, "cboDrives"};
    BitButton cmdUpdate{*this, "cmdUpdate"};
    ProgressBar pbar{*this, "pbar"};
};

class QuestionDialog : public Form {
public:
    // Its Yes and No kinds are what Return and Escape resolve to in the key test.
    QuestionDialog(Application& app, Form& owner) : Form(app, &owner, "QuestionDialog") {
        setCaption("Question");
        setClientSize(300, 100);
        setBorderStyle(BorderStyle::Dialog);
        setBorderIcons(kSystemMenuOnly);
        cmdYes.setBounds(60, 60, 77, 25);
        cmdYes.setKind(BitButtonKind::Yes);
        cmdNo.setBounds(160, 60, 77, 25);
        cmdNo.setKind(BitButtonKind::No);
    }
    BitButton cmdYes{*this, "cmdYes"};
    BitButton cmdNo{*this, "cmdNo"};
};

QWidget* widgetOf(Form& form, const Control& control) {
    // Null when the form has no peer yet or its peer is not a Qt one, so callers check the widget
    // before use.
    auto* peer = dynamic_cast<QtFormPeer*>(form.peer());
    return peer != nullptr ? peer->widgetOf(control) : nullptr;
}

TEST_F(QtToolkitTest, DesignFontNamesMapToInstalledFaces) {
    EXPECT_FALSE(qt.fontMappingFile().empty()) << "the project's fontconfig file was loaded";
    struct Case {
        const char* design;
        const char* installed;
    };
    const Case cases[] = {
        {"MS Sans Serif", "Liberation Sans"}, {"Tahoma", "Liberation Sans"},    {"Arial", "Liberation Sans"},
        {"Verdana", "Liberation Sans"},       {"Courier New", "Liberation Mono"}, {"MS Gothic", "Noto Sans CJK JP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.design);
        // QFontInfo reports the face fontconfig actually resolved, not the family name that was
        // asked for.
        const QFontInfo info(qtFont(makeFont(c.design, -11), kAnsiCharset));
        EXPECT_EQ(info.family().toStdString(), c.installed);
    }
}

TEST_F(QtToolkitTest, CjkTextHasRealGlyphs) {
    // U+30D5 (katakana fu) and U+97CC (the first ideograph of the Chinese firmware word).
    const QFontMetrics gothic(qtFont(makeFont("MS Gothic", -12, kPlain, kBlack, kShiftJisCharset), kAnsiCharset));
    EXPECT_TRUE(gothic.inFont(QChar(0x30D5)));
    const QFontMetrics chinese(qtFont(makeFont("Tahoma", -11), kChineseBig5Charset));
    EXPECT_TRUE(QFontMetrics(QFont("Noto Sans CJK TC")).inFont(QChar(0x97CC)));
    EXPECT_GT(chinese.horizontalAdvance(QString::fromUtf8("\xE9\x9F\x8C")), 0);
}

TEST_F(QtToolkitTest, FormBuildsAtItsDesignedGeometryWithItsTexts) {
    SampleForm form(app);
    // Centred: with a screen 1024 pixels wide and a form 494 wide, left is (1024 - 494) / 2 = 265.
    form.setPosition(FormPosition::ScreenCenter);
    form.show();
    // Lets Qt handle the show before the window's state is read.
    app.processMessages();
    QWidget* window = form.peer() != nullptr ? &dynamic_cast<QtFormPeer*>(form.peer())->window() : nullptr;
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle().toStdString(), "Sample");
    EXPECT_EQ(window->width(), 494);
    EXPECT_EQ(window->height(), 140);
    EXPECT_EQ(window->pos(), QPoint(form.left(), form.top())) << "placed where the form was placed";
    EXPECT_EQ(form.left(), (qt.screenSize().width - form.width()) / 2);

    auto* label = dynamic_cast<QLabel*>(widgetOf(form, form.lblMsg));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text().toStdString(), "Message");
    // The widget stands exactly where the model places it, with the size the model measured.
    EXPECT_EQ(label->geometry(), QRect(16, 92, form.lblMsg.width(), form.lblMsg.height()));
    EXPECT_GT(form.lblMsg.width(), 20) << "auto-sized by the Qt measure";
    EXPECT_EQ(label->font().bold(), true);

    auto* combo = dynamic_cast<QComboBox*>(widgetOf(form, form.cboDrives));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_EQ(combo->geometry(), QRect(8, 24, 374, 24));

    form.lblMsg.setCaption("Writing firmware");
    // No processMessages is run first, so a model change must reach the widget at once.
    EXPECT_EQ(label->text().toStdString(), "Writing firmware") << "model changes reach the widget";
    form.lblMsg.setVisible(false);
    // isVisibleTo asks about the label relative to its window, which stays shown.
    EXPECT_FALSE(label->isVisibleTo(window));
}

TEST_F(QtToolkitTest, WidgetInputReachesTheForm) {
    SampleForm form(app);
    int clicks = 0;
    int changes = 0;
    form.cmdUpdate.onClick = [&] { ++clicks; };
    form.cboDrives.onChange = [&] { ++changes; };
    form.show();
    app.processMessages();
    auto* button = dynamic_cast<QPushButton*>(widgetOf(form, form.cmdUpdate));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text().toStdString(), "&Update");
    // `click` runs synchronously, so the form's onClick has already run when it returns.
    button->click();
    EXPECT_EQ(clicks, 1);
    auto* combo = dynamic_cast<QComboBox*>(widgetOf(form, form.cboDrives));
    ASSERT_NE(combo, nullptr);
    // Qt emits `activated` only on a user choice, so it is emitted here by hand; the form must run
    // onChange and update its own item index.
    emit combo->activated(1);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(form.cboDrives.itemIndex(), 1);
}

TEST_F(QtToolkitTest, TimerClosesModalDialogThroughFindByCaption) {
    SampleForm main(app);
    main.show();
    Timer tmrCloseMsg(main, "tmrCloseMsg");
    tmrCloseMsg.setEnabled(false);
    // Kept disabled until its interval is set, then started just before the blocking message box.
    tmrCloseMsg.setInterval(300);
    bool closed = false;
    tmrCloseMsg.onTimer = [&] {
        tmrCloseMsg.stop();
        // The message box is found by its caption "Warning", taken from the dialog type.
        closed = app.closeWindow("Warning");
    };
    tmrCloseMsg.start();
    // messageDlg blocks in its modal loop; the timer fires inside that loop after 300 ms.
    const ModalResult result = messageDlg(app, "The close-message timer closes this.", MsgDlgType::Warning, kMbYes);
    EXPECT_TRUE(closed);
    // Closed from outside, not by its Yes button, so the result is Cancel.
    EXPECT_EQ(result, ModalResult::Cancel);
    EXPECT_EQ(app.findWindow("Warning"), nullptr);
}

TEST_F(QtToolkitTest, ModalDialogAnsweredByItsQtButton) {
    SampleForm main(app);
    main.show();
    Form dialog(app, &main, "Dialog");
    dialog.setCaption("Question");
    dialog.setClientSize(300, 100);
    BitButton cmdYes(dialog, "cmdYes");
    cmdYes.setBounds(110, 60, 77, 25);
    cmdYes.setKind(BitButtonKind::Yes);
    Timer press(main, "press");
    press.setInterval(50);
    press.onTimer = [&] {
        press.stop();
        // Reached through the Qt button itself, so the click must travel the same path as a
        // user's.
        if (auto* button = dynamic_cast<QPushButton*>(widgetOf(dialog, cmdYes))) {
            button->click();
        }
    };
    EXPECT_EQ(dialog.showModal(), ModalResult::Yes);
}

TEST_F(QtToolkitTest, KeysAndTheCloseBoxReachTheForm) {
    SampleForm main(app);
    main.show();
    QuestionDialog dialog(app, main);
    Timer script(main, "script");
    script.setInterval(50);
    std::vector<ModalResult> results;
    int step = 0;
    int ticks = 0;
    script.onTimer = [&] {
        QWidget& window = dynamic_cast<QtFormPeer*>(dialog.peer())->window();
        // A second tick in one showModal means the input did not end the loop; forcing Abort makes
        // the results differ from the expectation instead of hanging the test.
        if (++ticks > 1) {
            dialog.setModalResult(ModalResult::Abort);  // the input did not end the loop
            return;
        }
        if (step == 0) {
            // Escape should end the dialog as No, Return as Yes and the window's close as Cancel,
            // in that order of steps.
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(&window, &escape);
        } else if (step == 1) {
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QCoreApplication::sendEvent(&window, &enter);
        } else {
            window.close();  // the window manager's close button
        }
    };
    for (step = 0; step < 3; ++step) {
        // `ticks` is reset per round so each showModal gets its own first tick.
        ticks = 0;
        results.push_back(dialog.showModal());
    }
    EXPECT_EQ(results, (std::vector<ModalResult>{ModalResult::No, ModalResult::Yes, ModalResult::Cancel}));
}

TEST_F(QtToolkitTest, PostFromAWorkerWakesTheQtLoop) {
    SampleForm main(app);
    main.show();
    const std::thread::id uiThread = std::this_thread::get_id();
    // Written by the posted function and read only after `runUntil` and `join` have returned.
    std::thread::id ranOn;
    bool done = false;
    bool gaveUp = false;
    // Only there so that a lost wake-up fails the test instead of hanging it.
    Timer watchdog(main, "watchdog");
    watchdog.setInterval(10000);
    watchdog.onTimer = [&] { gaveUp = true; };
    // The worker only posts; the label is changed by the posted function, which must run on the UI
    // thread.
    Clock::Thread worker = clock->spawn([&] {
        clock->sleepSeconds(0.2);  // most likely the UI thread sleeps in Qt's dispatcher by now
        app.post([&] {
            ranOn = std::this_thread::get_id();
            main.lblMsg.setCaption("50 %");
            done = true;
        });
    });
    // Returns when the posted function has run, or when the watchdog fires after 10 seconds.
    app.runUntil([&] { return done || gaveUp; });
    worker.join();
    EXPECT_TRUE(done);
    EXPECT_FALSE(gaveUp);
    EXPECT_EQ(ranOn, uiThread);
    auto* label = dynamic_cast<QLabel*>(widgetOf(main, main.lblMsg));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text().toStdString(), "50 %");
}

TEST_F(QtToolkitTest, RendersFormToPng) {
    SampleForm form(app);
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "tindle_qt_render_test.png";
    // Removed before rendering, so an image left by an earlier run cannot pass the checks.
    std::filesystem::remove(path);
    // The form is rendered without being shown; the image has the form's client size.
    ASSERT_TRUE(renderToPng(form, path.string()));
    QImage image(QString::fromStdString(path.string()));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), 494);
    EXPECT_EQ(image.height(), 140);
    // The navy label text leaves dark, blue-dominated pixels where the label stands.
    int navy = 0;
    for (int y = form.lblMsg.top(); y < form.lblMsg.top() + form.lblMsg.height(); ++y) {
        for (int x = form.lblMsg.left(); x < form.lblMsg.left() + form.lblMsg.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // A pixel counts as navy when blue exceeds red by more than 40 and red stays under
            // 100.
            navy += (c.blue() > c.red() + 40 && c.red() < 100) ? 1 : 0;
        }
    }
    EXPECT_GT(navy, 10);
    std::filesystem::remove(path);
}

// A disabled control's text is drawn in the style's disabled colour, not in its font's: the
// font colour set for every state made a disabled button look as if it could be pressed.
TEST_F(QtToolkitTest, DisabledControlsAreDrawnGreyedOut) {
    SampleForm form(app);
    // A pure black font makes the enabled colour exactly (0, 0, 0), so any other disabled colour
    // is plainly greyed.
    form.lblMsg.setFont(makeFont("Tahoma", -11, kBold, kBlack));
    form.cmdUpdate.setEnabled(false);
    form.lblMsg.setEnabled(false);
    form.show();
    app.processMessages();
    for (const Control* control : {static_cast<const Control*>(&form.cmdUpdate), static_cast<const Control*>(&form.lblMsg)}) {
        QWidget* widget = widgetOf(form, *control);
        ASSERT_NE(widget, nullptr);
        EXPECT_FALSE(widget->isEnabled());
        const QPalette palette = widget->palette();
        const QPalette::ColorRole role =
            control == &form.cmdUpdate ? QPalette::ButtonText : QPalette::WindowText;
        EXPECT_EQ(palette.color(QPalette::Active, role), QColor(0, 0, 0)) << "the font's colour when enabled";
        EXPECT_NE(palette.color(QPalette::Disabled, role), QColor(0, 0, 0)) << "greyed out when disabled";
    }
}

TEST_F(QtToolkitTest, DesignFaceDrawsLatinTextBeforeTheCjkFallback) {
    struct Case {
        const char* design;
        int charset;
        const char* installed;
        const char* fallback;
    } const cases[] = {
        {"MS Sans Serif", kChineseBig5Charset, "Liberation Sans", "Noto Sans CJK TC"},
        {"Courier New", kChineseBig5Charset, "Liberation Mono", "Noto Sans CJK TC"},
        {"Tahoma", kShiftJisCharset, "Liberation Sans", "Noto Sans CJK JP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.design);
        // The charset travels in the design font; the face list must name the installed Latin face
        // first and the CJK fallback second.
        const QFont font = qtFont(makeFont(c.design, -12, kPlain, kBlack, c.charset), kAnsiCharset);
        EXPECT_EQ(QFontInfo(font).family().toStdString(), c.installed);
        ASSERT_EQ(font.families().size(), 2);
        EXPECT_EQ(font.families()[1].toStdString(), c.fallback);
        // An ideograph still has a glyph, from the fallback.
        EXPECT_GT(QFontMetrics(font).horizontalAdvance(QString::fromUtf8("\xE9\x9F\x8C")), 0);
    }
}

TEST_F(QtToolkitTest, MsSansSerifIsDrawnCondensedAndOthersAreNot) {
    const QFont sansSerif = qtFont(makeFont("MS Sans Serif", -12), kAnsiCharset);
    const QFont tahoma = qtFont(makeFont("Tahoma", -12), kAnsiCharset);
    // MS Sans Serif is drawn at 87 % width; other faces keep the normal stretch.
    EXPECT_EQ(sansSerif.stretch(), 87);
    EXPECT_EQ(tahoma.stretch(), static_cast<int>(QFont::Unstretched));
    const QString line = QStringLiteral("It is strongly recommended that you close all files");
    EXPECT_LT(QFontMetrics(sansSerif).horizontalAdvance(line), QFontMetrics(tahoma).horizontalAdvance(line));
}

TEST_F(QtToolkitTest, LabelTooWideForItsWindowIsCondensedToFit) {
    Form form(app, nullptr, "NarrowForm");
    // The label starts at x 20 in a 200-pixel client area, leaving 180 pixels for its text.
    form.setClientSize(200, 60);
    Label wide(form, "lblWide");
    wide.setPosition(20, 10);
    wide.setFont(makeFont("Tahoma", -12));
    wide.setCaption("A line that is much longer than the room\nleft in this window");
    Label fits(form, "lblFits");
    fits.setPosition(20, 40);
    fits.setFont(makeFont("Tahoma", -12));
    fits.setCaption("Short");
    form.show();
    app.processMessages();
    auto* wideLabel = dynamic_cast<QLabel*>(widgetOf(form, wide));
    auto* fitLabel = dynamic_cast<QLabel*>(widgetOf(form, fits));
    ASSERT_NE(wideLabel, nullptr);
    ASSERT_NE(fitLabel, nullptr);
    // Stops here if the label was not measured wider than its room, since the condensing would
    // then have nothing to show.
    ASSERT_GT(wide.width(), 180) << "measured wider than the room";
    EXPECT_LT(wideLabel->font().stretch(), 100);
    const QString longest = QStringLiteral("A line that is much longer than the room");
    const int drawn = QFontMetrics(wideLabel->font()).horizontalAdvance(longest);
    // Condensed down to 70 % at most: this line fits in that.
    EXPECT_LE(drawn, 180 + 2);
    // A label that already fits keeps its normal width.
    EXPECT_EQ(fitLabel->font().stretch(), static_cast<int>(QFont::Unstretched));
}

TEST_F(QtToolkitTest, DropDownListTooNarrowForItsLinesIsCondensedToFit) {
    struct Case {
        const char* name;
        int width;
        bool condensed;
    } const cases[] = {
        // The wizard's list: 290 pixels for a whole drive line in Courier New -12.
        {"a drive line in the wizard's list", 290, true},
        {"the same line in the main window's list", 374, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Form form(app, nullptr, "ListForm");
        form.setClientSize(400, 60);
        ComboBox list(form, "cboDrives");
        list.setBounds(8, 8, c.width, 20);
        list.setStyle(ComboStyle::DropDownList);
        list.setFont(makeFont("Courier New", -12));
        // One drive line with the revision in its last column, as the wizard's list shows it.
        list.setItems({" 1-0-1-0 sr1     TINDLE  DVR-X112        1.00"});
        list.setItemIndex(0);
        form.show();
        app.processMessages();
        auto* combo = dynamic_cast<QComboBox*>(widgetOf(form, list));
        ASSERT_NE(combo, nullptr);
        // Condensed only at 290 pixels; at 374 the line fits as it is.
        EXPECT_EQ(combo->font().stretch() < 100, c.condensed);
        // Both leave the line's last column (the revision) inside the box's text area.
        EXPECT_LE(QFontMetrics(combo->font()).horizontalAdvance(combo->currentText()), c.width - 20);
    }
}

TEST_F(QtToolkitTest, PanelChildrenStandInsideItsBorderAndAreCutAtItsEdge) {
    Form form(app, nullptr, "PanelForm");
    form.setClientSize(200, 200);
    Panel panel(form, "panLogo");
    // A 113 x 100 panel with a 1-pixel border leaves 111 x 98 inside.
    panel.setBounds(8, 10, 113, 100);
    panel.setBorderStyle(PanelBorder::Single);
    panel.setBevelOuter(BevelCut::None);
    Image first(panel, "imgFirst");
    first.setBounds(0, 0, 112, 60);
    Image second(panel, "imgSecond");
    second.setBounds(0, 60, 112, 60);
    form.show();
    app.processMessages();
    QWidget* firstWidget = widgetOf(form, first);
    QWidget* secondWidget = widgetOf(form, second);
    ASSERT_NE(firstWidget, nullptr);
    ASSERT_NE(secondWidget, nullptr);
    // Inside a 1-pixel border: 111 x 98 of client area.
    EXPECT_EQ(firstWidget->geometry(), QRect(1, 1, 111, 60));
    // The second image starts at y 60 inside the border, at 61, and is cut at the border's inner
    // edge: 98 - 60 = 38 rows.
    EXPECT_EQ(secondWidget->geometry(), QRect(1, 61, 111, 38));
    // The model's bounds stay as designed; only the widget is moved and cut.
    EXPECT_EQ(first.bounds(), (Bounds{0, 0, 112, 60})) << "the design keeps its size";
}

TEST_F(QtToolkitTest, CarriedPixelsAreDrawnWhereTheImageStands) {
    // An 8 x 8 picture: opaque red in the top half, opaque blue in the bottom half.
    static const std::vector<std::uint32_t> kPixels = [] {
        // 0xFF0000FF is opaque blue in ARGB; the first 32 pixels, the top four rows, become opaque
        // red 0xFFFF0000.
        std::vector<std::uint32_t> pixels(64, 0xFF0000FFu);
        std::fill(pixels.begin(), pixels.begin() + 32, 0xFFFF0000u);
        return pixels;
    }();
    static const Bitmap kHalves{"halves", 8, 8, kPixels};
    Form form(app, nullptr, "PictureForm");
    form.setClientSize(40, 40);
    Image image(form, "imgHalves");
    image.setBounds(10, 20, 8, 8);
    image.setBitmap(kHalves);
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "tindle_qt_bitmap_test.png";
    // Removed first so a stale file cannot pass, and removed again at the end.
    std::filesystem::remove(path);
    ASSERT_TRUE(renderToPng(form, path.string()));
    QImage rendered(QString::fromStdString(path.string()));
    ASSERT_FALSE(rendered.isNull());
    // (12, 21) is pixel (2, 1) of the image, in its red half; (12, 26) is pixel (2, 6), in its
    // blue half.
    EXPECT_EQ(rendered.pixelColor(12, 21), QColor(255, 0, 0));
    EXPECT_EQ(rendered.pixelColor(12, 26), QColor(0, 0, 255));
    // (30, 30) lies outside the image's 10..17 by 20..27 square.
    EXPECT_NE(rendered.pixelColor(30, 30), QColor(0, 0, 255)) << "nothing drawn beside the image";
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace tindle::toolkit
