// The program's window backends: the console, and Qt from the shared object the program carries
// (it links none of Qt itself). The unattended edition's message on a bench without drives
// closes by itself, so both runs end without anyone answering.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "packed_program.h"
#include "support/temp_dir.h"

namespace tindle::test {
namespace {

TEST(WindowBackend, DrawsWithTheBackendAskedFor) {
    struct Case {
        const char* name;
        std::vector<std::string> env;
        bool console;  // the console prints the window
    };
    const Case cases[] = {
        {"console", {"TINDLE_UI=headless"}, true},
#ifdef TINDLE_WITH_QT
        {"Qt from the carried shared object", {"TINDLE_UI=qt", "QT_QPA_PLATFORM=offscreen"}, false},
#endif
    };
    TempDir dir;
    const fs::path root = dir.path();
    ASSERT_EQ(run({TINDLE_DEMO_FIRMWARE_EXE, root.string()}, {}, root).status, 0);
    dir.write("manifest.json", manifest(R"("variant": 8)"));
    const ProcessRun pack = run({TINDLE_PACK_EXE, "build", (root / "manifest.json").string(), "-o",
                                 (root / "package").string(), "--exe", TINDLE_EXE},
                                {}, root);
    ASSERT_EQ(pack.status, 0) << pack.err;
    dir.write("bench.json", R"({"drives": []})");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(root / "trace.txt");
        std::vector<std::string> env = c.env;
        env.push_back("TINDLE_PLATFORM=sim:" + (root / "bench.json").string());
        env.push_back("TINDLE_TRACE=" + (root / "trace.txt").string());
        const ProcessRun program = run({(root / "package").string()}, env, root);
        EXPECT_EQ(program.status, 3) << program.out << program.err;  // 259: no update done
        EXPECT_EQ(program.err.find("cannot load the window backend"), std::string::npos) << program.err;
        EXPECT_EQ(program.out.find("---- dialog"), c.console ? 0u : std::string::npos) << program.out;
        EXPECT_NE(readText(root / "trace.txt").find("EVENT=window-ready CLOCK="), std::string::npos);
    }
}

}  // namespace
}  // namespace tindle::test
