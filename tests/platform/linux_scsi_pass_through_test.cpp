// The Linux pass-through backend on a sysfs tree of the test's own: which block devices are
// drives and in what order, their addresses, the SG_IO outcome rules and the reservation.
#include "platform/linux/linux_scsi_pass_through.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "device/atapi_device.h"
#include "platform/linux/sg_io_outcome.h"
#include "system/virtual_clock.h"

namespace tindle::linux_platform {
namespace {

namespace fs = std::filesystem;

void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    return text;
}

// A tree shaped like sysfs: class/block/NAME is a link into devices/, its `device` a link to
// the SCSI device directory named H:C:T:L.
class FakeSysfs : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("tindle_sysfs_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "sys" / "class" / "block");
        fs::create_directories(root / "dev");
    }
    void TearDown() override { fs::remove_all(root); }

    void addBlock(const std::string& name, const std::string& hctl, int type) {
        const fs::path scsi = root / "sys" / "devices" / "host" / hctl;
        writeFile(scsi / "type", std::to_string(type) + "\n");
        const fs::path block = scsi / "block" / name;
        fs::create_directories(block);
        fs::create_directory_symlink(scsi, block / "device");
        fs::create_directory_symlink(block, root / "sys" / "class" / "block" / name);
        writeFile(root / "sys" / "block" / name / "events_poll_msecs", "-1\n");
        writeFile(root / "dev" / name, "");
    }

    fs::path root;
};

TEST_F(FakeSysfs, ListsOpticalDrivesInNumberOrder) {
    addBlock("sr10", "4:0:0:0", 5);
    addBlock("sr2", "1:0:1:0", 5);
    addBlock("sr0", "0:0:0:0", 5);
    addBlock("sr3", "2:0:0:0", 0);  // a disk behind the sr name: not a drive
    addBlock("sda", "3:0:0:0", 5);  // not an sr device
    LinuxScsiPassThrough backend(root / "sys", root / "dev");
    const std::vector<std::string> expected = {(root / "dev" / "sr0").string(), (root / "dev" / "sr2").string(),
                                               (root / "dev" / "sr10").string()};
    EXPECT_EQ(backend.listDrives(), expected);
}

