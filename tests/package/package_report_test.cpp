// The package account that inspect and the program print.
#include "package/package_report.h"

#include <gtest/gtest.h>

#include <string>

#include "package/test_package.h"

namespace tindle {
namespace {

using namespace std::string_literals;
using test::TestPackage;

TEST(PackageReport, ThePublishedExampleBySettingName) {
    TestPackage t;
    t.put(test::kFirstDigitAt, "00010010011001101000000000000000");
    PackageSettings s;
    ASSERT_FALSE(t.package().decodeSettings(s).has_value());
    const std::string expected =
        "  variant = 0\n"
        "  language = 0\n"
        "  warnIfDriveNewer = set\n"
        "  requireEmptyTray = clear\n"
        "  downloadFlag = clear\n"
        "  restartAfterUpdate = set\n"
        "  updateAllDrives = clear\n"
        "  exitWhenDone = clear\n"
        "  noticeLevel = 1\n"
        "  imageCount = 1\n"
        "  mtkMode = clear\n"
        "  listEligibleOnly = clear\n"
        "  announceSuccess = set\n"
        "  askBeforeRestart = set\n"
        "  warnSameRevision = set\n"
        "  skipSameRevision = clear\n"
        "  postFlashVerify = clear\n"
        "  checkBattery = clear\n"
        "  serialMode = clear\n"
        "  checkKiroMark = clear\n";
    EXPECT_EQ(describeSettings(s), expected);
}

TEST(PackageReport, PartsAndRecords) {
    TestPackage t;
    t.put(test::kFirstDigitAt + 10, "1");
    t.put(test::kBinSizeValueAt, "0000262144");
    t.put(test::kPartFlagAt, "B");
    t.put(test::kNewFwValueAt, "DM02\0"s);
    t.put(test::recordAt(0, 1), "DM00\0\0\0\0DM0~\0\0\0\0TINDLE  \0\0\0\0DEMO DVD-RW DW1 \0"s);
    t.put(test::recordAt(0, 0), "AB01\0\0\0\0AB0Z\0"s);
    PackageSettings s;
    Package p = t.package();
    ASSERT_FALSE(p.decodeSettings(s).has_value());
    const std::string report = describePackage(p, s);
    EXPECT_NE(report.find("part 1: offset 0, size 262144, flag \"B\" (scrambled), new revision \"DM02\""),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("record 2: revisions \"DM00\" .. \"DM0~\", vendor \"TINDLE  \", product \"DEMO DVD-RW DW1 \""),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("record 1: revisions \"AB01\" .. \"AB0Z\""), std::string::npos) << report;
}

}  // namespace
}  // namespace tindle
