// tindle-pack end to end: a package built from a manifest sits at the layout's offsets in the
// output executable, inspect reads it back, the packaged program runs on it, and bad
// manifests and damaged packages are refused with the fault named.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "elf_section.h"
#include "file_bytes.h"
#include "package/scramble.h"
#include "support/package_sections.h"
#include "run_program.h"
#include "support/temp_dir.h"

namespace tindle {
namespace {

using namespace std::string_literals;
using test::ProgramRun;
using test::runProgram;
using test::TempDir;

std::vector<std::uint8_t> patterned(std::size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + seed + (i >> 9));
    return bytes;
}

// The package section of a built file, as a string of bytes.
std::string packageOf(const std::filesystem::path& executable) {
    std::vector<std::uint8_t> file;
    EXPECT_TRUE(pack::readFileBytes(executable, file));
    const auto lookup = pack::findElfSection(file, ".tindle_pkg");
    EXPECT_TRUE(lookup.section.has_value()) << lookup.error;
    if (!lookup.section) return {};
    const auto begin = file.begin() + static_cast<std::ptrdiff_t>(lookup.section->fileOffset);
    return std::string(begin, begin + 6188 + 4194304);
}

class TindlePack : public ::testing::Test {
protected:
    ProgramRun pack(const std::vector<std::string>& arguments) {
        std::vector<std::string> argv{TINDLE_PACK_EXE};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return runProgram(argv, dir.path());
    }
    ProgramRun build(const std::string& manifest, const std::string& output = "out") {
        dir.write("manifest.json", manifest);
        return pack({"build", (dir.path() / "manifest.json").string(), "-o", (dir.path() / output).string(),
                     "--exe", TINDLE_EXE});
    }
    TempDir dir;
};

constexpr const char* kTwoParts = R"({
  "title": "MERIDOX QX-1234 firmware update",
  "model": "MERIDOX DVDRW QX-1234",
  "buildDate": "2026-12-13",
  "transferBlockSize": 8192,
  "trayCycles": 2,
  "settings": {"variant": 3, "language": 0, "updateAllDrives": true, "postFlashVerify": true},
  "parts": [
    {"image": "one.bin", "flag": "B", "newRevision": "DM02", "scrambleTable": "table.bin",
     "records": [
       {"revisionLow": "AB01", "revisionHigh": "AB0Z", "vendor": "MERIDOX", "product": "DVDRW QX-1234"},
       {"revisionLow": "AC0!", "revisionHigh": "AC0~"}
     ]},
    {"image": "two.bin", "flag": "5", "newRevision": "QX17", "offset": 1048576}
  ]
})";