TEST_F(FakeSysfs, HostsAreNumberedCompactlyInHostOrder) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> drives;  // block name, H:C:T:L
        std::vector<std::pair<std::string, int>> ports;           // block name, expected port
    };
    const Case cases[] = {
        {"hosts 3 and 40", {{"sr0", "40:0:0:0"}, {"sr1", "3:0:0:0"}}, {{"sr0", 1}, {"sr1", 0}}},
        {"two drives on one host", {{"sr0", "7:0:0:0"}, {"sr1", "7:0:1:0"}, {"sr2", "2:0:0:0"}},
         {{"sr0", 1}, {"sr1", 1}, {"sr2", 0}}},
        {"a host above the 16-bit range", {{"sr0", "70000:0:0:0"}}, {{"sr0", 0}}},
        {"hosts 0 and 1 keep their numbers", {{"sr0", "0:0:0:0"}, {"sr1", "1:0:0:0"}}, {{"sr0", 0}, {"sr1", 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root);
        SetUp();
        for (const auto& [name, hctl] : c.drives) {
            addBlock(name, hctl, 5);
        }
        LinuxScsiPassThrough backend(root / "sys", root / "dev");
        for (const auto& [name, port] : c.ports) {
            SCOPED_TRACE(name);
            OpenResult opened = backend.open((root / "dev" / name).string());
            ASSERT_NE(opened.handle, nullptr);
            ScsiAddress address;
            ASSERT_EQ(opened.handle->address(address), AddressQuery::Answered);
            EXPECT_EQ(address.port, port);
        }
    }
}

// A USB writer re-plugged a few times sits on a high host number; the drive list keeps it.
TEST_F(FakeSysfs, DrivesOnHosts3And40AreBothListedInHostOrder) {
    addBlock("sr0", "40:0:0:0", 5);
    addBlock("sr1", "3:0:0:0", 5);
    LinuxScsiPassThrough backend(root / "sys", root / "dev");
    VirtualClock clock;
    AtapiDevice device(DeviceContext{backend, clock, {true, false}, nullptr});
    ASSERT_EQ(device.DeviceCount(), 2);
    EXPECT_EQ(device.DeviceEntryAt(0)->driveRoot, (root / "dev" / "sr1").string());
    EXPECT_EQ(device.DeviceEntryAt(1)->driveRoot, (root / "dev" / "sr0").string());
    EXPECT_EQ(device.DeviceEntryAt(0)->portOrAdapter, 0);
    EXPECT_EQ(device.DeviceEntryAt(1)->portOrAdapter, 1);
}

TEST_F(FakeSysfs, NoBlockClassMeansNoDrives) {
    LinuxScsiPassThrough backend(root / "nothing", root / "dev");
    EXPECT_TRUE(backend.listDrives().empty());
}

TEST_F(FakeSysfs, AddressComesFromTheScsiDeviceName) {
    addBlock("sr0", "3:1:2:4", 5);
    addBlock("sr1", "1:0:0:0", 5);
    addBlock("sda", "2:0:0:0", 0);  // a disk's host does not count
    LinuxScsiPassThrough backend(root / "sys", root / "dev");
    OpenResult opened = backend.open((root / "dev" / "sr0").string());
    ASSERT_NE(opened.handle, nullptr);
    ScsiAddress address;
    ASSERT_EQ(opened.handle->address(address), AddressQuery::Answered);
    // Host 3 is the second of the hosts that carry optical drives (1 and 3).
    EXPECT_EQ(address.port, 1);
    EXPECT_EQ(address.pathId, 1);
    EXPECT_EQ(address.target, 2);
    EXPECT_EQ(address.lun, 4);

    // A node without a sysfs entry opens, but its address query fails.
    writeFile(root / "dev" / "sr9", "");
    OpenResult orphan = backend.open((root / "dev" / "sr9").string());
    ASSERT_NE(orphan.handle, nullptr);
    EXPECT_EQ(orphan.handle->address(address), AddressQuery::Failed);
}

TEST_F(FakeSysfs, OpenFailureReportsTheErrorAndCommandsOnNonDevicesFail) {
    LinuxScsiPassThrough backend(root / "sys", root / "dev");
    OpenResult missing = backend.open((root / "dev" / "sr7").string());
    EXPECT_EQ(missing.handle, nullptr);
    EXPECT_EQ(missing.osError, static_cast<std::uint32_t>(ENOENT));

    addBlock("sr0", "0:0:0:0", 5);
    OpenResult regular = backend.open((root / "dev" / "sr0").string());
    ASSERT_NE(regular.handle, nullptr);
    PassThroughRequest request;
    PassThroughReply reply;
    reply.sense[2] = 6;
    EXPECT_FALSE(regular.handle->execute(request, reply)) << "SG_IO on a plain file is not delivered";
    EXPECT_EQ(reply.sense[2], 0);
}

TEST(LinuxErrors, AccessDeniedIsCodeFive) {
    EXPECT_EQ(osErrorFromErrno(EACCES), 5u);
    EXPECT_EQ(osErrorFromErrno(EPERM), 5u);
    EXPECT_EQ(osErrorFromErrno(ENOENT), 2u);
    EXPECT_EQ(osErrorFromErrno(ENOMEDIUM), static_cast<std::uint32_t>(ENOMEDIUM));
}

TEST(LinuxErrors, ParsesHostChannelTargetLun) {
    struct Case {
        const char* text;
        bool ok;
        ScsiAddress address;
    };
    const Case cases[] = {
        {"0:0:0:0", true, {0, 0, 0, 0}},
        {"12:3:4:5", true, {12, 3, 4, 5}},
        {"1:0:0", false, {}},
        {"1:0:0:0:0", false, {}},
        {"a:0:0:0", false, {}},
        {"1:0:0:-1", false, {}},
        {"40000:0:0:0", false, {}},
        {"host0", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ScsiAddress address{9, 9, 9, 9};
        EXPECT_EQ(parseScsiAddress(c.text, address), c.ok);
        if (c.ok) {
            EXPECT_EQ(address.port, c.address.port);
            EXPECT_EQ(address.pathId, c.address.pathId);
            EXPECT_EQ(address.target, c.address.target);
            EXPECT_EQ(address.lun, c.address.lun);
        }
    }
}

TEST(SgIoOutcome, ClassifiesStatusAndSense) {
    using Bytes = std::vector<std::uint8_t>;
    struct Case {
        const char* name;
        std::uint8_t status;
        std::uint16_t host;
        std::uint16_t driver;
        Bytes sense;
        bool delivered;
        std::uint8_t key;
        std::uint8_t asc;
    };
    const Bytes fixedIllegal = {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x20, 0x00};
    const Case cases[] = {
        {"good", 0x00, 0, 0, {}, true, 0, 0},
        {"check condition with fixed sense", 0x02, 0, 0x08, fixedIllegal, true, 5, 0x20},
        {"descriptor sense converted", 0x02, 0, 0x08, {0x72, 0x06, 0x28, 0x00, 0, 0, 0, 0}, true, 6, 0x28},
        {"deferred descriptor sense", 0x02, 0, 0x08, {0x73, 0x02, 0x3A, 0x00}, true, 2, 0x3A},
        {"check condition without sense", 0x02, 0, 0, {}, false, 0, 0},
        {"check condition with key 0", 0x02, 0, 0x08, {0x70, 0, 0x00, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0}, false, 0,
         0},
        {"busy", 0x08, 0, 0, {}, false, 0, 0},
        {"host timed out", 0x00, 0x03, 0, {}, false, 0, 0},
        {"host gone with sense", 0x02, 0x01, 0x08, fixedIllegal, false, 5, 0x20},
        {"driver timeout", 0x00, 0, 0x06, {}, false, 0, 0},
        {"driver error", 0x00, 0, 0x04, {}, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::array<std::uint8_t, 32> fixed{};
        fixed.fill(0xEE);
        SgIoResult result{c.status, c.host, c.driver, c.sense};
        EXPECT_EQ(classifySgIo(result, fixed), c.delivered);
        EXPECT_EQ(fixed[2] & 0x0F, c.key);
        EXPECT_EQ(fixed[12], c.asc);
        EXPECT_EQ(fixed[31], c.sense.size() >= 32 ? c.sense[31] : 0);
    }
}

TEST_F(FakeSysfs, ReservationSwitchesPollingOffAndRestoresIt) {
    addBlock("sr0", "0:0:0:0", 5);
    writeFile(root / "sys" / "block" / "sr0" / "events_poll_msecs", "2000\n");
    LinuxScsiPassThrough backend(root / "sys", root / "dev");
    std::uint32_t error = 99;
    {
        auto reservation = backend.reserveForFlash((root / "dev" / "sr0").string(), error);
        ASSERT_NE(reservation, nullptr);
        EXPECT_EQ(error, 0u);
        EXPECT_EQ(readFile(root / "sys" / "block" / "sr0" / "events_poll_msecs"), "0");
    }
    EXPECT_EQ(readFile(root / "sys" / "block" / "sr0" / "events_poll_msecs"), "2000");

    auto missing = backend.reserveForFlash((root / "dev" / "sr5").string(), error);
    EXPECT_EQ(missing, nullptr);
    EXPECT_EQ(error, static_cast<std::uint32_t>(ENOENT));
}

TEST_F(FakeSysfs, ReservationWithoutPollingFileStillHoldsTheDrive) {
    addBlock("sr0", "0:0:0:0", 5);
    fs::remove(root / "sys" / "block" / "sr0" / "events_poll_msecs");
    LinuxScsiPassThrough backend(root / "sys", root / "dev");
    std::uint32_t error = 99;
    auto reservation = backend.reserveForFlash((root / "dev" / "sr0").string(), error);
    EXPECT_NE(reservation, nullptr);
    EXPECT_EQ(error, 0u);
    EXPECT_FALSE(fs::exists(root / "sys" / "block" / "sr0" / "events_poll_msecs"));
}

}  // namespace
}  // namespace tindle::linux_platform
