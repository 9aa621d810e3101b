// The message table and its lookup. Rows follow the order of MessageId; a compile-time check
// keeps them aligned. Where a row lacks a language, the comment says what is shown instead.
#include "ui/text/message_catalog.h"

#include <array>
#include <cstddef>

namespace tindle {
namespace {

using M = MessageId;
// Fills every cell a language lacks. ownText hands a cell back unchanged, so kNone is the only
// thing that makes text() fall back to English.
constexpr std::optional<std::string_view> kNone{};

// messageRow indexes this array by the id's numeric value, so rows must keep the enum's order. The
// array is sized kMessageCount. Too many initializers fail to compile. Too few leave
// value-initialized trailing rows whose id is the first enumerator, and the check below then
// fails. Every row has an English cell except UpdateCfmLabel1More and RebootZephLabel2More, which
// carry Japanese only. For those two, text() in English or Chinese and englishText() yield an
// empty view. Line breaks inside the texts are embedded "\n" or "\r" escapes, so they vary from
// row to row.
constexpr std::array<MessageRow, kMessageCount> kRows{{
    {M::ApplicationTitle, "Tindle", kNone, kNone},
    // Japanese shows the English battery warning.
    {M::BatteryLow,
     "The electric consumption of the battery is insufficient, please use AC power !",
     "電池電量不足，請使用 AC 電源 !", kNone},
    {M::NoFirmware, "No F/W in executable !", "執行檔並無韌體檔案存在 !",
     "EXE FILEにファムウェアが見つかりません。"},
    {M::DeviceInitFailed, "Device object initialize failed !", "初始化裝置物件失敗 !",
     "装置物件初期化が失敗しました。"},
    {M::DeviceInitFailedCaption, "Error ...", "錯誤 ...", "エラー"},
    {M::DeviceInitFailedTimerTitle, "Error ...", "錯誤 ...", "エラー"},
    // Japanese reports a denied access with the invalid-user dialog, not with this box.
    {M::AccessDenied,
     "Access denied ! You must have administrator privilege to flash drives.",
     "存取遭拒 ! 您必須具有管理者權限才能更新光碟機韌體", kNone},
    {M::AccessDeniedCaption, "Error ...", "錯誤 ...", kNone},
    {M::AccessDeniedTimerTitle, "Error ...", "錯誤 ...", "ファームウェア　アップデータ"},
    // The no-drive text: head + model + tail + detected drives.
    {M::NoDriveHead, "No matched drive detected !\nThis utility is only for ",
     "找不到符合條件的光碟機 !\n這個更新程式只適用於 ",
     "正しいドライブが見つかりません。このアップデートプログラムは "},
    {M::NoDriveTail, " drive.\n\n" "Detected drives :\n",
     " 這個型號的光碟機.\n\n" "Detected drives :\n",
     " " "ドライブにしか使用できません。" "\n\n" "下記のドライブが見付かりました。" "\n"},
    // The start-up notice: head + model + body + [line 3] + tail.
    {M::NoticeHead, "This flash utility only supports ", "這個韌體更新程式只能適用於 ",
     "本アップデートプログラムは" " "},
    {M::NoticeBody,
     " drive.\n\n" "NOTICE : \n\n"
     "1> Please REMOVE disc and close all applications before running this utility !\n"
     "2> Don't turn off the system while flash is in progress. \n",
     " 這個型號的光碟機.\n\n" "注意 : \n\n"
     "1> 在執行這個韌體更新程式之前請先移除光碟片並關閉所有的應用程式 !\n"
     "2> 在韌體更新過程當中請勿關閉電源 ! \n",
     " " "ドライブにしか適用しません。" "\n\n" "注意" " :\n\n"
     "1> " "このアップデートプログラムをご使用する前に、ディスクを取り出し、アプリケーションを終了して下さい。" "\n"
     "2> " "アップデート中に、シャットダウンしないでください。" "\n"},
    {M::NoticeLine3,
     "3> Don't remove the adapter and battery during F/W reflash processing. \n",
     "3> 在韌體更新過程當中請勿拔除電源插頭以及電池 ! \n",
     "3> " "アップデート中に、アダプターとバッテリーを取り外さないで下さい。" "\n"},
    {M::NoticeTail, "\nDo you wish to continue ?", "\n您確定要繼續嗎 ?", "\n" "継続しますか？"},
    {M::Checklist,
     "Before updating the firmware, please make sure to:\n\n"
     "1-Log on as a user with administrative rights\n"
     "2-Close all running applications and disable your anti-virus software,\n"
     "3-Disable your screen saver,\n"
     "4-Remove all attached peripherals,\n"
     "5-Unplug all network cables,\n"
     "6-Remove all PCCARDS,\n"
     "7-Disable stand-by and hibernation mode,\n"
     "8-Remove all discs from drives.\n"
     "\n"
     "NOTE:\n"
     "Do not shut down your computer while the update is running.\n"
     "\n"
     "And the user name need be registered with half size and alphanumeric\n"
     "characters. If the user name uses double-byte characters, please make a\n"
     "new account with half size and alphanumeric characters.",
     "請確定在更新韌體之前您已經完成下列步驟：\n\n"
     "注意事項 \n"
     "1. 請關閉目前視窗作業系統裡面所有正在執行的應用程式。\n"
     "   (關閉任何可能正在執行的防毒程式)\n"
     "2. 請關閉螢幕保護程式。\n"
     "3. 請移除所有連接在電腦的外接裝置。\n"
     "4. 請移除所有網路線。\n"
     "5. 請移除 PC Card 裝置。\n"
     "6. 在更新韌體過程當中請關閉待命以及休眠模式。\n"
     "7. 在更新韌體過程當中請勿關閉電源。\n"
     "8. 請以 " "\"" "系統管理者" "\"" " 權限登入作業系統。\n"
     "　　並且必須用半形字元或英文數字等字元註冊使用者名稱，如果\n"
     "您的使用者名稱是全形字元，請用半形字元或英文數字等字元重新\n"
     "新增一個帳戶。",
     "下記の注意事項をご確認のうえ、アップデートを行ってください。" "\n\n"
     "「注意事項」" "\n"
     "１．　Windows上で起動しているアプリケーションはすべて終了してください。" "\n"
     "　　　（ウィルスチェックプログラムも終了させてください。）" "\n"
     "２．　スクリーンセーバーを無効にしてください。" "\n"
     "３．　アップデートの際には、周辺機器をすべてとりはずし、ACアダプタのみ接続してく" "\n"
     "　　　ださい。" "\n"
     "４．　アップデートの際には、ネットワークケーブルをはずしてください。" "\n"
     "５．　PCカードをご使用の場合には、PCカードを取りはずしてください。" "\n"
     "６．　アップデート中に、スタンバイや休止状態に入れないでください。" "\n"
     "７．　アップデート中に、シャットダウンしないでください。" "\n"
     "８．　アップデートは、必ず「コンピュータの管理者」に所属する" "\n"
     "　　　ユーザー名でログオンした後に行ってください。" "\n"
     "\n"
     "また、ユーザー名は半角英数字で登録されている必要があります。ユーザー名に全角文字を" "\n"
     "ご使用の場合には、半角英数字のユーザー名で新規のアカウントを作成してください。"},

    {M::MainCaptionDesign, "Tindle Beta1", kNone, kNone},
    {M::MainLabel1Design, "Please select target drive :", kNone, kNone},
    {M::MainLabel1, "Please select target drive", "請選擇您要更新的光碟機",
     "対象ドライブを選択して下さい。"},
    {M::MainUpdateMsgDesign, "t will be updated from", kNone, kNone},
    {M::MainUpdateMsg, "it will be updated from", "光碟機韌體將被更新 , 從",
     "ファームウェアをアップデートします。"},
    {M::MainToDesign, "to", kNone, kNone},
    {M::MainTo, "To", "到", "->"},
    {M::MainMsg, "Message", "狀態訊息", "メッセージ"},
    {M::MainUpdateDesign, "&Update", kNone, kNone},
    {M::MainUpdate, "Update", "更新", "アップデート"},
    // English only: variants 3 and 5 call the button Start in English alone.
    {M::MainStart, "Start", kNone, kNone},
    {M::MainClose, "Close", "關閉", "クローズ"},
    {M::RevisionPlaceholder, "XXXX", kNone, kNone},
    {M::MainPercentDesign, "100%", kNone, kNone},
    {M::PercentSuffix, " %", kNone, kNone},

    {M::DriveRefused, "This drive is not allowed to be updated.",
     "您所選擇這台光碟機並不允許被更新韌體 !", "このドライブをアップデートすることができません。"},
    {M::DriveUpdateFrom, "It will be updated from", "光碟機韌體將被更新 , 從",
     "ファームウェアをアップデートします。"},
    // Shown in English whatever the language.
    {M::DriveLatest,
     "This drive already has the latest firmware and does not need to be updated.", kNone,
     kNone},

    {M::TrayCheck, "Check Disc & Tray Status...", "檢查碟片與托盤狀態...",
     "ディスクとトレーの状態を確認中" " ..."},
    {M::TrayOut, "Tray Out ...", "退片中 ...", "トレイアウト" " ..."},
    {M::RemoveDisc, "Please remove the disc.", "請將光碟片取出 !", "ディスクを取り外してください。"},
    {M::EjectFailed,
     "Disc detected in drive. Unable to eject the disc , maybe locked by other program\n\n"
     "Please remove the disc manually.",
     "偵測到光碟機內含有光碟片 ! 但無法自動退片 , 可能被其他程式鎖住\n\n請手動移除光碟片.",
     "ディスクが見つけましたが、イジェクトができません。ほかのプログラムにロックされる可能性があります。"
     "\n\n" "マニュアルでディスクを取り外してください。"},
    {M::TrayIn, "Tray In ...", "關閉托盤中 ...", "トレイイン" " ..."},
    {M::WaitingReady, "Waiting Drive Ready ...", "等待光碟機就緒 ...",
     "ドライブが用意できるまで暫くお待ちください。" " ..."},
    {M::PushTrayIn, "Please push the tray in.", "請關閉托盤 !", "トレイをプッシュしてください。"},
    {M::ProgressPrefix, "Programming ", "寫入快閃記憶體 ", "ファームウェアのアップデートが実行中"},
    {M::ProgressFinished, "Programming ..........", "寫入快閃記憶體 ..........",
     "ファームウェアのアップデートが実行中" " .........."},
    // The two-minute wording exists in English only.
    {M::ProgressPrefixLong,
     "This may take as long as two minutes. Please wait for the process to complete. ", kNone,
     kNone},
    {M::ProgressFinishedLong,
     "This may take as long as two minutes. Please wait for the process to complete. ..........",
     kNone, kNone},
    {M::Inquiry, "Inquiry ...", "查詢中 ...", "ID Stringを確認中" " ..."},
    {M::FlashFailed, "Unable to flash firmware. Please contact with your vendor !",
     "無法更新韌體 ! 請與您的經銷商連絡 !",
     "ファームウェアアップデートができません。ベンダーにご連絡ください。"},
    {M::Done, "Done.", "完成", "終了しました。"},
    {M::UpdateSucceeded, "Firmware has been updated successfully !", "韌體已經更新成功 !",
     "ファームウェアのアップデートが正常に終了しました。"},
    // Box captions are the same in every language: the auto-close timer finds boxes by them.
    {M::CaptionWarning, "Warning", kNone, kNone},
    {M::CaptionError, "Error", kNone, kNone},
    {M::CaptionInformation, "Information", kNone, kNone},

    // Japanese keeps "OK" on its buttons.
    {M::DialogOk, "OK", "確定", kNone},
    {M::DialogCancel, "Cancel", "取消", "キャンセル"},
    // Chinese dialogs take the main window's caption instead.
    {M::FirmwareUpdaterCaption, "Firmware Updater", kNone, "ファームウェア　アップデータ"},

    {M::ShowMsgCaptionDesign, "ShowMsg", kNone, kNone},
    {M::ShowMsgCaption, "Warning", "Warning", "Warning"},
    {M::ShowMsgLabelDesign, "Your drive's Firmware is already the most updated ! ", kNone,
     kNone},
    {M::ShowMsgLabel,
     "Your drive's Firmware is already the most updated !\n" "Do you wish to continue ?",
     "您的光碟機韌體已經是最新版本 !\n" "您確定要繼續嗎 ?",
     "お客様のドライブのファームウェアはすでに最新バージョンになっています。" " \n" "継続しますか？"},
    {M::ShowMsgYes, "&Yes", "確定", "はい"},
    {M::ShowMsgYesHint, "Yes", kNone, kNone},
    {M::ShowMsgNo, "&No", "取消", "いいえ"},
    {M::ShowMsgNoHint, "No", kNone, kNone},

    {M::MostUpdateLabel1, "This DVD drive does not need update.", "您的光碟機韌體已經是最新版本 !",
     "DVDドライブのファームウェアは書き換え不要です。"},

    {M::UpdateCfmCaption, "Update Confirm ...", "更新確認 ...", "ファームウェアの確認"},
    {M::UpdateCfmLabel1Design,
     "Do not open the drive while the update is running.\rClick the Update button to start the Update.",
     kNone, kNone},
    {M::UpdateCfmLabel1,
     "Do not open the drive while the update is running.\nClick the Update button to start the Update.",
     "您按了更新的按鈕以後 , 您所選擇的光碟機托盤會退出 , 然後這個程式將更新韌體",
     "ファームウェアのアップデートを行います。"},
    // Japanese only: the second sentence, appended on a line of its own.
    {M::UpdateCfmLabel1More, kNone, kNone,
     "[アップデート]ボタンをクリックすると、対象ドライブがイジェクトされアップデートが開始されます。"},
    {M::UpdateCfmLabel2Design, "FW information", kNone, kNone},
    {M::UpdateCfmLabel2, "FW Information", "韌體資訊", "ファームウェアの確認"},
    {M::UpdateCfmLabel3, "Current", "目前", "現在"},
    {M::UpdateCfmLabel4, "After Updating", "更新後", "アップデート"},
    {M::UpdateCfmLabel5, "Version", "版本", "Version"},
    {M::UpdateCfmArrow, "-->", kNone, kNone},
    {M::UpdateCfmOk, "Update", "更新", "アップデート"},

    {M::EjectDiscLabel1, "Under insert disk", "光碟機內有碟片 !", "ディスクが挿入されています。"},
    {M::EjectDiscLabel2, "Please click \"OK\" button and eject the disk.",
     "請按下 OK 按鍵退出光碟片", "「OK」をクリックしてディスクを取り出してください。"},

    // The warning checklist has no language step: English only.
    {M::WarningCaption, "Warning Information", kNone, kNone},
    {M::WarningLabel1, "1. Please remove any media from drive.", kNone, kNone},
    {M::WarningLabel2, "2. Close other open programs.", kNone, kNone},
    {M::WarningLabel3,
     "3. WARNING : Do not shutdown/power down system\r     when firmware is being updated !",
     kNone, kNone},
    {M::WarningOk, "Update", kNone, kNone},

    {M::InvalidUserLabel1, "Logined by non-permission user .",
     "存取遭拒 ! 您必須具有管理者權限才能更新光碟機韌體 !", "制限ユーザーでログインしています。"},
    // Chinese hides this label.
    {M::InvalidUserLabel2, "Please login again by administrator user.", kNone,
     "このプログラムは管理者ユーザーでログインして" "\n" "実行してください。"},

    {M::NoProperDriveLabel1, "No supported drive detected.",
     "您所使用的光碟機並不適用於這個韌體更新程式 !",
     "このプログラムに対応したDVDドライプが見つかりません。"},

    // The busy note has no language step: English only.
    {M::ShortMsgCaption, "Please wait...", kNone, kNone},
    {M::ShortMsgLabel1, "Creating service and scanning port, please wait ...", kNone, kNone},

    {M::RebootCaption, "Reboot Warning", "重新啟動警告", "再起動警告"},
    {M::RebootLabel1, "Your computer needs to be rebooted.", "您的電腦必須重新啟動 !",
     "システムを再起動する必要があります。" " !"},
    {M::RebootLabel2Design, "A reboot is necesarry, and that all data should be saved. ", kNone,
     kNone},
    // Japanese keeps the English design of this line, trailing blank included.
    {M::RebootLabel2, "A reboot is necesarry, and that all data should be saved.",
     "      您需要重新啟動電腦,請先儲存目前所有的資料!", kNone},
    {M::RebootLaterDesign, "&Later", kNone, kNone},
    {M::RebootLater, "Later", "稍後", "あとで"},
    {M::RebootLaterHint, "Reboot Later", kNone, kNone},
    {M::RebootNowDesign, "&Now", kNone, kNone},
    {M::RebootNow, "Now", "立即", "いま"},
    {M::RebootNowHint, "Reboot Now", kNone, kNone},
    {M::RebootZephLabel1, "The firmware has been successfully updated.", "韌體更新已經完全成功 !",
     "ファームウェアのアップデートは、正常に終了しました。"},
    {M::RebootZephLabel2, "Please restart your computer to complete the installation.",
     "新的韌體在重新啟動之後才能正常運作.\n請關閉視窗作業系統並重新啟動.",
     "更新された内容は、コンピュータの再起動後有効になります。"},
    // Japanese only: the second sentence, appended on a line of its own.
    {M::RebootZephLabel2More, kNone, kNone, "Windowsを終了し、コンピュータを再起動してください。"},
    {M::RebootZephNow, "Reboot", "重新啟動", "再起動"},
    {M::RebootZephNowHint, "RebootZEPH Now", kNone, kNone},
    // The restart prompt of the warning editions has no language step: English only.
    {M::RestartCaption, "Restart Warning", kNone, kNone},
    {M::RestartLabel1, "Your computer needs to restart for\rchanges to take effect.  Restart now?",
     kNone, kNone},
    {M::RestartNowDesign, "&Restart", kNone, kNone},

    // The OEM wizard speaks English in every language setting.
    {M::WizardCaptionDesign, "Vantor Firmware Update", kNone, kNone},
    {M::WizardVersion, "v2.1.2d Aug 18 2004", kNone, kNone},
    {M::WizardBack, "<&Back", kNone, kNone},
    {M::WizardNext, "&Next>", kNone, kNone},
    {M::WizardCancel, "Cancel", kNone, kNone},
    {M::WizardShutDown, "&Shut Down", kNone, kNone},
    {M::WizardFinished, "&Finished", kNone, kNone},
    {M::WizardWelcome,
     "Welcome to the Vantor firmware update program.\n\nThis program will update the firmware for the\n"
     "Vantor drive you select.\n\nIt is strongly recommended that you close all files and exit any\n"
     "Windows applications before you continue with this update.\nAt the end of the update you will be "
     "required to restart your\ncomputer; any files left open may result in lose of data.\nRemove any disc "
     "from the drive that you will be updating.",
     kNone, kNone},
    {M::WizardSelectDrive,
     "Select the supported Vantor drive to be updated.\n    \n    \n    \n    \nThe firmware of the selected "
     "drive will be changed from\nversion             to version",
     kNone, kNone},
    {M::WizardWaiting,
     "Waiting for the update operation to complete.\n    \nWARNING: DO not turn off the computer while the "
     "firmware\nis being updated. However,if the progress indicator stops for\nmore than a minute you will need "
     "to restart your computer.\nThe firmware update program will then continue\nautomatically after the "
     "restart.",
     kNone, kNone},
    {M::WizardComplete,
     "Firmware update complete.\n    \nRemove all flopies, click the Shut Down button, and then\nyour computer "
     "will be restarted. The external unit needs\nto be turned off and then back on again (power cycled) "
     "for\nthe firmware update to take effect.",
     kNone, kNone},
    {M::WizardVerifying, "Verifying Firmware update.", kNone, kNone},
    {M::WizardSucceeded, "The firmware update was successful.", kNone, kNone},
    {M::WizardFailed,
     "Firmware update failed.\n    \nThe firmware update program could not verify that\nthe selected drive has "
     "been properly updated.",
     kNone, kNone},
    // The memo's two lines: head + the drive's revision + tail, head + expected revision + tail.
    {M::WizardReportedHead, "The firmware version reported by the drive ", kNone, kNone},
    {M::WizardReportedTail, " does", kNone, kNone},
    {M::WizardExpectedHead, "not match the expected version(", kNone, kNone},
    {M::WizardExpectedTail, ").", kNone, kNone},
    // The confirmation: head + new revision + tail.
    {M::WizardConfirmHead, "The firmware of the selected drive will now be updated to version ", kNone, kNone},
    {M::WizardConfirmTail, ".\n\nContinue with the update ?", kNone, kNone},
    {M::WizardCancelQuestion, "Cancel the Firmware update ?", kNone, kNone},
    {M::WizardRestartRefused,
     "The application was unable to reboot the computer. Please reboot your computer manually.", kNone, kNone},
}};

// A compile-time walk over every row that reports the first row whose id is not its position.
// Example: if NoDriveTail were listed before NoDriveHead, position 9 would hold id 10, and the
// function would return false.
constexpr bool rowsFollowIds() {
    for (std::size_t i = 0; i < kRows.size(); ++i) {
        if (static_cast<std::size_t>(kRows[i].id) != i) {
            return false;
        }
    }
    return true;
}
// Evaluated while compiling, so a misordered table never builds. This is what allows messageRow to
// index directly without searching.
static_assert(rowsFollowIds(), "message rows must follow the order of MessageId");

}  // namespace

// A view of the static array, valid for the whole run. Entry i has id MessageId(i), as the check
// above guarantees.
std::span<const MessageRow> messageRows() { return kRows; }

// `id` must be one of the enum's named values. The index is its numeric value, used without a
// range check. Every named value is below kMessageCount, because the count is the last enumerator
// plus one.
const MessageRow& messageRow(MessageId id) { return kRows[static_cast<std::size_t>(id)]; }

// Returns the language's cell as stored, empty or not, with no English fallback. Callers that keep
// a control's designed text when a language has none use this instead of text(). Example:
// ownText(DialogOk, Japanese) is empty, while text(DialogOk, Japanese) gives "OK".
std::optional<std::string_view> ownText(MessageId id, Language language) {
    const MessageRow& row = messageRow(id);
    switch (language) {
        case Language::TraditionalChinese: return row.chinese;
        case Language::Japanese: return row.japanese;
        case Language::English: return row.english;
    }
    // Reached only by a language value that matches none of the three cases. Such a value reads
    // the English cell, which is empty for the two Japanese-only rows.
    return row.english;
}

// Falls back in two steps: the language's own cell, then englishText. Example: text(BatteryLow,
// Japanese) meets kNone and returns the English battery sentence. text(UpdateCfmLabel1More,
// TraditionalChinese) finds neither cell and returns an empty view.
std::string_view text(MessageId id, Language language) {
    if (const auto own = ownText(id, language)) {
        return *own;
    }
    return englishText(id);
}

// For a row without English, value_or yields a default string_view of size 0. Every non-empty
// result points into a string literal, so callers may keep the view for the whole run.
std::string_view englishText(MessageId id) { return messageRow(id).english.value_or(std::string_view{}); }

}  // namespace tindle
