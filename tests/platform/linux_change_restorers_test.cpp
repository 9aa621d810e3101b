// A flash reservation's changes in the journal, and what a later start does with a
// reservation whose process was killed: on a sysfs tree of the test's own.
#include "platform/linux/linux_change_restorers.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/linux/linux_process_identity.h"
#include "platform/linux/linux_scsi_pass_through.h"
#include "support/temp_dir.h"
#include "system/virtual_clock.h"

namespace tindle::linux_platform {
namespace {

namespace fs = std::filesystem;

std::string readLine(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

class ReservationJournal : public ::testing::Test {
protected:
    void SetUp() override {
        temp.write("sys/block/sr0/events_poll_msecs", "2000\n");
        temp.write("dev/sr0", "");
    }
    fs::path poll() const { return temp.path() / "sys/block/sr0/events_poll_msecs"; }
    fs::path runtime() const { return temp.path() / "run-tindle"; }

    test::TempDir temp;
    VirtualClock clock;
};

TEST_F(ReservationJournal, TheHoldAndThePollingAreRecordedWhileTheReservationLives) {
    LinuxProcessIdentity identity;
    ChangeJournal journal(runtime(), identity);
    LinuxScsiPassThrough backend(temp.path() / "sys", temp.path() / "dev", &journal);
    std::uint32_t error = 99;
    {
        const auto reservation = backend.reserveForFlash((temp.path() / "dev/sr0").string(), error);
        ASSERT_NE(reservation, nullptr);
        EXPECT_EQ(readLine(poll()), "0");
        const auto entries = journal.entries();
        ASSERT_EQ(entries.size(), 2u);
        ASSERT_TRUE(entries[0].change && entries[1].change);
        EXPECT_EQ(entries[0].change->kind, "exclusive-hold");
        EXPECT_EQ(entries[0].change->what, "the exclusive hold on sr0");
        EXPECT_EQ(entries[0].change->undo, "sr0");
        EXPECT_EQ(entries[1].change->kind, "media-polling");
        EXPECT_EQ(entries[1].change->what, "media polling of sr0");
        EXPECT_EQ(entries[1].change->undo, "sr0 2000");
    }
    EXPECT_EQ(readLine(poll()), "2000");
    EXPECT_TRUE(journal.entries().empty());
}

TEST_F(ReservationJournal, NoReservationWithoutItsRecord) {
    fs::create_directory(runtime());
    fs::permissions(runtime(), fs::perms::all);  // anyone could plant records here
    LinuxProcessIdentity identity;
    ChangeJournal journal(runtime(), identity);
    LinuxScsiPassThrough backend(temp.path() / "sys", temp.path() / "dev", &journal);
    std::uint32_t error = 0;
    EXPECT_EQ(backend.reserveForFlash((temp.path() / "dev/sr0").string(), error), nullptr);
    EXPECT_EQ(error, kAccessDenied);
    EXPECT_EQ(readLine(poll()), "2000") << "polling is not touched";
}

TEST_F(ReservationJournal, ALaterStartRestoresWhatAKilledFlashLeft) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        LinuxProcessIdentity identity;
        ChangeJournal journal(runtime(), identity);
        LinuxScsiPassThrough backend(temp.path() / "sys", temp.path() / "dev", &journal);
        std::uint32_t error = 0;
        auto reservation = backend.reserveForFlash((temp.path() / "dev/sr0").string(), error);
        if (reservation == nullptr) {
            ::_exit(3);
        }
        ::kill(::getpid(), SIGKILL);
        ::_exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    ASSERT_EQ(readLine(poll()), "0");

    LinuxProcessIdentity identity;
    ChangeJournal journal(runtime(), identity);
    std::ostringstream out;
    restoreLeftoverChanges(journal, temp.path(), clock, out);
    EXPECT_EQ(out.str(),
              "tindle: restored media polling of sr0 left by an earlier run\n"
              "tindle: nothing to restore of the exclusive hold on sr0 left by an earlier run: the kernel ended the hold "
              "with that run\n");
    EXPECT_EQ(readLine(poll()), "2000");
    EXPECT_TRUE(journal.entries().empty());

    std::ostringstream again;
    restoreLeftoverChanges(journal, temp.path(), clock, again);
    EXPECT_EQ(again.str(), "");
}

TEST_F(ReservationJournal, RestoringMediaPollingChecksWhatTheRecordSays) {
    struct Case {
        const char* name;
        std::string undo;
        RestoreResult result;
        std::string detail;
        std::string pollAfter;
    };
    const Case cases[] = {
        {"an interval", "sr0 2000", RestoreResult::Restored, "", "2000"},
        {"polling off by default", "sr0 -1", RestoreResult::Restored, "", "-1"},
        {"a drive that is gone", "sr7 2000", RestoreResult::NothingLeft, "sr7 is no longer present", "0"},
        {"a path for a name", "../../../etc/x 1", RestoreResult::Failed,
         "the record does not name a drive and a polling interval", "0"},
        {"another block device", "sda 1000", RestoreResult::Failed,
         "the record does not name a drive and a polling interval", "0"},
        {"text for the interval", "sr0 fast", RestoreResult::Failed,
         "the record does not name a drive and a polling interval", "0"},
        {"no interval", "sr0", RestoreResult::Failed, "the record does not name a drive and a polling interval", "0"},
        {"an interval too large", "sr0 99999999999", RestoreResult::Failed,
         "the record does not name a drive and a polling interval", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        temp.write("sys/block/sr0/events_poll_msecs", "0\n");
        const RestoreOutcome outcome = restoreMediaPolling(temp.path() / "sys", {"media-polling", "x", c.undo});
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_EQ(outcome.detail, c.detail);
        EXPECT_EQ(readLine(poll()), c.pollAfter);
    }
}

}  // namespace
}  // namespace tindle::linux_platform
