// The message catalog against texts typed here: exact spot checks, full-width digits and
// ideographic spaces where the Asian texts need them, and which languages each text has.
#include "ui/text/message_catalog.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tindle {
namespace {

using M = MessageId;
// Short aliases for the three catalog languages, so the tables below stay on few lines.
constexpr Language kEn = Language::English;
constexpr Language kZh = Language::TraditionalChinese;
constexpr Language kJa = Language::Japanese;

// One exact lookup: text(id, language) must return expected byte for byte, and name labels the
// failure through SCOPED_TRACE.
struct SpotCase {
    const char* name;
    MessageId id;
    Language language;
    std::string_view expected;
};

// The texts are compared whole, including spelling, leading and trailing blanks, carriage return
// versus line feed, and full-width punctuation. Any edit to a catalog string therefore fails here.
// Several rows pin a fallback: a language without its own text returns the English one, as
// BatteryLow in Japanese and DriveLatest in Chinese show. Others pin pairs that differ by one
// character, such as a design text and its runtime counterpart.
const SpotCase kSpotCases[] = {
    {"battery Chinese, full-width comma", M::BatteryLow, kZh, "電池電量不足\uFF0C請使用 AC 電源 !"},
    {"battery Japanese falls back to English", M::BatteryLow, kJa,
     "The electric consumption of the battery is insufficient, please use AC power !"},
    {"no firmware Japanese", M::NoFirmware, kJa, "EXE FILEにファムウェアが見つかりません。"},
    {"device caption Japanese", M::DeviceInitFailedCaption, kJa, "エラー"},
    {"access timer title Japanese", M::AccessDeniedTimerTitle, kJa, "ファームウェア\u3000アップデータ"},
    {"access denied Chinese has no closing mark", M::AccessDenied, kZh,
     "存取遭拒 ! 您必須具有管理者權限才能更新光碟機韌體"},
    {"main label start-up text", M::MainLabel1, kEn, "Please select target drive"},
    {"main label design text", M::MainLabel1Design, kEn, "Please select target drive :"},
    {"update message lower-case at start-up", M::MainUpdateMsg, kEn, "it will be updated from"},
    {"update message capital in drive list", M::DriveUpdateFrom, kEn, "It will be updated from"},
    {"design update message lacks its first letter", M::MainUpdateMsgDesign, kEn, "t will be updated from"},
    {"to in Japanese", M::MainTo, kJa, "->"},
    {"latest firmware stays English in Chinese", M::DriveLatest, kZh,
     "This drive already has the latest firmware and does not need to be updated."},
    {"tray check Japanese", M::TrayCheck, kJa, "ディスクとトレーの状態を確認中 ..."},
    {"progress prefix Chinese ends in a blank", M::ProgressPrefix, kZh, "寫入快閃記憶體 "},
    {"progress prefix Japanese has no blank", M::ProgressPrefix, kJa, "ファームウェアのアップデートが実行中"},
    {"progress finished English", M::ProgressFinished, kEn, "Programming .........."},
    {"eject failed English", M::EjectFailed, kEn,
     "Disc detected in drive. Unable to eject the disc , maybe locked by other program\n\n"
     "Please remove the disc manually."},
    {"show-message caption Chinese", M::ShowMsgCaption, kZh, "Warning"},
    {"show-message design label ends in a blank", M::ShowMsgLabelDesign, kEn,
     "Your drive's Firmware is already the most updated ! "},
    {"show-message Japanese, blank before the break", M::ShowMsgLabel, kJa,
     "お客様のドライブのファームウェアはすでに最新バージョンになっています。 \n継続しますか？"},
    {"update confirm design uses a carriage return", M::UpdateCfmLabel1Design, kEn,
     "Do not open the drive while the update is running.\rClick the Update button to start the Update."},
    {"update confirm English step uses a line feed", M::UpdateCfmLabel1, kEn,
     "Do not open the drive while the update is running.\nClick the Update button to start the Update."},
    {"update confirm Japanese label 5 stays Latin", M::UpdateCfmLabel5, kJa, "Version"},
    {"Japanese OK button keeps OK", M::DialogOk, kJa, "OK"},
    {"Chinese OK button", M::DialogOk, kZh, "確定"},
    {"eject label with quotes", M::EjectDiscLabel2, kEn, "Please click \"OK\" button and eject the disk."},
    {"warning line 3 with its indent", M::WarningLabel3, kEn,
     "3. WARNING : Do not shutdown/power down system\r     when firmware is being updated !"},
    {"invalid user Japanese second label", M::InvalidUserLabel2, kJa,
     "このプログラムは管理者ユーザーでログインして\n実行してください。"},
    {"no proper drive Japanese as written", M::NoProperDriveLabel1, kJa,
     "このプログラムに対応したDVDドライプが見つかりません。"},
    {"reboot label 2 Chinese, six leading blanks", M::RebootLabel2, kZh,
     "      您需要重新啟動電腦,請先儲存目前所有的資料!"},
    {"reboot label 2 design keeps its trailing blank", M::RebootLabel2Design, kEn,
     "A reboot is necesarry, and that all data should be saved. "},
    {"reboot label 2 English step drops it", M::RebootLabel2, kEn,
     "A reboot is necesarry, and that all data should be saved."},
    {"reboot label 1 Japanese", M::RebootLabel1, kJa, "システムを再起動する必要があります。 !"},
    {"reboot later English without accelerator", M::RebootLater, kEn, "Later"},
    {"zeph label 2 Chinese", M::RebootZephLabel2, kZh,
     "新的韌體在重新啟動之後才能正常運作.\n請關閉視窗作業系統並重新啟動."},
    {"restart label with two blanks", M::RestartLabel1, kEn,
     "Your computer needs to restart for\rchanges to take effect.  Restart now?"},
    {"restart button design", M::RestartNowDesign, kEn, "&Restart"},
};

// Every case runs even after a mismatch, because EXPECT_EQ does not stop the loop. The trace names
// the failing row.
TEST(MessageCatalog, SpotChecksMatchTheTypedTexts) {
    for (const SpotCase& c : kSpotCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text(c.id, c.language), c.expected);
    }
}

