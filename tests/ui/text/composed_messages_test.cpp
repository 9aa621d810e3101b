// The joined start-up messages, checked whole against texts typed here.
#include "ui/text/composed_messages.h"

#include <gtest/gtest.h>

namespace tindle {
namespace {

// The same drive list is appended unchanged to every language, and the Chinese text keeps the
// English "Detected drives :" heading while Japanese has its own heading.
TEST(ComposedMessages, NoDriveMessageInEachLanguage) {
    const std::string list = " 1-0-2-0 D:       VENDOR  PRODUCT AB12\n";
    struct Case {
        const char* name;
        Language language;
        std::string expected;
    } const cases[] = {
        {"English", Language::English,
         "No matched drive detected !\nThis utility is only for DVR-X drive.\n\nDetected drives :\n" + list},
        {"Chinese", Language::TraditionalChinese,
         "找不到符合條件的光碟機 !\n這個更新程式只適用於 DVR-X 這個型號的光碟機.\n\nDetected drives :\n" + list},
        {"Japanese", Language::Japanese,
         "正しいドライブが見つかりません。このアップデートプログラムは DVR-X ドライブにしか使用できません。\n\n"
         "下記のドライブが見付かりました。\n" + list},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The model name passed here must show up inside each language's sentence, and the list
        // must come last, byte for byte.
        EXPECT_EQ(noDriveMessage(c.language, "DVR-X", list), c.expected);
    }
}

// The boolean argument decides whether the third numbered line is inserted. Either way, the
// closing question follows after one blank line.
TEST(ComposedMessages, NoticeWithAndWithoutItsThirdLine) {
    const std::string en2 =
        "This flash utility only supports DVR-X drive.\n\nNOTICE : \n\n"
        "1> Please REMOVE disc and close all applications before running this utility !\n"
        "2> Don't turn off the system while flash is in progress. \n";
    // en3 goes between the second numbered line and the closing question, so the two English
    // expectations differ only by this line.
    const std::string en3 = "3> Don't remove the adapter and battery during F/W reflash processing. \n";
    EXPECT_EQ(startupNotice(Language::English, "DVR-X", false), en2 + "\nDo you wish to continue ?");
    EXPECT_EQ(startupNotice(Language::English, "DVR-X", true), en2 + en3 + "\nDo you wish to continue ?");

    EXPECT_EQ(startupNotice(Language::TraditionalChinese, "DVR-X", true),
              "這個韌體更新程式只能適用於 DVR-X 這個型號的光碟機.\n\n注意 : \n\n"
              "1> 在執行這個韌體更新程式之前請先移除光碟片並關閉所有的應用程式 !\n"
              "2> 在韌體更新過程當中請勿關閉電源 ! \n"
              "3> 在韌體更新過程當中請勿拔除電源插頭以及電池 ! \n"
              "\n您確定要繼續嗎 ?");
    // The Japanese notice writes "注意 :" without the trailing blank that English has, and it ends
    // in the full-width question mark U+FF1F, given as an escape.
    EXPECT_EQ(startupNotice(Language::Japanese, "DVR-X", false),
              "本アップデートプログラムは DVR-X ドライブにしか適用しません。\n\n注意 :\n\n"
              "1> このアップデートプログラムをご使用する前に、ディスクを取り出し、アプリケーションを終了して下さい。\n"
              "2> アップデート中に、シャットダウンしないでください。\n"
              "\n継続しますか\uFF1F");
}

}  // namespace
}  // namespace tindle
