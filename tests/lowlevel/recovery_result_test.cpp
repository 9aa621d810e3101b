// The recovery routes' result codes: the numbers the drivers keep and their texts for the
// trace and the logs.
#include "lowlevel/recovery_result.h"

#include <gtest/gtest.h>

namespace tindle {
namespace {

TEST(RecoveryResult, MtkNumbersAndTexts) {
    struct Case {
        MtkResult result;
        std::uint8_t number;
        const char* text;
    };
    const Case cases[] = {
        {MtkResult::Success, 0, "programmed"},
        {MtkResult::FlashReadFailed, 8, "flash read failed"},
        {MtkResult::ProgramFailed, 9, "block not programmed"},
        {MtkResult::EraseFailed, 10, "chip erase failed"},
        {MtkResult::VerifyFailed, 11, "block did not verify"},
        {MtkResult::ChipUnidentified, 13, "flash chip not identified"},
        {MtkResult::PreserveBeyondChip, 17, "preserved range beyond the chip"},
        {MtkResult::BackupFileFailed, 18, "backup file not written"},
        {MtkResult::PostFlashVerifyFailed, 0xD0, "check after the run failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(codeOf(c.result), c.number);
        EXPECT_EQ(toText(c.result), c.text);
    }
    EXPECT_EQ(toText(static_cast<MtkResult>(99)), "unknown MTK result");
}

TEST(RecoveryResult, SerialNumbersAndTexts) {
    struct Case {
        SerialResult result;
        std::int32_t number;
        const char* text;
    };
    const Case cases[] = {
        {SerialResult::Success, 0, "programmed"},
        {SerialResult::NoBasePort, 1, "slot without base port"},
        {SerialResult::NoSlotSelected, 2, "no slot selected"},
        {SerialResult::FlashModeRefused, 3, "flash mode refused"},
        {SerialResult::FlashTypeUnknown, 4, "flash type unknown"},
        {SerialResult::EraseFailed, 5, "no erase method"},
        {SerialResult::VerifyFailed, 6, "block did not verify"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(codeOf(c.result), c.number);
        EXPECT_EQ(toText(c.result), c.text);
    }
    EXPECT_EQ(toText(static_cast<SerialResult>(-1)), "unknown serial result");
}

}  // namespace
}  // namespace tindle
