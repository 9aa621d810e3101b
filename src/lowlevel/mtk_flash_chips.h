// The parallel flash chips an MTK drive may carry: their JEDEC manufacturer and device ids, how
// each is written, its capacity and name, as one table of data, and the lookup by ids.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tindle {

// How a chip takes new content.
enum class FlashWriteKind : std::uint8_t {
    // Taken from the matched row into the run's write kind when the chip is identified. The
    // explicit values pin the byte each kind is stored as.
    PageWrite = 0,    // a 128-byte page written replaces the page; never erased
    SectorErase = 1,  // erased whole first, then programmed byte by byte
};

// One row of the chip table. A row is found only by matching both ids, never by name or capacity.
struct MtkFlashChip {
    std::uint8_t manufacturer;
    std::uint8_t device;
    FlashWriteKind kind;
    // Example: 512 * kFlashKiB is 524288 bytes.
    std::uint32_t capacity;  // unit: bytes
    // Each name refers to a string literal, so the rows can stay constexpr and need no storage of
    // their own.
    std::string_view name;   // at most 39 characters
};

// Must equal the number of initializers below; more rows would not compile.
inline constexpr std::size_t kMtkFlashChipCount = 70;
// The row an unmatched chip resolves to; the lookup never matches it.
inline constexpr std::size_t kUnknownFlashChipRow = 69;
// The row whose alternate identification asks for the alternate erase sequence.
inline constexpr std::size_t kAlternateEraseRow = 1;

// Multiplies the capacities so they read in KiB.
inline constexpr std::uint32_t kFlashKiB = 1024;  // unit: bytes

