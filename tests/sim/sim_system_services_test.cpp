// The simulated system's run-once entries: replaced by name, removed by name, counted, and
// kept in a store file that a later program run on the same bench reads.
#include "sim/sim_system_services.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace tindle {
namespace {

using Arguments = std::vector<std::string>;

// The same name is set twice, so the second call replaces the first. Three requests are counted
// but only two entries remain, and the kept arguments are those of the later call. The space
// inside the first path stays within one argument.
TEST(SimSystemServicesRunOnce, ReplacedAndRemovedByName) {
    SimSystemServices services;
    EXPECT_TRUE(services.setRunOnce("VTFWUpdate", {"/opt/a b/pkg", "/VTCHECK", "0", "DM02"}));
    EXPECT_TRUE(services.setRunOnce("VTFWUpdate", {"/opt/a b/pkg", "/VTCHECK", "1", "DM02"}));
    EXPECT_TRUE(services.setRunOnce("Other", {"/bin/true"}));
    EXPECT_EQ(services.runOnceRequests(), 3);
    ASSERT_EQ(services.runOnceEntries().size(), 2u);
    EXPECT_EQ(services.runOnceEntries().at("VTFWUpdate"), (Arguments{"/opt/a b/pkg", "/VTCHECK", "1", "DM02"}));
    EXPECT_TRUE(services.removeRunOnce("VTFWUpdate"));
    // Removing a name that is no longer present still returns true, so success means the name is
    // absent afterwards, not that something was deleted.
    EXPECT_TRUE(services.removeRunOnce("VTFWUpdate")) << "none left is what was asked";
    ASSERT_EQ(services.runOnceEntries().size(), 1u);
    EXPECT_EQ(services.runOnceEntries().count("Other"), 1u);

    // Once the answers are set to refuse, setRunOnce returns false and stores nothing, but the
    // request counter still goes up.
    services.setAnswers({.runOnceAccepted = false});
    EXPECT_FALSE(services.setRunOnce("VTFWUpdate", {"/opt/pkg"}));
    EXPECT_EQ(services.runOnceRequests(), 4) << "a refused request is counted too";
    EXPECT_EQ(services.runOnceEntries().count("VTFWUpdate"), 0u);
}

TEST(SimSystemServicesRunOnce, StoreFileCarriesEntriesToTheNextRun) {
    test::TempDir dir;
    const auto store = dir.path() / "runonce.json";
    {
        // Each block builds its own object over the same store path, so anything the next object
        // sees can only have come from the file.
        SimSystemServices first({}, store);
        EXPECT_TRUE(first.runOnceEntries().empty()) << "no store file yet";
        // Quotes and spaces inside arguments must come back unchanged after the round trip through
        // the file.
        ASSERT_TRUE(first.setRunOnce("VTFWUpdate", {"/opt/a \"b\"/pkg", "/VTCHECK", "0", "DM 02"}));
    }
    {
        SimSystemServices second({}, store);
        const auto entries = second.runOnceEntries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries.at("VTFWUpdate"), (Arguments{"/opt/a \"b\"/pkg", "/VTCHECK", "0", "DM 02"}));
        EXPECT_TRUE(second.removeRunOnce("VTFWUpdate"));
    }
    SimSystemServices third({}, store);
    EXPECT_TRUE(third.runOnceEntries().empty()) << "the removal reached the store";
}

TEST(SimSystemServicesRunOnce, DamagedStoreStartsEmpty) {
    test::TempDir dir;
    // The store holds JSON cut off in the middle of an array. Loading it gives an empty set
    // instead of failing, and the next setRunOnce writes the whole file again, so a fresh reader
    // finds exactly one entry.
    const auto store = dir.write("runonce.json", std::string("{\"VTFWUpdate\": [\"x\""));
    SimSystemServices services({}, store);
    EXPECT_TRUE(services.runOnceEntries().empty());
    EXPECT_TRUE(services.setRunOnce("VTFWUpdate", {"/opt/pkg"}));
    EXPECT_EQ(SimSystemServices({}, store).runOnceEntries().size(), 1u) << "rewritten whole";
}

}  // namespace
}  // namespace tindle