// The eight Japanese items must each start with a full-width digit, a full-width full stop and an
// ideographic space. Only the opening words of each item are searched, so edits later in an item
// do not break this test.
TEST(MessageCatalog, JapaneseChecklistUsesFullWidthNumbering) {
    const std::string checklist(text(M::Checklist, kJa));
    // "１．　" to "８．　": full-width digit, full-width full stop, ideographic space.
    const char* const kItems[] = {
        "\uFF11\uFF0E\u3000Windows上で", "\uFF12\uFF0E\u3000スクリーン", "\uFF13\uFF0E\u3000アップデートの際には、周辺",
        "\uFF14\uFF0E\u3000アップデートの際には、ネット", "\uFF15\uFF0E\u3000PC", "\uFF16\uFF0E\u3000アップデート中に、スタンバイ",
        "\uFF17\uFF0E\u3000アップデート中に、シャット", "\uFF18\uFF0E\u3000アップデートは"};
    for (const char* item : kItems) {
        SCOPED_TRACE(item);
        EXPECT_NE(checklist.find(item), std::string::npos);
    }
    // Continuation lines are indented with three ideographic spaces.
    EXPECT_NE(checklist.find("\n\u3000\u3000\u3000（ウィルス"), std::string::npos);
    // Both continuation checks include the preceding line feed, so the three ideographic spaces
    // must start a line. The second check also requires a line feed after the indented text.
    EXPECT_NE(checklist.find("\n\u3000\u3000\u3000ださい。\n"), std::string::npos);
    // Half-width numbering must not appear anywhere in the Japanese checklist. Any "1.", "2." or
    // "8." in its text fails, even one outside the numbering.
    for (const char* ascii : {"1.", "2.", "8."}) {
        EXPECT_EQ(checklist.find(ascii), std::string::npos) << ascii;
    }
}

