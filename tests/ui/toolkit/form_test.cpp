// Forms and their controls as data: font sizes, outer and client sizes, placement, bitmap
// button kinds, keys and accelerators, close actions, and the simple controls' rules.
#include "ui/toolkit/form.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "ui/toolkit/test_forms.h"

namespace tindle::toolkit {
namespace {

using testing::HeadlessUi;
using testing::MainForm;
using testing::QuestionForm;

TEST(Font, PointSizesAndHeights) {
    struct Case {
        int points;
        int height;
    };
    // Each height is points * 4 / 3 rounded to the nearest whole number and negated. For example,
    // 8 pt is 10.67, so -11, and 10 pt is 13.33, so -13.
    for (const Case c : {Case{8, -11}, Case{9, -12}, Case{10, -13}, Case{12, -16}}) {
        SCOPED_TRACE(c.points);
        Font font;
        font.setSize(c.points);
        EXPECT_EQ(font.height, c.height);
        EXPECT_EQ(font.size(), c.points);
    }
    // With the height set directly, size() maps -11 back to 8 and pixelHeight() gives its
    // magnitude.
    Font font;
    font.height = -11;
    EXPECT_EQ(font.size(), 8);
    EXPECT_EQ(font.pixelHeight(), 11);
}

TEST(Form, OuterSizeAddsTheFrameOfItsBorderStyle) {
    HeadlessUi ui;
    Form form(ui.app);
    form.setBorderStyle(BorderStyle::Sizeable);
    // With a Sizeable border, 432 x 145 outside leaves a 424 x 118 client area, so the frame takes
    // 8 across and 27 down.
    form.setSize(432, 145);
    EXPECT_EQ(form.clientWidth(), 424);
    EXPECT_EQ(form.clientHeight(), 118);
    // The Dialog border keeps the 424 x 118 client area, and its frame takes 6 across and 25 down,
    // so the form is 430 x 143 outside.
    form.setBorderStyle(BorderStyle::Dialog);
    EXPECT_EQ(form.clientWidth(), 424) << "changing the border keeps the client area";
    EXPECT_EQ(form.width(), 430);
    EXPECT_EQ(form.height(), 143);
    // With no border, the outer width equals the client width.
    form.setBorderStyle(BorderStyle::None);
    EXPECT_EQ(form.width(), 424);
}

TEST(Form, PlacementWhenShown) {
    HeadlessUi ui;  // a 1024 x 768 screen
    MainForm main(ui.app);
    // Screen-centred placement gives (1024 - 500) / 2 = 262 and (768 - 165) / 2 = 301.
    main.setPosition(FormPosition::ScreenCenter);
    main.show();
    // 494 x 140 client with a single border: 500 x 165 outside.
    EXPECT_EQ(main.outerBounds(), (Bounds{262, 301, 500, 165}));

    QuestionForm question(ui.app, &main);
    question.show();
    // 362 x 104 client with a dialog border: 368 x 129; centred on the main window.
    EXPECT_EQ(question.outerBounds(), (Bounds{262 + (500 - 368) / 2, 301 + (165 - 129) / 2, 368, 129}));

    // With Designed position the main form stays at -300, 700. Centred on it, the question would
    // sit at -234, 718 and run past the bottom. It is clamped to the left edge and to a top of 768
    // - 129, so its whole height fits.
    main.setPosition(FormPosition::Designed);
    main.hide();
    main.setLeft(-300);
    main.setTop(700);
    main.show();
    // Showing the question again places it afresh against the owner's new position.
    question.hide();
    question.show();
    EXPECT_EQ(question.left(), 0) << "kept on the screen";
    EXPECT_EQ(question.top(), 768 - 129);
}

TEST(BitButton, KindsSetCaptionResultAndRole) {
    struct Case {
        BitButtonKind kind;
        const char* caption;
        ModalResult result;
        bool isDefault;
        bool isCancel;
    };
    // The Ok and Yes kinds make the button the default, and Cancel and No make it the cancel
    // button. Close gives no modal result and neither role.
    const Case cases[] = {
        {BitButtonKind::Ok, "OK", ModalResult::Ok, true, false},
        {BitButtonKind::Cancel, "Cancel", ModalResult::Cancel, false, true},
        {BitButtonKind::Yes, "&Yes", ModalResult::Yes, true, false},
        {BitButtonKind::No, "&No", ModalResult::No, false, true},
        {BitButtonKind::Close, "&Close", ModalResult::None, false, false},
    };
    HeadlessUi ui;
    Form form(ui.app);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        BitButton button(form, "button");
        button.setKind(c.kind);
        EXPECT_EQ(button.caption(), c.caption);
        EXPECT_EQ(button.modalResult(), c.result);
        EXPECT_EQ(button.isDefault(), c.isDefault);
        EXPECT_EQ(button.cancel(), c.isCancel);
        button.setCaption("Update");
        EXPECT_EQ(button.modalResult(), c.result) << "a caption change keeps the kind's result";
    }
}

TEST(Form, KeysAndAccelerators) {
    HeadlessUi ui;
    MainForm main(ui.app);
    main.show();
    Button update(main, "cmdUpdate");
    update.setCaption("&Update");
    int updates = 0;
    update.onClick = [&] { ++updates; };
    // Escape and Return act only through a cancel or default button, and this form has neither, so
    // keyDown reports both keys unhandled.
    EXPECT_FALSE(main.keyDown(kKeyEscape)) << "no cancel button";
    EXPECT_FALSE(main.keyDown(kKeyReturn)) << "no default button";
    // The accelerator matches the & letter in either case, and each match clicks the button.
    EXPECT_TRUE(main.accelerator('U'));
    EXPECT_TRUE(main.accelerator('u'));
    EXPECT_FALSE(main.accelerator('x'));
    update.setEnabled(false);
    EXPECT_FALSE(main.accelerator('u'));
    update.setEnabled(true);
    // A hidden button's click() does nothing. The count stays at the two accelerator presses that
    // reached the enabled button.
    update.hide();
    update.click();
    EXPECT_EQ(updates, 2) << "hidden or disabled buttons are not pressed";

    int previewed = 0;
    // With key preview on, onKeyDown sees the key first. Setting it to 0 consumes it, so keyDown
    // reports Escape handled even without a cancel button.
    main.setKeyPreview(true);
    main.onKeyDown = [&](int& key, ShiftState) {
        ++previewed;
        if (key == kKeyEscape) {
            key = 0;
        }
    };
    EXPECT_TRUE(main.keyDown(kKeyEscape));
    EXPECT_EQ(previewed, 1);
}

TEST(Form, CloseActions) {
    HeadlessUi ui;
    MainForm main(ui.app);
    main.show();
    Form dialog(ui.app, &main, "dialog");
    dialog.setCaption("Dialog");

    // onClose chooses what closing does. None keeps the form shown, Hide hides it, and Free hides
    // it and queues its release.
    CloseAction action = CloseAction::None;
    dialog.onClose = [&](CloseAction& a) { a = action; };
    dialog.show();
    dialog.requestClose();
    EXPECT_TRUE(dialog.visible()) << "CloseAction::None keeps the form";

    action = CloseAction::Hide;
    dialog.requestClose();
    EXPECT_FALSE(dialog.visible());

    action = CloseAction::Free;
    int released = 0;
    dialog.onRelease = [&] { ++released; };
    dialog.show();
    dialog.requestClose();
    EXPECT_FALSE(dialog.visible());
    EXPECT_EQ(released, 0) << "released from the event loop, not inside close";
    // The queued release runs only when the event loop processes messages.
    ui.app.processMessages();
    EXPECT_EQ(released, 1);

    bool allow = false;
    // onCloseQuery can refuse a close before onClose runs. clickCloseBox still returns true,
    // because the close box exists even when the close is refused.
    dialog.onCloseQuery = [&](bool& canClose) { canClose = allow; };
    action = CloseAction::Hide;
    dialog.show();
    EXPECT_TRUE(dialog.clickCloseBox());
    EXPECT_TRUE(dialog.visible()) << "refused by onCloseQuery";
    allow = true;
    // Once the system menu loses its close entry, the close box is gone, but requestClose from the
    // program still closes the form.
    dialog.removeSystemMenuClose();
    EXPECT_FALSE(dialog.clickCloseBox()) << "no close box once the menu entry is gone";
    dialog.requestClose();
    EXPECT_FALSE(dialog.visible()) << "a close request from outside still closes";
    EXPECT_FALSE(ui.app.terminated());
    // Closing the form made as the main window ends the application, which the dialog's closes did
    // not.
    main.close();
    EXPECT_TRUE(ui.app.terminated()) << "closing the main form ends the application";
}

TEST(Form, FindsControlsInsideContainers) {
    HeadlessUi ui;
    Form form(ui.app);
    GroupBox group(form, "GroupBox1");
    Label inside(group, "lblOldFW");
    Panel panel(form, "panLogo");
    Image logo(panel, "imgLogo1");
    EXPECT_EQ(form.find<Label>("lblOldFW"), &inside);
    EXPECT_EQ(form.find<Image>("imgLogo1"), &logo);
    EXPECT_EQ(form.find<Label>("imgLogo1"), nullptr) << "wrong kind";
    // allControls counts nested controls too: the group, the label inside it, the panel and the
    // image make four.
    EXPECT_EQ(form.allControls().size(), 4u);
    // showing() needs every enclosing container to be visible, while visible() is the control's
    // own flag.
    group.hide();
    EXPECT_FALSE(inside.showing());
    EXPECT_TRUE(inside.visible());
}

TEST(Controls, ProgressBarComboAndMemoRules) {
    HeadlessUi ui;
    Form form(ui.app);
    form.show();
    ProgressBar pbar(form, "pbar");
    // The position is clamped to the range, 0..100 when none is set, so 150 becomes 100. Narrowing
    // the range to 0..36 clamps the position again.
    pbar.setPosition(150);
    EXPECT_EQ(pbar.position(), 100);
    pbar.setRange(0, 36);
    EXPECT_EQ(pbar.position(), 36);
    pbar.setRange(50, 10);
    EXPECT_EQ(pbar.max(), 36) << "an inverted range is refused";
    // Stepping 30 by 10 passes the maximum of 36 and wraps, giving 30 + 10 - 36 = 4.
    pbar.setPosition(30);
    pbar.setStep(10);
    pbar.stepIt();
    EXPECT_EQ(pbar.position(), 4) << "stepping past the end starts over";

    ComboBox combo(form, "cboDrives");
    int changes = 0;
    combo.onChange = [&] { ++changes; };
    // setItemIndex is a selection by the program and fires no onChange, while choose is a person's
    // selection and does. An index past the end is ignored by choose but clears the selection to
    // -1 through setItemIndex.
    combo.setItems({"sr0", "sr1"});
    combo.setItemIndex(1);
    EXPECT_EQ(combo.text(), "sr1");
    EXPECT_EQ(changes, 0) << "selection by the program is silent";
    combo.choose(0);
    EXPECT_EQ(changes, 1);
    combo.choose(5);
    EXPECT_EQ(combo.itemIndex(), 0);
    combo.setItemIndex(7);
    EXPECT_EQ(combo.itemIndex(), -1);

    Memo memo(form, "memShowMsg");
    memo.addLine("first");
    memo.addLine("second");
    // The lines are joined with \n, with no line break after the last one.
    EXPECT_EQ(memo.text(), "first\nsecond");
    memo.clear();
    EXPECT_TRUE(memo.lines().empty());
}

TEST(Image, StockIconsSizeAnAutoSizedImage) {
    HeadlessUi ui;
    Form form(ui.app);
    Image image(form, "Image1");
    // The stock icon is 32 x 32. Without auto-size the set bounds stay. Turning auto-size on
    // afterwards resizes the image to its picture and keeps the origin.
    image.setBounds(8, 16, 10, 10);
    image.setIcon(StockIcon::Warning);
    EXPECT_EQ(image.width(), 10) << "not auto-sized";
    image.setAutoSize(true);
    EXPECT_EQ(image.bounds(), (Bounds{8, 16, 32, 32}));
}

TEST(Image, CarriedPixelsSizeAnAutoSizedImageAndArePublishedByName) {
    HeadlessUi ui;
    Form form(ui.app);
    form.setCaption("Pictures");
    // Two rows of three pixels: opaque red, green, blue; then transparent ones.
    static constexpr std::uint32_t kPixels[] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0u, 0u, 0u};
    // The Bitmap carries a name, a width, a height and its pixels, and auto-size takes the 3 x 2
    // size from it.
    static constexpr Bitmap kSample{"sample", 3, 2, kPixels};
    Image image(form, "imgSample");
    image.setBounds(5, 6, 40, 40);
    image.setBitmap(kSample);
    EXPECT_EQ(image.bounds(), (Bounds{5, 6, 40, 40})) << "not auto-sized";
    image.setAutoSize(true);
    EXPECT_EQ(image.bounds(), (Bounds{5, 6, 3, 2}));
    Image icon(form, "imgIcon");
    icon.setIcon(StockIcon::Warning);
    Image none(form, "imgNone");

