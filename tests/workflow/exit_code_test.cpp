// The program's exit codes, the statuses Linux keeps of them, and their texts.
#include "workflow/exit_code.h"

#include <gtest/gtest.h>

namespace tindle {
namespace {

TEST(ExitCode, NumbersStatusesAndTexts) {
    struct Case {
        ExitCode code;
        std::int32_t number;
        int status;  // the low 8 bits the shell sees
        const char* text;
    };
    const Case cases[] = {
        {ExitCode::Done, 0, 0, "done"},
        {ExitCode::Refused, 1, 1, "refused"},
        {ExitCode::UsageError, 2, 2, "usage error"},
        {ExitCode::NotDone, 259, 3, "not done"},
        {ExitCode::RestartDue, 3010, 194, "restart due"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(codeOf(c.code), c.number);
        EXPECT_EQ(statusOf(codeOf(c.code)), c.status);
        EXPECT_EQ(toText(c.code), c.text);
    }
    EXPECT_EQ(toText(static_cast<ExitCode>(7)), "unknown exit code");
}

}  // namespace
}  // namespace tindle