// rfind(prefix, 0) can only match at index 0, so comparing its result with 0 works as a
// starts-with test. The Chinese list numbers its items as "1. " after a full-width colon, while
// the English list uses "1-".
TEST(MessageCatalog, ChecklistsStartAndEndAsWritten) {
    const std::string zh(text(M::Checklist, kZh));
    EXPECT_EQ(zh.rfind("請確定在更新韌體之前您已經完成下列步驟\uFF1A\n\n注意事項 \n1. ", 0), 0U);
    // Chinese item 8 continues on a new line indented by two ideographic spaces, not by ASCII
    // blanks.
    EXPECT_NE(zh.find("8. 請以 \"系統管理者\" 權限登入作業系統。\n\u3000\u3000並且"), std::string::npos);
    EXPECT_TRUE(zh.ends_with("\n新增一個帳戶。"));

    const std::string en(text(M::Checklist, kEn));
    EXPECT_EQ(en.rfind("Before updating the firmware, please make sure to:\n\n1-Log on", 0), 0U);
    EXPECT_NE(en.find("8-Remove all discs from drives.\n\nNOTE:\nDo not shut down"), std::string::npos);
    EXPECT_TRUE(en.ends_with("please make a\nnew account with half size and alphanumeric characters."));
}

// Both ids must give the same Japanese caption, with an ideographic space between the two words.
// The id is cast to int only so the trace can print it.
TEST(MessageCatalog, IdeographicSpacesInJapaneseCaptions) {
    for (const MessageId id : {M::FirmwareUpdaterCaption, M::AccessDeniedTimerTitle}) {
        SCOPED_TRACE(static_cast<int>(id));
        EXPECT_EQ(text(id, kJa), "ファームウェア\u3000アップデータ");
    }
}

// Which languages each text has of its own (E, C, J); a missing language falls back.
struct Presence {
    // Each flag states whether ownText returns a value for that language, that is, whether the
    // catalog holds its own text there rather than a fallback.
    MessageId id;
    bool english;
    bool chinese;
    bool japanese;
};

// One-letter constants keep each table row short enough to read as an aligned E, C, J triple.
constexpr bool Y = true;
constexpr bool n = false;

