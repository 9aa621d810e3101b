// The system's side of a flash on the bench: a reservation holds the drive and switches its
// media polling off, records both changes in the journal before making them and gives both
// back; with a machine folder the polling outlives the process, and a later start restores
// what a killed run left. The bench file's machine folder, system answers and restart log.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sim/bench.h"
#include "sim/sim_system_services.h"
#include "support/fake_process_identity.h"
#include "support/temp_dir.h"
#include "system/change_journal.h"
#include "system/virtual_clock.h"

namespace tindle::sim {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

constexpr std::uint32_t kEbusy = 16;

using test::FakeIdentity;
using test::Processes;

// A process of this machine: all on one boot, started at the same tick.
ProcessOwner process(std::int64_t pid) { return {"boot-1", pid, 100}; }

// Returns the first line of a file. It returns an empty string when the file cannot be opened,
// because getline on a failed stream leaves the line empty, so a missing polling file shows up as
// "".
std::string firstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// Renders each journal entry as "kind undo", for example "media-polling sr0 2000". An entry whose
// change could not be read shows as "unreadable", so it still counts and makes any comparison
// fail.
std::vector<std::string> kindsIn(const ChangeJournal& journal) {
    std::vector<std::string> kinds;
    for (const auto& entry : journal.entries()) {
        kinds.push_back(entry.change ? entry.change->kind + " " + entry.change->undo : "unreadable");
    }
    return kinds;
}

// A standard drive at the given root with the given media polling. The first test gives the second
// drive -1 to show that a reservation of another drive leaves that value as it was.
DriveConfig drive(const std::string& root, std::int32_t polling) {
    DriveConfig config = configForKind(DriveKind::Standard);
    config.driveRoot = root;
    config.mediaPolling = polling;
    return config;
}

// The hold lives only in this inner block; leaving it releases the drive and puts the polling
// back, which the checks after the brace confirm.
TEST(BenchMachine, AReservationHoldsTheDriveAndSwitchesItsPollingOff) {
    VirtualClock clock;
    Bench bench(clock);
    bench.addDrive(drive("/dev/sr0", 1500));
    bench.addDrive(drive("/dev/sr1", -1));
    // Starts at 99 so the check below proves that a successful reservation writes 0 rather than
    // leaving the value alone.
    std::uint32_t error = 99;
    {
        const auto hold = bench.reserveForFlash("/dev/sr0", error);
        ASSERT_NE(hold, nullptr);
        EXPECT_EQ(error, 0u);
        EXPECT_TRUE(bench.held(0));
        EXPECT_EQ(bench.mediaPolling(0), 0);
        EXPECT_FALSE(bench.held(1)) << "only the reserved drive";
        EXPECT_EQ(bench.mediaPolling(1), -1);
        std::uint32_t second = 0;
        // A second reservation of the drive while the first hold lives fails with kEbusy and
        // leaves the first hold in place.
        EXPECT_EQ(bench.reserveForFlash("/dev/sr0", second), nullptr);
        EXPECT_EQ(second, kEbusy);
    }
    EXPECT_FALSE(bench.held(0));
    EXPECT_EQ(bench.mediaPolling(0), 1500);
    // A root that no drive has is answered with error 2 and no hold.
    std::uint32_t unknown = 0;
    EXPECT_EQ(bench.reserveForFlash("/dev/sr9", unknown), nullptr);
    EXPECT_EQ(unknown, 2u);
}

TEST(BenchMachine, EveryChangeIsRecordedBeforeItIsMadeAndErasedOnceUndone) {
    TempDir dir;
    VirtualClock clock;
    Bench bench(clock);
    bench.addDrive(drive("/dev/sr0", 2000));
    bench.setMachineFolder(dir.path() / "machine");
    // The polling file sits under block/<last part of the root>/events_poll_msecs in the machine
    // folder, and setMachineFolder writes it at once, as the next check shows.
    const fs::path pollFile = dir.path() / "machine" / "block" / "sr0" / "events_poll_msecs";
    EXPECT_EQ(firstLine(pollFile), "2000") << "the folder holds the drive's polling from the start";
    Processes processes;
    FakeIdentity identity(processes, process(111));
    // journalDirectory lies inside the machine folder (run/tindle, as the bench file test shows),
    // so a copy of the folder carries the journal with it.
    ChangeJournal journal(bench.journalDirectory(), identity);
    bench.setJournal(&journal);
    std::uint32_t error = 0;
    {
        const auto hold = bench.reserveForFlash("/dev/sr0", error);
        ASSERT_NE(hold, nullptr);
        EXPECT_EQ(firstLine(pollFile), "0");
        // The hold is journaled first, then the polling. The polling entry carries 2000 as the
        // value that release must put back.
        EXPECT_EQ(kindsIn(journal), (std::vector<std::string>{"exclusive-hold sr0", "media-polling sr0 2000"}));
    }
    // Release writes 2000 back and then erases both entries, so the journal is empty.
    EXPECT_EQ(firstLine(pollFile), "2000");
    EXPECT_TRUE(kindsIn(journal).empty());
}

TEST(BenchMachine, AChangeThatCannotBeRecordedIsNotMade) {
    TempDir dir;
    VirtualClock clock;
    Bench bench(clock);
    bench.addDrive(drive("/dev/sr0", 2000));
    // The journal's folder cannot be made: a file stands where its parent should be.
    dir.write("blocked", std::string_view("a file"));
    Processes processes;
    FakeIdentity identity(processes, process(111));
    ChangeJournal journal(dir.path() / "blocked" / "tindle", identity);
    bench.setJournal(&journal);
    std::uint32_t error = 0;
    // The journal cannot write its entry, so the reservation gives no hold and reports an error.
    // Both the hold flag and the polling stay as they were.
    EXPECT_EQ(bench.reserveForFlash("/dev/sr0", error), nullptr);
    EXPECT_NE(error, 0u);
    EXPECT_FALSE(bench.held(0));
    EXPECT_EQ(bench.mediaPolling(0), 2000);
}

TEST(BenchMachine, ALaterStartRestoresWhatAKilledRunLeft) {
    TempDir dir;
    const fs::path machine = dir.path() / "machine";
    const fs::path left = dir.path() / "left";
    Processes processes;
    // Process 111 is the run that gets killed. Its identity owns the journal written below.
    FakeIdentity killed(processes, process(111));
    {
        // The first run holds the drive; its state is taken as a kill would leave it.
        VirtualClock clock;
        Bench bench(clock);
        bench.addDrive(drive("/dev/sr0", 2000));
        bench.setMachineFolder(machine);
        ChangeJournal journal(bench.journalDirectory(), killed);
        bench.setJournal(&journal);
        std::uint32_t error = 0;
        const auto hold = bench.reserveForFlash("/dev/sr0", error);
        ASSERT_NE(hold, nullptr);
        // The copy is taken while the hold is still taken, so "left" keeps polling 0 and both
        // journal entries even after this bench is destroyed and releases its own folder.
        fs::copy(machine, left, fs::copy_options::recursive);
    }
    // Ending process 111 means its entries belong to no live run, so the next start treats them as
    // leftovers.
    killed.end();
    EXPECT_EQ(firstLine(left / "block" / "sr0" / "events_poll_msecs"), "0");

    VirtualClock clock;
    Bench bench(clock);
    bench.addDrive(drive("/dev/sr0", 2000));
    // The new bench adopts the copied folder and reads its polling from there rather than from the
    // config's 2000.
    bench.setMachineFolder(left);
    EXPECT_EQ(bench.mediaPolling(0), 0) << "the folder's value is what the machine holds";
    FakeIdentity next(processes, process(222));
    ChangeJournal journal(bench.journalDirectory(), next);
    // The bench tells the journal how to undo its kinds of change. restoreLeftovers then undoes
    // each entry left by an ended process and returns one message per entry.
    bench.addRestorers(journal);
    std::vector<std::string> lines = journal.restoreLeftovers();
    // Sorted because the order of the two messages is not part of what is checked.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "tindle: nothing to restore of the exclusive hold on sr0 left by an earlier run: the hold "
                         "ended with that run",
                         "tindle: restored media polling of sr0 left by an earlier run"}));
    EXPECT_EQ(bench.mediaPolling(0), 2000);
    EXPECT_EQ(firstLine(left / "block" / "sr0" / "events_poll_msecs"), "2000");
    EXPECT_TRUE(kindsIn(journal).empty());
    // The restored entries were erased, so a second pass finds nothing.
    EXPECT_TRUE(journal.restoreLeftovers().empty()) << "restored once";
}