TEST_F(TindlePack, BuildPutsEveryFieldAtItsOffset) {
    const auto one = patterned(256 * 1024, 1);
    const auto two = patterned(128 * 1024, 2);
    const auto table = patterned(1024, 3);
    dir.write("one.bin", one);
    dir.write("two.bin", two);
    dir.write("table.bin", table);
    const ProgramRun run = build(kTwoParts);
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const std::string p = packageOf(dir.path() / "out");
    ASSERT_EQ(p.size(), 6188u + 4194304u);
    struct Field {
        const char* name;
        std::size_t offset;
        std::string bytes;
    };
    const Field fields[] = {
        {"credit line", 0, "Tindle package block\0"s},
        {"title", 49, "MERIDOX QX-1234 firmware update\0"s},
        {"build date", 113, "2026-12-13\0"s},
        {"model", 157, "MERIDOX DVDRW QX-1234\0"s},
        {"constraints key", 222, "FW_CONSTRAINTS=\0"s},
        {"transfer block size", 238, "8192\0"s},
        {"tray cycles", 256, "TRAY_OUT_IN_NO=02\0"s},
        {"record 1 of group 1", 274,
         "AB01\0\0\0\0AB0Z\0\0\0\0MERIDOX \0\0\0\0DVDRW QX-1234   \0\0\0\0"s},
        {"record 2 of group 1", 322, "AC0!\0\0\0\0AC0~\0\0\0\0\0"s},
        {"record 3 of group 1 stays a placeholder", 370, "#FLSH13\0#\0"s},
        {"group 2 keeps its placeholders", 658, "#FLSH21\0#\0"s},
        {"options: variant 3, imageCount 2 from the parts", 1810,
         "PARA_OPT=30000001002000000010000000000000\0"s},
        {"BIN_START1", 1852, "BIN_START1=0000000000\0"s},
        {"BIN_START2", 1874, "BIN_START2=0001048576\0"s},
        {"BIN_START3 unused", 1896, "BIN_START3=0000000000\0"s},
        {"BIN_SIZE1 flagged B", 1940, "BIN_SIZE1B=0000262144\0"s},
        {"BIN_SIZE2 flagged 5", 1962, "BIN_SIZE25=0000131072\0"s},
        {"BIN_SIZE3 unused", 1984, "BIN_SIZE3 =0000000000\0"s},
        {"NEW_FW1", 2028, "NEW_FW1=DM02\0\0\0\0"s},
        {"NEW_FW2", 2044, "NEW_FW2=QX17\0\0\0\0"s},
        {"NEW_FW3 unused", 2060, "NEW_FW3=N/A\0\0\0\0\0"s},
        {"scramble table 1", 2092, std::string(table.begin(), table.end())},
        {"scramble table 2 empty", 3116, std::string(1024, '\0')},
        {"part 2, plain, at 1 MiB", 6188 + 1048576, std::string(two.begin(), two.end())},
        {"after part 1 nothing", 6188 + 262144, std::string(64, '\0')},
    };
    for (const Field& f : fields) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(p.substr(f.offset, f.bytes.size()), f.bytes);
    }

    // Part 1 is stored scrambled: the flash worker's descrambling, with the low byte of
    // 'D' + 'M' + '0' + '2' = 243, gives the image back; no more than 1024 bytes differ.
    std::vector<std::uint8_t> stored(p.begin() + 6188, p.begin() + 6188 + 262144);
    std::size_t differing = 0;
    for (std::size_t i = 0; i < stored.size(); ++i) differing += stored[i] != one[i] ? 1u : 0u;
    EXPECT_GT(differing, 0u);
    EXPECT_LE(differing, 1024u);
    std::array<std::uint8_t, 1024> key{};
    std::copy(table.begin(), table.end(), key.begin());
    descrambleImage(stored, key, 243);
    EXPECT_EQ(stored, one);
}

