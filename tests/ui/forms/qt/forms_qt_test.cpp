// The forms on Qt's offscreen platform: they build, their widgets show the language's texts
// in fonts that hold the glyphs, one-line texts fit their labels, and a modal dialog is
// closed by the main window's close-message timer through find-by-caption.
#include <gtest/gtest.h>

#include <QFont>
#include <QImage>
#include <QPixmap>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <cstdint>
#include <string>
#include <vector>

#include "package/package_settings.h"
#include "platform/qt/qt_form_peer.h"
#include "platform/qt/qt_toolkit.h"
#include "ui/forms/forms_test_support.h"
#include "ui/forms/frmInvalidUser.h"
#include "ui/forms/frmMainVT.h"
#include "ui/forms/frmShowMsg.h"
#include "ui/forms/frmTindle.h"
#include "ui/forms/frmUpdateCfm.h"
#include "ui/qt/offscreen_qt.h"
#include "ui/toolkit/toolkit.h"

namespace tindle {
namespace {

using toolkit::Control;
using toolkit::Form;

class FormsOnQt : public ::testing::Test, protected test::OffscreenQt {
protected:
    QWidget* widgetOf(Form& form, const Control& control) {
        auto* peer = dynamic_cast<toolkit::QtFormPeer*>(form.peer());
        return peer != nullptr ? peer->widgetOf(control) : nullptr;
    }

    std::string labelText(Form& form, const Control& control) {
        auto* label = dynamic_cast<QLabel*>(widgetOf(form, control));
        return label != nullptr ? label->text().toStdString() : std::string("<no label>");
    }

    // Whether some face of the widget's font list draws every character of its text.
    static bool hasGlyphs(const QLabel& label) {
        const QString text = label.text();
        for (const char32_t c : text.toUcs4()) {
            if (c == U'\n' || c == U' ') {
                continue;
            }
            bool found = false;
            for (const QString& family : label.font().families()) {
                if (QFontMetrics(QFont(family)).inFontUcs4(c)) {
                    found = true;
                    break;
                }
            }
            if (!found) {
                return false;
            }
        }
        return true;
    }

    toolkit::Application app{*clock, qt};
    PackageSettings settings;
};

TEST_F(FormsOnQt, MainWindowShowsTheLanguagesTexts) {
    struct Case {
        int language;
        int charset;
        const char* label1;
        const char* update;
    } const cases[] = {
        {0, toolkit::kAnsiCharset, "Please select target drive", "Update"},
        {1, toolkit::kChineseBig5Charset, "請選擇您要更新的光碟機", "更新"},
        {2, toolkit::kShiftJisCharset, "対象ドライブを選択して下さい。", "アップデート"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        app.setSystemCharset(c.charset);
        TTindleMain main(app, settings);
        main.SetWindowTexts(c.language, 0);
        main.show();
        app.processMessages();
        EXPECT_EQ(labelText(main, main.Label1), c.label1);
        auto* label = dynamic_cast<QLabel*>(widgetOf(main, main.Label1));
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(hasGlyphs(*label));
        EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(label->text()), label->width() + 1)
            << "a one-line text fits its auto-sized label";
        auto* button = dynamic_cast<QPushButton*>(widgetOf(main, main.cmdUpdate));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text().toStdString(), c.update);
        main.hide();
    }
}

TEST_F(FormsOnQt, JapaneseDialogsDrawTheirTextsWithRealGlyphs) {
    app.setSystemCharset(toolkit::kShiftJisCharset);
    TTindleMain main(app, settings);
    TInvalidUser invalid(app, &main);
    invalid.SetLanguage(2);
    invalid.show();
    app.processMessages();
    EXPECT_EQ(labelText(invalid, invalid.Label1), "制限ユーザーでログインしています。");
    auto* label = dynamic_cast<QLabel*>(widgetOf(invalid, invalid.Label1));
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(hasGlyphs(*label));
    EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(label->text()), label->width());

    TUpdateCfm confirm(app, &main);
    confirm.SetLanguage(2);
    confirm.show();
    app.processMessages();
    auto* first = dynamic_cast<QLabel*>(widgetOf(confirm, confirm.Label1));
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->text().contains(QString::fromUtf8("行います。\n[アップデート]")));
    EXPECT_TRUE(hasGlyphs(*first));
}

