// Finding the package section in ELF files, and refusing files that are not what they claim.
#include "elf_section.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "file_bytes.h"

namespace tindle::pack {
namespace {

TEST(ElfSection, FindsThePackageSectionOfTheBuiltProgram) {
    std::vector<std::uint8_t> file;
    ASSERT_TRUE(readFileBytes(TINDLE_EXE, file));
    const ElfLookup lookup = findElfSection(file, ".tindle_pkg");
    ASSERT_TRUE(lookup.section.has_value()) << lookup.error;
    EXPECT_GE(lookup.section->size, 6188u + 4194304u);
    // The section opens with the template's credit line and carries its keys at their offsets.
    const char* at = reinterpret_cast<const char*>(file.data() + lookup.section->fileOffset);
    EXPECT_EQ(std::memcmp(at, "Tindle package block", 21), 0);
    EXPECT_EQ(std::memcmp(at + 1810, "PARA_OPT=", 9), 0);
    EXPECT_EQ(std::memcmp(at + 2028, "NEW_FW1=N/A", 11), 0);
}

TEST(ElfSection, MissingSection) {
    std::vector<std::uint8_t> file;
    ASSERT_TRUE(readFileBytes(TINDLE_EXE, file));
    const ElfLookup lookup = findElfSection(file, ".no_such_section");
    EXPECT_FALSE(lookup.section.has_value());
    EXPECT_NE(lookup.error.find(".no_such_section"), std::string::npos);
}

TEST(ElfSection, ZeroFilledSectionHasNoBytesToFill) {
    std::vector<std::uint8_t> file;
    ASSERT_TRUE(readFileBytes(TINDLE_EXE, file));
    const ElfLookup lookup = findElfSection(file, ".bss");
    EXPECT_FALSE(lookup.section.has_value());
    EXPECT_NE(lookup.error.find("no bytes"), std::string::npos);
}

TEST(ElfSection, RefusesDamagedFiles) {
    std::vector<std::uint8_t> file;
    ASSERT_TRUE(readFileBytes(TINDLE_EXE, file));
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<std::uint8_t> truncated(file.begin(), file.begin() + 4096);
    std::vector<std::uint8_t> bigEndian = file;
    bigEndian[5] = 2;
    const Case cases[] = {
        {"not ELF", std::vector<std::uint8_t>(100, 'x')},
        {"empty", {}},
        {"big-endian", bigEndian},
        {"section headers cut off", truncated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ElfLookup lookup = findElfSection(c.bytes, ".tindle_pkg");
        EXPECT_FALSE(lookup.section.has_value());
        EXPECT_FALSE(lookup.error.empty());
    }
}

}  // namespace
}  // namespace tindle::pack