// In lookup order. Rows 8 and 27 carry the same ids; the lookup takes row 8.
inline constexpr std::array<MtkFlashChip, kMtkFlashChipCount> kMtkFlashChips{{
    /*  0 */ {0xBF, 0xD8, FlashWriteKind::SectorErase, 1024 * kFlashKiB, "SST(SST39LF/VF080)(+3.3V)"},
    /*  1 */ {0x20, 0xEF, FlashWriteKind::SectorErase, 512 * kFlashKiB, "ST(M29W400BB)(+3.3V)"},
    /*  2 */ {0x37, 0x34, FlashWriteKind::SectorErase, 512 * kFlashKiB, "AMIC(A29L004T)(+3.3V)"},
    /*  3 */ {0x37, 0xB5, FlashWriteKind::SectorErase, 512 * kFlashKiB, "AMIC(A29L004U)(+3.3V)"},
    /*  4 */ {0x37, 0x86, FlashWriteKind::SectorErase, 512 * kFlashKiB, "AMIC(AM29040A)(+5.0V)"},
    /*  5 */ {0x1F, 0x13, FlashWriteKind::SectorErase, 512 * kFlashKiB, "ATMEL(AT49F040)(+5.0V)"},
    /*  6 */ {0x1C, 0x04, FlashWriteKind::SectorErase, 512 * kFlashKiB, "EON(EN29F040)(+5.0V)"},
    /*  7 */ {0x7F, 0xAE, FlashWriteKind::SectorErase, 512 * kFlashKiB, "IMT(IM29F004B)(+5.0V)"},
    /*  8 */ {0x7F, 0xAF, FlashWriteKind::SectorErase, 512 * kFlashKiB, "IMT(IM29F004T)(+5.0V)"},
    /*  9 */ {0xC2, 0xB6, FlashWriteKind::SectorErase, 512 * kFlashKiB, "MXIC(MX29LV004B)(+5.0V)"},
    /* 10 */ {0xC2, 0xB5, FlashWriteKind::SectorErase, 512 * kFlashKiB, "MXIC(MX29LV004T)(+5.0V)"},
    /* 11 */ {0xC2, 0x4F, FlashWriteKind::SectorErase, 512 * kFlashKiB, "MXIC(MX29LV040)(+3.3V)"},
    /* 12 */ {0xC2, 0xA4, FlashWriteKind::SectorErase, 512 * kFlashKiB, "MXIC(MX29F040)(+5.0V)"},
    /* 13 */ {0xBF, 0xD7, FlashWriteKind::SectorErase, 512 * kFlashKiB, "SST(SST39LV/VF040)(+3.3V)"},
    /* 14 */ {0xBF, 0xB7, FlashWriteKind::SectorErase, 512 * kFlashKiB, "SST(SST39SF040)(+5.0V)"},
    /* 15 */ {0xBF, 0x87, FlashWriteKind::SectorErase, 512 * kFlashKiB, "SST(SST39VF040)(+3.3V)"},
    /* 16 */ {0xDA, 0x46, FlashWriteKind::PageWrite, 512 * kFlashKiB, "WINBOND(W29C040)(+5.0V)"},
    /* 17 */ {0x37, 0x8C, FlashWriteKind::SectorErase, 256 * kFlashKiB, "AMIC(A29002L)"},
    /* 18 */ {0x37, 0x0D, FlashWriteKind::SectorErase, 256 * kFlashKiB, "AMIC(A29002U)"},
    /* 19 */ {0x1F, 0x07, FlashWriteKind::SectorErase, 256 * kFlashKiB, "ATMEL(AT49F002(N))"},
    /* 20 */ {0x1F, 0x08, FlashWriteKind::SectorErase, 256 * kFlashKiB, "ATMEL(AT49F002(N)T)"},
    /* 21 */ {0x8C, 0x00, FlashWriteKind::SectorErase, 256 * kFlashKiB, "EFST(F49B002UA)"},
    /* 22 */ {0x1C, 0x92, FlashWriteKind::SectorErase, 256 * kFlashKiB, "EON(EN29F002/EN29F002NT)"},
    /* 23 */ {0x1C, 0x97, FlashWriteKind::SectorErase, 256 * kFlashKiB, "EON(EN29F002/EN29F002NB)"},
    /* 24 */ {0xAD, 0xB0, FlashWriteKind::SectorErase, 256 * kFlashKiB, "HYUNDAI(HY29F002T)"},
    /* 25 */ {0x7F, 0xA1, FlashWriteKind::SectorErase, 256 * kFlashKiB, "IMT(IM29002T)"},
    /* 26 */ {0x7F, 0xA2, FlashWriteKind::SectorErase, 256 * kFlashKiB, "IMT(IM29002B)"},
    /* 27 */ {0x7F, 0xAF, FlashWriteKind::SectorErase, 256 * kFlashKiB, "MOSEL(V29C51002T)/SYNCMOS(F29C51002T)"},
    /* 28 */ {0x40, 0x02, FlashWriteKind::SectorErase, 256 * kFlashKiB, "MOSEL(V29C51002T)/SYNCMOS(F29C51002T)"},
    /* 29 */ {0x40, 0xA2, FlashWriteKind::SectorErase, 256 * kFlashKiB, "MOSEL(V29C51002B)/SYNCMOS(F29C51002B)"},
    /* 30 */ {0xC2, 0xB0, FlashWriteKind::SectorErase, 256 * kFlashKiB, "MXIC(MX29F002T)"},
    /* 31 */ {0xC2, 0x34, FlashWriteKind::SectorErase, 256 * kFlashKiB, "MXIC(MX29F002B)"},
    /* 32 */ {0x9D, 0x1D, FlashWriteKind::SectorErase, 256 * kFlashKiB, "PMC(PM29F002T)"},
    /* 33 */ {0xBF, 0xB6, FlashWriteKind::SectorErase, 256 * kFlashKiB, "SST(SST39SF020)"},
    /* 34 */ {0xBF, 0xD6, FlashWriteKind::SectorErase, 256 * kFlashKiB, "SST(SST39VF020)"},
    /* 35 */ {0xDA, 0x0B, FlashWriteKind::SectorErase, 256 * kFlashKiB, "WIBOND(W49F002U)"},
    /* 36 */ {0xDA, 0x45, FlashWriteKind::PageWrite, 256 * kFlashKiB, "WINBOND(W29C020CP)"},
    /* 37 */ {0xDA, 0xB5, FlashWriteKind::SectorErase, 256 * kFlashKiB, "WINBOND(W39L020)"},
    /* 38 */ {0x01, 0x20, FlashWriteKind::SectorErase, 128 * kFlashKiB, "AMD(AM29F010)/NEX(NX29F010)"},
    /* 39 */ {0x01, 0xED, FlashWriteKind::SectorErase, 128 * kFlashKiB, "AMD(AM29LV001BT)"},
    /* 40 */ {0x01, 0x6D, FlashWriteKind::SectorErase, 128 * kFlashKiB, "AMD(AM29LV001BB)"},
    /* 41 */ {0x9D, 0x1C, FlashWriteKind::SectorErase, 128 * kFlashKiB, "PMC(PM39LV010R)"},
    /* 42 */ {0x37, 0xA1, FlashWriteKind::SectorErase, 128 * kFlashKiB, "AMIC(A29001/290011)"},
    /* 43 */ {0x37, 0x4C, FlashWriteKind::SectorErase, 128 * kFlashKiB, "AMIC(A29001/290011U)"},
    /* 44 */ {0x1F, 0xD5, FlashWriteKind::PageWrite, 128 * kFlashKiB, "ATMEL(AT29C010A)"},
    /* 45 */ {0x1F, 0x05, FlashWriteKind::SectorErase, 128 * kFlashKiB, "ATMEL(AT49F001N)"},
    /* 46 */ {0x1F, 0x04, FlashWriteKind::SectorErase, 128 * kFlashKiB, "ATMEL(AT49F001NT)"},
    /* 47 */ {0x40, 0x01, FlashWriteKind::SectorErase, 128 * kFlashKiB, "MOSEL(V29C51001T)/SYNCMOS((F29C51001T)"},
    /* 48 */ {0x40, 0xA1, FlashWriteKind::SectorErase, 128 * kFlashKiB, "MOSEL(V29C51001B)/SYNCMOS((F29C51001B)"},
    /* 49 */ {0xC2, 0x18, FlashWriteKind::SectorErase, 128 * kFlashKiB, "MXIC(MX29F001T)"},
    /* 50 */ {0xC2, 0x19, FlashWriteKind::SectorErase, 128 * kFlashKiB, "MXIC(MX29F001B)"},
    /* 51 */ {0xBF, 0x01, FlashWriteKind::SectorErase, 128 * kFlashKiB, "SST(SST27SF010)"},
    /* 52 */ {0xBF, 0x07, FlashWriteKind::PageWrite, 128 * kFlashKiB, "SST(SST29EE010)"},
    /* 53 */ {0xBF, 0xD5, FlashWriteKind::SectorErase, 128 * kFlashKiB, "SST(SST39VF010)"},
    /* 54 */ {0xBF, 0xB5, FlashWriteKind::SectorErase, 128 * kFlashKiB, "SST(SST39SF010)"},
    /* 55 */ {0x7F, 0xA0, FlashWriteKind::SectorErase, 128 * kFlashKiB, "IMT(IM29001T)"},
    /* 56 */ {0x7F, 0xA3, FlashWriteKind::SectorErase, 128 * kFlashKiB, "IMT(IM29001B)"},
    /* 57 */ {0xDA, 0xC1, FlashWriteKind::PageWrite, 128 * kFlashKiB, "WINBOND(W29C011A)"},
    /* 58 */ {0xDA, 0x06, FlashWriteKind::PageWrite, 128 * kFlashKiB, "WINBOND(W29EE011P)"},
    /* 59 */ {0xDA, 0xA1, FlashWriteKind::SectorErase, 128 * kFlashKiB, "WINBOND(W39F010)"},
    /* 60 */ {0x20, 0x20, FlashWriteKind::SectorErase, 128 * kFlashKiB, "ST (M29F010B)"},
    /* 61 */ {0x1F, 0x03, FlashWriteKind::SectorErase, 64 * kFlashKiB, "ATMEL(AT49F512)"},
    /* 62 */ {0x1F, 0x5D, FlashWriteKind::PageWrite, 64 * kFlashKiB, "ATMEL(AT29C512)"},
    /* 63 */ {0x1F, 0x3D, FlashWriteKind::PageWrite, 64 * kFlashKiB, "ATMEL(AT29LV512)"},
    /* 64 */ {0xC2, 0x17, FlashWriteKind::SectorErase, 64 * kFlashKiB, "MXIC(MX29F512T)"},
    /* 65 */ {0xBF, 0x5D, FlashWriteKind::PageWrite, 64 * kFlashKiB, "SST(SST29EE512)"},
    /* 66 */ {0xBF, 0xB4, FlashWriteKind::SectorErase, 64 * kFlashKiB, "SST(SST39SF512)"},
    /* 67 */ {0xBF, 0xD4, FlashWriteKind::SectorErase, 64 * kFlashKiB, "SST(SST39VF512)"},
    /* 68 */ {0xDA, 0xC8, FlashWriteKind::PageWrite, 64 * kFlashKiB, "WINBOND(W29C512A/W29EE512)"},
    /* 69 */ {0xFF, 0xFF, FlashWriteKind::PageWrite, 512 * kFlashKiB, "Unknown Flash Memory"},
}};

// The first row, in table order, whose two ids match; kUnknownFlashChipRow when none does.
constexpr std::size_t findFlashChipRow(std::uint8_t manufacturer, std::uint8_t device) {
    // The sentinel row is never compared. Ids that equal its own, FFh and FFh, still end at the
    // return below and not through a match.
    for (std::size_t row = 0; row < kUnknownFlashChipRow; ++row) {
        // Both ids must agree; a manufacturer id alone is shared by many rows, such as 0xBF in
        // rows 0, 13 to 15 and others. With 0x7F and 0xAF the loop stops at row 8, so row 27 is
        // never returned.
        if (kMtkFlashChips[row].manufacturer == manufacturer && kMtkFlashChips[row].device == device) {
            return row;
        }
    }
    // The caller receives a usable row either way: for an unmatched pair, IdentifyFlashChip still
    // reads this row's write kind before it tries the alternate mode.
    return kUnknownFlashChipRow;
}

}  // namespace tindle