// Each MessageId must appear here exactly once. Rows with English set to n, such as
// UpdateCfmLabel1More and RebootZephLabel2More, exist only in Japanese, so text() gives other
// languages an empty string for them.
const Presence kPresence[] = {
    {M::ApplicationTitle, Y, n, n}, {M::BatteryLow, Y, Y, n}, {M::NoFirmware, Y, Y, Y},
    {M::DeviceInitFailed, Y, Y, Y}, {M::DeviceInitFailedCaption, Y, Y, Y},
    {M::DeviceInitFailedTimerTitle, Y, Y, Y}, {M::AccessDenied, Y, Y, n},
    {M::AccessDeniedCaption, Y, Y, n}, {M::AccessDeniedTimerTitle, Y, Y, Y},
    {M::NoDriveHead, Y, Y, Y}, {M::NoDriveTail, Y, Y, Y}, {M::NoticeHead, Y, Y, Y},
    {M::NoticeBody, Y, Y, Y}, {M::NoticeLine3, Y, Y, Y}, {M::NoticeTail, Y, Y, Y},
    {M::Checklist, Y, Y, Y}, {M::MainCaptionDesign, Y, n, n}, {M::MainLabel1Design, Y, n, n},
    {M::MainLabel1, Y, Y, Y}, {M::MainUpdateMsgDesign, Y, n, n}, {M::MainUpdateMsg, Y, Y, Y},
    {M::MainToDesign, Y, n, n}, {M::MainTo, Y, Y, Y}, {M::MainMsg, Y, Y, Y},
    {M::MainUpdateDesign, Y, n, n}, {M::MainUpdate, Y, Y, Y}, {M::MainStart, Y, n, n},
    {M::MainClose, Y, Y, Y}, {M::RevisionPlaceholder, Y, n, n}, {M::MainPercentDesign, Y, n, n},
    {M::PercentSuffix, Y, n, n}, {M::DriveRefused, Y, Y, Y}, {M::DriveUpdateFrom, Y, Y, Y},
    {M::DriveLatest, Y, n, n}, {M::TrayCheck, Y, Y, Y}, {M::TrayOut, Y, Y, Y},
    {M::RemoveDisc, Y, Y, Y}, {M::EjectFailed, Y, Y, Y}, {M::TrayIn, Y, Y, Y},
    {M::WaitingReady, Y, Y, Y}, {M::PushTrayIn, Y, Y, Y}, {M::ProgressPrefix, Y, Y, Y},
    {M::ProgressFinished, Y, Y, Y}, {M::ProgressPrefixLong, Y, n, n},
    {M::ProgressFinishedLong, Y, n, n}, {M::Inquiry, Y, Y, Y}, {M::FlashFailed, Y, Y, Y},
    {M::Done, Y, Y, Y}, {M::UpdateSucceeded, Y, Y, Y}, {M::CaptionWarning, Y, n, n},
    {M::CaptionError, Y, n, n}, {M::CaptionInformation, Y, n, n}, {M::DialogOk, Y, Y, n},
    {M::DialogCancel, Y, Y, Y}, {M::FirmwareUpdaterCaption, Y, n, Y},
    {M::ShowMsgCaptionDesign, Y, n, n}, {M::ShowMsgCaption, Y, Y, Y},
    {M::ShowMsgLabelDesign, Y, n, n}, {M::ShowMsgLabel, Y, Y, Y}, {M::ShowMsgYes, Y, Y, Y},
    {M::ShowMsgYesHint, Y, n, n}, {M::ShowMsgNo, Y, Y, Y}, {M::ShowMsgNoHint, Y, n, n},
    {M::MostUpdateLabel1, Y, Y, Y}, {M::UpdateCfmCaption, Y, Y, Y},
    {M::UpdateCfmLabel1Design, Y, n, n}, {M::UpdateCfmLabel1, Y, Y, Y},
    {M::UpdateCfmLabel1More, n, n, Y}, {M::UpdateCfmLabel2Design, Y, n, n},
    {M::UpdateCfmLabel2, Y, Y, Y}, {M::UpdateCfmLabel3, Y, Y, Y}, {M::UpdateCfmLabel4, Y, Y, Y},
    {M::UpdateCfmLabel5, Y, Y, Y}, {M::UpdateCfmArrow, Y, n, n}, {M::UpdateCfmOk, Y, Y, Y},
    {M::EjectDiscLabel1, Y, Y, Y}, {M::EjectDiscLabel2, Y, Y, Y}, {M::WarningCaption, Y, n, n},
    {M::WarningLabel1, Y, n, n}, {M::WarningLabel2, Y, n, n}, {M::WarningLabel3, Y, n, n},
    {M::WarningOk, Y, n, n}, {M::InvalidUserLabel1, Y, Y, Y}, {M::InvalidUserLabel2, Y, n, Y},
    {M::NoProperDriveLabel1, Y, Y, Y}, {M::ShortMsgCaption, Y, n, n},
    {M::ShortMsgLabel1, Y, n, n}, {M::RebootCaption, Y, Y, Y}, {M::RebootLabel1, Y, Y, Y},
    {M::RebootLabel2Design, Y, n, n}, {M::RebootLabel2, Y, Y, n},
    {M::RebootLaterDesign, Y, n, n}, {M::RebootLater, Y, Y, Y}, {M::RebootLaterHint, Y, n, n},
    {M::RebootNowDesign, Y, n, n}, {M::RebootNow, Y, Y, Y}, {M::RebootNowHint, Y, n, n},
    {M::RebootZephLabel1, Y, Y, Y}, {M::RebootZephLabel2, Y, Y, Y},
    {M::RebootZephLabel2More, n, n, Y}, {M::RebootZephNow, Y, Y, Y},
    {M::RebootZephNowHint, Y, n, n}, {M::RestartCaption, Y, n, n}, {M::RestartLabel1, Y, n, n},
    {M::RestartNowDesign, Y, n, n}, {M::WizardCaptionDesign, Y, n, n}, {M::WizardVersion, Y, n, n},
    {M::WizardBack, Y, n, n}, {M::WizardNext, Y, n, n}, {M::WizardCancel, Y, n, n},
    {M::WizardShutDown, Y, n, n}, {M::WizardFinished, Y, n, n}, {M::WizardWelcome, Y, n, n},
    {M::WizardSelectDrive, Y, n, n}, {M::WizardWaiting, Y, n, n}, {M::WizardComplete, Y, n, n},
    {M::WizardVerifying, Y, n, n}, {M::WizardSucceeded, Y, n, n}, {M::WizardFailed, Y, n, n},
    {M::WizardReportedHead, Y, n, n}, {M::WizardReportedTail, Y, n, n}, {M::WizardExpectedHead, Y, n, n},
    {M::WizardExpectedTail, Y, n, n}, {M::WizardConfirmHead, Y, n, n}, {M::WizardConfirmTail, Y, n, n},
    {M::WizardCancelQuestion, Y, n, n}, {M::WizardRestartRefused, Y, n, n},
};

