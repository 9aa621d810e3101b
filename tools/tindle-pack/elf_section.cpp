// ELF section lookup, bounds-checked against the file at every step.
#include "elf_section.h"

#include <cstring>

namespace tindle::pack {

namespace {

constexpr std::uint8_t kElfClass32 = 1;
constexpr std::uint8_t kElfClass64 = 2;
constexpr std::uint8_t kElfDataLittle = 1;
constexpr std::uint32_t kSectionProgbits = 1;
constexpr std::uint32_t kSectionNobits = 8;
constexpr std::uint16_t kSectionIndexExtended = 0xFFFF;

// Field positions of the file header and of a section header, by class.
struct ElfShape {
    std::size_t shoff, shoffSize, shentsize, shnum, shstrndx;
    std::size_t headerSize;
    std::size_t name, type, offset, size, link, wordSize;
};
constexpr ElfShape kElf32{0x20, 4, 0x2E, 0x30, 0x32, 0x28, 0x00, 0x04, 0x10, 0x14, 0x18, 4};
constexpr ElfShape kElf64{0x28, 8, 0x3A, 0x3C, 0x3E, 0x40, 0x00, 0x04, 0x18, 0x20, 0x28, 8};

std::optional<std::uint64_t> readLittle(std::span<const std::uint8_t> file, std::uint64_t at,
                                        std::size_t width) {
    if (at > file.size() || width > file.size() - at) return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        value |= static_cast<std::uint64_t>(file[static_cast<std::size_t>(at) + i]) << (8 * i);
    }
    return value;
}

struct SectionHeader {
    std::uint64_t name, type, offset, size, link;
};

}  // namespace

ElfLookup findElfSection(std::span<const std::uint8_t> file, std::string_view name) {
    ElfLookup result;
    if (file.size() < 0x34 || std::memcmp(file.data(), "\x7F" "ELF", 4) != 0) {
        result.error = "not an ELF file";
        return result;
    }
    if (file[5] != kElfDataLittle) {
        result.error = "not a little-endian ELF file";
        return result;
    }
    const ElfShape* shape = file[4] == kElfClass64 ? &kElf64 : file[4] == kElfClass32 ? &kElf32 : nullptr;
    if (shape == nullptr) {
        result.error = "unknown ELF class";
        return result;
    }
    const auto shoff = readLittle(file, shape->shoff, shape->shoffSize);
    const auto shentsize = readLittle(file, shape->shentsize, 2);
    const auto shnumField = readLittle(file, shape->shnum, 2);
    const auto shstrndxField = readLittle(file, shape->shstrndx, 2);
    if (!shoff || !shentsize || !shnumField || !shstrndxField || *shoff == 0 ||
        *shentsize < shape->headerSize) {
        result.error = "the ELF file has no usable section headers";
        return result;
    }
    const auto header = [&](std::uint64_t index) -> std::optional<SectionHeader> {
        const std::uint64_t at = *shoff + index * *shentsize;
        const auto n = readLittle(file, at + shape->name, 4);
        const auto t = readLittle(file, at + shape->type, 4);
        const auto o = readLittle(file, at + shape->offset, shape->wordSize);
        const auto s = readLittle(file, at + shape->size, shape->wordSize);
        const auto l = readLittle(file, at + shape->link, 4);
        if (!n || !t || !o || !s || !l) return std::nullopt;
        return SectionHeader{*n, *t, *o, *s, *l};
    };
    // Extended numbering keeps the real count and string-table index in section 0.
    std::uint64_t count = *shnumField;
    std::uint64_t strings = *shstrndxField;
    if (count == 0 || strings == kSectionIndexExtended) {
        const auto first = header(0);
        if (!first) {
            result.error = "the ELF section headers lie outside the file";
            return result;
        }
        if (count == 0) count = first->size;
        if (strings == kSectionIndexExtended) strings = first->link;
    }
    if (count > file.size() / *shentsize) {
        result.error = "the ELF section headers lie outside the file";
        return result;
    }
    const auto names = strings < count ? header(strings) : std::nullopt;
    if (!names || names->offset > file.size() || names->size > file.size() - names->offset) {
        result.error = "the ELF section name table lies outside the file";
        return result;
    }
    for (std::uint64_t i = 0; i < count; ++i) {
        const auto section = header(i);
        if (!section) {
            result.error = "the ELF section headers lie outside the file";
            return result;
        }
        if (section->name >= names->size) continue;
        const auto nameAt = static_cast<std::size_t>(names->offset + section->name);
        const auto limit = static_cast<std::size_t>(names->offset + names->size);
        std::size_t end = nameAt;
        while (end < limit && file[end] != 0) ++end;
        if (std::string_view(reinterpret_cast<const char*>(file.data()) + nameAt, end - nameAt) != name) {
            continue;
        }
        if (section->type == kSectionNobits) {
            result.error = "section " + std::string(name) + " holds no bytes in the file";
            return result;
        }
        if (section->type != kSectionProgbits) {
            result.error = "section " + std::string(name) + " is not a data section";
            return result;
        }
        if (section->offset > file.size() || section->size > file.size() - section->offset) {
            result.error = "section " + std::string(name) + " lies outside the file";
            return result;
        }
        result.section = ElfSection{section->offset, section->size};
        return result;
    }
    result.error = "no section " + std::string(name) + " in the file";
    return result;
}

}  // namespace tindle::pack
