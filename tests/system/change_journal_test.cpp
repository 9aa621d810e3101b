// The change journal on a directory of the test's own, with processes that the test declares
// running or gone: what a later start restores, in which order, what it leaves alone and what
// it says.
#include "system/change_journal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/fake_process_identity.h"
#include "support/temp_dir.h"

namespace tindle {
namespace {

namespace fs = std::filesystem;

const std::string kBoot = "0b7c2f5e-9a41-4d3b-8c61-2f0e5d7a9b13";
const std::string kOtherBoot = "5d1e0c9a-7b32-4f18-a6d4-93c8e1b2f740";

using test::FakeIdentity;
using test::Processes;

std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A restorer that restores every record it is given and counts its calls in `calls`.
Restorer countingRestorer(int& calls) {
    return [&calls](const ChangeRecord&) {
        ++calls;
        return RestoreOutcome{RestoreResult::Restored, {}};
    };
}

class ChangeJournalTest : public ::testing::Test {
protected:
    fs::path dir() const { return temp.path() / "run-tindle"; }

    test::TempDir temp;
    Processes processes;
    // Writes records of the kinds and undo texts given, as one process, which then ends.
    void leaveRecords(ProcessOwner owner, const std::vector<ChangeRecord>& records) {
        FakeIdentity identity(processes, std::move(owner));
        ChangeJournal journal(dir(), identity);
        for (const ChangeRecord& record : records) {
            ASSERT_TRUE(journal.record(record).id.has_value());
        }
        identity.end();
    }
};

TEST_F(ChangeJournalTest, RecordWritesAPrivateFileAndEraseRemovesIt) {
    FakeIdentity identity(processes, {kBoot, 4321, 777});
    ChangeJournal journal(dir(), identity);
    const RecordResult result = journal.record({"media-polling", "media polling of sr0", "sr0 2000"});
    ASSERT_TRUE(result.id.has_value()) << result.reason;
    EXPECT_EQ(result.id->name, kBoot + "_4321_777_1.change");

    struct stat info {};
    ASSERT_EQ(::stat(dir().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((dir() / result.id->name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(readFile(dir() / result.id->name), "kind=media-polling\nwhat=media polling of sr0\nundo=sr0 2000\n");

    const auto entries = journal.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].owner.pid, 4321);
    EXPECT_EQ(entries[0].owner.startTime, 777u);
    EXPECT_EQ(entries[0].owner.bootId, kBoot);
    ASSERT_TRUE(entries[0].change.has_value());
    EXPECT_EQ(entries[0].change->undo, "sr0 2000");

    journal.erase(*result.id);
    EXPECT_TRUE(journal.entries().empty());
    EXPECT_TRUE(fs::is_empty(dir())) << "no temporary file is left behind either";
}

TEST_F(ChangeJournalTest, RefusesRecordsThatCannotBeReadBack) {
    FakeIdentity identity(processes, {kBoot, 10, 1});
    ChangeJournal journal(dir(), identity);
    struct Case {
        const char* name;
        ChangeRecord record;
    };
    const Case cases[] = {
        {"line break in what", {"media-polling", "sr0\nundo=rm", "sr0 0"}},
        {"carriage return in undo", {"media-polling", "sr0", "sr0\r0"}},
        {"empty kind", {"", "sr0", "sr0 0"}},
        {"kind with a slash", {"../x", "sr0", "sr0 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RecordResult result = journal.record(c.record);
        EXPECT_FALSE(result.id.has_value());
        EXPECT_EQ(result.error, EINVAL);
    }
    EXPECT_TRUE(journal.entries().empty());
}

TEST_F(ChangeJournalTest, RefusesADirectoryOthersCanWrite) {
    struct Case {
        const char* name;
        unsigned mode;
        bool usable;
    };
    const Case cases[] = {
        {"private", 0700, true},
        {"readable by all", 0755, true},
        {"group-writable", 0770, false},
        {"world-writable", 0777, false},
        {"sticky world-writable", 01777, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir());
        fs::create_directory(dir());
        ::chmod(dir().c_str(), c.mode);
        leaveRecords({kBoot, 50, 5}, {});
        // A leftover planted by hand: a start must act on it only in a private directory.
        std::ofstream(dir() / (kBoot + "_50_5_1.change")) << "kind=test-kind\nwhat=the test change\nundo=x\n";

        FakeIdentity identity(processes, {kBoot, 60, 6});
        ChangeJournal journal(dir(), identity);
        int restored = 0;
        journal.addRestorer("test-kind", countingRestorer(restored));
        const RecordResult result = journal.record({"test-kind", "another change", "y"});
        EXPECT_EQ(result.id.has_value(), c.usable) << result.reason;
        const std::vector<std::string> lines = journal.restoreLeftovers();
        EXPECT_EQ(restored, c.usable ? 1 : 0);
        ASSERT_EQ(lines.size(), 1u);
        if (c.usable) {
            EXPECT_EQ(lines[0], "tindle: restored the test change left by an earlier run");
        } else {
            EXPECT_NE(lines[0].find("not a directory of this user closed to others"), std::string::npos) << lines[0];
            EXPECT_NE(result.reason.find("closed to others"), std::string::npos) << result.reason;
        }
    }
}

TEST_F(ChangeJournalTest, AnotherUsersDirectoryIsNeitherUsedNorReported) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving the directory to another user needs root";
    }
    leaveRecords({kBoot, 50, 5}, {{"test-kind", "the test change", "x"}});
    ASSERT_EQ(::chown(dir().c_str(), 65534, 65534), 0);
    FakeIdentity identity(processes, {kBoot, 60, 6});
    ChangeJournal journal(dir(), identity);
    int restored = 0;
    journal.addRestorer("test-kind", countingRestorer(restored));
    EXPECT_TRUE(journal.restoreLeftovers().empty());
    EXPECT_EQ(restored, 0);
    const RecordResult result = journal.record({"test-kind", "another change", "y"});
    EXPECT_FALSE(result.id.has_value());
    EXPECT_NE(result.reason.find("not a directory of this user"), std::string::npos) << result.reason;
}

TEST_F(ChangeJournalTest, NoDirectoryMeansNothingToRestore) {
    FakeIdentity identity(processes, {kBoot, 10, 1});
    ChangeJournal journal(dir(), identity);
    EXPECT_TRUE(journal.restoreLeftovers().empty());
    EXPECT_FALSE(fs::exists(dir())) << "looking for leftovers creates nothing";
}

TEST_F(ChangeJournalTest, LeftoversAreRestoredNewestFirstAndSaidSo) {
    leaveRecords({kBoot, 300, 30}, {{"media-polling", "media polling of sr0", "sr0 2000"},
                                    {"exclusive-hold", "the exclusive hold on sr0", "sr0"},
                                    {"media-polling", "media polling of sr1", "sr1 -1"}});
    FakeIdentity identity(processes, {kBoot, 400, 40});
    ChangeJournal journal(dir(), identity);
    std::vector<std::string> calls;
    const auto note = [&](const ChangeRecord& record) {
        calls.push_back(record.kind + " " + record.undo);
        return RestoreOutcome{RestoreResult::Restored, {}};
    };
    journal.addRestorer("media-polling", note);
    journal.addRestorer("exclusive-hold", note);

    const std::vector<std::string> lines = journal.restoreLeftovers();
    const std::vector<std::string> expectedCalls = {"media-polling sr1 -1", "exclusive-hold sr0",
                                                    "media-polling sr0 2000"};
    EXPECT_EQ(calls, expectedCalls);
    const std::vector<std::string> expectedLines = {
        "tindle: restored media polling of sr1 left by an earlier run",
        "tindle: restored the exclusive hold on sr0 left by an earlier run",
        "tindle: restored media polling of sr0 left by an earlier run",
    };
    EXPECT_EQ(lines, expectedLines);
    EXPECT_TRUE(journal.entries().empty());
    EXPECT_TRUE(journal.restoreLeftovers().empty()) << "restored once, not again";
}

TEST_F(ChangeJournalTest, WhichRecordsAreLeftovers) {
    struct Case {
        const char* name;
        ProcessOwner writer;
        bool writerStillRuns;
        bool restored;
        std::string line;
    };
    const Case cases[] = {
        {"a process that ended", {kBoot, 300, 30}, false, true,
         "tindle: restored media polling of sr0 left by an earlier run"},
        {"a second instance still running", {kBoot, 300, 30}, true, false, ""},
        {"its pid reused by a later process", {kBoot, 400, 30}, false, true,
         "tindle: restored media polling of sr0 left by an earlier run"},
        {"a run before the last restart", {kOtherBoot, 300, 30}, false, false,
         "tindle: media polling of sr0 was left by a run before the last restart, which undid it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir());
        processes.running.clear();
        leaveRecords(c.writer, {{"media-polling", "media polling of sr0", "sr0 2000"}});
        if (c.writerStillRuns) {
            processes.running.insert({c.writer.bootId, c.writer.pid, c.writer.startTime});
        }
        // The later start has the writer's pid when the case says the pid was reused.
        FakeIdentity identity(processes, {kBoot, 400, 99});
        ChangeJournal journal(dir(), identity);
        int restorerCalls = 0;
        journal.addRestorer("media-polling", countingRestorer(restorerCalls));
        const std::vector<std::string> lines = journal.restoreLeftovers();
        EXPECT_EQ(restorerCalls, c.restored ? 1 : 0);
        EXPECT_EQ(lines, c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line});
        EXPECT_EQ(journal.entries().size(), c.writerStillRuns ? 1u : 0u);
    }
}

TEST_F(ChangeJournalTest, OutcomesOfARestorer) {
    struct Case {
        const char* name;
        RestoreOutcome outcome;
        std::string line;
        bool recordStays;
    };
    const Case cases[] = {
        {"restored", {RestoreResult::Restored, {}}, "tindle: restored CD-ROM device sr0 left by an earlier run", false},
        {"nothing left", {RestoreResult::NothingLeft, "0:0:0:0 is back already"},
         "tindle: nothing to restore of CD-ROM device sr0 left by an earlier run: 0:0:0:0 is back already", false},
        {"failed", {RestoreResult::Failed, "host0 did not answer the scan"},
         "tindle: could not restore CD-ROM device sr0 left by an earlier run: host0 did not answer the scan", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir());
        leaveRecords({kBoot, 300, 30}, {{"cdrom-device", "CD-ROM device sr0", "0:0:0:0"}});
        FakeIdentity identity(processes, {kBoot, 400, 40});
        {
            ChangeJournal journal(dir(), identity);
            journal.addRestorer("cdrom-device", [&](const ChangeRecord&) { return c.outcome; });
            EXPECT_EQ(journal.restoreLeftovers(), std::vector<std::string>{c.line});
            EXPECT_EQ(journal.entries().size(), c.recordStays ? 1u : 0u);
        }
        identity.end();
        // A record that could not be restored is tried again by the next start.
        FakeIdentity next(processes, {kBoot, 500, 50});
        ChangeJournal journal(dir(), next);
        int calls = 0;
        journal.addRestorer("cdrom-device", [&](const ChangeRecord& record) {
            ++calls;
            EXPECT_EQ(record.undo, "0:0:0:0");
            return RestoreOutcome{RestoreResult::Restored, {}};
        });
        journal.restoreLeftovers();
        EXPECT_EQ(calls, c.recordStays ? 1 : 0);
    }
}

TEST_F(ChangeJournalTest, UnknownKindsAndUnreadableRecords) {
    leaveRecords({kBoot, 300, 30}, {{"future-kind", "a change of a later version", "x"}});
    std::ofstream(dir() / (kBoot + "_300_30_7.change")) << "kind=media-polling\nwhat=half a rec";
    std::ofstream(dir() / ("." + kBoot + "_300_30_8.change.tmp")) << "kind=media-polling\n";
    std::ofstream(dir() / "notes.txt") << "not a record";

    FakeIdentity identity(processes, {kBoot, 400, 40});
    ChangeJournal journal(dir(), identity);
    int calls = 0;
    journal.addRestorer("media-polling", countingRestorer(calls));
    const std::vector<std::string> lines = journal.restoreLeftovers();
    EXPECT_EQ(calls, 0);
    const std::vector<std::string> expected = {
        "tindle: discarded an unreadable change record left by an earlier run (" + kBoot + "_300_30_7.change)",
        "tindle: cannot restore a change of a later version left by an earlier run: changes of the kind "
        "\"future-kind\" are unknown to this program",
    };
    EXPECT_EQ(lines, expected);
    EXPECT_TRUE(fs::exists(dir() / (kBoot + "_300_30_1.change"))) << "an unknown kind is kept for a program that knows it";
    EXPECT_FALSE(fs::exists(dir() / (kBoot + "_300_30_7.change")));
    EXPECT_FALSE(fs::exists(dir() / ("." + kBoot + "_300_30_8.change.tmp"))) << "a half-written record of a gone process";
    EXPECT_TRUE(fs::exists(dir() / "notes.txt")) << "files that are not records are not touched";
}

TEST_F(ChangeJournalTest, ARecordIsRestoredByOneStartOnly) {
    leaveRecords({kBoot, 300, 30}, {{"cdrom-device", "CD-ROM device sr0", "0:0:0:0"}});
    FakeIdentity first(processes, {kBoot, 400, 40});
    FakeIdentity second(processes, {kBoot, 500, 50});
    ChangeJournal firstJournal(dir(), first);
    ChangeJournal secondJournal(dir(), second);
    int calls = 0;
    std::vector<std::string> secondLines;
    secondJournal.addRestorer("cdrom-device", countingRestorer(calls));
    // The second start looks while the first is in the middle of restoring the record.
    firstJournal.addRestorer("cdrom-device", [&](const ChangeRecord&) {
        ++calls;
        secondLines = secondJournal.restoreLeftovers();
        return RestoreOutcome{RestoreResult::Restored, {}};
    });
    const std::vector<std::string> firstLines = firstJournal.restoreLeftovers();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(firstLines, std::vector<std::string>{"tindle: restored CD-ROM device sr0 left by an earlier run"});
    EXPECT_TRUE(secondLines.empty());
    EXPECT_TRUE(firstJournal.entries().empty());
}

TEST_F(ChangeJournalTest, ARecordBeingRestoredWhenTheRestorerDiesIsALeftoverAgain) {
    leaveRecords({kBoot, 300, 30}, {{"cdrom-device", "CD-ROM device sr0", "0:0:0:0"}});
    {
        FakeIdentity dying(processes, {kBoot, 400, 40});
        ChangeJournal journal(dir(), dying);
        journal.addRestorer("cdrom-device", [&](const ChangeRecord&) {
            // Killed here: the record now carries the dying process's name.
            const auto entries = journal.entries();
            EXPECT_EQ(entries.size(), 1u);
            EXPECT_EQ(entries.empty() ? 0 : entries[0].owner.pid, 400);
            return RestoreOutcome{RestoreResult::Failed, "killed"};
        });
        journal.restoreLeftovers();
        dying.end();
    }
    FakeIdentity next(processes, {kBoot, 500, 50});
    ChangeJournal journal(dir(), next);
    int calls = 0;
    journal.addRestorer("cdrom-device", countingRestorer(calls));
    EXPECT_EQ(journal.restoreLeftovers(),
              std::vector<std::string>{"tindle: restored CD-ROM device sr0 left by an earlier run"});
    EXPECT_EQ(calls, 1);
}

TEST_F(ChangeJournalTest, OwnRecordsAreNeverLeftovers) {
    FakeIdentity identity(processes, {kBoot, 400, 40});
    ChangeJournal journal(dir(), identity);
    ASSERT_TRUE(journal.record({"media-polling", "media polling of sr0", "sr0 2000"}).id.has_value());
    int calls = 0;
    journal.addRestorer("media-polling", countingRestorer(calls));
    EXPECT_TRUE(journal.restoreLeftovers().empty());
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(journal.entries().size(), 1u);
}

TEST_F(ChangeJournalTest, TwoJournalsOfOneProcessNeverShareARecordName) {
    FakeIdentity identity(processes, {kBoot, 400, 40});
    ChangeJournal a(dir(), identity);
    ChangeJournal b(dir(), identity);
    std::set<std::string> names;
    for (int i = 0; i < 3; ++i) {
        const RecordResult first = a.record({"media-polling", "a" + std::to_string(i), "sr0 1"});
        const RecordResult second = b.record({"media-polling", "b" + std::to_string(i), "sr0 1"});
        ASSERT_TRUE(first.id && second.id);
        names.insert(first.id->name);
        names.insert(second.id->name);
    }
    EXPECT_EQ(names.size(), 6u);
    EXPECT_EQ(a.entries().size(), 6u);
}

}  // namespace
}  // namespace tindle
