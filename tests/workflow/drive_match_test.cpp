// Drive matching: the revision comparison, the record test, and matchDrives over bench drives
// with hand-made package records, on the SCSI, MTK and serial routes.
#include "workflow/drive_match.h"

#include <gtest/gtest.h>

#include <memory>

#include "device/atapi_device.h"
#include "lowlevel/mtk_driver.h"
#include "lowlevel/serial_driver.h"
#include "sim/bench.h"
#include "system/virtual_clock.h"
#include "workflow/drive_test_support.h"

namespace tindle {
namespace {

using drivetest::kNoDrive;
using drivetest::Record;

// Each row gives a drive revision, a package revision, whether the probe answered, the
// long-revisions setting and the two expected flags. With the probe, rows expect a comparison only
// when characters 1-2 agree, with character 3 "T" never newer. Without the probe, rows expect
// plain text ordering, so "AC12" beats "AB12".
TEST(CompareRevisions, PieceWiseWithProbeAndWholeTextWithout) {
    struct Case {
        const char* drive;
        const char* package;
        bool probeOk;
        bool longRevisions;
        bool newer;
        bool same;
    };
    const Case cases[] = {
        {"AB13", "AB12", true, false, true, false},     // character 4 greater
        {"AB11", "AB12", true, false, false, false},    // older: may be updated
        {"AB12", "AB12", true, false, false, true},
        {"AC12", "AB12", true, false, false, false},    // characters 1-2 differ: other line
        {"BB99", "AB12", true, false, false, false},
        {"ABT2", "AB12", true, false, false, false},    // character 3 "T"
        {"AB12", "ABv2", true, false, false, false},    // package's character 3 "v" counts as "V"
        {"AB32", "AB12", true, false, true, false},     // characters 3-4 "32" > "12"
        {"AB02", "AB12", true, false, false, false},
        {"AB1", "AB12", true, false, false, false},     // missing character 4 is the smaller
        {"AB12-3X", "AB12-2X", true, true, true, false},
        {"AB12-2X", "AB12-2X", true, true, false, true},
        {"AB12-1X", "AB12-2X", true, true, false, false},
        {"AB12-3X", "AB12-2X", true, false, false, true},  // short revisions: character 6 unseen
        {"AB12.", "AB12-2X", true, true, false, true},     // drive too short for character 6
        {"AB1Z9", "AB1Z1", true, true, false, true},       // character 5 is never compared
        {"AB13", "AB12", false, false, true, false},
        {"AC12", "AB12", false, false, true, false},       // whole text: greater
        {"AB12", "AB12", false, false, false, true},
        {"AA99", "AB12", false, false, false, false},
        {"AB12-3X", "AB12-2X", false, true, true, false},
    };
    for (const Case& c : cases) {
        // One test walks every row, so the trace names the pair and probe state of any failing
        // row.
        SCOPED_TRACE(std::string(c.drive) + " vs " + c.package + (c.probeOk ? " probe" : " no probe"));
        // The result is checked flag by flag: a row can expect neither flag, as when the drive is
        // older or on another line.
        const RevisionRelation r = compareRevisions(c.drive, c.package, c.probeOk, c.longRevisions);
        EXPECT_EQ(r.driveNewer, c.newer);
        EXPECT_EQ(r.sameRevision, c.same);
    }
}

// Builds a drive entry as a device layer would list it. setField NUL-fills each array and cuts the
// text to one byte under its size, so an over-long text is stored cut, not spilled into the next
// field.
DeviceEntry entryWith(const char* vendor8, const char* product16, const char* revision, const char* ext = "") {
    DeviceEntry entry;
    drivetest::setField(entry.vendor, vendor8);
    drivetest::setField(entry.product, product16);
    drivetest::setField(entry.revision, revision);
    drivetest::setField(entry.extendedRevision, ext);
    entry.valid = 1;
    return entry;
}

// The drive's product is blank-padded to 16, and its extended revision "AB12-2X" is what the
// long-form rows compare against. longMtk shows that MTK mode keeps the 4-character form even with
// longRevisions set.
TEST(RecordAccepts, VendorProductBoundsPlaceholdersAndKiroMark) {
    const DeviceEntry drive = entryWith("SIMDRIVE", "DVD-RW SIM-B    ", "AB12", "AB12-2X");
    PackageSettings plain;
    PackageSettings kiro;
    kiro.checkKiroMark = true;
    PackageSettings longForm;
    longForm.longRevisions = true;
    PackageSettings longMtk = longForm;
    longMtk.mtkMode = true;
    struct Case {
        const char* name;
        FlashRecord record;
        // Record index within its group; the placeholder rows expect a "#FLSH" record to count
        // only at index 0.
        std::size_t j;
        // Part flag of the group: with checkKiroMark, '4' expects a marked drive and '5' an
        // unmarked one, while plain settings ignore the flag.
        char flag;
        const PackageSettings* settings;
        bool kiroDrive;
        bool accepted;
    };
    // FlashRecord fields run low bound, high bound, vendor, product, and an empty field leaves
    // that test open. Byte order decides the bounds, so "AB1" sorts before "AB12" and rejects it
    // as an upper bound.
    const Case cases[] = {
        {"placeholder first record", {"#FLSH000", "#", "#", "#"}, 0, ' ', &plain, false, true},
        {"placeholder later record", {"#FLSH001", "#", "#", "#"}, 1, ' ', &plain, false, false},
        {"placeholder needs # product", {"#FLSH000", "#", "#", "X"}, 0, ' ', &plain, false, false},
        {"exact identity", {"", "", "SIMDRIVE", "DVD-RW SIM-B    "}, 2, ' ', &plain, false, true},
        {"vendor field beyond 8 ignored", {"", "", "SIMDRIVEXXXX", ""}, 0, ' ', &plain, false, true},
        {"trailing blanks count", {"", "", "", "DVD-RW SIM-B"}, 0, ' ', &plain, false, false},
        {"case counts", {"", "", "simdrive", ""}, 0, ' ', &plain, false, false},
        {"blank vendor is empty", {"", "", "        ", ""}, 0, ' ', &plain, false, true},
        {"bounds 0000..ZZZZ", {"0000", "ZZZZ", "", ""}, 0, ' ', &plain, false, true},
        {"at the lower bound", {"AB12", "", "", ""}, 0, ' ', &plain, false, true},
        {"below the lower bound", {"AB13", "", "", ""}, 0, ' ', &plain, false, false},
        {"above the upper bound", {"", "AB11", "", ""}, 0, ' ', &plain, false, false},
        {"prefix bound sorts first", {"AB1", "AB1", "", ""}, 0, ' ', &plain, false, false},
        {"bound cut to 4 chars", {"AB12-9X", "AB12-0X", "", ""}, 0, ' ', &plain, false, true},
        {"long bounds, long revision", {"AB12-1X", "AB12-3X", "", ""}, 0, ' ', &longForm, false, true},
        {"long bound above", {"AB12-3X", "", "", ""}, 0, ' ', &longForm, false, false},
        {"long bound trimmed", {" AB12-2X ", "", "", ""}, 0, ' ', &longForm, false, true},
        {"MTK keeps short form", {"AB12-3X", "", "", ""}, 0, ' ', &longMtk, false, true},
        {"flag 4 without mark", {"", "", "", ""}, 0, '4', &kiro, false, false},
        {"flag 4 with mark", {"", "", "", ""}, 0, '4', &kiro, true, true},
        {"flag 5 with mark", {"", "", "", ""}, 0, '5', &kiro, true, false},
        {"flag 5 without mark", {"", "", "", ""}, 0, '5', &kiro, false, true},
        {"flag 4 unchecked", {"", "", "", ""}, 0, '4', &plain, false, true},
    };
    // Each row runs against the same drive, with only the record, index, flag and settings
    // changing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(recordAccepts(c.record, c.j, c.flag, drive, *c.settings, c.kiroDrive), c.accepted);
    }
}

// One bench drive, one package, the flags matchDrives leaves.
struct MatchCase {
    // Trace name of the case.
    const char* name;
    // Revision the bench drive answers with.
    std::string revision;
    sim::DriveKind kind = sim::DriveKind::Standard;
    std::vector<std::pair<std::size_t, Record>> records;  // group 0 is all "no drive" first
    // One new revision per group; its count becomes imageCount, so a record in group 1 is only
    // reached when two revisions are given.
    std::vector<std::string> newRevisions{"AB12"};
    // Written as the part flag of every group.
    char flag = ' ';
    bool kiroMark = false;
    bool checkKiroMark = false;
    bool warnIfDriveNewer = false;
    bool longRevisions = false;
    // Given to the bench drive after its revision; the long rows pair "AB12" plus "-3X" against
    // "AB12-2X" and expect the drive to be newer at character 6.
    std::string extendedTail = ".00";
    // Expected values of the entry after matchDrives.
    int eligible = 0;
    int partIndex = 0;
    int newer = 0;
    int same = 0;
    int confirm = 0;
};

// Matches the bench drive's vendor and blank-padded product exactly and leaves both bounds open.
const Record kThisDrive{"", "", "SIMDRIVE", "DVD-RW SIM-B    "};

TEST(MatchDrives, BenchDrivesAgainstPackageRecords) {
    // "ab11" lies outside "0000".."ZZZZ" because lowercase letters sort above uppercase in byte
    // order. In "second group", record 0's upper bound AB99 refuses CD05, so record 8 (group 1,
    // slot 0) is the first to accept and partIndex is 1.
    const std::vector<MatchCase> cases = {
        {.name = "placeholder group accepts", .revision = "ZZ00", .records = {}, .eligible = 1},
        {.name = "identity, newer, warned", .revision = "AB13", .records = {{0, kThisDrive}},
         .warnIfDriveNewer = true, .eligible = 1, .newer = 1, .confirm = 1},
        {.name = "newer, not warned", .revision = "AB13", .records = {{0, kThisDrive}}, .eligible = 1, .newer = 1},
        {.name = "same", .revision = "AB12", .records = {{0, kThisDrive}}, .eligible = 1, .same = 1},
        {.name = "other line", .revision = "AC12", .records = {{0, kThisDrive}}, .eligible = 1},
        {.name = "test firmware", .revision = "ABT2", .records = {{0, kThisDrive}}, .eligible = 1},
        {.name = "wrong vendor", .revision = "AB12",
         .records = {{0, {"", "", "SIMDRIV ", ""}}}, .eligible = 0},
        {.name = "in byte range", .revision = "AB11", .records = {{0, {"0000", "ZZZZ", "", ""}}}, .eligible = 1},
        {.name = "outside byte range", .revision = "ab11", .records = {{0, {"0000", "ZZZZ", "", ""}}},
         .eligible = 0},
        {.name = "fourth record", .revision = "AB11",
         .records = {{0, kNoDrive}, {1, kNoDrive}, {2, {"AC00", "", "", ""}}, {3, kThisDrive}}, .eligible = 1},
        {.name = "second group", .revision = "CD05",
         .records = {{0, {"", "AB99", "", ""}}, {8, kThisDrive}}, .newRevisions = {"AB12", "CD05"},
         .eligible = 1, .partIndex = 1, .same = 1},
        {.name = "group beyond imageCount", .revision = "CD05",
         .records = {{0, {"", "AB99", "", ""}}, {8, kThisDrive}}, .newRevisions = {"AB12"}, .eligible = 0},
        {.name = "KIRO part, plain drive", .revision = "AB11", .records = {{0, kThisDrive}}, .flag = '4',
         .checkKiroMark = true, .eligible = 0},
        {.name = "KIRO part, KIRO drive", .revision = "AB11", .records = {{0, kThisDrive}}, .flag = '4',
         .kiroMark = true, .checkKiroMark = true, .eligible = 1},
        {.name = "non-KIRO part, KIRO drive", .revision = "AB11", .records = {{0, kThisDrive}}, .flag = '5',
         .kiroMark = true, .checkKiroMark = true, .eligible = 0},
        {.name = "probe refused, whole text", .revision = "AC12", .kind = sim::DriveKind::OffsetMode,
         .records = {{0, kThisDrive}}, .eligible = 1, .newer = 1},
        {.name = "probe refused, same", .revision = "AB12", .kind = sim::DriveKind::OffsetMode,
         .records = {{0, kThisDrive}}, .eligible = 1, .same = 1},
        {.name = "long revisions, character 6 newer", .revision = "AB12", .records = {{0, kThisDrive}},
         .newRevisions = {"AB12-2X"}, .warnIfDriveNewer = true, .longRevisions = true, .extendedTail = "-3X",
         .eligible = 1, .newer = 1, .confirm = 1},
        {.name = "long revisions, same", .revision = "AB12", .records = {{0, kThisDrive}},
         .newRevisions = {"AB12-2X"}, .longRevisions = true, .extendedTail = "-2X", .eligible = 1, .same = 1},
    };
    for (const MatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestPackage pkg;
        Package package = pkg.package();
        // When records are given, both groups are first filled with no-drive records, so only the
        // listed ones can accept. With none given, the first case expects the untouched package to
        // accept.
        if (!c.records.empty()) {
            for (std::size_t j = 0; j < 8; ++j) {
                drivetest::putRecord(pkg, 0, j, kNoDrive);
                drivetest::putRecord(pkg, 1, j, kNoDrive);
            }
        }
        // An index counts through groups of eight: index / 8 is the group, index % 8 the slot.
        for (const auto& [index, record] : c.records) {
            drivetest::putRecord(pkg, index / 8, index % 8, record);
        }
        for (std::size_t g = 0; g < c.newRevisions.size(); ++g) {
            drivetest::putNewRevision(pkg, g, c.newRevisions[g]);
            drivetest::putPartFlag(pkg, g, c.flag);
        }
        PackageSettings settings;
        // Groups at or past imageCount are not searched, as "group beyond imageCount" expects.
        settings.imageCount = static_cast<std::uint16_t>(c.newRevisions.size());
        settings.checkKiroMark = c.checkKiroMark;
        settings.warnIfDriveNewer = c.warnIfDriveNewer;
        settings.longRevisions = c.longRevisions;

        VirtualClock clock;
        sim::Bench bench(clock);
        sim::DriveConfig config = drivetest::benchDrive(c.revision, c.kind);
        config.kiroMark = c.kiroMark;
        config.extendedRevisionTail = c.extendedTail;
        bench.addDrive(config);
        // The second argument follows longRevisions; one listed drive is required before any flag
        // can be checked.
        AtapiDevice device(DeviceContext{bench, clock, {}}, c.longRevisions ? 1 : 0);
        ASSERT_EQ(device.DeviceCount(), 1);
        DeviceEntry* entry = device.DeviceEntryAt(0);
        ASSERT_NE(entry, nullptr);
        // Flags from an earlier fill must not survive a new match.
        entry->driveNewer = entry->sameRevision = 1;
        entry->confirmNeeded = 1;
        // Cases that expect no eligibility start from zero flags instead, so their zeros do not
        // depend on a refused drive's flags being cleared.
        if (c.eligible == 0) {
            entry->driveNewer = entry->sameRevision = 0;
            entry->confirmNeeded = 0;
        }

        // Matching fills the entry in place through the device, so the pointer taken above still
        // shows the result.
        matchDrives(package, settings, &device);
        EXPECT_EQ(entry->eligible, c.eligible);
        EXPECT_EQ(entry->partIndex, c.partIndex);
        EXPECT_EQ(entry->driveNewer, c.newer);
        EXPECT_EQ(entry->sameRevision, c.same);
        EXPECT_EQ(entry->confirmNeeded, c.confirm);
    }
}

// Counts the commands the drive saw during matching. The refused case still expects the marker
// inquiry, since it is sent before the record decides, while the probe is sent only once a drive
// is accepted.
TEST(MatchDrives, SendsKiroInquiryOnlyWhenAskedAndProbeOnlyForAcceptedDrives) {
    struct Case {
        const char* name;
        bool checkKiro;
        bool accepted;
        int inquiries;  // INQUIRY with 96-byte allocation
        int probes;     // READ BUFFER mode 1, buffer 1, 64 bytes
    };
    const Case cases[] = {
        {"plain, accepted", false, true, 0, 1},
        {"kiro, accepted", true, true, 1, 1},
        {"kiro, refused", true, false, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestPackage pkg;
        Package package = pkg.package();
        // All slots start refusing; slot 0 then holds this drive's record only in accepted cases.
        for (std::size_t j = 0; j < 8; ++j) drivetest::putRecord(pkg, 0, j, kNoDrive);
        if (c.accepted) drivetest::putRecord(pkg, 0, 0, kThisDrive);
        drivetest::putNewRevision(pkg, 0, "AB12");
        PackageSettings settings;
        settings.imageCount = 1;
        settings.checkKiroMark = c.checkKiro;
        VirtualClock clock;
        sim::Bench bench(clock);
        sim::SimDrive& drive = bench.addDrive(drivetest::benchDrive("AB11"));
        AtapiDevice device(DeviceContext{bench, clock, {}});
        // Clearing after the device is built leaves only matchDrives's commands in the log, not
        // those sent while listing the drive.
        drive.clearCommandLog();
        matchDrives(package, settings, &device);
        int inquiries = 0;
        int probes = 0;
        for (const auto& command : drive.commandLog()) {
            const auto& cdb = command.cdb;
            // 0x12 is the SCSI INQUIRY opcode, and byte 4 its allocation length.
            if (cdb[0] == 0x12 && cdb[4] == 96) ++inquiries;
            // 0x3C is SCSI READ BUFFER: byte 1 is the mode, byte 2 the buffer id, byte 8 the low
            // byte of the allocation length.
            if (cdb[0] == 0x3C && cdb[1] == 0x01 && cdb[2] == 0x01 && cdb[8] == 64) ++probes;
        }
        EXPECT_EQ(inquiries, c.inquiries);
        EXPECT_EQ(probes, c.probes);
    }
}

// Three drives are listed through the serial driver. The silent one has no identity to match a
// record, yet in serial mode it is expected to be eligible with both flags cleared. The twin
// matches kThisDrive, and the third drive's vendor matches nothing.
TEST(MatchDrives, SerialAbnormalDriveIsEligibleWithoutARecord) {
    test::TestPackage pkg;
    Package package = pkg.package();
    for (std::size_t j = 0; j < 8; ++j) drivetest::putRecord(pkg, 0, j, kNoDrive);
    drivetest::putNewRevision(pkg, 0, "AB12");
    PackageSettings settings;
    settings.imageCount = 1;
    settings.serialMode = true;
    VirtualClock clock;
    sim::Bench bench(clock);
    // A drive whose INQUIRY never answers is listed as "ABNORMAL DEVICE".
    sim::Fault silent;
    silent.kind = sim::FaultKind::Stall;
    // The stall applies to commands whose CDB starts with the INQUIRY opcode.
    silent.cdbPrefix = {0x12};
    silent.stallSeconds = 10;
    silent.times = 0;
    // The first two drives share the primary IDE base 0x1F0 as master and slave; the third sits
    // alone on the secondary base 0x170.
    bench.addDrive(drivetest::seatedDrive(0x1F0, true, "SIMDRIVE", "DVD-RW SIM-B", "AB12")).injectFault(silent);
    bench.addDrive(drivetest::seatedDrive(0x1F0, false, "SIMDRIVE", "DVD-RW SIM-B", "AB12"));
    bench.addDrive(drivetest::seatedDrive(0x170, false, "SOMEBODY", "ELSE'S DRIVE", "AB12"));
    const std::unique_ptr<TSerialDriver> driver = drivetest::scannedSerialDriver(bench, clock);
    TSerialDriver& serial = *driver;
    ASSERT_EQ(serial.DeviceCount(), 3);
    ASSERT_STREQ(serial.DeviceEntryAt(0)->idText.data(), "ABNORMAL DEVICE");
    // The record is written only after the scan, and matchDrives still reads it.
    drivetest::putRecord(pkg, 0, 0, kThisDrive);
    // Set beforehand so that zeros after matching show the flags were cleared for the abnormal
    // entry.
    serial.DeviceEntryAt(0)->sameRevision = 1;
    serial.DeviceEntryAt(0)->confirmNeeded = 1;
    matchDrives(package, settings, &serial);
    EXPECT_EQ(serial.DeviceEntryAt(0)->eligible, 1);
    EXPECT_EQ(serial.DeviceEntryAt(0)->sameRevision, 0);
    EXPECT_EQ(serial.DeviceEntryAt(0)->confirmNeeded, 0);
    EXPECT_EQ(serial.DeviceEntryAt(1)->eligible, 1);
    // No probe on this route: the whole texts compare equal.
    EXPECT_EQ(serial.DeviceEntryAt(1)->sameRevision, 1);
    EXPECT_EQ(serial.DeviceEntryAt(2)->eligible, 0);

    // Outside serial mode the word means nothing.
    settings.serialMode = false;
    // The same driver and entries are matched again with only serialMode changed.
    matchDrives(package, settings, &serial);
    EXPECT_EQ(serial.DeviceEntryAt(0)->eligible, 0);
}

// The fake access answers slots 3 and 6 with 36-byte INQUIRY data. Slot 3 carries this drive's
// vendor and product with revision AC12, and slot 6 another vendor. The MTK route has no probe, so
// the whole texts are compared.
TEST(MatchDrives, MtkDrivesCompareWholeTextsAndAbsentLayerDoesNothing) {
    test::TestPackage pkg;
    Package package = pkg.package();
    for (std::size_t j = 0; j < 8; ++j) drivetest::putRecord(pkg, 0, j, kNoDrive);
    drivetest::putRecord(pkg, 0, 0, kThisDrive);
    drivetest::putNewRevision(pkg, 0, "AB12");
    PackageSettings settings;
    settings.imageCount = 1;
    settings.mtkMode = true;
    auto access = std::make_unique<drivetest::FakeMtk>();
    // The 24 bytes are vendor (8) then product (16), matching kThisDrive's padded product.
    access->drives[3] = drivetest::inquiryOf("SIMDRIVEDVD-RW SIM-B    ", "AC12");
    access->drives[6] = drivetest::inquiryOf("OTHERVENDVD-RW SIM-B    ", "AB12");
    // The driver takes ownership of the fake, so its slot map is set before the move.
    MtkDriver mtk(std::move(access));
    // Initialize runs before matching; the entries read below are those it leaves at slots 3 and
    // 6.
    mtk.Initialize();
    matchDrives(package, settings, &mtk);
    EXPECT_EQ(mtk.DeviceEntryAt(3)->eligible, 1);
    EXPECT_EQ(mtk.DeviceEntryAt(3)->driveNewer, 1);  // whole text "AC12" > "AB12"
    EXPECT_EQ(mtk.DeviceEntryAt(6)->eligible, 0);

    // 7 is never written by matching, so it still being there shows a null device leaves every
    // entry alone.
    mtk.DeviceEntryAt(3)->eligible = 7;
    matchDrives(package, settings, nullptr);
    EXPECT_EQ(mtk.DeviceEntryAt(3)->eligible, 7);
}

}  // namespace
}  // namespace tindle