TEST_F(FormsOnQt, CloseMessageTimerClosesAModalDialogByCaption) {
    TTindleMain main(app, settings);
    main.show();
    TShowMsg question(app, &main);
    question.SetLanguage(2, 8);
    std::uint8_t answer = 1;
    question.SetResultFlag(&answer);
    // The designed 3 s would make this test wait 3 s of real time; the mechanism is the same.
    main.tmrCloseMsg.setInterval(300);
    main.startCloseMsgTimer("Warning");
    EXPECT_EQ(question.showModal(), toolkit::ModalResult::Cancel);
    EXPECT_EQ(answer, 1);
    EXPECT_FALSE(main.tmrCloseMsg.enabled());
    EXPECT_FALSE(question.visible());
}

TEST_F(FormsOnQt, WizardBuildsWithItsPicturesAndPages) {
    TTindleMain main(app, settings);
    main.setCaption("Vantor DVR update");
    main.cboDrives.setItems({" 1-0-0-0 sr0  VANTOR  DVR-A  1.02"});
    main.cboDrives.setItemIndex(0);
    main.handlers.cboDrivesChange = [&main] { main.lblOldFW.setCaption("1.02"); };
    // The wizard needs no system here: nothing restarts and no entry is written.
    formstest::FakeSystemServices system;
    system.restartAccepted = false;
    system.runOnceAccepted = false;
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        const char* message;
        const Control* (*mark)(const TMainVT&);
    } const cases[] = {
        {"first run", {}, "Welcome to the Vantor firmware update program.", nullptr},
        {"check after the restart", {"/VTCHECK", "0", "1.02"}, "The firmware update was successful.",
         [](const TMainVT& w) -> const Control* { return &w.imgCheck; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMainVT wizard(app, main, system, WizardStart{"/opt/pkg", c.arguments});
        wizard.show();
        app.processMessages();
        auto* peer = dynamic_cast<toolkit::QtFormPeer*>(wizard.peer());
        ASSERT_NE(peer, nullptr);
        EXPECT_EQ(peer->window().windowTitle().toStdString(), "Vantor DVR update");
        EXPECT_EQ(peer->window().width(), 444);
        EXPECT_EQ(peer->window().height(), 277);
        EXPECT_TRUE(labelText(wizard, wizard.lblMessage).starts_with(c.message)) << labelText(wizard, wizard.lblMessage);
        QWidget* next = widgetOf(wizard, wizard.btnNext);
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(next->geometry(), QRect(268, 247, 75, 20));
        for (const Control* logo : {&wizard.imgLogo1, &wizard.imgLogo2, &wizard.imgLogo3}) {
            auto* picture = dynamic_cast<QLabel*>(widgetOf(wizard, *logo));
            ASSERT_NE(picture, nullptr);
            EXPECT_FALSE(picture->pixmap().isNull()) << logo->name();
            EXPECT_EQ(picture->pixmap().size(), QSize(112, 94));
        }
        if (c.mark != nullptr) {
            auto* mark = dynamic_cast<QLabel*>(widgetOf(wizard, *c.mark(wizard)));
            ASSERT_NE(mark, nullptr);
            EXPECT_TRUE(mark->isVisible());
            const QImage image = mark->pixmap().toImage();
            ASSERT_EQ(image.size(), QSize(32, 32));
            const QColor body = image.pixelColor(16, 4);
            EXPECT_GT(body.green(), body.red() + 60) << "the green check mark";
        }
        // The longest line of the page is drawn inside the window.
        auto* text = dynamic_cast<QLabel*>(widgetOf(wizard, wizard.lblMessage));
        ASSERT_NE(text, nullptr);
        int widest = 0;
        for (const QString& line : text->text().split(QChar('\n'))) {
            widest = std::max(widest, QFontMetrics(text->font()).horizontalAdvance(line));
        }
        EXPECT_LE(wizard.lblMessage.left() + widest, 444 + 2);
    }
}

}  // namespace
}  // namespace tindle