TEST(BenchMachine, TheBenchFileNamesTheMachineFolderAndTheSystem) {
    TempDir dir;
    VirtualClock clock;
    const fs::path file = dir.write("bench.json", std::string_view(R"({"machine": "state",
      "system": {"administrator": false, "restartAccepted": false, "power": {"mainsOnline": false, "batteryFlag": 2}},
      "drives": [{"root": "/dev/sr0", "mediaPolling": 750}]})"));
    BenchLoad load = Bench::fromJsonFile(file, clock);
    ASSERT_NE(load.bench, nullptr) << load.error;
    // A relative machine path is taken beside the bench file, and the drive's polling file is
    // written at load with its configured 750.
    EXPECT_EQ(load.bench->machineFolder(), dir.path() / "state");
    EXPECT_EQ(firstLine(dir.path() / "state" / "block" / "sr0" / "events_poll_msecs"), "750");
    EXPECT_EQ(load.bench->journalDirectory(), dir.path() / "state" / "run" / "tindle");
    EXPECT_FALSE(load.system.answers.isAdministrator);
    EXPECT_FALSE(load.system.answers.restartAccepted);
    ASSERT_TRUE(load.system.answers.power.has_value());
    EXPECT_FALSE(load.system.answers.power->mainsOnline);
    EXPECT_EQ(load.system.answers.power->batteryFlag, 2);

    // The restart log beside it records what the system was asked.
    SimSystemServices services(load.system.answers);
    // The restart log is the file restart-requests in the machine folder. With restartAccepted
    // false the request is refused, and the log's first line says so.
    services.setRestartLog(load.bench->restartLog());
    EXPECT_FALSE(services.requestRestart());
    EXPECT_EQ(firstLine(dir.path() / "state" / "restart-requests"), "restart refused");
}

