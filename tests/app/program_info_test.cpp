// `tindle --help` and `--version` answer on stdout and end with 0, without reading the package
// or the platform; anywhere else on the command line they are ordinary parameters.
#include "program_info.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "packed_program.h"
#include "support/temp_dir.h"

namespace tindle::test {
namespace {

TEST(ProgramInfo, OnlyAsTheSoleParameter) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        InfoRequest request;
    };
    const Case cases[] = {
        {"--help", {"--help"}, InfoRequest::Help},
        {"-h", {"-h"}, InfoRequest::Help},
        {"--version", {"--version"}, InfoRequest::Version},
        {"none", {}, InfoRequest::None},
        {"silent switch", {"/S"}, InfoRequest::None},
        {"help after /S", {"/S", "--help"}, InfoRequest::None},
        {"upper case", {"--HELP"}, InfoRequest::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(infoRequest(c.arguments), c.request);
    }
}

TEST(ProgramInfo, TheProgramPrintsAndEndsWithZero) {
    TempDir dir;
    struct Case {
        const char* argument;
        std::string starts;
    };
    const Case cases[] = {
        {"--help", "usage: tindle [/S] [IMAGE-FILE]...\n"},
        {"-h", "usage: tindle [/S] [IMAGE-FILE]...\n"},
        {"--version", std::string("tindle ") + TINDLE_VERSION + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        // A platform that would be refused: the answer comes before anything is read.
        const ProcessRun program = run({TINDLE_EXE, c.argument}, {"TINDLE_PLATFORM=nowhere"}, dir.path());
        EXPECT_EQ(program.status, 0);
        EXPECT_EQ(program.out.substr(0, c.starts.size()), c.starts);
        EXPECT_EQ(program.err, "");
    }
    const std::string help = run({TINDLE_EXE, "--help"}, {}, dir.path()).out;
    for (const char* item : {"/VTCHECK LINE REVISION", "TINDLE_PLATFORM=linux|sim:FILE", "TINDLE_UI=qt|headless",
                             "TINDLE_TRACE=FILE", "TINDLE_CLOCK=real", "TINDLE_LOG=FILE"}) {
        EXPECT_NE(help.find(item), std::string::npos) << item;
    }
}

}  // namespace
}  // namespace tindle::test
