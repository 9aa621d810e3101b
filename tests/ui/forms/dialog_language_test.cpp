// Every dialog's language step over the three languages: captions, texts, hidden labels and
// fonts, against texts typed here.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "forms_test_support.h"
#include "ui/forms/frmEjectDisc.h"
#include "ui/forms/frmInvalidUser.h"
#include "ui/forms/frmMostUpdate.h"
#include "ui/forms/frmNoProperDrive.h"
#include "ui/forms/frmReboot.h"
#include "ui/forms/frmRebootVT.h"
#include "ui/forms/frmRebootZEPH.h"
#include "ui/forms/frmShortMsg.h"
#include "ui/forms/frmShowMsg.h"
#include "ui/forms/frmUpdateCfm.h"
#include "ui/forms/frmWarningVT.h"
#include "ui/forms/language_step.h"

namespace tindle {
namespace {

using formstest::FakeSystemServices;
using formstest::HeadlessUi;
using formstest::kOwnerCaption;

// The font a control must have; what is not given is not checked.
struct FontExpect {
    // Each field left empty is skipped by checkFont, so a row constrains only the font properties
    // it names. A mismatch in one set field still lets the others be checked, because each
    // comparison is a separate EXPECT_EQ.
    std::optional<std::string_view> name;
    // Compared as the raw stored height, sign included, so -11 and -12 must match exactly and are
    // not converted to point sizes.
    std::optional<int> height;
    std::optional<bool> bold;
    std::optional<int> charset;
};
// The Japanese change: MS Gothic, plain, the size's height, Shift-JIS (128).
FontExpect gothic(int height) { return {"MS Gothic", height, false, 128}; }
// The shared Tahoma expectations leave the charset open, so they pass whatever character set the
// language step leaves on the control.
const FontExpect kTahomaBold{"Tahoma", -11, true, std::nullopt};
const FontExpect kTahomaPlain{"Tahoma", -11, false, std::nullopt};

// The expected state of one control after the language step, with the control looked up by its
// name string.
struct ControlExpect {
    const char* control;
    std::optional<std::string_view> caption;  // as set, with accelerator marks
    // The default is an empty FontExpect, which checks nothing, so a row without a font accepts
    // any font on that control.
    FontExpect font = {};
    // Compared on every listed control, so a row that leaves this out asserts that the control is
    // visible.
    bool visible = true;
};

// One table row: a name for failure traces, a factory that builds and localises the dialog, the
// expected form caption, and the controls to inspect. Controls not listed are not checked at all.
struct LanguageCase {
    const char* name;
    // Takes the fake services too, so that dialogIn, promptIn and showMsgIn factories all share
    // one signature and can sit in the same table.
    std::function<std::unique_ptr<toolkit::Form>(HeadlessUi&, FakeSystemServices&)> make;
    std::string_view caption;
    std::vector<ControlExpect> controls;
};

// Factory for dialogs built from the application and the headless main form as owner; the fake
// services are ignored.
template <typename Dialog>
std::function<std::unique_ptr<toolkit::Form>(HeadlessUi&, FakeSystemServices&)> dialogIn(int language) {
    // The language is captured by value, so each row keeps its own number after dialogIn returns.
    return [language](HeadlessUi& ui, FakeSystemServices&) {
        auto dialog = std::make_unique<Dialog>(ui.app, &ui.main);
        // The language step runs inside the factory, before the test reads any control, so every
        // check sees the state after the step.
        dialog->SetLanguage(language);
        return dialog;
    };
}

// Same as dialogIn, for dialogs whose constructor also takes the system services, such as TReboot
// and TRebootZEPH.
template <typename Prompt>
std::function<std::unique_ptr<toolkit::Form>(HeadlessUi&, FakeSystemServices&)> promptIn(int language) {
    return [language](HeadlessUi& ui, FakeSystemServices& services) {
        // The services come from the test body, where they are declared before the dialog, so they
        // outlive it within each iteration.
        auto prompt = std::make_unique<Prompt>(ui.app, &ui.main, services);
        prompt->SetLanguage(language);
        return prompt;
    };
}

// TShowMsg's language step takes a second number, the variant. The rows show its effect: variants
// 3 and 4 keep the designed English text and the "ShowMsg" caption, while variant 2 keeps English
// but with charset 136 at height -12.
std::function<std::unique_ptr<toolkit::Form>(HeadlessUi&, FakeSystemServices&)> showMsgIn(int language, int variant) {
    return [language, variant](HeadlessUi& ui, FakeSystemServices&) {
        auto dialog = std::make_unique<TShowMsg>(ui.app, &ui.main);
        dialog->SetLanguage(language, variant);
        return dialog;
    };
}

// The Japanese caption shared by several dialogs. The gap between the two words is an ideographic
// space, U+3000.
const char* const kFirmwareUpdaterJa = "ファームウェア\u3000アップデータ";

// Within each dialog group, language 0 is English, 1 is Chinese and 2 is Japanese. Any other
// number reads as English, as the language-7 row checks. Several Chinese rows expect
// kOwnerCaption, meaning the owner's caption is taken over rather than a text of the dialog's own.
std::vector<LanguageCase> languageCases() {
    // Rows list only the controls worth checking. For example, "InvalidUser Chinese" gives Label2
    // a nullopt caption and an empty font, so that row checks only that the label is hidden.
    return {
        // TMostUpdate
        {"MostUpdate English", dialogIn<TMostUpdate>(0), "Firmware Updater",
         {{"Label1", "This DVD drive does not need update.", kTahomaBold}, {"cmdOK", "OK", kTahomaPlain}}},
        {"MostUpdate Chinese", dialogIn<TMostUpdate>(1), kOwnerCaption,
         {{"Label1", "您的光碟機韌體已經是最新版本 !", kTahomaBold}, {"cmdOK", "確定", kTahomaPlain}}},
        {"MostUpdate Japanese", dialogIn<TMostUpdate>(2), kFirmwareUpdaterJa,
         {{"Label1", "DVDドライブのファームウェアは書き換え不要です。", gothic(-12)}, {"cmdOK", "OK", gothic(-13)}}},
        {"MostUpdate unknown language reads as English", dialogIn<TMostUpdate>(7), "Firmware Updater",
         {{"Label1", "This DVD drive does not need update."}}},

        // TUpdateCfm
        {"UpdateCfm English", dialogIn<TUpdateCfm>(0), "Update Confirm ...",
         {{"Label1", "Do not open the drive while the update is running.\nClick the Update button to start the Update.",
           kTahomaBold},
          {"Label2", "FW Information", {"Tahoma", -11, true, std::nullopt}},
          {"Label3", "Current"}, {"Label4", "After Updating"}, {"Label5", "Version"},
          {"lblOldFW", "XXXX"}, {"Label8", "-->"}, {"lblNewFW", "XXXX"},
          {"cmdOK", "Update", kTahomaBold}, {"cmdCancel", "Cancel", kTahomaBold}}},
        {"UpdateCfm Chinese", dialogIn<TUpdateCfm>(1), "更新確認 ...",
         {{"Label1", "您按了更新的按鈕以後 , 您所選擇的光碟機托盤會退出 , 然後這個程式將更新韌體", kTahomaBold},
          {"Label2", "韌體資訊"}, {"Label3", "目前"}, {"Label4", "更新後"}, {"Label5", "版本"},
          {"cmdOK", "更新", kTahomaBold}, {"cmdCancel", "取消", kTahomaBold}}},
        {"UpdateCfm Japanese", dialogIn<TUpdateCfm>(2), "ファームウェアの確認",
         {{"Label1",
           "ファームウェアのアップデートを行います。\n"
           "[アップデート]ボタンをクリックすると、対象ドライブがイジェクトされアップデートが開始されます。",
           gothic(-12)},
          {"Label2", "ファームウェアの確認", gothic(-12)}, {"Label3", "現在", gothic(-12)},
          {"Label4", "アップデート", gothic(-12)}, {"Label5", "Version", gothic(-12)},
          {"lblOldFW", "XXXX", {"Tahoma", -11, true, std::nullopt}},
          {"cmdOK", "アップデート", gothic(-11)}, {"cmdCancel", "キャンセル", gothic(-11)}}},

        // TEjectDisc
        {"EjectDisc English", dialogIn<TEjectDisc>(0), "Firmware Updater",
         {{"Label1", "Under insert disk", kTahomaBold},
          {"Label2", "Please click \"OK\" button and eject the disk.", kTahomaBold},
          {"cmdOK", "OK"}, {"cmdCancel", "Cancel"}}},
        {"EjectDisc Chinese", dialogIn<TEjectDisc>(1), kOwnerCaption,
         {{"Label1", "光碟機內有碟片 !"}, {"Label2", "請按下 OK 按鍵退出光碟片"}, {"cmdOK", "確定"}, {"cmdCancel", "取消"}}},
        {"EjectDisc Japanese", dialogIn<TEjectDisc>(2), kFirmwareUpdaterJa,
         {{"Label1", "ディスクが挿入されています。", gothic(-12)},
          {"Label2", "「OK」をクリックしてディスクを取り出してください。", gothic(-12)},
          {"cmdOK", "OK", gothic(-13)}, {"cmdCancel", "キャンセル", gothic(-12)}}},

        // TInvalidUser
        {"InvalidUser English", dialogIn<TInvalidUser>(0), "Firmware Updater",
         {{"Label1", "Logined by non-permission user ."}, {"Label2", "Please login again by administrator user."},
          {"cmdOK", "OK"}}},
        {"InvalidUser Chinese hides the second label", dialogIn<TInvalidUser>(1), kOwnerCaption,
         {{"Label1", "存取遭拒 ! 您必須具有管理者權限才能更新光碟機韌體 !", kTahomaBold},
          {"Label2", std::nullopt, {}, false},
          {"cmdOK", "確定"}}},
        {"InvalidUser Japanese", dialogIn<TInvalidUser>(2), kFirmwareUpdaterJa,
         {{"Label1", "制限ユーザーでログインしています。", gothic(-12)},
          {"Label2", "このプログラムは管理者ユーザーでログインして\n実行してください。", gothic(-12)},
          {"cmdOK", "OK", gothic(-13)}}},

        // TNoProperDrive
        {"NoProperDrive English", dialogIn<TNoProperDrive>(0), "Firmware Updater",
         {{"Label1", "No supported drive detected.", kTahomaBold}, {"cmdOK", "OK"}}},
        {"NoProperDrive Chinese", dialogIn<TNoProperDrive>(1), kOwnerCaption,
         {{"Label1", "您所使用的光碟機並不適用於這個韌體更新程式 !"}, {"cmdOK", "確定"}}},
        {"NoProperDrive Japanese", dialogIn<TNoProperDrive>(2), kFirmwareUpdaterJa,
         {{"Label1", "このプログラムに対応したDVDドライプが見つかりません。", gothic(-12)}, {"cmdOK", "OK", gothic(-13)}}},

        // TShowMsg
        {"ShowMsg English", showMsgIn(0, 0), "Warning",
         {{"lblShowMsg", "Your drive's Firmware is already the most updated !\nDo you wish to continue ?",
           {"Tahoma", -11, false, 1}},
          {"cmdYes", "&Yes"}, {"cmdNo", "&No"}}},
        {"ShowMsg Chinese", showMsgIn(1, 8), "Warning",
         {{"lblShowMsg", "您的光碟機韌體已經是最新版本 !\n您確定要繼續嗎 ?"}, {"cmdYes", "確定"}, {"cmdNo", "取消"}}},
        {"ShowMsg Japanese keeps sizes", showMsgIn(2, 1), "Warning",
         {{"lblShowMsg",
           "お客様のドライブのファームウェアはすでに最新バージョンになっています。 \n継続しますか\uFF1F",
           {"MS Gothic", -11, false, 128}},
          {"cmdYes", "はい", {"MS Gothic", -11, false, 128}},
          {"cmdNo", "いいえ", {"MS Gothic", -11, false, 128}}}},
        {"ShowMsg English in the OEM edition uses Big5 at 9 points", showMsgIn(0, 2), "Warning",
         {{"lblShowMsg", "Your drive's Firmware is already the most updated !\nDo you wish to continue ?",
           {"Tahoma", -12, false, 136}}}},
        {"ShowMsg variant 4 keeps its design", showMsgIn(1, 4), "ShowMsg",
         {{"lblShowMsg", "Your drive's Firmware is already the most updated ! "}, {"cmdYes", "&Yes"},
          {"cmdNo", "&No"}}},
        {"ShowMsg variant 3 keeps its design in Japanese", showMsgIn(2, 3), "ShowMsg",
         {{"lblShowMsg", "Your drive's Firmware is already the most updated ! ", {"Tahoma", -11, false, 1}}}},

        // TReboot
        {"Reboot English drops marks and the trailing blank", promptIn<TReboot>(0), "Reboot Warning",
         {{"Label1", "Your computer needs to be rebooted.", {"Tahoma", -11, true, std::nullopt}},
          {"Label2", "A reboot is necesarry, and that all data should be saved."},
          {"cmdRebootLater", "Later"}, {"cmdRebootNow", "Now"}}},
        {"Reboot Chinese", promptIn<TReboot>(1), "重新啟動警告",
         {{"Label1", "您的電腦必須重新啟動 !"}, {"Label2", "      您需要重新啟動電腦,請先儲存目前所有的資料!"},
          {"cmdRebootLater", "稍後"}, {"cmdRebootNow", "立即"}}},
        {"Reboot Japanese keeps the English second line", promptIn<TReboot>(2), "再起動警告",
         {{"Label1", "システムを再起動する必要があります。 !", gothic(-12)},
          {"Label2", "A reboot is necesarry, and that all data should be saved. ", kTahomaPlain},
          {"cmdRebootLater", "あとで", gothic(-11)}, {"cmdRebootNow", "いま", gothic(-11)}}},

        // TRebootZEPH
        {"RebootZEPH English", promptIn<TRebootZEPH>(0), "Reboot Warning",
         {{"Label1", "The firmware has been successfully updated."},
          {"Label2", "Please restart your computer to complete the installation."},
          {"cmdRebootZEPHNow", "Reboot", kTahomaBold}}},
        {"RebootZEPH Chinese", promptIn<TRebootZEPH>(1), "重新啟動警告",
         {{"Label1", "韌體更新已經完全成功 !"}, {"Label2", "新的韌體在重新啟動之後才能正常運作.\n請關閉視窗作業系統並重新啟動."},
          {"cmdRebootZEPHNow", "重新啟動"}}},
        {"RebootZEPH Japanese", promptIn<TRebootZEPH>(2), "再起動警告",
         {{"Label1", "ファームウェアのアップデートは、正常に終了しました。", gothic(-12)},
          {"Label2", "更新された内容は、コンピュータの再起動後有効になります。\nWindowsを終了し、コンピュータを再起動してください。",
           gothic(-12)},
          {"cmdRebootZEPHNow", "再起動", gothic(-11)}}},
    };
}

// Checks only the properties the expectation sets; with an empty FontExpect nothing is compared.
void checkFont(const toolkit::Font& font, const FontExpect& expect) {
    if (expect.name) {
        EXPECT_EQ(font.name, *expect.name);
    }
    if (expect.height) {
        EXPECT_EQ(font.height, *expect.height);
    }
    if (expect.bold) {
        // Bold is read from the font's style flags; italic and underline are not covered by
        // FontExpect.
        EXPECT_EQ(font.style.bold, *expect.bold);
    }
    if (expect.charset) {
        EXPECT_EQ(font.charset, *expect.charset);
    }
}

// Each row gets a fresh HeadlessUi and FakeSystemServices, so no caption, font or owner state set
// by one dialog can carry into the next.
TEST(DialogLanguage, EachDialogInEachLanguage) {
    for (const LanguageCase& c : languageCases()) {
        // The row name is added to every failure message; the inner trace adds the control name as
        // well.
        SCOPED_TRACE(c.name);
        HeadlessUi ui;
        FakeSystemServices services;
        const auto dialog = c.make(ui, services);
        // The form caption is checked for every row, including kOwnerCaption rows, where it must
        // equal the owner's caption.
        EXPECT_EQ(dialog->caption(), c.caption);
        for (const ControlExpect& expect : c.controls) {
            SCOPED_TRACE(expect.control);
            toolkit::Control* control = dialog->findControl(expect.control);
            // ASSERT returns from the whole test body, so a missing control also stops the rows
            // after it, not just the current one.
            ASSERT_NE(control, nullptr);
            if (expect.caption) {
                // The caption is read through captionOf and compared as std::string, so the view
                // and the stored text are compared by content.
                EXPECT_EQ(captionOf(*dialog, expect.control), std::string(*expect.caption));
            }
            // Runs even when the caption is not checked, which is how the hidden-label row is
            // verified.
            EXPECT_EQ(control->visible(), expect.visible);
            checkFont(control->font(), expect.font);
        }
    }
}

// Dialogs with no language step, read straight from their design: captions, fonts, bounds and
// window flags.
TEST(DialogLanguage, DialogsWithoutLanguageStepShowTheirEnglishDesign) {
    HeadlessUi ui;
    FakeSystemServices services;

    TfrmWarning warning(ui.app, &ui.main);
    EXPECT_EQ(warning.caption(), "Warning Information");
    EXPECT_EQ(warning.Label1.caption(), "1. Please remove any media from drive.");
    EXPECT_EQ(warning.Label2.caption(), "2. Close other open programs.");
    // The designed text breaks its line with a carriage return, not \n, and keeps the leading
    // blanks on the second line.
    EXPECT_EQ(warning.Label3.caption(), "3. WARNING : Do not shutdown/power down system\r     when firmware is being updated !");
    EXPECT_EQ(warning.cmdOK.caption(), "Update");
    checkFont(warning.Label3.font(), {"Verdana", -12, true, std::nullopt});
    // Not auto-sized: the designed box stays whatever the text measures.
    EXPECT_EQ(warning.Label3.bounds(), (toolkit::Bounds{64, 44, 353, 29}));

    TShortMsg note(ui.app, &ui.main);
    EXPECT_EQ(note.caption(), "Please wait...");
    EXPECT_EQ(note.Label1.caption(), "Creating service and scanning port, please wait ...");
    // The wait note is designed to stay above other windows.
    EXPECT_TRUE(note.stayOnTop());
    EXPECT_EQ(note.Label1.bounds(), (toolkit::Bounds{32, 16, 297, 17}));

    TfrmRestart restart(ui.app, &ui.main, services);
    EXPECT_EQ(restart.caption(), "Restart Warning");
    EXPECT_EQ(restart.Label1.caption(), "Your computer needs to restart for\rchanges to take effect.  Restart now?");
    // Designed captions keep their & accelerator marks.
    EXPECT_EQ(restart.cmdRebootLater.caption(), "&Later");
    EXPECT_EQ(restart.cmdRebootNow.caption(), "&Restart");
    // The hint differs from the caption, so the two are checked separately.
    EXPECT_EQ(restart.cmdRebootNow.hint(), "Reboot Now");
    checkFont(restart.Label1.font(), {"Verdana", -11, true, std::nullopt});
}

// Chinese dialogs copy the owner's caption when SetLanguage runs. A later change to the owner's
// caption does not reach the dialog: it stays "First title".
TEST(DialogLanguage, ChineseCaptionIsTheOwnersAtTheMomentOfTheCall) {
    HeadlessUi ui;
    TNoProperDrive dialog(ui.app, &ui.main);
    ui.main.setCaption("First title");
    dialog.SetLanguage(1);
    ui.main.setCaption("Second title");
    EXPECT_EQ(dialog.caption(), "First title");
}

// Design values before any language step, for comparison with the localised rows. UpdateCfm Label1
// uses \r here where the English row expects \n, and Label2 reads "FW information" before the
// English step makes it "FW Information".
TEST(DialogLanguage, DesignsBeforeAnyLanguageStep) {
    HeadlessUi ui;
    FakeSystemServices services;
    TUpdateCfm confirm(ui.app, &ui.main);
    EXPECT_EQ(confirm.Label1.caption(),
              "Do not open the drive while the update is running.\rClick the Update button to start the Update.");
    EXPECT_EQ(confirm.Label2.caption(), "FW information");
    // Underline is checked only on the design; the localised rows check bold alone.
    EXPECT_TRUE(confirm.Label2.font().style.underline);
    EXPECT_EQ(confirm.clientWidth(), 462);
    EXPECT_EQ(confirm.clientHeight(), 212);
    // The missing close box is why, in the result test, clicking the close box leaves this dialog
    // open.
    EXPECT_FALSE(confirm.hasCloseBox());

    TReboot reboot(ui.app, &ui.main, services);
    // Before the step the accelerator marks are present. The English Reboot row expects "Later"
    // and "Now" without them, and Label2 without its trailing blank.
    EXPECT_EQ(reboot.cmdRebootLater.caption(), "&Later");
    EXPECT_EQ(reboot.cmdRebootNow.caption(), "&Now");
    EXPECT_EQ(reboot.Label2.caption(), "A reboot is necesarry, and that all data should be saved. ");
    EXPECT_EQ(reboot.Label2.font().color, toolkit::kNavy);

    TShowMsg question(ui.app, &ui.main);
    EXPECT_EQ(question.caption(), "ShowMsg");
    EXPECT_EQ(question.cmdYes.hint(), "Yes");
    EXPECT_EQ(question.cmdNo.hint(), "No");
    // Yes is the default button and No the cancel button, which is how Enter and Esc answer Yes
    // and No in the result test.
    EXPECT_TRUE(question.cmdYes.isDefault());
    EXPECT_TRUE(question.cmdNo.cancel());
}

// Headless measure: MS Gothic -12 draws CJK 12 px and other characters 7 px, lines 14 px high;
// Tahoma -11 bold draws "V" 7 px and "i" 3 px.
TEST(DialogLanguage, NewTextsWrapAtTheDesignedWidth) {
    // Each label keeps its designed width and only its height follows the wrapped text, using the
    // headless measures given above.
    HeadlessUi ui;
    // 17 characters, 204 px: one line inside the designed 337 px, which the label keeps.
    TInvalidUser invalid(ui.app, &ui.main);
    invalid.SetLanguage(2);
    // 14 px is one line of MS Gothic -12.
    EXPECT_EQ(invalid.Label1.height(), 14);
    EXPECT_EQ(invalid.Label1.width(), 337);

    // The first sentence on its own line, the second wrapped once at 396 px: three lines.
    TUpdateCfm confirm(ui.app, &ui.main);
    confirm.SetLanguage(2);
    // 42 = 3 lines x 14 px: one line for the first sentence and two for the second, which is wider
    // than 396 px.
    EXPECT_EQ(confirm.Label1.height(), 42);
    EXPECT_EQ(confirm.Label1.width(), 396);
}

// A right-aligned label that auto-sizes after the step must move its left edge so that its right
// edge stays fixed.
TEST(DialogLanguage, RightAlignedLabelKeepsItsRightEdge) {
    HeadlessUi ui;
    TUpdateCfm confirm(ui.app, &ui.main);
    // "Version" in Tahoma -11 bold: 45 px from the designed left 37, right edge 82.
    EXPECT_EQ(confirm.Label5.left(), 37);
    EXPECT_EQ(confirm.Label5.width(), 45);
    // The Japanese step keeps the text "Version" but switches the label to MS Gothic.
    confirm.SetLanguage(2);
    // In MS Gothic 9 (7 px a character) it grows to the left.
    EXPECT_EQ(confirm.Label5.width(), 49);
    // The right edge stays at 82, so the left becomes 82 - 49 = 33, which is 4 px further left
    // than the design.
    EXPECT_EQ(confirm.Label5.left(), 33);
}

}  // namespace
}  // namespace tindle