TEST(BenchMachine, BenchFileRefusalsOfTheNewKeys) {
    struct Case {
        const char* name;
        const char* text;
        const char* error;
    };
    // Each text is loaded on its own in a fresh folder. The whole error text must match, naming
    // the field and, for numbers, the allowed range, so a polling given as the text "2000" is
    // refused the same way as -2.
    const Case cases[] = {
        {"polling below -1", R"({"drives": [{"mediaPolling": -2}]})",
         "bench file: drives[0].mediaPolling: must be a whole number within -1..86400000"},
        {"polling not a number", R"({"drives": [{"mediaPolling": "2000"}]})",
         "bench file: drives[0].mediaPolling: must be a whole number within -1..86400000"},
        {"battery flag too big", R"({"system": {"power": {"batteryFlag": 256}}, "drives": []})",
         "bench file: system.power.batteryFlag: must be a whole number within 0..255"},
        {"unknown system key", R"({"system": {"reboot": true}, "drives": []})",
         "bench file: system: unknown key \"reboot\""},
        {"machine not a text", R"({"machine": 7, "drives": []})", "bench file: machine: must be a text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        VirtualClock clock;
        const BenchLoad load = Bench::fromJson(c.text, dir.path(), clock);
        EXPECT_EQ(load.bench, nullptr);
        EXPECT_EQ(load.error, c.error);
    }
}

}  // namespace
}  // namespace tindle::sim
