// The drive list: line formats of the three layers, filling the combo box with lineToDevice
// and the selection, the 16-line cap, and the selection handler's revision row and button.
#include "workflow/drive_list.h"

#include <gtest/gtest.h>

#include <memory>

#include "device/atapi_device.h"
#include "lowlevel/mtk_driver.h"
#include "lowlevel/serial_driver.h"
#include "sim/bench.h"
#include "system/virtual_clock.h"
#include "ui/forms/frmTindle.h"
#include "ui/toolkit/headless_toolkit.h"
#include "workflow/drive_test_support.h"

namespace tindle {
namespace {

using drivetest::kNoDrive;
using drivetest::setField;

// Builds a valid entry with four address words and a root; the short and extended revisions
// differ, so each line shows which of them it used.
DeviceEntry addressed(std::int16_t port, std::int16_t path, std::int16_t target, std::int16_t lun,
                      std::string root) {
    DeviceEntry entry;
    setField(entry.idText, "SIMDRIVEDVD-RW SIM-B");  // 20 characters: right-aligned in 24
    setField(entry.revision, "AB12");
    setField(entry.extendedRevision, "AB12-3X");
    entry.portOrAdapter = port;
    entry.pathId = path;
    entry.target = target;
    entry.lun = lun;
    entry.driveRoot = std::move(root);
    entry.valid = 1;
    return entry;
}

// serial builds on the long-revision settings with variant 2, yet its expected lines show neither
// revision form: only the port base, a unit mark and the identity cut to 28 characters.
TEST(DriveLine, FormatsOfVariantsRoutesAndRevisionForms) {
    PackageSettings plain;
    PackageSettings variant2;
    variant2.variant = 2;
    PackageSettings longForm;
    longForm.longRevisions = true;
    PackageSettings longVariant2 = longForm;
    longVariant2.variant = 2;
    PackageSettings longMtk = longForm;
    longMtk.mtkMode = true;
    PackageSettings serial = longForm;
    serial.serialMode = true;
    serial.variant = 2;

    DeviceEntry slave = addressed(0, 0, 0, 1, "");
    // Between the two serial cases, lun 1 with base 0x170 shows as B0 and lun 0 with base 0xD000
    // as A0.
    slave.portBase = 0x170;
    setField(slave.idText, "VENDOR01PRODUCT-NAME-0001AB12");  // 29: cut to 28
    DeviceEntry master = slave;
    master.lun = 0;
    master.portBase = 0xD000;

    struct Case {
        const char* name;
        DeviceEntry entry;
        const PackageSettings* settings;
        const char* line;
    };
    // A device node shows only its last path component, "/dev/sr0" as sr0; a drive letter drops
    // the backslash; variant 2 drops the address; long revisions use the extended text after an
    // extra blank; MTK keeps the short revision even when long revisions are on.
    const Case cases[] = {
        {"drive letter", addressed(1, 0, 2, 0, "D:\\"), &plain, " 1-0-2-0 D:    SIMDRIVEDVD-RW SIM-B AB12"},
        {"device node", addressed(12, 3, 4, 5, "/dev/sr0"), &plain, "12-3-4-5 sr0     SIMDRIVEDVD-RW SIM-B AB12"},
        {"variant 2", addressed(1, 0, 2, 0, "D:\\"), &variant2, "D:    SIMDRIVEDVD-RW SIM-B AB12"},
        {"long revision", addressed(1, 0, 2, 0, "/dev/sr1"), &longForm,
         " 1-0-2-0 sr1     SIMDRIVEDVD-RW SIM-B  AB12-3X"},
        {"long revision, variant 2", addressed(1, 0, 2, 0, "/dev/sr1"), &longVariant2,
         "sr1     SIMDRIVEDVD-RW SIM-B  AB12-3X"},
        {"MTK keeps the short revision", addressed(3, 0, 1, 0, ""), &longMtk,
         " 3-0-1-0     SIMDRIVEDVD-RW SIM-B AB12"},
        {"serial slave", slave, &serial, "[0170/B0] VENDOR01PRODUCT-NAME-0001AB1"},
        {"serial master", master, &serial, "[D000/A0] VENDOR01PRODUCT-NAME-0001AB1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(driveLine(c.entry, *c.settings), c.line);
    }
}

const drivetest::Record kThisDrive{"", "", "SIMDRIVE", "DVD-RW SIM-B    "};

// A headless main window with a package whose group 0 fits "SIMDRIVE DVD-RW SIM-B" drives
// from revision AA00 on, installing AB12.
struct ListRig {
    // Members are built in declaration order: the screen and the application need the clock first,
    // main needs the application and settings, and the bench runs on the same clock.
    VirtualClock clock;
    toolkit::HeadlessToolkit screen{clock};
    toolkit::Application app{clock, screen};
    PackageSettings settings;
    TTindleMain main{app, settings};
    test::TestPackage pkg;
    Package package = pkg.package();
    sim::Bench bench{clock};

    // Every slot of group 0 is set to no drive before record 0 is set, so only the one record can
    // match; with imageCount 1 the package offers one image.
    ListRig() {
        for (std::size_t j = 0; j < 8; ++j) drivetest::putRecord(pkg, 0, j, kNoDrive);
        drivetest::putRecord(pkg, 0, 0, {"AA00", "", "SIMDRIVE", "DVD-RW SIM-B    "});
        drivetest::putNewRevision(pkg, 0, "AB12");
        settings.imageCount = 1;
    }
    // Adds a drive: eligible unless its revision is below AA00.
    sim::SimDrive& addDrive(const std::string& revision, std::string root = {}) {
        sim::DriveConfig config = drivetest::benchDrive(revision);
        config.driveRoot = std::move(root);
        return bench.addDrive(config);
    }
    // Replaces any earlier table with a fresh AtapiDevice over the bench; the tests add their
    // drives before calling it.
    AtapiDevice& openTable() {
        main.deviceTable = std::make_unique<Owned<AtapiDevice>>(
            std::make_unique<AtapiDevice>(DeviceContext{bench, clock, {}}));
        return *ownedAs<AtapiDevice>(main.deviceTable);
    }
    std::vector<std::string> lines() const { return main.cboDrives.items(); }
};

TEST(FillDriveList, ListsEveryDriveOrEligibleOnesAndSelectsTheLastEligible) {
    struct Case {
        const char* name;
        std::vector<std::string> revisions;
        bool eligibleOnly;
        std::vector<int> lineToDevice;
        int selected;
    };
    const Case cases[] = {
        {"two eligible: the second is selected", {"AB11", "AB10"}, false, {0, 1}, 1},
        {"all listed, last eligible first", {"AB11", "0001", "0002"}, false, {0, 1, 2}, 0},
        {"eligible only", {"0001", "AB11", "0002", "AB10"}, true, {1, 3}, 1},
        {"none eligible: line 0", {"0001", "0002"}, false, {0, 1}, 0},
        {"none eligible, eligible only: empty", {"0001"}, true, {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ListRig rig;
        rig.settings.listEligibleOnly = c.eligibleOnly;
        for (const auto& revision : c.revisions) rig.addDrive(revision);
        rig.openTable();
        // The stale mapping, combo item and text check that fillDriveList replaces earlier
        // contents instead of adding to them.
        rig.main.lineToDevice.fill(9);
        rig.main.cboDrives.addItem("stale");
        rig.main.detectedDrivesText = "stale\n";
        fillDriveList(rig.main, rig.package);
        ASSERT_EQ(rig.lines().size(), c.lineToDevice.size());
        std::string text;
        for (std::size_t k = 0; k < c.lineToDevice.size(); ++k) {
            EXPECT_EQ(rig.main.lineToDevice[k], c.lineToDevice[k]) << "line " << k;
            text += rig.lines()[k] + "\n";
        }
        // detectedDrivesText is every listed line, each followed by a newline.
        EXPECT_EQ(rig.main.detectedDrivesText, text);
        EXPECT_EQ(rig.main.cboDrives.itemIndex(), c.selected);
    }
}

// The second drive's root "0X" comes back as " X", both in its line and in the table entry itself,
// so the leading 0 is blanked in the stored entry, not just in the line.
TEST(FillDriveList, LinesOfBenchDrivesAndTheBlankedZeroRoot) {
    ListRig rig;
    rig.addDrive("AB11");
    rig.addDrive("AB10", "0X");
    AtapiDevice& table = rig.openTable();
    fillDriveList(rig.main, rig.package);
    ASSERT_EQ(rig.lines().size(), 2u);
    // Addresses as the bench gives them: port = position, other words 0.
    // The identity is the 24 INQUIRY characters, product blank-padded: no room to align, so
    // only the blank after the kernel name keeps the two apart.
    EXPECT_EQ(rig.lines()[0], " 0-0-0-0 sr0 SIMDRIVEDVD-RW SIM-B     AB11");
    EXPECT_EQ(rig.lines()[1], " 1-0-0-0  XSIMDRIVEDVD-RW SIM-B     AB10");
    EXPECT_EQ(table.DeviceEntryAt(1)->driveRoot, " X");
}

// Eighteen eligible drives give sixteen lines, and the last one listed, 15, is selected.
TEST(FillDriveList, NoMoreThanSixteenLines) {
    ListRig rig;
    for (int i = 0; i < 18; ++i) rig.addDrive("AB11");
    rig.openTable();
    fillDriveList(rig.main, rig.package);
    EXPECT_EQ(rig.lines().size(), 16u);
    EXPECT_EQ(rig.main.cboDrives.itemIndex(), 15);

    // Sixteen serial slots: all listed, the cap reached exactly.
    rig.settings.serialMode = true;
    sim::Bench serialBench(rig.clock);
    sim::ControllerConfig controller{ControllerClass::IdeController, "0000:00:0d.0", "pata_sil680", {}};
    // Eight channels at 0xC000 + 0x10 × i, each with its second port at base + 0x0A, take a master
    // and a slave each: 8 × 2 = 16 drives, exactly the cap.
    for (std::uint16_t i = 0; i < 8; ++i) {
        const auto base = static_cast<std::uint16_t>(0xC000 + 0x10 * i);
        controller.channels.push_back({base, static_cast<std::uint16_t>(base + 0x0A)});
    }
    ASSERT_TRUE(serialBench.addController(controller));
    for (std::uint16_t i = 0; i < 8; ++i) {
        const auto base = static_cast<std::uint16_t>(0xC000 + 0x10 * i);
        serialBench.addDrive(drivetest::seatedDrive(base, true, "SIMDRIVE", "DVD-RW SIM-B", "AB11"));
        serialBench.addDrive(drivetest::seatedDrive(base, false, "SIMDRIVE", "DVD-RW SIM-B", "AB11"));
    }
    rig.main.serialDriver =
        std::make_unique<Owned<TSerialDriver>>(drivetest::scannedSerialDriver(serialBench, rig.clock));
    fillDriveList(rig.main, rig.package);
    ASSERT_EQ(rig.lines().size(), 16u);
    // The last line's base 0xC070 is 0xC000 + 0x10 × 7, the eighth channel.
    EXPECT_EQ(rig.lines()[15], "[C070/A0] SIMDRIVEDVD-RW SIM-B    AB11");
    EXPECT_EQ(rig.main.lineToDevice[15], 15);
    rig.main.serialDriver.reset();  // gives the drives back while their bench is there
}

TEST(FillDriveList, MtkLinesStandForSlotNumbers) {
    ListRig rig;
    rig.settings.mtkMode = true;
    drivetest::MtkDrives drives;
    drives.put(3, drivetest::inquiryOf("SIMDRIVEDVD-RW SIM-B    ", "AB11"));
    drives.put(6, drivetest::inquiryOf("SIMDRIVEDVD-RW SIM-B    ", "0001"));
    auto mtk = drives.driver();
    mtk->Initialize();
    rig.main.mtkDriver = std::make_unique<Owned<MtkDriver>>(std::move(mtk));
    fillDriveList(rig.main, rig.package);
    ASSERT_EQ(rig.lines().size(), 2u);
    EXPECT_EQ(rig.lines()[0], " 1-0-1-0 SIMDRIVEDVD-RW SIM-B     AB11");
    EXPECT_EQ(rig.lines()[1], " 3-0-0-0 SIMDRIVEDVD-RW SIM-B     0001");
    EXPECT_EQ(rig.main.lineToDevice[0], 3);
    EXPECT_EQ(rig.main.lineToDevice[1], 6);
    EXPECT_EQ(rig.main.cboDrives.itemIndex(), 0);

    rig.main.cboDrives.setItemIndex(1);
    // Clearing the record of addressed slots shows that the change handler addresses only the
    // chosen slot, 6, whose revision 0001 keeps Update disabled.
    drives.machine.addressed.clear();
    cboDrivesChange(rig.main, rig.package);
    EXPECT_EQ(drives.machine.addressed, std::vector<int>{6});
    EXPECT_FALSE(rig.main.cmdUpdate.enabled());
}

// Per the cases, a revision below AA00 is refused in every language; the same revision is refused
// under variant 3 but accepted under variant 0; a newer drive is refused only when
// warnIfDriveNewer is set. Refusals turn the message maroon and hide the old-to-new row.
TEST(CboDrivesChange, RevisionRowTextsAndUpdateButton) {
    constexpr toolkit::Color kMaroon{0x800000};
    struct Case {
        const char* name;
        std::string revision;
        std::int32_t variant;
        std::int32_t language;
        bool warnIfDriveNewer;
        bool enabled;
        const char* message;
        toolkit::Color color;
        const char* oldFW;  // empty: row hidden
    };
    const Case cases[] = {
        {"older, English", "AB11", 0, 0, false, true, "It will be updated from", toolkit::kBlack, "AB11"},
        {"older, Chinese", "AB11", 0, 1, false, true, "光碟機韌體將被更新 , 從", toolkit::kBlack, "AB11"},
        {"older, Japanese", "AB11", 0, 2, false, true, "ファームウェアをアップデートします。", toolkit::kBlack,
         "AB11"},
        {"refused, English", "0001", 0, 0, false, false, "This drive is not allowed to be updated.", kMaroon, ""},
        {"refused, Chinese", "0001", 0, 1, false, false, "您所選擇這台光碟機並不允許被更新韌體 !", kMaroon, ""},
        {"refused, Japanese", "0001", 0, 2, false, false, "このドライブをアップデートすることができません。",
         kMaroon, ""},
        {"same revision, variant 3", "AB12", 3, 1, false, false,
         "This drive already has the latest firmware and does not need to be updated.", kMaroon, ""},
        {"newer and warned, variant 5", "AB13", 5, 2, true, false,
         "This drive already has the latest firmware and does not need to be updated.", kMaroon, ""},
        {"newer, not warned, variant 5", "AB13", 5, 0, false, true, "It will be updated from", toolkit::kBlack,
         "AB13"},
        {"same revision, variant 0", "AB12", 0, 0, false, true, "It will be updated from", toolkit::kBlack, "AB12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ListRig rig;
        rig.settings.variant = c.variant;
        rig.settings.language = c.language;
        rig.settings.warnIfDriveNewer = c.warnIfDriveNewer;
        rig.addDrive(c.revision);
        AtapiDevice& table = rig.openTable();
        fillDriveList(rig.main, rig.package);
        // Opposite states first, so that each one is seen to change.
        rig.main.cmdUpdate.setEnabled(!c.enabled);
        for (toolkit::Label* label : {&rig.main.lblOldFW, &rig.main.lblTo, &rig.main.lblNewFW}) {
            label->setVisible(c.oldFW[0] == '\0');
        }
        cboDrivesChange(rig.main, rig.package);
        // Index 0 shows that the handler also moved the table to the selected drive.
        EXPECT_EQ(table.CurrentIndex(), 0);
        EXPECT_EQ(rig.main.cmdUpdate.enabled(), c.enabled);
        EXPECT_EQ(rig.main.lblUpdateMsg.caption(), c.message);
        EXPECT_EQ(rig.main.lblUpdateMsg.font().color, c.color);
        const bool rowShown = c.oldFW[0] != '\0';
        EXPECT_EQ(rig.main.lblOldFW.visible(), rowShown);
        EXPECT_EQ(rig.main.lblTo.visible(), rowShown);
        EXPECT_EQ(rig.main.lblNewFW.visible(), rowShown);
        if (rowShown) {
            EXPECT_EQ(rig.main.lblOldFW.caption(), c.oldFW);
            // The new revision comes from the package, AB12, whatever the drive has.
            EXPECT_EQ(rig.main.lblNewFW.caption(), "AB12");
            EXPECT_EQ(rig.main.lblTo.font().color, toolkit::kBlack);
        }
    }
}

// With long revisions, the drive's AB12 plus tail "-1X" shows as AB12-1X against the package's
// AB12-2X and is accepted.
TEST(CboDrivesChange, LongRevisionsShowTheExtendedTextsAndAnEmptyListChangesNothing) {
    ListRig rig;
    rig.settings.longRevisions = true;
    drivetest::putRecord(rig.pkg, 0, 0, {"AA00-0X", "", "SIMDRIVE", "DVD-RW SIM-B    "});
    drivetest::putNewRevision(rig.pkg, 0, "AB12-2X");
    sim::DriveConfig config = drivetest::benchDrive("AB12");
    config.extendedRevisionTail = "-1X";
    rig.bench.addDrive(config);
    rig.main.deviceTable = std::make_unique<Owned<AtapiDevice>>(
        std::make_unique<AtapiDevice>(DeviceContext{rig.bench, rig.clock, {}}, 1));
    fillDriveList(rig.main, rig.package);
    cboDrivesChange(rig.main, rig.package);
    EXPECT_TRUE(rig.main.cmdUpdate.enabled());
    EXPECT_EQ(rig.main.lblOldFW.caption(), "AB12-1X");
    EXPECT_EQ(rig.main.lblNewFW.caption(), "AB12-2X");

    // With eligible drives only and none eligible, the list is empty; the handler must then leave
    // the message and button as they were.
    ListRig empty;
    empty.settings.listEligibleOnly = true;
    empty.addDrive("0001");
    empty.openTable();
    fillDriveList(empty.main, empty.package);
    ASSERT_EQ(empty.main.cboDrives.count(), 0);
    const std::string before = empty.main.lblUpdateMsg.caption();
    const bool enabled = empty.main.cmdUpdate.enabled();
    cboDrivesChange(empty.main, empty.package);
    EXPECT_EQ(empty.main.lblUpdateMsg.caption(), before);
    EXPECT_EQ(empty.main.cmdUpdate.enabled(), enabled);
}

}  // namespace
}  // namespace tindle

namespace tindle {
namespace {

// The handler stored in main.handlers is what choose runs, as a user's selection would; the direct
// call before sets the first state, so that each choice is seen to change it.
TEST(CboDrivesChange, TheUsersChoiceThroughTheWindowsHandlerSelectsTheDrive) {
    ListRig rig;
    rig.addDrive("AB11");
    rig.addDrive("0001");
    AtapiDevice& table = rig.openTable();
    rig.main.handlers.cboDrivesChange = [&rig] { cboDrivesChange(rig.main, rig.package); };
    fillDriveList(rig.main, rig.package);
    rig.main.show();
    cboDrivesChange(rig.main, rig.package);
    ASSERT_TRUE(rig.main.cmdUpdate.enabled());

    rig.main.cboDrives.choose(1);
    EXPECT_EQ(table.CurrentIndex(), 1);
    EXPECT_FALSE(rig.main.cmdUpdate.enabled());
    EXPECT_EQ(rig.main.lblUpdateMsg.caption(), "This drive is not allowed to be updated.");

    rig.main.cboDrives.choose(0);
    EXPECT_EQ(table.CurrentIndex(), 0);
    EXPECT_TRUE(rig.main.cmdUpdate.enabled());
    EXPECT_EQ(rig.main.lblOldFW.caption(), "AB11");
}

}  // namespace
}  // namespace tindle
