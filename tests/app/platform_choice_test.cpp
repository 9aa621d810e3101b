// The TINDLE_PLATFORM rule: the real platform by default, a bench file with "sim:", and a
// refusal for anything else, so that a mistyped value never reaches real drives.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform_choice.h"

namespace tindle {
namespace {

struct Case {
    const char* name;
    std::optional<std::string> variable;
    PlatformChoice::Kind kind;
    std::string benchFile;
    bool refused;
};

const Case kCases[] = {
    {"Unset", std::nullopt, PlatformChoice::Kind::Linux, "", false},
    {"Empty", "", PlatformChoice::Kind::Linux, "", false},
    {"Linux", "linux", PlatformChoice::Kind::Linux, "", false},
    {"Bench", "sim:examples/demo-bench.json", PlatformChoice::Kind::Sim, "examples/demo-bench.json", false},
    {"BenchPathWithColon", "sim:/tmp/a:b.json", PlatformChoice::Kind::Sim, "/tmp/a:b.json", false},
    {"SimWithoutFile", "sim:", PlatformChoice::Kind::Linux, "", true},
    {"Mistyped", "simm:bench.json", PlatformChoice::Kind::Linux, "", true},
};

TEST(PlatformChoice, FollowsTheVariable) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const PlatformChoice choice =
            choosePlatform(c.variable.has_value() ? std::optional<std::string_view>(*c.variable) : std::nullopt);
        EXPECT_EQ(!choice.error.empty(), c.refused);
        if (!c.refused) {
            EXPECT_EQ(choice.kind, c.kind);
            EXPECT_EQ(choice.benchFile, c.benchFile);
        }
    }
}

}  // namespace
}  // namespace tindle
