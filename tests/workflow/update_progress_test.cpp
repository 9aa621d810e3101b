// The progress display of a drive-command run: a 36-second time display of 360 steps that
// stops at 100 % while the worker may still run, with the English wording chosen by the new
// revision's second character.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "workflow/scenario_support.h"

namespace tindle::test {
namespace {

constexpr const char* kTitle = "Scenario update";

struct Case {
    const char* name;
    std::string newRevision;
    std::string prefix;    // followed by position mod 10 full stops
    std::string finished;
};

const Case kCases[] = {
    {"Programming", "1.10", "Programming ", "Programming .........."},
    {"TwoMinuteWording", "1D10",
     "This may take as long as two minutes. Please wait for the process to complete. ",
     "This may take as long as two minutes. Please wait for the process to complete. .........."},
};

class UpdateProgress : public ::testing::TestWithParam<Case> {};

TEST_P(UpdateProgress, FillsInThirtySixSecondsAndWaitsForTheWorker) {
    const Case& c = GetParam();
    Scenario s;
    auto config = sim::configForKind(sim::DriveKind::Standard);
    config.disc = false;
    // Each 64 KiB segment takes 20 s to commit: the worker outlasts the bar by far.
    config.timing.eraseProgramPer64KiB = 20.0;
    auto& drive = s.addDrive(config);

    PackageDescription description;
    description.digits = {{kVariant, 0}, {kExitWhenDone, 1}};
    PartDescription part;
    part.plain = firmwareImage(256 * 1024, "SIMDRIVE", "DVD-RW SIM-B", c.newRevision);
    part.newRevision = c.newRevision;
    part.records = {{"1.00", "1.99", "SIMDRIVE", "DVD-RW SIM-B"}};
    description.parts.push_back(part);

    const std::int32_t exitCode = s.run(description, {}, [&](Scenario& user) {
        user.press(kTitle, "cmdUpdate");
        // The first tick of the bar.
        std::optional<toolkit::WindowState> state;
        for (int i = 0; i < 100; ++i) {
            state = user.ui.window(kTitle);
            if (state && state->control("pbar")->max == 360 && state->control("pbar")->position > 0) {
                break;
            }
            user.clock.sleepSeconds(0.05);
        }
        ASSERT_TRUE(state.has_value());
        const int first = state->control("pbar")->position;
        ASSERT_GT(first, 0);
        EXPECT_EQ(state->control("lblMsg")->text, c.prefix + std::string(static_cast<std::size_t>(first % 10), '.'));

        // Ten seconds later: a hundred steps further, the percentage of the position.
        user.clock.sleepSeconds(10.0);
        state = user.ui.window(kTitle);
        const int later = state->control("pbar")->position;
        EXPECT_NEAR(later, first + 100, 1);
        EXPECT_EQ(state->control("lblPercent")->text, std::to_string(later * 100 / 360) + " %");
        EXPECT_EQ(state->control("lblMsg")->text, c.prefix + std::string(static_cast<std::size_t>(later % 10), '.'));
        EXPECT_FALSE(state->control("cmdUpdate")->enabled);
        EXPECT_FALSE(state->control("cmdClose")->enabled);

        // After 36 s the bar is full and keeps the finished text while the worker still runs.
        user.clock.sleepSeconds(27.0);
        state = user.ui.window(kTitle);
        EXPECT_EQ(state->control("pbar")->position, 360);
        EXPECT_EQ(state->control("lblPercent")->text, "100 %");
        EXPECT_EQ(state->control("lblMsg")->text, c.finished);
        // The worker still runs: the buttons come back only when it has ended.
        EXPECT_FALSE(state->control("cmdClose")->enabled);
    });
    EXPECT_TRUE(s.endedByItself);
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(drive.reportedRevision(), c.newRevision);
}

INSTANTIATE_TEST_SUITE_P(Table, UpdateProgress, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace tindle::test
