// The programming run the controller sends and the empty-safe callbacks.
#include "lowlevel/mtkflash_parameter.h"

#include <gtest/gtest.h>

#include <array>

namespace tindle {
namespace {

TEST(MtkflashParameter, ProgrammingRunPreservesNothingAndKeepsTheCallbacks) {
    std::array<std::uint8_t, 16> image{};
    int percent = -1;
    std::string step;
    const MTKFLASH_PARAMETER parameter =
        programmingRun(image.data(), 16, [&](int p) { percent = p; }, [&](std::string s) { step = s; });
    EXPECT_EQ(parameter.image, image.data());
    EXPECT_EQ(parameter.length, 16u);
    EXPECT_EQ(parameter.writeMode, 1);
    EXPECT_EQ(parameter.preserveRegion, 0);
    EXPECT_EQ(parameter.preserveStart, 0u);
    EXPECT_EQ(parameter.preserveLength, 0u);
    EXPECT_TRUE(parameter.backupFileName.empty());

    // A copy (as the worker makes one) calls the same receivers.
    const MTKFLASH_PARAMETER copy = parameter;
    reportProgress(copy.progress, 42);
    reportStatus(copy.status, "Updating ...");
    EXPECT_EQ(percent, 42);
    EXPECT_EQ(step, "Updating ...");
}

TEST(MtkflashParameter, EmptyCallbacksAreSkipped) {
    const MTKFLASH_PARAMETER parameter;
    EXPECT_FALSE(parameter.progress);
    EXPECT_FALSE(parameter.status);
    reportProgress(parameter.progress, 10);  // must not throw bad_function_call
    reportStatus(parameter.status, "x");
    EXPECT_EQ(parameter.image, nullptr);
    EXPECT_EQ(parameter.writeMode, 0);
}

}  // namespace
}  // namespace tindle
