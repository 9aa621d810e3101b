// The helper pkexec starts: it runs a package only when the file is a tindle package whose
// digest holds, passes the arguments after the path through unchanged, and refuses everything
// else with one line. Run here directly, as the test's user; no pkexec, no drive.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "file_bytes.h"
#include "run_program.h"
#include "support/checksum_image.h"
#include "support/package_sections.h"
#include "support/temp_dir.h"

namespace tindle {
namespace {

using test::ProgramRun;
using test::runProgram;
using test::TempDir;

TEST(RunPackage, RunsOnlyIntactPackages) {
    TempDir dir;
    std::vector<std::uint8_t> payload(16384, 0x5A);
    dir.write("one.bin", testing::checksumImage(payload));
    dir.write("manifest.json", R"({"title": "T", "model": "M", "parts": [{"image": "one.bin", "newRevision": "A"}]})");
    const auto good = dir.path() / "good";
    ASSERT_EQ(runProgram({TINDLE_PACK_EXE, "build", (dir.path() / "manifest.json").string(), "-o", good.string(),
                          "--exe", TINDLE_EXE},
                         dir.path())
                  .exitCode,
              0);
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(pack::readFileBytes(good, bytes));
    const auto at = test::packageSections(bytes);
    ASSERT_TRUE(at.has_value());
    auto damagedBytes = bytes;
    damagedBytes[at->package + 6188 + 100] ^= 0x04;
    const auto damaged = dir.write("damaged", damagedBytes);
    auto strippedBytes = bytes;
    test::clearDigest(strippedBytes, *at);
    const auto stripped = dir.write("stripped", strippedBytes);
    const auto unexecutable = dir.write("unexecutable", bytes);
    for (const auto& path : {damaged, stripped}) ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(unexecutable.c_str(), 0644), 0);
    const auto fifo = dir.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int exitCode;
        std::string out;
        std::string err;  // "P" stands for the quoted path given
    };
    const std::string q = "\"";
    const Case cases[] = {
        {"an intact package, arguments passed on", {good.string(), "--version"}, 0,
         std::string("tindle ") + TINDLE_VERSION + "\n", ""},
        {"no package named", {}, 2, "", "tindle-run-package: usage: tindle-run-package /PATH/TO/PACKAGE [ARGUMENT]...\n"},
        {"a relative path", {"good", "--version"}, 2, "", "tindle-run-package: \"good\" is not an absolute path\n"},
        {"a FIFO", {fifo.string()}, 1, "", "tindle-run-package: " + q + fifo.string() + q + " is not a regular file\n"},
        {"not executable", {unexecutable.string()}, 1, "",
         "tindle-run-package: " + q + unexecutable.string() + q + " is not executable\n"},
        {"another program", {TINDLE_PACK_EXE, "--version"}, 1, "",
         "tindle-run-package: " + q + TINDLE_PACK_EXE + q + " is not a tindle package (" + q + TINDLE_PACK_EXE + q +
             ": no section .tindle_pkg in the file)\n"},
        {"the template, never filled", {TINDLE_EXE, "--version"}, 1, "",
         "tindle-run-package: " + q + TINDLE_EXE + q +
             " carries no digest: only packages built by tindle-pack start this way\n"},
        {"a package without digest", {stripped.string(), "--version"}, 1, "",
         "tindle-run-package: " + q + stripped.string() + q +
             " carries no digest: only packages built by tindle-pack start this way\n"},
        {"a damaged package", {damaged.string(), "--version"}, 1, "",
         "tindle-run-package: " + q + damaged.string() + q + " is a damaged package: its digest does not hold\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv{TINDLE_RUN_PACKAGE_EXE};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        const ProgramRun run = runProgram(argv, dir.path());
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
}

}  // namespace
}  // namespace tindle