    // publish() records the shown forms in the screen's state, looked up by caption. Each image
    // reports its picture as bitmap: or icon: plus a name, or an empty text when it has none.
    form.show();
    ui.screen.publish();
    const auto state = ui.screen.window("Pictures");
    ASSERT_TRUE(state.has_value());
    struct Case {
        const char* control;
        const char* picture;
    } const cases[] = {{"imgSample", "bitmap:sample"}, {"imgIcon", "icon:warning"}, {"imgNone", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        ASSERT_NE(state->control(c.control), nullptr);
        EXPECT_EQ(state->control(c.control)->picture, c.picture);
    }
}

TEST(Form, CursorsArePublished) {
    HeadlessUi ui;
    Form form(ui.app);
    form.setCaption("Busy");
    ProgressBar bar(form, "pbar");
    Label label(form, "lblMessage");
    // The form's cursor and the bar's are set before showing. The label keeps Default, so each
    // control's cursor is published separately.
    form.setCursor(Cursor::HourGlass);
    bar.setCursor(Cursor::HourGlass);
    form.show();
    ui.screen.publish();
    auto state = ui.screen.window("Busy");
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->cursor, Cursor::HourGlass);
    EXPECT_EQ(state->control("pbar")->cursor, Cursor::HourGlass);
    EXPECT_EQ(state->control("lblMessage")->cursor, Cursor::Default);
    // The state reflects cursors only as of the last publish, so setting them back needs another
    // publish before Default shows.
    form.setCursor(Cursor::Default);
    bar.setCursor(Cursor::Default);
    ui.screen.publish();
    state = ui.screen.window("Busy");
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->cursor, Cursor::Default);
    EXPECT_EQ(state->control("pbar")->cursor, Cursor::Default);
}

}  // namespace
}  // namespace tindle::toolkit
