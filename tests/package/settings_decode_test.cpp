// Decoding the option digits: which digit feeds which setting, integers and flags, unread
// positions, and a malformed digit reported instead of thrown.
#include <gtest/gtest.h>

#include <string>

#include "package/package.h"
#include "package/settings_table.h"
#include "package/test_package.h"

namespace tindle {
namespace {

using test::TestPackage;

PackageSettings decode(const std::string& digits, std::optional<MalformedDigit>* bad = nullptr) {
    TestPackage t;
    t.put(test::kFirstDigitAt, digits);
    PackageSettings settings;
    const auto result = t.package().decodeSettings(settings);
    if (bad != nullptr) *bad = result;
    return settings;
}

TEST(SettingsDecode, ThePublishedExample) {
    std::optional<MalformedDigit> bad;
    const PackageSettings s = decode("00010010011001101000000000000000", &bad);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(s.variant, 0);
    EXPECT_EQ(s.language, 0);
    EXPECT_TRUE(s.warnIfDriveNewer);
    EXPECT_FALSE(s.requireEmptyTray);
    EXPECT_FALSE(s.downloadFlag);
    EXPECT_TRUE(s.restartAfterUpdate);
    EXPECT_FALSE(s.updateAllDrives);
    EXPECT_FALSE(s.exitWhenDone);
    EXPECT_EQ(s.noticeLevel, 1);
    EXPECT_EQ(s.imageCount, 1);
    EXPECT_FALSE(s.mtkMode);
    EXPECT_FALSE(s.listEligibleOnly);
    EXPECT_TRUE(s.announceSuccess);
    EXPECT_TRUE(s.askBeforeRestart);
    EXPECT_TRUE(s.warnSameRevision);
    EXPECT_FALSE(s.skipSameRevision);
    EXPECT_FALSE(s.postFlashVerify);
    EXPECT_FALSE(s.checkBattery);
    EXPECT_FALSE(s.serialMode);
    EXPECT_FALSE(s.checkKiroMark);
}

// Each digit alone set to 7 lands in exactly its field: 7 for an integer, true for a flag.
TEST(SettingsDecode, EachDigitFeedsItsField) {
    struct Case {
        std::size_t digit;
        const char* name;
        bool flag;
    };
    const Case cases[] = {
        {1, "variant", false},           {2, "language", false},
        {4, "warnIfDriveNewer", true},   {5, "requireEmptyTray", true},
        {6, "downloadFlag", true},       {7, "restartAfterUpdate", true},
        {8, "updateAllDrives", true},    {9, "exitWhenDone", true},
        {10, "noticeLevel", false},      {11, "imageCount", false},
        {12, "mtkMode", true},           {13, "listEligibleOnly", true},
        {14, "announceSuccess", true},   {15, "askBeforeRestart", true},
        {17, "warnSameRevision", true},  {18, "skipSameRevision", true},
        {19, "postFlashVerify", true},   {20, "checkBattery", true},
        {21, "serialMode", true},        {22, "checkKiroMark", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string digits(32, '0');
        digits[c.digit - 1] = '7';
        const PackageSettings s = decode(digits);
        const SettingDigit* entry = findSettingDigit(c.name);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->digit, c.digit);
        EXPECT_EQ(entry->isFlag(), c.flag);
        EXPECT_EQ(settingDigitValue(*entry, s), c.flag ? 1 : 7);
        // Every other field stays clear.
        for (const SettingDigit& other : kSettingDigits) {
            if (other.digit != c.digit) {
                EXPECT_EQ(settingDigitValue(other, s), 0) << other.name;
            }
        }
    }
}

TEST(SettingsDecode, UnreadPositionsHoldAnything) {
    std::optional<MalformedDigit> bad;
    std::string digits = "000000000000000X000000ABCDEFGHIJ";
    const PackageSettings s = decode(digits, &bad);
    EXPECT_FALSE(bad.has_value());
    EXPECT_EQ(s.imageCount, 0);
}

TEST(SettingsDecode, MalformedDigitIsReportedWithItsPosition) {
    struct Case {
        std::size_t digit;
        char c;
    };
    const Case cases[] = {{1, 'A'}, {3, ' '}, {11, '\0'}, {22, '/'}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.digit);
        std::string digits(32, '1');
        digits[c.digit - 1] = c.c;
        std::optional<MalformedDigit> bad;
        decode(digits, &bad);
        ASSERT_TRUE(bad.has_value());
        EXPECT_EQ(bad->digit, c.digit);
        EXPECT_EQ(bad->found, c.c);
    }
}

TEST(SettingsDecode, RunTimeValues) {
    TestPackage t;
    t.put(test::kFirstDigitAt, "8");
    t.put(test::kTrayCyclesAt, "02");
    PackageSettings s;
    s.partOffset = 99;
    s.partSize = 99;
    ASSERT_FALSE(t.package().decodeSettings(s).has_value());
    EXPECT_EQ(s.variant, 8);
    EXPECT_TRUE(s.unattendedVariant);
    EXPECT_EQ(s.trayCycles, 2);
    EXPECT_EQ(s.partOffset, 0);
    EXPECT_EQ(s.partSize, 0);
}

TEST(SettingsTable, DigitsAscendAndSkipTheUnreadOnes) {
    std::size_t previous = 0;
    for (const SettingDigit& entry : kSettingDigits) {
        EXPECT_GT(entry.digit, previous);
        EXPECT_NE(entry.digit, 16u);
        EXPECT_LE(entry.digit, 22u);
        previous = entry.digit;
    }
    EXPECT_EQ(kSettingDigits.size(), 21u);  // 1..22 without 16
}

}  // namespace
}  // namespace tindle
