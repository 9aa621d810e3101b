// Discovery on scripted drives: slots, substitute addresses, ordering, identification with
// its attempt limits, selection and the extended inquiry.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "device/atapi_device.h"
#include "device/fake_drive.h"
#include "system/virtual_clock.h"

namespace tindle {
namespace {

using testing::checkCondition;
using testing::FakeDrive;
using testing::FakePassThrough;
using testing::good;
using testing::inquiryData;
using testing::ScriptedReply;
using testing::SentCommand;

std::string text(const auto& field) {
    return std::string(field.data());
}

FakeDrive identified(std::string root, ScsiAddress address, std::string product) {
    FakeDrive drive;
    drive.root = std::move(root);
    drive.address = address;
    drive.reply = [product](const SentCommand& c) {
        if (c.cdb[0] == 0x12) {
            return good(inquiryData("VENDOR", product, "1.00"));
        }
        return good();
    };
    return drive;
}

TEST(DeviceTable, OrdersByAddressAndKeepsOnlyValidSlots) {
    VirtualClock clock;
    FakePassThrough bench(clock);
    bench.add(identified("/dev/sr0", {1, 0, 0, 0}, "HOST1"));
    bench.add(identified("/dev/sr1", {0, 0, 1, 0}, "TARGET1"));
    FakeDrive locked = identified("/dev/sr2", {0, 0, 0, 0}, "LOCKED");
    locked.openError = 5;
    bench.add(locked);
    bench.add(identified("/dev/sr3", {0, 1, 0, 0}, "CHANNEL1"));
    bench.add(identified("/dev/sr4", {0, 0, 0, 1}, "LUN1"));
    FakeDrive empty = identified("/dev/sr5", {0, 0, 0, 0}, "EMPTYADDR");
    empty.addressQuery = AddressQuery::Empty;
    bench.add(empty);
    bench.add(identified("/dev/sr6", {0, 0, 0, 0}, "FIRST"));

    AtapiDevice device(DeviceContext{bench, clock, {}});
    // keys: host x 4096 + channel x 256 + target x 16 + lun
    const char* expected[] = {"FIRST", "LUN1", "TARGET1", "CHANNEL1", "HOST1"};
    ASSERT_EQ(device.DeviceCount(), 5);
    for (unsigned i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(device.DeviceEntryAt(i), nullptr);
        EXPECT_EQ(text(device.DeviceEntryAt(i)->product).substr(0, std::strlen(expected[i])), expected[i]);
        EXPECT_EQ(device.DeviceEntryAt(i)->valid, 1);
        EXPECT_EQ(device.DeviceEntryAt(i)->usesAspi, 0);
    }
    EXPECT_EQ(device.DeviceEntryAt(5), nullptr);
    EXPECT_EQ(device.LastOsError(), 5u);
    EXPECT_EQ(device.CurrentIndex(), 127);
    EXPECT_EQ(device.DeviceEntryAt(4)->driveRoot, "/dev/sr0");
    EXPECT_EQ(device.DeviceEntryAt(4)->portOrAdapter, 1);
    EXPECT_EQ(device.DeviceEntryAt(3)->pathId, 1);
    EXPECT_EQ(device.DeviceEntryAt(2)->target, 1);
    EXPECT_EQ(device.DeviceEntryAt(1)->lun, 1);
}

TEST(DeviceTable, FailedAddressQueriesGetSubstituteAddressesInListOrder) {
    VirtualClock clock;
    FakePassThrough bench(clock);
    FakeDrive a = identified("/dev/sr0", {}, "SUBA");
    a.addressQuery = AddressQuery::Failed;
    FakeDrive b = identified("/dev/sr1", {}, "SUBB");
    b.addressQuery = AddressQuery::Failed;
    bench.add(a);
    bench.add(b);
    bench.add(identified("/dev/sr2", {1, 0, 5, 0}, "REAL"));
    AtapiDevice device(DeviceContext{bench, clock, {}});
    ASSERT_EQ(device.DeviceCount(), 3);
    // host 1 sorts before the substitutes on ports 2 and 3
    EXPECT_EQ(text(device.DeviceEntryAt(0)->product).substr(0, 4), "REAL");
    EXPECT_EQ(device.DeviceEntryAt(1)->portOrAdapter, 2);
    EXPECT_EQ(device.DeviceEntryAt(1)->driveRoot, "/dev/sr0");
    EXPECT_EQ(device.DeviceEntryAt(2)->portOrAdapter, 3);
    EXPECT_EQ(device.DeviceEntryAt(2)->driveRoot, "/dev/sr1");
    for (unsigned i = 1; i < 3; ++i) {
        EXPECT_EQ(device.DeviceEntryAt(i)->target, 0);
        EXPECT_EQ(device.DeviceEntryAt(i)->lun, 0);
        EXPECT_EQ(device.DeviceEntryAt(i)->pathId, 0);
    }
}

TEST(DeviceTable, DropsDrivesWhoseKeyReachesTheBoundAndCountsOnlyKeptOnes) {
    VirtualClock clock;
    FakePassThrough bench(clock);
    bench.add(identified("/dev/sr0", {15, 15, 15, 14}, "LASTKEPT"));   // 65534
    bench.add(identified("/dev/sr1", {15, 15, 15, 15}, "BOUND"));      // 65535
    bench.add(identified("/dev/sr2", {16, 0, 0, 0}, "HOST16"));        // 65536
    AtapiDevice device(DeviceContext{bench, clock, {}});
    ASSERT_EQ(device.DeviceCount(), 1);
    EXPECT_EQ(text(device.DeviceEntryAt(0)->product).substr(0, 8), "LASTKEPT");
    EXPECT_EQ(device.DeviceEntryAt(1), nullptr);
}

TEST(DeviceTable, KeepsAtMostSixteenSlots) {
    VirtualClock clock;
    FakePassThrough bench(clock);
    for (int i = 0; i < 18; ++i) {
        bench.add(identified("/dev/sr" + std::to_string(i), {0, 0, static_cast<std::int16_t>(i), 0}, "D"));
    }
    AtapiDevice device(DeviceContext{bench, clock, {}});
    EXPECT_EQ(device.DeviceCount(), 16);
    EXPECT_EQ(device.DeviceEntryAt(15)->driveRoot, "/dev/sr15");
}

TEST(DeviceTable, IdentityTextsComeFromInquiryFields) {
    VirtualClock clock;
    FakePassThrough bench(clock);
    FakeDrive drive;
    drive.root = "/dev/sr0";
    drive.reply = [](const SentCommand& c) {
        if (c.cdb[0] == 0x12) {
            EXPECT_EQ(c.cdb[4], 96);
            EXPECT_EQ(c.data.size(), 96u);
            auto data = inquiryData("PLEXTOR", "DVDR   PX-760A", "1.07");
            const char info[] = "VENDORINFO123456";
            std::memcpy(data.data() + 36, info, 16);
            return good(data);
        }
        if (c.cdb[0] == 0xF3) {
            EXPECT_EQ(c.cdb[1], 0x0E);
            EXPECT_EQ(c.cdb[2], 0x02);
            return good({'1', '.', '0', '7', '.', '2', '1', 'X', 'X'});
        }
        return good();
    };
    bench.add(drive);
    struct Case {
        const char* name;
        int extended;
        const char* extendedRevision;
    };
    const Case cases[] = {{"plain constructor", -1, ""}, {"extended identity", 1, "1.07.21"}, {"argument 0", 0, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<AtapiDevice> device =
            c.extended < 0 ? std::make_unique<AtapiDevice>(DeviceContext{bench, clock, {}})
                           : std::make_unique<AtapiDevice>(DeviceContext{bench, clock, {}}, c.extended);
        const DeviceEntry* entry = device->DeviceEntryAt(0);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(text(entry->vendor), "PLEXTOR ");
        EXPECT_EQ(text(entry->product), "DVDR   PX-760A  ");
        EXPECT_EQ(text(entry->revision), "1.07");
        EXPECT_EQ(text(entry->vendorInfo), "VENDORINFO123456");
        EXPECT_EQ(text(entry->idText), "PLEXTOR DVDR   PX-760A  ");
        EXPECT_EQ(text(entry->extendedRevision), c.extendedRevision);
    }
}

TEST(DeviceTable, RejectedVendorIdentityStillLeavesInquiryIdentity) {
    VirtualClock clock;
    FakePassThrough bench(clock);
    FakeDrive drive = identified("/dev/sr0", {}, "NOVENDORID");
    auto inner = drive.reply;
    drive.reply = [inner](const SentCommand& c) { return c.cdb[0] == 0xF3 ? checkCondition(5, 0x20) : inner(c); };
    bench.add(drive);
    AtapiDevice device(DeviceContext{bench, clock, {}}, 1);
    EXPECT_EQ(text(device.DeviceEntryAt(0)->product).substr(0, 10), "NOVENDORID");
    EXPECT_EQ(text(device.DeviceEntryAt(0)->extendedRevision), "");
}

// A drive that fails its first `failures` INQUIRYs (or answers zeros) and then identifies.
FakeDrive flaky(std::string root, std::int16_t target, int failures, bool zeros, std::shared_ptr<int> inquiries) {
    FakeDrive drive;
    drive.root = std::move(root);
    drive.address = {0, 0, target, 0};
    drive.reply = [=](const SentCommand& c) {
        if (c.cdb[0] != 0x12) {
            return good();
        }
        if ((*inquiries)++ < failures) {
            return zeros ? good(std::vector<std::uint8_t>(96, 0)) : checkCondition(2, 0x04);
        }
        return good(inquiryData("VENDOR", "LATE", "2.00"));
    };
    return drive;
}

TEST(DeviceTable, EachDriveHasItsOwnTenIdentificationAttempts) {
    struct Case {
        const char* name;
        int failuresA;
        int failuresB;
        bool zeros;
        bool identifiedA;
        bool identifiedB;
        int inquiriesA;
        int inquiriesB;
    };
    const Case cases[] = {
        {"both need nine", 9, 9, false, true, true, 10, 10},
        {"first needs eleven", 11, 0, false, false, true, 10, 1},
        {"all-zero answers count as failures", 10, 3, true, false, true, 10, 4},
        {"tenth attempt succeeds", 9, 10, true, true, false, 10, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualClock clock;
        FakePassThrough bench(clock);
        auto countA = std::make_shared<int>(0);
        auto countB = std::make_shared<int>(0);
        bench.add(flaky("/dev/sr0", 0, c.failuresA, c.zeros, countA));
        bench.add(flaky("/dev/sr1", 1, c.failuresB, c.zeros, countB));
        AtapiDevice device(DeviceContext{bench, clock, {}});
        ASSERT_EQ(device.DeviceCount(), 2) << "an unidentified drive stays in the table";
        EXPECT_EQ(text(device.DeviceEntryAt(0)->product).empty(), !c.identifiedA);
        EXPECT_EQ(text(device.DeviceEntryAt(1)->product).empty(), !c.identifiedB);
        EXPECT_EQ(*countA, c.inquiriesA);
        EXPECT_EQ(*countB, c.inquiriesB);
    }
}

TEST(DeviceTable, WaitsForUnitAttentionToClearBeforeIdentifying) {
    VirtualClock clock;
    FakePassThrough bench(clock);
    FakeDrive drive = identified("/dev/sr0", {}, "ATTENTION");
    auto inner = drive.reply;
    auto turs = std::make_shared<int>(0);
    drive.reply = [inner, turs](const SentCommand& c) {
        if (c.cdb[0] == 0x00 && (*turs)++ < 3) {
            return checkCondition(6, 0x29);
        }
        return inner(c);
    };
    bench.add(drive);
    AtapiDevice device(DeviceContext{bench, clock, {}});
    const auto& log = bench.drive(0).log;
    ASSERT_GE(log.size(), 5u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(log[static_cast<std::size_t>(i)].cdb[0], 0x00);
    }
    EXPECT_EQ(log[4].cdb[0], 0x12);
}

TEST(DeviceTable, UnitAttentionForeverGivesUpAfterThirtySeconds) {
    VirtualClock clock;
    FakePassThrough bench(clock);
    FakeDrive drive = identified("/dev/sr0", {}, "STUCK");
    auto inner = drive.reply;
    drive.reply = [inner](const SentCommand& c) {
        if (c.cdb[0] == 0x00) {
            auto r = checkCondition(6, 0x29);
            r.seconds = 0.1;
            return r;
        }
        return inner(c);
    };
    bench.add(drive);
    const Ticks before = clock.now();
    AtapiDevice device(DeviceContext{bench, clock, {}});
    const double spent = clock.secondsFromTicks(clock.now() - before);
    EXPECT_GE(spent, 30.0);
    EXPECT_LT(spent, 30.5);
    EXPECT_EQ(text(device.DeviceEntryAt(0)->product).substr(0, 5), "STUCK");
}

TEST(DeviceTable, SelectDeviceOpensTheEntryAndFailureLeavesNoneSelected) {
    VirtualClock clock;
    FakePassThrough bench(clock);
    bench.add(identified("/dev/sr0", {0, 0, 0, 0}, "A"));
    bench.add(identified("/dev/sr1", {0, 0, 3, 1}, "B"));
    AtapiDevice device(DeviceContext{bench, clock, {}});
    ASSERT_EQ(device.DeviceCount(), 2);
    EXPECT_FALSE(device.SelectDevice(2));
    EXPECT_FALSE(device.SelectDevice(-1));
    EXPECT_EQ(device.CurrentIndex(), 127);
    EXPECT_EQ(device.CurrentDeviceEntry(), nullptr);

    ASSERT_TRUE(device.SelectDevice(1));
    EXPECT_EQ(device.CurrentIndex(), 1);
    EXPECT_EQ(device.Address(), (std::array<std::int16_t, 4>{0, 3, 1, 0}));
    EXPECT_EQ(device.CurrentDeviceEntry(), device.DeviceEntryAt(1));
    EXPECT_TRUE(device.TestUnitReady());
    EXPECT_EQ(bench.drive(1).log.back().cdb[0], 0x00);

    bench.drive(0).openError = 5;
    EXPECT_FALSE(device.SelectDevice(0));
    EXPECT_EQ(device.CurrentIndex(), -1);
    EXPECT_EQ(device.LastOsError(), 5u);
    EXPECT_EQ(device.Address(), (std::array<std::int16_t, 4>{-1, -1, -1, -1}));
    EXPECT_EQ(device.CurrentDeviceEntry(), nullptr);
    EXPECT_FALSE(device.TestUnitReady()) << "the previous drive's handle was closed";
}

TEST(DeviceTable, WithoutTheNtFamilyNothingIsFound) {
    VirtualClock clock;
    FakePassThrough bench(clock);
    bench.add(identified("/dev/sr0", {}, "A"));
    AtapiDevice device(DeviceContext{bench, clock, DeviceOsFacts{false, false}});
    EXPECT_EQ(device.DeviceCount(), 0);
    EXPECT_TRUE(device.UseAspi());
    EXPECT_EQ(bench.opens, 0);
}

TEST(DeviceTable, RefreshRewritesTheSelectedEntry) {
    VirtualClock clock;
    FakePassThrough bench(clock);
    auto revision = std::make_shared<std::string>("1.00");
    auto failing = std::make_shared<bool>(false);
    FakeDrive drive;
    drive.root = "/dev/sr0";
    drive.reply = [revision, failing](const SentCommand& c) {
        if (c.cdb[0] == 0x12) {
            return *failing ? checkCondition(2, 0x04) : good(inquiryData("V", "P", *revision));
        }
        return good();
    };
    bench.add(drive);
    AtapiDevice device(DeviceContext{bench, clock, {}});
    EXPECT_FALSE(device.RefreshCurrentDevice()) << "nothing selected";
    ASSERT_TRUE(device.SelectDevice(0));
    *revision = "2.00";
    EXPECT_TRUE(device.RefreshCurrentDevice());
    EXPECT_EQ(text(device.DeviceEntryAt(0)->revision), "2.00");

    *failing = true;
    bench.drive(0).log.clear();
    EXPECT_FALSE(device.RefreshCurrentDevice());
    EXPECT_EQ(bench.drive(0).log.size(), 1000u);
    EXPECT_EQ(text(device.DeviceEntryAt(0)->revision), "2.00") << "entry unchanged";
}

std::vector<std::uint8_t> extendedInquiry(const char* tag, std::uint16_t length) {
    auto data = inquiryData("V", "P", "1.00");
    data.resize(240, 0);
    std::memcpy(data.data() + 96, tag, 8);
    data[104] = static_cast<std::uint8_t>(length >> 8);
    data[105] = static_cast<std::uint8_t>(length);
    return data;
}

TEST(DeviceTable, ExtendedInquiryNeedsTagAndLength) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> answer;
        bool expected;
    };
    const Case cases[] = {
        {"MERIDOXT with 10", extendedInquiry("MERIDOXT", 10), true},
        {"EXTRAINQ with 300", extendedInquiry("EXTRAINQ", 300), true},
        {"length 9", extendedInquiry("MERIDOXT", 9), false},
        {"other tag", extendedInquiry("MERIDOXX", 10), false},
        {"lower case tag", extendedInquiry("meridoxt", 10), false},
        {"only 36 bytes", inquiryData("V", "P", "1"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualClock clock;
        FakePassThrough bench(clock);
        FakeDrive drive;
        drive.root = "/dev/sr0";
        drive.reply = [&c](const SentCommand& cmd) {
            if (cmd.cdb[0] == 0x12 && cmd.cdb[4] == 240) {
                EXPECT_EQ(cmd.cdb[5], 0x40);
                return good(c.answer);
            }
            return cmd.cdb[0] == 0x12 ? good(inquiryData("V", "P", "1")) : good();
        };
        bench.add(drive);
        AtapiDevice device(DeviceContext{bench, clock, {}});
        ASSERT_TRUE(device.SelectDevice(0));
        std::fill_n(device.ReadData().begin(), 512, std::uint8_t{0x4D});
        EXPECT_EQ(device.ExtendedInquiry(), c.expected);
    }
}

}  // namespace
}  // namespace tindle

namespace tindle {
namespace {

// The drive table as a DriveLayer after a flash: the drive of the line, or every drive, is
// waited for while it restarts and identified again; without a line nothing is sent.
TEST(DeviceTableLayer, ReidentifiesAfterAFlashOnceTheDriveIsReady) {
    struct Case {
        const char* name;
        bool allDrives;
        std::optional<int> slot;
        std::array<const char*, 2> revisions;  // what the entries hold afterwards
        // What each drive saw, repeats folded: B TEST UNIT READY answered "becoming ready", R
        // one answered ready, I an INQUIRY.
        std::array<const char*, 2> seen;
    };
    const Case cases[] = {
        {"the line's drive", false, 1, {"1.00", "2.00"}, {"", "BRI"}},
        {"no line: nothing", false, std::nullopt, {"1.00", "1.00"}, {"", ""}},
        // The first drive's wait has used up the restart time of the second.
        {"every drive", true, std::nullopt, {"2.00", "2.00"}, {"BRI", "RI"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualClock clock;
        FakePassThrough bench(clock);
        auto flashed = std::make_shared<bool>(false);
        auto readyAt = std::make_shared<Ticks>(0);
        std::array<std::string, 2> seen;
        for (std::size_t k = 0; k < 2; ++k) {
            FakeDrive drive;
            drive.root = "/dev/sr" + std::to_string(k);
            drive.reply = [flashed, readyAt, &clock, &events = seen[k]](const SentCommand& sent) {
                if (!*flashed) {
                    return sent.cdb[0] == 0x12 ? good(inquiryData("V", "P", "1.00")) : good();
                }
                if (sent.cdb[0] == 0x00) {
                    // After the flash the drive restarts: NOT READY, BECOMING READY for 10 s.
                    const bool becoming = clock.now() < *readyAt;
                    events += becoming ? "B" : "R";
                    return becoming ? checkCondition(0x2, 0x04) : good();
                }
                if (sent.cdb[0] == 0x12) {
                    events += "I";
                    return good(inquiryData("V", "P", "2.00"));
                }
                return good();
            };
            bench.add(drive);
        }
        AtapiDevice device(DeviceContext{bench, clock, {}});
        DriveLayer& layer = device;
        ASSERT_EQ(layer.listedCount(), 2);
        *flashed = true;
        *readyAt = clock.now() + clock.ticksFromSeconds(10.0);
        if (c.allDrives) {
            layer.rescanAfterFlash();
        } else {
            layer.refreshAfterFlash(c.slot);
        }
        for (std::size_t k = 0; k < 2; ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(text(layer.entryAt(static_cast<int>(k))->revision), c.revisions[k]);
            std::string folded;
            for (char e : seen[k]) {
                if (folded.empty() || folded.back() != e) {
                    folded += e;
                }
            }
            EXPECT_EQ(folded, c.seen[k]) << seen[k];
        }
    }
}

TEST(DeviceTableLayer, SlotsAreTableIndicesAndTheTableCarriesTheCommands) {
    VirtualClock clock;
    FakePassThrough bench(clock);
    bench.add(identified("/dev/sr0", {0, 0, 0, 0}, "ONE"));
    bench.add(identified("/dev/sr1", {1, 0, 0, 0}, "TWO"));
    AtapiDevice device(DeviceContext{bench, clock, {}});
    DriveLayer& layer = device;
    ASSERT_EQ(layer.listedCount(), 2);
    EXPECT_EQ(layer.listedEntry(1), device.DeviceEntryAt(1));
    EXPECT_EQ(layer.slotOfListed(1, *layer.listedEntry(1)), 1);
    EXPECT_EQ(layer.listedEntry(2), nullptr);
    EXPECT_EQ(layer.entryAt(-1), nullptr);
    EXPECT_TRUE(layer.selectSlot(1));
    EXPECT_EQ(text(layer.currentEntry()->product), "TWO             ");
    EXPECT_EQ(layer.commandDevice(), &device);
    EXPECT_EQ(layer.openError(), 0u);
    EXPECT_TRUE(layer.lastRunSucceeded());
    device.SetResultCode(FlashResult::DownloadFailed);
    EXPECT_FALSE(layer.lastRunSucceeded());
}

}  // namespace
}  // namespace tindle
