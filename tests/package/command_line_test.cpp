// The command line: "/S", image files, "/VTCHECK", and refusals as decisions.
#include "package/command_line.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/test_package.h"
#include "support/temp_dir.h"

namespace tindle {
namespace {

using namespace std::string_literals;
using test::TempDir;
using test::TestPackage;

std::vector<std::uint8_t> kibImage(std::size_t kib, const std::string& revision) {
    std::vector<std::uint8_t> image(kib * 1024, 0);
    const std::string inquiry = "\x05\x80\x00\x32\x1F\x00\x00\x00"s + "TINDLE  DEMO DVD-RW DW1 " + revision;
    std::copy(inquiry.begin(), inquiry.end(), image.begin() + 64);
    return image;
}

class CommandLine : public ::testing::Test {
protected:
    CommandLineDecision run(std::vector<std::string> arguments) {
        Package package = t.package();
        return processCommandLine(arguments, package, settings);
    }
    TempDir dir;
    TestPackage t;
    PackageSettings settings;
};

TEST_F(CommandLine, NoParametersDoNothing) {
    const auto d = run({});
    EXPECT_TRUE(d.proceed());
    EXPECT_FALSE(d.vtCheck);
    EXPECT_FALSE(settings.silentMode);
}

TEST_F(CommandLine, SilentSwitchInAnyCase) {
    for (const char* s : {"/S", "/s"}) {
        SCOPED_TRACE(s);
        settings = {};
        EXPECT_TRUE(run({s}).proceed());
        EXPECT_TRUE(settings.silentMode);
    }
}

TEST_F(CommandLine, VtCheckRules) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        bool vtCheck;
        std::string refused;  // empty: proceeds
    };
    const Case cases[] = {
        {"wizard start with line and revision", {"/VTCHECK", "2", "DM02"}, true, ""},
        {"one more parameter only", {"/VTCHECK", "2"}, false, "/VTCHECK"},
        {"three more parameters", {"/VTCHECK", "2", "DM02", "x"}, false, "/VTCHECK"},
        {"lower case is not the wizard's start", {"/vtcheck", "2", "DM02"}, false, "/vtcheck"},
        {"not first", {"2", "/VTCHECK", "DM02"}, false, "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings = {};
        const auto d = run(c.arguments);
        EXPECT_EQ(d.vtCheck, c.vtCheck);
        EXPECT_EQ(d.proceed(), c.refused.empty());
        EXPECT_EQ(d.refusedParameter, c.refused);
        if (!c.refused.empty()) {
            EXPECT_EQ(d.refusal, ParameterRefusal::UnknownParameter);
        }
        EXPECT_FALSE(settings.externalImage);
    }
}

TEST_F(CommandLine, UnknownParameterAfterSilentSwitch) {
    const auto d = run({"/S", "/Q"});
    EXPECT_EQ(d.refusal, ParameterRefusal::UnknownParameter);
    EXPECT_EQ(d.refusedParameter, "/Q");
    EXPECT_EQ(refusalMessage(d), "tindle: parameter \"/Q\" refused: it is neither /S nor an existing image file");
}

TEST_F(CommandLine, ImageFileIsLoaded) {
    const auto path = dir.write("fw.bin", kibImage(256, "DM02")).string();
    const auto d = run({path, "/s"});
    ASSERT_TRUE(d.proceed());
    EXPECT_TRUE(settings.silentMode);
    EXPECT_TRUE(settings.externalImage);
    EXPECT_EQ(settings.imageCount, 1);
    EXPECT_EQ(t.at(test::kNewFwValueAt, 4), "DM02");
    EXPECT_EQ(t.at(test::kBinSizeValueAt, 10), "0000262144");
}

TEST_F(CommandLine, LastImageFileWins) {
    const auto first = dir.write("a.bin", kibImage(256, "AA01")).string();
    const auto second = dir.write("b.bin", kibImage(128, "BB02")).string();
    ASSERT_TRUE(run({first, second}).proceed());
    EXPECT_EQ(t.at(test::kNewFwValueAt, 4), "BB02");
    EXPECT_EQ(t.at(test::kBinSizeValueAt, 10), "0000131072");
}

TEST_F(CommandLine, RefusedImageFileNamesParameterAndReason) {
    const auto path = dir.write("odd.bin", kibImage(300, "DM02")).string();
    const auto d = run({path});
    EXPECT_EQ(d.refusal, ParameterRefusal::FailsSizeRule);
    EXPECT_EQ(d.refusedParameter, path);
    const std::string message = refusalMessage(d);
    EXPECT_NE(message.find(path), std::string::npos);
    EXPECT_NE(message.find("printable trailer"), std::string::npos);
    EXPECT_EQ(message.find('\n'), std::string::npos);
    EXPECT_EQ(t.at(test::kNewFwValueAt, 4), "N/A\0"s);
}

TEST_F(CommandLine, TooShortAndTooLargeFiles) {
    const auto tiny = dir.write("tiny.bin", "0123456789").string();
    EXPECT_EQ(run({tiny}).refusal, ParameterRefusal::TooShort);
    std::vector<std::uint8_t> huge(4 * 1024 * 1024 + 16, 'A');
    const auto big = dir.write("big.bin", huge).string();
    const auto d = run({big});
    EXPECT_EQ(d.refusal, ParameterRefusal::TooLarge);
    EXPECT_NE(refusalMessage(d).find("4 MiB"), std::string::npos);
}

// A parameter is outside text: whatever it holds, the refusal stays one line, and the
// parameter is shown so that it can be told apart from any other.
TEST_F(CommandLine, RefusalsStayOneLine) {
    const auto broken = dir.write("two\nlines.bin", kibImage(300, "DM02")).string();
    const auto fifo = dir.path() / "fw.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::string parameter;
        ParameterRefusal refusal;
        std::string message;
    };
    const Case cases[] = {
        {"line break in an unknown parameter", "/X\nY", ParameterRefusal::UnknownParameter,
         "tindle: parameter \"/X\\x0AY\" refused: it is neither /S nor an existing image file"},
        {"carriage return and escape", "/X\r\x1B[2J", ParameterRefusal::UnknownParameter,
         "tindle: parameter \"/X\\x0D\\x1B[2J\" refused: it is neither /S nor an existing image file"},
        {"quote and backslash", "a\"b\\c", ParameterRefusal::UnknownParameter,
         "tindle: parameter \"a\\\"b\\\\c\" refused: it is neither /S nor an existing image file"},
        {"line break in an image file name", broken, ParameterRefusal::FailsSizeRule,
         "tindle: parameter \"" + (dir.path() / "two\\x0Alines.bin").string() +
             "\" refused: it has neither a 16-character printable trailer nor an accepted size "
             "(128, 256, 320, 512, 1024 or 2048 KiB)"},
        {"FIFO", fifo.string(), ParameterRefusal::NotRegularFile,
         "tindle: parameter \"" + fifo.string() +
             "\" refused: it is not a regular file (a FIFO, socket or device), so not an image file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings = {};
        const auto d = run({c.parameter});
        EXPECT_EQ(d.refusal, c.refusal);
        const std::string message = refusalMessage(d);
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(message.find('\n'), std::string::npos);
        EXPECT_EQ(message.find('\r'), std::string::npos);
    }
}

}  // namespace
}  // namespace tindle
