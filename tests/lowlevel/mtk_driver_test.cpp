// MtkDriver's slot table, selection and run outcome, with and without a port driver.
#include "lowlevel/mtk_driver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace tindle {
namespace {

std::array<std::uint8_t, 36> inquiryOf(const std::string& vendorProduct, const std::string& revision) {
    std::array<std::uint8_t, 36> bytes{};
    bytes[0] = 0x05;
    std::memcpy(bytes.data() + 8, vendorProduct.data(), 24);
    std::memcpy(bytes.data() + 32, revision.data(), 4);
    return bytes;
}

struct FakeMtk : MtkAccess {
    std::uint32_t openError = 0;
    std::map<int, std::array<std::uint8_t, 36>> drives;
    bool refuseAddress = false;
    MtkResult outcome = MtkResult::Success;
    std::vector<int> addressed;
    int recoveredSlot = -1;
    std::uint32_t recoveredLength = 0;

    std::uint32_t open() override { return openError; }
    std::optional<std::array<std::uint8_t, 36>> probe(int slot) override {
        auto it = drives.find(slot);
        if (it == drives.end()) {
            return std::nullopt;
        }
        return it->second;
    }
    bool address(int slot) override {
        addressed.push_back(slot);
        return !refuseAddress;
    }
    MtkResult recover(int slot, const MTKFLASH_PARAMETER& parameter) override {
        recoveredSlot = slot;
        recoveredLength = parameter.length;
        reportStatus(parameter.status, "WriteCmd ...");
        reportProgress(parameter.progress, 100);
        return outcome;
    }
};

TEST(MtkDriver, WithoutPortDriverFindsNothingAndNeverSucceeds) {
    MtkDriver driver;
    driver.Initialize();
    EXPECT_EQ(driver.LastError(), 2u);
    EXPECT_EQ(driver.PresentDeviceCount(), 0);
    EXPECT_EQ(driver.PresentDeviceAt(0), nullptr);
    EXPECT_FALSE(driver.SelectDevice(0));
    driver.RunRecovery();
    EXPECT_EQ(driver.ResultCode(), 13);
}

TEST(MtkDriver, AccessDeniedIsKeptAsLastErrorAndNoSlotIsScanned) {
    auto fake = std::make_unique<FakeMtk>();
    fake->openError = 5;
    fake->drives[0] = inquiryOf("VENDOR01PRODUCT-NAME-0001", "AB12");
    MtkDriver driver(std::move(fake));
    driver.Initialize();
    EXPECT_EQ(driver.LastError(), 5u);
    EXPECT_EQ(driver.PresentDeviceCount(), 0);
    driver.RunRecovery();
    EXPECT_NE(driver.ResultCode(), 0);
}

TEST(MtkDriver, SlotsHoldChannelAndPositionInSlotOrder) {
    auto fake = std::make_unique<FakeMtk>();
    fake->drives[1] = inquiryOf("SLAVE-0 Model one      X", "AB12");
    fake->drives[4] = inquiryOf("MASTER2 Model two      Y", "CD34");
    MtkDriver driver(std::move(fake));
    driver.Initialize();
    ASSERT_EQ(driver.LastError(), 0u);
    ASSERT_EQ(driver.PresentDeviceCount(), 2);

    const DeviceEntry* first = driver.PresentDeviceAt(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, driver.DeviceEntryAt(1));
    EXPECT_STREQ(first->idText.data(), "SLAVE-0 Model one      X");
    EXPECT_STREQ(first->vendor.data(), "SLAVE-0 ");
    EXPECT_STREQ(first->product.data(), "Model one      X");
    EXPECT_STREQ(first->revision.data(), "AB12");
    EXPECT_EQ(first->portOrAdapter, 0);
    EXPECT_EQ(first->target, 1);
    EXPECT_EQ(first->lun, 0);
    EXPECT_EQ(first->valid, 1);

    const DeviceEntry* second = driver.PresentDeviceAt(1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second, driver.DeviceEntryAt(4));
    EXPECT_EQ(second->portOrAdapter, 2);
    EXPECT_EQ(second->target, 0);

    // n equal to the count, and the empty slots, stay as they are.
    EXPECT_EQ(driver.PresentDeviceAt(2), nullptr);
    EXPECT_EQ(driver.PresentDeviceAt(-1), nullptr);
    ASSERT_NE(driver.DeviceEntryAt(0), nullptr);
    EXPECT_EQ(driver.DeviceEntryAt(0)->valid, 0);
    EXPECT_EQ(driver.DeviceEntryAt(8), nullptr);
    EXPECT_EQ(driver.DeviceEntryAt(-1), nullptr);
}

TEST(MtkDriver, SelectionAddressesTheSlotAndOutOfRangeLeavesItUnchanged) {
    auto fake = std::make_unique<FakeMtk>();
    FakeMtk* seen = fake.get();
    fake->drives[3] = inquiryOf("VENDOR01PRODUCT-NAME-0001", "AB12");
    MtkDriver driver(std::move(fake));
    driver.Initialize();
    EXPECT_TRUE(driver.SelectDevice(3));
    EXPECT_EQ(driver.CurrentDeviceEntry(), driver.DeviceEntryAt(3));
    EXPECT_FALSE(driver.SelectDevice(8));
    EXPECT_EQ(driver.CurrentSlot(), 3);
    EXPECT_EQ(seen->addressed, std::vector<int>{3});
    seen->refuseAddress = true;
    EXPECT_FALSE(driver.SelectDevice(2));
}

TEST(MtkDriver, RunReportsTheAccessOutcomeOnTheCurrentSlotAndRescans) {
    struct Case {
        const char* name;
        MtkResult outcome;
        int code;
    };
    const Case cases[] = {
        {"success", MtkResult::Success, 0},         {"program", MtkResult::ProgramFailed, 9},
        {"erase", MtkResult::EraseFailed, 10},      {"verify", MtkResult::VerifyFailed, 11},
        {"unknown chip", MtkResult::ChipUnidentified, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto fake = std::make_unique<FakeMtk>();
        FakeMtk* seen = fake.get();
        fake->drives[2] = inquiryOf("VENDOR01PRODUCT-NAME-0001", "AB12");
        fake->outcome = c.outcome;
        MtkDriver driver(std::move(fake));
        driver.Initialize();
        ASSERT_TRUE(driver.SelectDevice(2));
        std::vector<std::uint8_t> image(0x20000, 0x5A);
        std::vector<std::string> steps;
        int percent = -1;
        driver.SetParameter(programmingRun(image.data(), 0x20000, [&](int p) { percent = p; },
                                           [&](std::string text) { steps.push_back(std::move(text)); }));
        // The drive answers with a new revision after the run.
        seen->drives[2] = inquiryOf("VENDOR01PRODUCT-NAME-0001", "AB13");
        driver.RunRecovery();
        EXPECT_EQ(driver.ResultCode(), c.code);
        EXPECT_EQ(seen->recoveredSlot, 2);
        EXPECT_EQ(seen->recoveredLength, 0x20000u);
        EXPECT_EQ(percent, 100);
        EXPECT_EQ(steps, std::vector<std::string>{"WriteCmd ..."});
        EXPECT_STREQ(driver.DeviceEntryAt(2)->revision.data(), "AB13");
    }
}

TEST(MtkDriver, WorkerMarksFailedCheckAndClearsTheCode) {
    MtkDriver driver;
    driver.SetResultCode(MtkResult::PostFlashVerifyFailed);
    EXPECT_EQ(driver.ResultCode(), 0xD0);
    driver.SetResultCode(MtkResult::Success);
    EXPECT_EQ(driver.ResultCode(), 0);
}

TEST(MtkDriver, RefreshUpdatesOnlyWhenTheDriveAnswers) {
    auto fake = std::make_unique<FakeMtk>();
    FakeMtk* seen = fake.get();
    fake->drives[5] = inquiryOf("VENDOR01PRODUCT-NAME-0001", "AB12");
    MtkDriver driver(std::move(fake));
    driver.Initialize();
    driver.SelectDevice(5);
    seen->drives[5] = inquiryOf("VENDOR01PRODUCT-NAME-0001", "AB20");
    driver.RefreshCurrentDevice();
    EXPECT_STREQ(driver.CurrentDeviceEntry()->revision.data(), "AB20");
    seen->drives.erase(5);
    driver.RefreshCurrentDevice();
    EXPECT_STREQ(driver.CurrentDeviceEntry()->revision.data(), "AB20");
    EXPECT_EQ(driver.CurrentDeviceEntry()->valid, 1);
}

}  // namespace
}  // namespace tindle

