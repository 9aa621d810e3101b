// The chip table, written once: rows 0..34 are serial chips, 35..118 parallel ones, and the
// last row stands for a chip that answers nothing.
#include "lowlevel/serial_flash_chips.h"

#include <array>

namespace tindle {
namespace {

// Sizes in the table are counted in bytes, so 64 * kKiB is 65536 and 2 * kMiB is 2097152.
constexpr std::uint32_t kKiB = 1024;
constexpr std::uint32_t kMiB = 1024 * kKiB;

// Builds a row for a chip on the serial bus. It is the only builder that takes a sector size, so
// each serial row carries one; the header says only serial chips are erased by the run.
constexpr FlashChipRow serial(std::uint8_t manufacturer, std::uint8_t device, std::uint32_t capacity,
                              std::uint32_t sector, std::string_view name) {
    return {manufacturer, device, ChipBus::Serial, capacity, sector, name};
}

// Builds a row for a parallel chip. Its sector size is always 0, since the table gives none for
// parallel chips.
constexpr FlashChipRow parallel(std::uint8_t manufacturer, std::uint8_t device, std::uint32_t capacity,
                                std::string_view name) {
    return {manufacturer, device, ChipBus::Parallel, capacity, 0, name};
}

// Same as parallel(), but the row is marked ChipBus::ParallelPlain (bus kind 0), keeping these
// chips apart from the other parallel rows.
constexpr FlashChipRow parallelPlain(std::uint8_t manufacturer, std::uint8_t device, std::uint32_t capacity,
                                     std::string_view name) {
    return {manufacturer, device, ChipBus::ParallelPlain, capacity, 0, name};
}

// Lookup scans this array in order and the last match wins. Row order therefore decides between
// rows that share an id pair. For example, 7Fh/AFh appears first as a 512 KiB parallel chip and
// later as a 256 KiB one, so the 256 KiB row is the one returned. An array sized kFlashChipRows
// with fewer initializers would fill the rest with the default row, whose FFh ids never match.
constexpr std::array<FlashChipRow, kFlashChipRows> kRows{{
    // 0..34: serial chips.
    serial(0x9D, 0x7C, 128 * kKiB, 64 * kKiB, "PMC(M25PLV011)"),
    serial(0xBF, 0x49, 128 * kKiB, 4 * kKiB, "SST(25LF010)"),
    serial(0x10, 0x10, 128 * kKiB, 32 * kKiB, "SPANSION(S25FL001D)"),
    serial(0x11, 0x11, 256 * kKiB, 64 * kKiB, "ST(M25P020)"),
    serial(0x1F, 0x63, 256 * kKiB, 64 * kKiB, "ATMEL(AT25F2048)"),
    serial(0x6A, 0xBF, 256 * kKiB, 4 * kKiB, "SST(25LF020A)"),
    serial(0xBF, 0x43, 256 * kKiB, 4 * kKiB, "SST(25LF020A)"),
    serial(0x9D, 0x7D, 256 * kKiB, 64 * kKiB, "PMC(PM25LV020)"),
    serial(0xC2, 0x11, 256 * kKiB, 4 * kKiB, "MX25L2005"),
    serial(0xEF, 0x31, 256 * kKiB, 4 * kKiB, "WINBOND(W25B20)"),
    serial(0x00, 0x01, 512 * kKiB, 4 * kKiB, "SST(SST25VF040)"),
    serial(0x00, 0x02, 512 * kKiB, 64 * kKiB, "ST (M25P40V6)"),
    serial(0xBF, 0x44, 512 * kKiB, 4 * kKiB, "SST(25LF040)(3.0~3.3V)/SST(25VF040)(2.7~3.3V)"),
    serial(0x12, 0x12, 512 * kKiB, 64 * kKiB, "ST(M25P040)"),
    serial(0x62, 0x07, 512 * kKiB, 64 * kKiB, "SANYO(LE25FW406)"),
    serial(0x9D, 0x7E, 512 * kKiB, 64 * kKiB, "PMC(PM25LV040)"),
    serial(0x1F, 0x64, 512 * kKiB, 64 * kKiB, "ATMEL(AT25F4096)"),
    serial(0x1F, 0x44, 512 * kKiB, 4 * kKiB, "ATMEL(AT26DF041)"),
    serial(0xC2, 0x20, 512 * kKiB, 4 * kKiB, "MX25L4005"),
    serial(0xC2, 0x12, 512 * kKiB, 4 * kKiB, "MX25L4005"),
    serial(0x20, 0x13, 512 * kKiB, 64 * kKiB, "ST(M25PE40)"),
    serial(0xEF, 0x52, 512 * kKiB, 64 * kKiB, "NEX(W25X40)"),
    serial(0xBF, 0x8D, 512 * kKiB, 4 * kKiB, "SST(25VF040B)"),
    serial(0x13, 0x13, 1 * kMiB, 64 * kKiB, "ST(M25P080)"),
    serial(0xBF, 0x40, 1 * kMiB, 4 * kKiB, "SST(25VF080)"),
    serial(0xBF, 0x80, 1 * kMiB, 4 * kKiB, "SST(25LF080A)"),
    serial(0xC2, 0x13, 1 * kMiB, 4 * kKiB, "MX25L8005"),
    serial(0xBF, 0x8E, 1 * kMiB, 4 * kKiB, "SST(25VF080B)"),
    serial(0x01, 0x14, 2 * kMiB, 64 * kKiB, "SPANSION(S25FL016A)"),
    serial(0xBF, 0x41, 2 * kMiB, 64 * kKiB, "SST(25VF016B)"),
    serial(0x00, 0xFF, 2 * kMiB, 64 * kKiB, "ST(M45PE80)"),
    serial(0xEF, 0x14, 2 * kMiB, 64 * kKiB, "NEX(NX25P16)"),
    serial(0xC2, 0x14, 2 * kMiB, 64 * kKiB, "MXIC(MX25L1605)"),
    serial(0xEF, 0x32, 512 * kKiB, 4 * kKiB, "NEX(NX25B40)"),
    serial(0xEF, 0x42, 512 * kKiB, 64 * kKiB, "NEX(NX25B40-top)"),
    // 35..118: parallel chips.
    parallel(0xBF, 0xD8, 1 * kMiB, "SST(SST39LF/VF080)(+3.3V)"),
    parallel(0xC2, 0x38, 1 * kMiB, "MXIC(MX29LV081)(+3.3V)"),
    parallel(0xC2, 0x3E, 1 * kMiB, "MXIC(MX29LV008T)(+3.3V)"),
    parallel(0xC2, 0x37, 1 * kMiB, "MXIC(MX29LV008B)(+3.3V)"),
    parallel(0x01, 0x3E, 1 * kMiB, "AMD(AM29LV008BT)(+3.3V)"),
    parallel(0x01, 0x37, 1 * kMiB, "AMD(AM29LV008BB)(+3.3V)"),
    parallel(0x04, 0x5B, 1 * kMiB, "FUJI(MBM29LV800BA)(+3.3V)"),
    parallel(0xAD, 0xA4, 512 * kKiB, "HYNIX(HY29F040)(+5.0V)"),
    parallel(0x37, 0x34, 512 * kKiB, "AMIC(A29L004T)(+3.3V)"),
    parallel(0x37, 0xB5, 512 * kKiB, "AMIC(A29L004U)(+3.3V)"),
    parallel(0x37, 0x86, 512 * kKiB, "AMIC(AM29040A)(+5.0V)"),
    parallel(0x1F, 0x13, 512 * kKiB, "ATMEL(AT49F040)(+5.0V)"),
    parallel(0x1F, 0x12, 512 * kKiB, "ATMEL(AT49BV/LV040T)(+3.3V)"),
    parallel(0x1C, 0x04, 512 * kKiB, "EON(EN29F040)(+5.0V)"),
    parallel(0x7F, 0xAE, 512 * kKiB, "IMT(IM29F004B)(+5.0V)"),
    parallel(0x7F, 0xAF, 512 * kKiB, "IMT(IM29F004T)(+5.0V)"),
    parallel(0x8C, 0x4F, 512 * kKiB, "EFST(F49L040A)(+3.0V)"),
    parallel(0xC2, 0xB6, 512 * kKiB, "MXIC(MX29LV004B)(+3.3V)"),
    parallel(0xC2, 0xB5, 512 * kKiB, "MXIC(MX29LV004T)(+3.3V)"),
    parallel(0xC2, 0x4F, 512 * kKiB, "MXIC(MX29LV040)(+3.3V)"),
    parallel(0xC2, 0xA4, 512 * kKiB, "MXIC(MX29F040)(+5.0V)"),
    parallel(0xC2, 0x46, 512 * kKiB, "MXIC(MX29F004B)(+5.0V)"),
    parallel(0xC2, 0xB9, 512 * kKiB, "MXIC(MX29LV400T)(+3.3V)"),
    parallel(0xC2, 0xBA, 512 * kKiB, "MXIC(MX29LV400B)(+3.3V)"),
    parallel(0xBF, 0xD7, 512 * kKiB, "SST(SST39LV/VF040)(+3.3V)"),
    parallel(0xBF, 0xB7, 512 * kKiB, "SST(SST39SF040)(+5.0V)"),
    parallel(0xBF, 0x87, 512 * kKiB, "SST(SST39VF040)(+3.3V)"),
    parallel(0x20, 0xEF, 512 * kKiB, "ST(M29W400BB)(+3.3V)"),
    parallel(0x9D, 0x3E, 512 * kKiB, "PMC(PM39LV040)(+3.3V)"),
    parallelPlain(0xDA, 0x46, 512 * kKiB, "WINBOND(W29C040)(+5.0V)"),
    parallel(0x37, 0x8C, 256 * kKiB, "AMIC(A29002L)"),
    parallel(0x37, 0x0D, 256 * kKiB, "AMIC(A29002U)"),
    parallel(0x1F, 0x07, 256 * kKiB, "ATMEL(AT49F002(N))"),
    parallel(0x1F, 0x08, 256 * kKiB, "ATMEL(AT49F002(N)T)"),
    parallel(0x8C, 0x00, 256 * kKiB, "EFST(F49B002UA)"),
    parallel(0x1C, 0x92, 256 * kKiB, "EON(EN29F002/EN29F002NT)"),
    parallel(0x1C, 0x97, 256 * kKiB, "EON(EN29F002/EN29F002NB)"),
    parallel(0xAD, 0xB0, 256 * kKiB, "HYUNDAI(HY29F002T)"),
    parallel(0x7F, 0xA1, 256 * kKiB, "IMT(IM29002T)"),
    parallel(0x7F, 0xA2, 256 * kKiB, "IMT(IM29002B)"),
    parallel(0x7F, 0xAF, 256 * kKiB, "MOSEL(V29C51002T)/SYNCMOS(F29C51002T)"),
    parallel(0x40, 0x02, 256 * kKiB, "MOSEL(V29C51002T)/SYNCMOS(F29C51002T)"),
    parallel(0x40, 0xA2, 256 * kKiB, "MOSEL(V29C51002B)/SYNCMOS(F29C51002B)"),
    parallel(0xC2, 0xB0, 256 * kKiB, "MXIC(MX29F002T)"),
    parallel(0xC2, 0x34, 256 * kKiB, "MXIC(MX29F002B)"),
    parallel(0x9D, 0x1D, 256 * kKiB, "PMC(PM29F002T)"),
    parallel(0xBF, 0xB6, 256 * kKiB, "SST(SST39SF020)"),
    parallel(0xBF, 0xD6, 256 * kKiB, "SST(SST39VF020)"),
    parallel(0xDA, 0x0B, 256 * kKiB, "WIBOND(W49F002U)"),
    parallelPlain(0xDA, 0x45, 256 * kKiB, "WINBOND(W29C020CP)"),
    parallel(0xDA, 0xB5, 256 * kKiB, "WINBOND(W39L020)"),
    parallel(0x01, 0x34, 256 * kKiB, "AMD(AM29F002BB)"),
    parallel(0x01, 0x6E, 128 * kKiB, "AMD(AM29LV010)"),
    parallel(0x01, 0x20, 128 * kKiB, "AMD(AM29F010)/NEX(NX29F010)"),
    parallel(0x01, 0xED, 128 * kKiB, "AMD(AM29LV001BT)"),
    parallel(0x01, 0x6D, 128 * kKiB, "AMD(AM29LV001BB)"),
    parallel(0x9D, 0x1C, 128 * kKiB, "PMC(PM39LV010R)"),
    parallel(0x37, 0xA1, 128 * kKiB, "AMIC(A29001/290011)"),
    parallel(0x37, 0x4C, 128 * kKiB, "AMIC(A29001/290011U)"),
    parallelPlain(0x1F, 0xD5, 128 * kKiB, "ATMEL(AT29C010A)"),
    parallel(0x1F, 0x05, 128 * kKiB, "ATMEL(AT49F001N)"),
    parallel(0x1F, 0x04, 128 * kKiB, "ATMEL(AT49F001NT)"),
    parallel(0x40, 0x01, 128 * kKiB, "MOSEL(V29C51001T)/SYNCMOS((F29C51001T)"),
    parallel(0x40, 0xA1, 128 * kKiB, "MOSEL(V29C51001B)/SYNCMOS((F29C51001B)"),
    parallel(0xC2, 0x18, 128 * kKiB, "MXIC(MX29F001T)"),
    parallel(0xC2, 0x19, 128 * kKiB, "MXIC(MX29F001B)"),
    parallel(0xBF, 0x01, 128 * kKiB, "SST(SST27SF010)"),
    parallelPlain(0xBF, 0x07, 128 * kKiB, "SST(SST29EE010)"),
    parallel(0xBF, 0xD5, 128 * kKiB, "SST(SST39VF010)"),
    parallel(0xBF, 0xB5, 128 * kKiB, "SST(SST39SF010)"),
    parallel(0x7F, 0xA0, 128 * kKiB, "IMT(IM29001T)"),
    parallel(0x7F, 0xA3, 128 * kKiB, "IMT(IM29001B)"),
    parallelPlain(0xDA, 0xC1, 128 * kKiB, "WINBOND(W29C011A)"),
    parallelPlain(0xDA, 0x06, 128 * kKiB, "WINBOND(W29EE011P)"),
    parallel(0xDA, 0xA1, 128 * kKiB, "WINBOND(W39F010)"),
    parallel(0x20, 0x20, 128 * kKiB, "ST (M29F010B)"),
    parallel(0x1F, 0x03, 64 * kKiB, "ATMEL(AT49F512)"),
    parallelPlain(0x1F, 0x5D, 64 * kKiB, "ATMEL(AT29C512)"),
    parallelPlain(0x1F, 0x3D, 64 * kKiB, "ATMEL(AT29LV512)"),
    parallel(0xC2, 0x17, 64 * kKiB, "MXIC(MX29F512T)"),
    parallelPlain(0xBF, 0x5D, 64 * kKiB, "SST(SST29EE512)"),
    parallel(0xBF, 0xB4, 64 * kKiB, "SST(SST39SF512)"),
    parallel(0xBF, 0xD4, 64 * kKiB, "SST(SST39VF512)"),
    parallelPlain(0xDA, 0xC8, 64 * kKiB, "WINBOND(W29C512A/W29EE512)"),
    // 119: what an empty bus answers; its ids of FFh are never looked up.
    serial(0xFF, 0xFF, 512 * kKiB, 0, "Unknown Flash Memory"),
}};

// Stands in for any row whose capacity is 0. It is applied only to the copy a lookup returns,
// never to kRows itself.
constexpr std::uint32_t kTakenAsCapacity = 64 * kKiB;  // a row's capacity of 0

}  // namespace

// The type depends on the manufacturer id alone, not on the matched row or its bus kind. A
// parallel chip and a serial chip with the same manufacturer id therefore get the same type.
FlashType flashTypeOf(std::uint8_t manufacturerId) {
    switch (manufacturerId) {
        case 0xBF: return FlashType::Sst;
        case 0x1F: return FlashType::Atmel;
        case 0xEF: return FlashType::Winbond;
        case 0x9D: return FlashType::Pmc;
        case 0xC2: return FlashType::Mxic;
        case 0x01: return FlashType::Spansion;
        // Every id not listed falls here, including 00h, 10h to 13h, 20h and FFh. This function
        // never returns FlashType::Unknown, which is left for a reset state.
        default: return FlashType::Generic;
    }
}

// The span points at kRows, which is internal and has static storage, so the view stays valid for
// the whole program. The fixed extent lets callers index up to kFlashChipRows without a size
// check.
std::span<const FlashChipRow, kFlashChipRows> flashChipTable() { return kRows; }

// Returns an empty optional when nothing matches. On a match it returns a copy of the last
// matching row, with its table index.
std::optional<ChipRecord> lookUpFlashChip(std::uint8_t manufacturerId, std::uint8_t deviceId) {
    std::optional<ChipRecord> record;
    // A floating bus answers FFh, so an FFh in either id rejects the pair before the scan. The
    // final table row lists FFh/FFh, yet it can never be returned from here. A pair like FFh/07h
    // is also rejected, even though no row would match it anyway.
    if (manufacturerId == 0xFF || deviceId == 0xFF) {
        return record;
    }
    // There is no break, so the scan always visits every row and each match overwrites the
    // previous one. This is what makes the last match win.
    for (std::size_t i = 0; i < kRows.size(); ++i) {
        const FlashChipRow& row = kRows[i];
        if (row.manufacturerId == manufacturerId && row.deviceId == deviceId) {
            // The row is copied into the record, so later changes to record->chip do not touch the
            // table. The index is cast to int to fit ChipRecord::row, whose -1 default marks no
            // row.
            record = ChipRecord{static_cast<int>(i), row};
        }
    }
    // Runs once, after the scan, so only the winning row's capacity is checked. A matched row with
    // capacity 0 comes back as 65536 bytes, while rows with a nonzero capacity pass through
    // unchanged.
    if (record && record->chip.capacity == 0) {
        record->chip.capacity = kTakenAsCapacity;
    }
    return record;
}

}  // namespace tindle
