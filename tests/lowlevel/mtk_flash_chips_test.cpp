// The flash chip table: its size, chosen rows stated byte for byte, the first-match rule and the
// unknown row.
#include "lowlevel/mtk_flash_chips.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace tindle {
namespace {

// Rows chosen across the table are checked field by field against literal values, including the
// last row, 69, which holds the FFh/FFh ids and the name "Unknown Flash Memory".
TEST(MtkFlashChips, RowsAsListed) {
    struct Case {
        std::size_t row;
        std::uint8_t manufacturer, device;
        FlashWriteKind kind;
        std::uint32_t capacity;
        const char* name;
    };
    const Case cases[] = {
        {0, 0xBF, 0xD8, FlashWriteKind::SectorErase, 0x100000, "SST(SST39LF/VF080)(+3.3V)"},
        {1, 0x20, 0xEF, FlashWriteKind::SectorErase, 0x80000, "ST(M29W400BB)(+3.3V)"},
        {8, 0x7F, 0xAF, FlashWriteKind::SectorErase, 0x80000, "IMT(IM29F004T)(+5.0V)"},
        {16, 0xDA, 0x46, FlashWriteKind::PageWrite, 0x80000, "WINBOND(W29C040)(+5.0V)"},
        {21, 0x8C, 0x00, FlashWriteKind::SectorErase, 0x40000, "EFST(F49B002UA)"},
        {27, 0x7F, 0xAF, FlashWriteKind::SectorErase, 0x40000, "MOSEL(V29C51002T)/SYNCMOS(F29C51002T)"},
        {35, 0xDA, 0x0B, FlashWriteKind::SectorErase, 0x40000, "WIBOND(W49F002U)"},
        {36, 0xDA, 0x45, FlashWriteKind::PageWrite, 0x40000, "WINBOND(W29C020CP)"},
        {44, 0x1F, 0xD5, FlashWriteKind::PageWrite, 0x20000, "ATMEL(AT29C010A)"},
        {47, 0x40, 0x01, FlashWriteKind::SectorErase, 0x20000, "MOSEL(V29C51001T)/SYNCMOS((F29C51001T)"},
        {60, 0x20, 0x20, FlashWriteKind::SectorErase, 0x20000, "ST (M29F010B)"},
        {61, 0x1F, 0x03, FlashWriteKind::SectorErase, 0x10000, "ATMEL(AT49F512)"},
        {68, 0xDA, 0xC8, FlashWriteKind::PageWrite, 0x10000, "WINBOND(W29C512A/W29EE512)"},
        {69, 0xFF, 0xFF, FlashWriteKind::PageWrite, 0x80000, "Unknown Flash Memory"},
    };
    // ASSERT rather than EXPECT: if the table were shorter, the loop below would index past its
    // end (row 69 needs at least 70 rows).
    ASSERT_EQ(kMtkFlashChips.size(), 70u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        const MtkFlashChip& chip = kMtkFlashChips[c.row];
        EXPECT_EQ(chip.manufacturer, c.manufacturer);
        EXPECT_EQ(chip.device, c.device);
        EXPECT_EQ(chip.kind, c.kind);
        EXPECT_EQ(chip.capacity, c.capacity);
        EXPECT_EQ(chip.name, c.name);
    }
}

TEST(MtkFlashChips, CountsOfKindsAndCapacities) {
    int pageWrite = 0;
    std::map<std::uint32_t, int> byCapacity;
    // Stops before row 69, so the unknown row is left out of the counts; the capacity counts add
    // up to all 69 known rows (8 + 23 + 21 + 16 + 1).
    for (std::size_t row = 0; row < 69; ++row) {
        pageWrite += kMtkFlashChips[row].kind == FlashWriteKind::PageWrite ? 1 : 0;
        ++byCapacity[kMtkFlashChips[row].capacity];
        // Each known name must stay under 40 characters.
        EXPECT_LT(kMtkFlashChips[row].name.size(), 40u) << row;
    }
    EXPECT_EQ(pageWrite, 10);
    EXPECT_EQ(byCapacity, (std::map<std::uint32_t, int>{{0x10000, 8}, {0x20000, 23}, {0x40000, 21}, {0x80000, 16},
                                                         {0x100000, 1}}));
}

TEST(MtkFlashChips, LookupTakesTheFirstMatchAndNeverTheUnknownRow) {
    struct Case {
        const char* name;
        std::uint8_t manufacturer, device;
        std::size_t row;
    };
    // Rows 8 and 27 share the ids 7Fh/AFh, so the first match, row 8, wins. A miss returns 69, so
    // FFh/FFh gives 69 whether or not the lookup matched the unknown row itself. Swapped ids match
    // nothing.
    const Case cases[] = {
        {"first row", 0xBF, 0xD8, 0},
        {"7F/AF: row 8, not 27", 0x7F, 0xAF, 8},
        {"last known row", 0xDA, 0xC8, 68},
        {"FF/FF is unknown", 0xFF, 0xFF, 69},
        {"ids swapped", 0xD8, 0xBF, 69},
        {"nothing", 0x00, 0x00, 69},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(findFlashChipRow(c.manufacturer, c.device), c.row);
    }
    // Every known row but 27 is found at itself.
    for (std::size_t row = 0; row < 69; ++row) {
        // Row 27 is the only known row whose ids also appear in an earlier row. Every other row
        // returning its own index shows that no other pair among the known rows is repeated.
        const std::size_t expected = row == 27 ? 8 : row;
        EXPECT_EQ(findFlashChipRow(kMtkFlashChips[row].manufacturer, kMtkFlashChips[row].device), expected) << row;
    }
}

}  // namespace
}  // namespace tindle