TEST_F(TindlePack, InspectReadsThePackageBack) {
    dir.write("one.bin", patterned(256 * 1024, 1));
    dir.write("two.bin", patterned(128 * 1024, 2));
    dir.write("table.bin", patterned(1024, 3));
    ASSERT_EQ(build(kTwoParts).exitCode, 0);
    const ProgramRun run = pack({"inspect", (dir.path() / "out").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const std::string line : {
             "title: \"MERIDOX QX-1234 firmware update\"\n",
             "model: \"MERIDOX DVDRW QX-1234\"\n",
             "transfer block size: 8192\n",
             "tray cycles: 2\n",
             "  variant = 3\n",
             "  updateAllDrives = set\n",
             "  postFlashVerify = set\n",
             "  imageCount = 2\n",
             "  checkBattery = clear\n",
             "  part 1: offset 0, size 262144, flag \"B\" (scrambled), new revision \"DM02\"\n",
             "  part 2: offset 1048576, size 131072, flag \"5\" (plain), new revision \"QX17\"\n",
             "  record 1: revisions \"AB01\" .. \"AB0Z\", vendor \"MERIDOX \", product \"DVDRW QX-1234   \"\n",
             "  record 2: revisions \"AC0!\" .. \"AC0~\", vendor \"\", product \"\"\n",
             "group 2 records:\n  every valid drive (the first record is a placeholder)\n",
         }) {
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\nin:\n" << run.out;
    }
}

TEST_F(TindlePack, ThePublishedOptionValue) {
    dir.write("one.bin", patterned(128 * 1024, 1));
    ASSERT_EQ(build(R"({"title": "T", "model": "M", "settings": "00010010011001101000000000000000",
                        "parts": [{"image": "one.bin", "newRevision": "AB01"}]})")
                  .exitCode,
              0);
    const ProgramRun run = pack({"inspect", (dir.path() / "out").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string expected =
        "settings:\n"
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
    EXPECT_NE(run.out.find(expected), std::string::npos) << run.out;
}

TEST_F(TindlePack, TheDemoPackage) {
    ASSERT_EQ(runProgram({TINDLE_DEMO_FIRMWARE_EXE, dir.path().string()}, dir.path()).exitCode, 0);
    dir.write("manifest.json", test::readText(std::filesystem::path(TINDLE_EXAMPLES_DIR) / "demo-manifest.json"));
    ASSERT_EQ(pack({"build", (dir.path() / "manifest.json").string(), "-o", (dir.path() / "demo").string(),
                    "--exe", TINDLE_EXE})
                  .exitCode,
              0);
    const ProgramRun inspect = pack({"inspect", (dir.path() / "demo").string()});
    EXPECT_NE(inspect.out.find("option digits: 00010010011001101000000000000000"), std::string::npos) << inspect.out;
    EXPECT_NE(inspect.out.find("part 1: offset 0, size 262144, flag \"B\" (scrambled), new revision \"DM02\""),
              std::string::npos);

    // The demo image carries the package's new revision in its inquiry data. (Running the
    // packed program on the demo bench is the process test's job, tests/app.)
    std::vector<std::uint8_t> firmware;
    ASSERT_TRUE(pack::readFileBytes(dir.path() / "demo_firmware.bin", firmware));
    EXPECT_EQ(std::string(firmware.begin() + 0x2020, firmware.begin() + 0x2024), "DM02");
}

TEST_F(TindlePack, BadManifestsNameTheirField) {
    dir.write("one.bin", patterned(1024, 1));
    dir.write("short-table.bin", patterned(1000, 1));
    struct Case {
        const char* name;
        std::string manifest;
        std::string error;
    };
    const std::string head = R"("title": "T", "model": "M")";
    const auto with = [&](const std::string& rest) { return "{" + head + ", " + rest + "}"; };
    const std::string part = R"({"image": "one.bin", "newRevision": "AB01"})";
    const Case cases[] = {
        {"not JSON", "{", "manifest: not valid JSON"},
        {"missing title", R"({"model": "M"})", "title: is missing"},
        {"misspelt key", with(R"("titel": "x")"), "titel: is not a manifest field"},
        {"title too long", R"({"model": "M", "title": ")" + std::string(64, 'x') + "\"}", "title: holds 64 bytes"},
        {"transfer block size 0", with(R"("transferBlockSize": 0)"), "transferBlockSize: must lie within 1..65536"},
        {"transfer block size 65537", with(R"("transferBlockSize": 65537)"), "transferBlockSize: must lie within"},
        {"tray cycles 100", with(R"("trayCycles": 100)"), "trayCycles: must lie within 0..99"},
        {"unknown setting", with(R"("settings": {"turbo": true})"), "settings.turbo: is not a known setting"},
        {"flag given a number", with(R"("settings": {"mtkMode": 1})"), "settings.mtkMode: must be true or false"},
        {"integer out of range", with(R"("settings": {"variant": 10})"), "settings.variant: must lie within 0..9"},
        {"31 raw digits", with(R"("settings": "0001001001100110100000000000000")"), "settings: the raw option digits"},
        {"raw letter", with(R"("settings": "0001001001100110100000000000000X")"), "settings: digit 32"},
        {"imageCount disagrees", with(R"("settings": {"imageCount": 2}, "parts": [)" + part + "]"),
         "settings.imageCount: is 2 but the manifest lists 1 parts"},
        {"five parts", with(R"("parts": [)" + part + "," + part + "," + part + "," + part + "," + part + "]"),
         "parts: holds more than 4 parts"},
        {"missing image file", with(R"("parts": [{"image": "nope.bin", "newRevision": "AB01"}])"),
         "parts[0].image: cannot read"},
        {"missing revision", with(R"("parts": [{"image": "one.bin"}])"), "parts[0].newRevision: is missing"},
        {"revision of 8", with(R"("parts": [{"image": "one.bin", "newRevision": "ABCDEFGH"}])"),
         "parts[0].newRevision: must hold 1 to 7 characters"},
        {"two-character flag", with(R"("parts": [{"image": "one.bin", "newRevision": "A", "flag": "BB"}])"),
         "parts[0].flag: must be one printable character"},
        {"B without table", with(R"("parts": [{"image": "one.bin", "newRevision": "A", "flag": "B"}])"),
         "parts[0].scrambleTable: is required"},
        {"short table",
         with(R"("parts": [{"image": "one.bin", "newRevision": "A", "flag": "B", "scrambleTable": "short-table.bin"}])"),
         "parts[0].scrambleTable: must be a file of exactly 1024 bytes, not 1000"},
        {"overlapping parts", with(R"("parts": [)" + part + R"(, {"image": "one.bin", "newRevision": "B", "offset": 512}])"),
         "parts[1].offset: overlaps parts[0]"},
        {"part past the buffer", with(R"("parts": [{"image": "one.bin", "newRevision": "A", "offset": 4194000}])"),
         "parts[0]: does not fit the 4 MiB image buffer"},
        {"vendor of 9", with(R"("parts": [{"image": "one.bin", "newRevision": "A", "records": [{"vendor": "ABCDEFGHI"}]}])"),
         "parts[0].records[0].vendor: holds more than 8 characters"},
        {"placeholder-like bound",
         with(R"("parts": [{"image": "one.bin", "newRevision": "A", "records": [{"revisionLow": "#AB"}]}])"),
         "parts[0].records[0].revisionLow: may not start with \"#\""},
        {"nine records", with(R"("parts": [{"image": "one.bin", "newRevision": "A", "records": [{},{},{},{},{},{},{},{},{}]}])"),
         "parts[0].records: holds more than 8 records"},
        {"title not in the code page", with(R"("textEncoding": "CP1252", "identification": "日本")"),
         "identification: holds a character that CP1252 cannot store"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run = build(c.manifest, "bad");
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find("tindle-pack: " + c.error), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "bad"));
    }
}

TEST_F(TindlePack, JapaneseTextsAreStoredInShiftJis) {
    dir.write("one.bin", patterned(1024, 1));
    ASSERT_EQ(build(R"({"title": "日本", "model": "M", "settings": {"language": 2},
                        "parts": [{"image": "one.bin", "newRevision": "A"}]})")
                  .exitCode,
              0);
    EXPECT_EQ(packageOf(dir.path() / "out").substr(49, 5), "\x93\xFA\x96\x7B\0"s);
}

