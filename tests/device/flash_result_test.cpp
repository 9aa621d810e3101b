// The worker's result codes in an AtapiDevice: the numbers the controller reads and their
// texts for the trace and the logs.
#include "device/flash_result.h"

#include <gtest/gtest.h>


namespace tindle {
namespace {

TEST(FlashResult, NumbersAndTexts) {
    struct Case {
        FlashResult result;
        std::uint8_t number;
        const char* text;
    };
    const Case cases[] = {
        {FlashResult::Success, 0x00, "flashed"},
        {FlashResult::DownloadFailed, 0x2A, "download failed"},
        {FlashResult::VerifyFailed, 0xD0, "verification failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(codeOf(c.result), c.number);
        EXPECT_EQ(toText(c.result), c.text);
    }
    EXPECT_EQ(toText(static_cast<FlashResult>(7)), "unknown flash result");
}

}  // namespace
}  // namespace tindle
