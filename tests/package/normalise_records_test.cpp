// Record normalisation: bounds cut to 7 characters, and when long revisions are switched on.
#include <gtest/gtest.h>

#include <string>

#include "package/package.h"
#include "package/test_package.h"

namespace tindle {
namespace {

using namespace std::string_literals;
using test::TestPackage;

TEST(NormaliseRecords, LongRevisionsFlag) {
    struct Case {
        const char* name;
        std::string revisionLow;  // 8 bytes into record (1, 2)
        bool longRevisions;
    };
    const Case cases[] = {
        {"five characters", "ABCDE\0\0\0"s, true},
        {"four characters", "ABCD\0\0\0\0"s, false},
        {"placeholder", "#FLSH13\0"s, false},
        {"#FL is not #FLS", "AB#FLX\0\0"s, true},
        {"#FLS anywhere", "AB#FLS\0\0"s, false},
        {"four characters with blanks", "  ABCD \0"s, false},
        {"control characters trimmed", "\x01" "ABCD\x02\0\0"s, false},
        {"eight characters, cut to seven", "ABCDEFGH"s, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPackage t;
        t.put(test::recordAt(1, 2), c.revisionLow);
        PackageSettings s;
        t.package().normaliseRecords(s);
        EXPECT_EQ(s.longRevisions, c.longRevisions);
    }
}

TEST(NormaliseRecords, CutsBothBoundsToSevenCharacters) {
    TestPackage t;
    t.put(test::recordAt(3, 7), "ABCDEFGHabcdefghMERIDOX "s);
    PackageSettings s;
    Package p = t.package();
    p.normaliseRecords(s);
    EXPECT_EQ(t.byte(test::recordAt(3, 7) + 7), 0);
    EXPECT_EQ(t.byte(test::recordAt(3, 7) + 15), 0);
    const FlashRecord r = p.record(3, 7);
    EXPECT_EQ(r.revisionLow, "ABCDEFG");
    EXPECT_EQ(r.revisionHigh, "abcdefg");
    EXPECT_EQ(r.vendor, "MERIDOX ");
}

TEST(NormaliseRecords, TemplateLeavesLongRevisionsClear) {
    TestPackage t;
    PackageSettings s;
    t.package().normaliseRecords(s);
    EXPECT_FALSE(s.longRevisions);
    EXPECT_EQ(t.package().record(0, 0).revisionLow, "#FLSH11");
}

}  // namespace
}  // namespace tindle