TEST_F(TindlePack, DamagedPackageIsRefusedByInspectAndByTheProgram) {
    dir.write("one.bin", patterned(1024, 1));
    ASSERT_EQ(build(R"({"title": "T", "model": "M", "parts": [{"image": "one.bin", "newRevision": "A"}]})").exitCode,
              0);
    std::vector<std::uint8_t> file;
    ASSERT_TRUE(pack::readFileBytes(dir.path() / "out", file));
    const auto section = pack::findElfSection(file, ".tindle_pkg").section;
    ASSERT_TRUE(section.has_value());
    file[section->fileOffset + 1818 + 5] = 'x';  // option digit 5
    // A package whose digest holds over a malformed block: the block's own checks refuse it.
    const auto sections = test::packageSections(file);
    ASSERT_TRUE(sections.has_value());
    ASSERT_TRUE(test::recordOwnDigest(file, *sections));
    const auto damaged = dir.write("damaged", file);
    std::filesystem::permissions(damaged, std::filesystem::perms::owner_all);

    const ProgramRun inspect = pack({"inspect", damaged.string()});
    EXPECT_EQ(inspect.exitCode, 1);
    EXPECT_NE(inspect.err.find("damaged package: PARA_OPT digit 5 holds 'x'"), std::string::npos) << inspect.err;

    const ProgramRun program = runProgram({damaged.string()}, dir.path());
    EXPECT_EQ(program.exitCode, 1);
    EXPECT_EQ(program.err, "tindle: damaged package: PARA_OPT digit 5 holds 'x', not a decimal digit\n");
    EXPECT_EQ(program.out, "");
}

TEST_F(TindlePack, ProgramRefusesParametersWithStatus2InEveryEdition) {
    dir.write("one.bin", patterned(1024, 1));
    struct Case {
        const char* name;
        const char* variant;
        int exitCode;  // a refused parameter, whatever the edition
    };
    const Case cases[] = {{"default edition", "0", 2}, {"unattended edition", "8", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(build(std::string(R"({"title": "T", "model": "M", "settings": {"variant": )") + c.variant +
                        R"(}, "parts": [{"image": "one.bin", "newRevision": "A"}]})")
                      .exitCode,
                  0);
        const ProgramRun run = runProgram({(dir.path() / "out").string(), "/S", "/X"}, dir.path());
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.err, "tindle: parameter \"/X\" refused: it is neither /S nor an existing image file\n");
        EXPECT_EQ(run.out, "");
    }
}

TEST_F(TindlePack, UsageErrors) {
    EXPECT_EQ(pack({}).exitCode, 2);
    EXPECT_EQ(pack({"frobnicate"}).exitCode, 2);
    EXPECT_EQ(pack({"build", "m.json"}).exitCode, 2);
    const ProgramRun notElf = pack({"inspect", dir.write("plain.txt", "hello").string()});
    EXPECT_EQ(notElf.exitCode, 1);
    EXPECT_NE(notElf.err.find("not an ELF file"), std::string::npos);
}

}  // namespace
}  // namespace tindle