// The set collects the listed ids. A duplicate row does not raise its size, so the comparison with
// kMessageCount fails both when an id is listed twice and when one is left out.
TEST(MessageCatalog, EveryTextHasExactlyItsLanguages) {
    std::set<MessageId> seen;
    for (const Presence& p : kPresence) {
        SCOPED_TRACE(static_cast<int>(p.id));
        seen.insert(p.id);
        EXPECT_EQ(ownText(p.id, kEn).has_value(), p.english);
        EXPECT_EQ(ownText(p.id, kZh).has_value(), p.chinese);
        EXPECT_EQ(ownText(p.id, kJa).has_value(), p.japanese);
    }
    EXPECT_EQ(seen.size(), kMessageCount) << "every id is listed above";
}

TEST(MessageCatalog, PresentTextsAreNonEmptyUtf8WithoutReplacementMarks) {
    // messageRows gives each id's optional texts. Absent languages are skipped, because only texts
    // the catalog actually holds are checked.
    for (const MessageRow& row : messageRows()) {
        for (const auto& t : {row.english, row.chinese, row.japanese}) {
            if (!t) {
                continue;
            }
            SCOPED_TRACE(std::string(*t));
            EXPECT_FALSE(t->empty());
            // The catalog must not contain U+FFFD itself, so the mark only ever appears where
            // decodePackageText put it for a byte it could not decode.
            EXPECT_EQ(t->find("\uFFFD"), std::string_view::npos);
            // Well-formed UTF-8: every lead byte is followed by its continuation bytes.
            std::size_t i = 0;
            while (i < t->size()) {
                const auto lead = static_cast<unsigned char>((*t)[i]);
                // The sequence length comes from the lead byte. For example, "電" starts with 0xE9,
                // which is at least 0xE0 and below 0xF0, so it is three bytes. A byte below 0x80
                // is one byte, below 0xE0 two, and from 0xF0 on four.
                const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
                // Lead bytes from 0x80 through 0xC1 are rejected. These are stray continuation
                // bytes and the two lead bytes that can only form overlong encodings.
                ASSERT_TRUE(lead < 0x80 || lead >= 0xC2) << "at byte " << i;
                // The sequence must end inside the text. ASSERT ends the test here, so the loop
                // below never reads past the end.
                ASSERT_LE(i + length, t->size());
                for (std::size_t k = 1; k < length; ++k) {
                    // Each continuation byte must have the bit pattern 10 in its top two bits.
                    ASSERT_EQ(static_cast<unsigned char>((*t)[i + k]) & 0xC0, 0x80) << "at byte " << i + k;
                }
                i += length;
            }
        }
    }
}

// text() falls back to English, and to an empty string when English is missing too. ownText never
// falls back. MainStart has only English, so Japanese gets "Start". UpdateCfmLabel1More has only
// Japanese, so English and Chinese get "".
TEST(MessageCatalog, MissingLanguageFallsBackToEnglishAndOtherwiseToEmpty) {
    EXPECT_EQ(text(M::MainStart, kJa), "Start");
    EXPECT_EQ(text(M::UpdateCfmLabel1More, kEn), "");
    EXPECT_EQ(text(M::UpdateCfmLabel1More, kZh), "");
    EXPECT_FALSE(ownText(M::FirmwareUpdaterCaption, kZh).has_value());
}

}  // namespace
}  // namespace tindle