namespace tindle {
namespace {

// The MTK driver as a DriveLayer: the list walks the present drives, a line stands for the
// slot channel * 2 + position, and after a flash one slot is identified again or all are
// probed again.
TEST(MtkDriverLayer, ListsPresentDrivesBySlotAndReidentifiesAfterAFlash) {
    struct Case {
        const char* name;
        bool allDrives;
        std::optional<int> slot;
        const char* revisionAt3;  // what slots 3 and 6 hold afterwards
        const char* revisionAt6;
        std::vector<int> addressed;
    };
    const Case cases[] = {
        {"the line's slot", false, 6, "AB12", "AB13", {6}},
        {"no line: nothing", false, std::nullopt, "AB12", "AB12", {}},
        {"every slot", true, std::nullopt, "AB13", "AB13", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto fake = std::make_unique<FakeMtk>();
        FakeMtk* seen = fake.get();
        fake->drives[3] = inquiryOf("VENDOR01PRODUCT-NAME-0001", "AB12");  // channel 1, slave
        fake->drives[6] = inquiryOf("VENDOR01PRODUCT-NAME-0001", "AB12");  // channel 3, master
        MtkDriver driver(std::move(fake));
        driver.Initialize();
        DriveLayer& layer = driver;
        ASSERT_EQ(layer.listedCount(), 2);
        EXPECT_EQ(layer.slotOfListed(0, *layer.listedEntry(0)), 3);
        EXPECT_EQ(layer.slotOfListed(1, *layer.listedEntry(1)), 6);
        EXPECT_EQ(layer.listedEntry(2), nullptr);
        EXPECT_EQ(layer.entryAt(6), layer.listedEntry(1));

        seen->drives[3] = inquiryOf("VENDOR01PRODUCT-NAME-0001", "AB13");
        seen->drives[6] = inquiryOf("VENDOR01PRODUCT-NAME-0001", "AB13");
        seen->addressed.clear();
        if (c.allDrives) {
            layer.rescanAfterFlash();
        } else {
            layer.refreshAfterFlash(c.slot);
        }
        EXPECT_STREQ(layer.entryAt(3)->revision.data(), c.revisionAt3);
        EXPECT_STREQ(layer.entryAt(6)->revision.data(), c.revisionAt6);
        EXPECT_EQ(seen->addressed, c.addressed);
    }
}

TEST(MtkDriverLayer, OpenErrorAndTheLastRunsOutcome) {
    auto fake = std::make_unique<FakeMtk>();
    fake->openError = 5;
    MtkDriver denied(std::move(fake));
    denied.Initialize();
    const DriveLayer& layer = denied;
    EXPECT_EQ(layer.openError(), 5u);
    EXPECT_TRUE(layer.lastRunSucceeded()) << "no run yet";
    denied.RunRecovery();
    EXPECT_FALSE(layer.lastRunSucceeded());
    EXPECT_EQ(denied.commandDevice(), nullptr) << "no command object to probe with";
}

}  // namespace
}  // namespace tindle
