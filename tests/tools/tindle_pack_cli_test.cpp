// tindle-pack as a user meets it: help and version, syntax errors with their place, write
// failures with the system's reason, parts the program would refuse, texts decoded with the
// package's code page, the download each part takes, warnings for plain parts that cannot
// pass the checksum-block download, the digest, inspect --json and the desktop entry.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "file_bytes.h"
#include "run_program.h"
#include "support/checksum_image.h"
#include "support/package_sections.h"
#include "support/temp_dir.h"

namespace tindle {
namespace {

using test::ProgramRun;
using test::runProgram;
using test::TempDir;

std::vector<std::uint8_t> patterned(std::size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + seed + (i >> 9));
    return bytes;
}

// 36 header bytes, one 16 KiB block and the trailer with the block's sums.
std::vector<std::uint8_t> checksumPart() { return testing::checksumImage(patterned(16384, 5)); }

class PackCli : public ::testing::Test {
protected:
    ProgramRun pack(const std::vector<std::string>& arguments) {
        std::vector<std::string> argv{TINDLE_PACK_EXE};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return runProgram(argv, dir.path());
    }
    ProgramRun build(const std::string& manifest, const std::string& output = "out",
                     const std::vector<std::string>& extra = {}) {
        dir.write("manifest.json", manifest);
        std::vector<std::string> arguments{"build", (dir.path() / "manifest.json").string(), "-o",
                                           (dir.path() / output).string(), "--exe", TINDLE_EXE};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return pack(arguments);
    }
    ProgramRun inspect(const std::string& output = "out", bool json = false) {
        if (json) return pack({"inspect", "--json", (dir.path() / output).string()});
        return pack({"inspect", (dir.path() / output).string()});
    }
    TempDir dir;
};

TEST_F(PackCli, HelpAndVersionOnStandardOutput) {
    struct Case {
        const char* argument;
        std::string starts;
    };
    const Case cases[] = {
        {"--help", "usage: tindle-pack build MANIFEST -o OUTPUT [--exe TINDLE] [--desktop]\n"},
        {"help", "usage: tindle-pack build MANIFEST -o OUTPUT [--exe TINDLE] [--desktop]\n"},
        {"-h", "usage: tindle-pack build MANIFEST -o OUTPUT [--exe TINDLE] [--desktop]\n"},
        {"--version", std::string("tindle-pack ") + TINDLE_VERSION + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        const ProgramRun run = pack({c.argument});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out.substr(0, c.starts.size()), c.starts);
        EXPECT_EQ(run.err, "");
    }
    EXPECT_NE(pack({"--help"}).out.find("inspect [--json] EXECUTABLE"), std::string::npos);
    EXPECT_EQ(pack({"--version"}).out, std::string("tindle-pack ") + TINDLE_VERSION + "\n");
}

TEST_F(PackCli, ManifestsThePackageCouldNotRun) {
    dir.write("one.bin", checksumPart());
    dir.write("tiny.bin", patterned(15, 1));
    dir.write("huge.bin", patterned(4 * 1024 * 1024 + 1, 1));
    struct Case {
        const char* name;
        std::string manifest;
        std::string error;  // the start of stderr
    };
    const Case cases[] = {
        {"syntax error names line and column", "{\n  \"title\": \"T\",\n  \"model\": ,\n}",
         "tindle-pack: manifest: not valid JSON: line 3, column 12: "},
        // The place is where the parser stopped: the last byte of the unexpected token.
        {"syntax error on the first line", "{\"title\" \"T\"}",
         "tindle-pack: manifest: not valid JSON: line 1, column 12: "},
        {"no parts at all", R"({"title": "T", "model": "M"})",
         "tindle-pack: parts: is missing: a package without firmware cannot update anything\n"},
        {"an empty part list", R"({"title": "T", "model": "M", "parts": []})",
         "tindle-pack: parts: lists no part: a package without firmware cannot update anything\n"},
        {"image of 15 bytes", R"({"title": "T", "model": "M", "parts": [{"image": "tiny.bin", "newRevision": "A"}]})",
         "tindle-pack: parts[0].image: is shorter than 16 bytes, too short for an image file\n"},
        {"image past the buffer", R"({"title": "T", "model": "M", "parts": [{"image": "huge.bin", "newRevision": "A"}]})",
         "tindle-pack: parts[0].image: is larger than the 4 MiB image buffer\n"},
        {"image is a folder", R"({"title": "T", "model": "M", "parts": [{"image": ".", "newRevision": "A"}]})",
         "tindle-pack: parts[0].image: cannot read \"" + (dir.path() / ".").string() + "\": it is a folder\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run = build(c.manifest, "bad");
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err.substr(0, c.error.size()), c.error) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "bad"));
    }
}

TEST_F(PackCli, CannotWriteSaysWhy) {
    dir.write("one.bin", checksumPart());
    std::filesystem::create_directories(dir.path() / "folder");
    const std::string manifest = R"({"title": "T", "model": "M", "parts": [{"image": "one.bin", "newRevision": "A"}]})";
    struct Case {
        const char* name;
        std::string output;
        std::string reason;
    };
    const Case cases[] = {
        {"missing folder", "missing/out", "No such file or directory"},
        {"output is a folder", "folder", "Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run = build(manifest, c.output);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, "tindle-pack: cannot write \"" + (dir.path() / c.output).string() + "\": " + c.reason + "\n");
    }
}

TEST_F(PackCli, InspectDecodesTextsWithThePackagesCodePage) {
    dir.write("one.bin", checksumPart());
    struct Case {
        const char* name;
        int language;
        std::string title;
        std::string encoding;
    };
    const Case cases[] = {
        {"English", 0, "Caf\u00e9 drive update", "CP1252"},
        {"Traditional Chinese", 1, "\u5149\u789f\u6a5f\u66f4\u65b0", "CP950"},
        {"Japanese", 2, "\u30c9\u30e9\u30a4\u30d6\u66f4\u65b0", "CP932"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun built = build(R"({"title": ")" + c.title + R"(", "model": "M", "settings": {"language": )" +
                                       std::to_string(c.language) +
                                       R"(}, "parts": [{"image": "one.bin", "newRevision": "A"}]})");
        ASSERT_EQ(built.exitCode, 0) << built.err;
        const ProgramRun run = inspect();
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.out.find("title: \"" + c.title + "\"\n"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("text encoding: " + c.encoding + "\n"), std::string::npos) << run.out;
    }
}

TEST_F(PackCli, InspectTellsWhichDownloadEachPartTakes) {
    dir.write("checksum.bin", checksumPart());
    dir.write("plain.bin", patterned(65536, 2));
    dir.write("small.bin", patterned(131072, 3));
    dir.write("table.bin", patterned(1024, 4));
    const std::string records =
        R"("records": [{"revisionLow": "AB01", "revisionHigh": "AB0Z"}, {"revisionLow": "AC01", "revisionHigh": "AC0Z"}])";
    struct Case {
        const char* name;
        std::string settings;
        std::string part;
        std::string line;
    };
    const Case cases[] = {
        {"plain part: checksum blocks", "{}", R"({"image": "checksum.bin", "newRevision": "A"})",
         "  part 1: drive commands: DownloadTrayOpen (scheme E) for the \"DVD RW KT-R350C\", with its tray open; "
         "DownloadChecksumBlocks (scheme D) for every other drive; applies to every valid drive\n"},
        {"scrambled part: standard download",
         "{}", R"({"image": "plain.bin", "newRevision": "A", "flag": "B", "scrambleTable": "table.bin"})",
         "  part 1: drive commands: DownloadTrayOpen (scheme E) for the \"DVD RW KT-R350C\", with its tray open; "
         "DownloadStandard (scheme B) for every other drive; descrambled first, except for the \"DVD RW KT-R350C\"; "
         "applies to every valid drive\n"},
        {"128 KiB part: small or legacy whatever the flag", "{}",
         R"({"image": "small.bin", "newRevision": "A", "flag": "B", "scrambleTable": "table.bin"})",
         "  part 1: drive commands: DownloadSmall (scheme C) for drives whose flash id reads; DownloadLegacy "
         "(scheme A) for the other drives; descrambled first, except for the \"DVD RW KT-R350C\"; applies to every "
         "valid drive\n"},
        {"MTK route", R"({"mtkMode": true})",
         R"({"image": "plain.bin", "newRevision": "A", "flag": "B", "scrambleTable": "table.bin"})",
         "  part 1: MTK recovery: MTK recovery run for every drive the MTK port driver finds; descrambled first; "
         "applies to every valid drive\n"},
        {"serial-flash route", R"({"serialMode": true})", R"({"image": "plain.bin", "newRevision": "A"})",
         "  part 1: serial-flash recovery: serial-flash run for every drive found on the IDE ports; applies to every "
         "valid drive\n"},
        {"KIRO drives only", R"({"checkKiroMark": true})",
         R"({"image": "checksum.bin", "newRevision": "A", "flag": "4", )" + records + "}",
         "  part 1: drive commands: DownloadTrayOpen (scheme E) for the \"DVD RW KT-R350C\", with its tray open; "
         "DownloadChecksumBlocks (scheme D) for every other drive; applies to the drives matching the 2 records of "
         "group 1, only those with the KIRO mark\n"},
        {"flag 5 without the KIRO check", "{}", R"({"image": "checksum.bin", "newRevision": "A", "flag": "5", )" + records + "}",
         "  part 1: drive commands: DownloadTrayOpen (scheme E) for the \"DVD RW KT-R350C\", with its tray open; "
         "DownloadChecksumBlocks (scheme D) for every other drive; applies to the drives matching the 2 records of "
         "group 1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun built =
            build(R"({"title": "T", "model": "M", "settings": )" + c.settings + R"(, "parts": [)" + c.part + "]}");
        ASSERT_EQ(built.exitCode, 0) << built.err;
        const ProgramRun run = inspect();
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.out.find("downloads:\n" + c.line), std::string::npos) << run.out;
    }
}

TEST_F(PackCli, PlainPartsThatChecksumBlocksWouldRefuseAreWarnedAbout) {
    auto broken = checksumPart();
    broken[100] ^= 0x01;  // the payload no longer matches its trailer
    dir.write("checksum.bin", checksumPart());
    dir.write("broken.bin", broken);
    dir.write("short.bin", patterned(1024, 2));
    dir.write("partial.bin", patterned(36 + 16384 + 100 + 4, 2));
    dir.write("small.bin", patterned(131072, 3));
    dir.write("table.bin", patterned(1024, 4));
    const std::string tail = ": drives that take this download will refuse it\n";
    struct Case {
        const char* name;
        std::string settings;
        std::string part;
        std::string warning;  // empty: none
    };
    const Case cases[] = {
        {"a valid checksum image", "{}", R"({"image": "checksum.bin", "newRevision": "A"})", ""},
        {"trailer that does not match", "{}", R"({"image": "broken.bin", "newRevision": "A"})",
         "tindle-pack: warning: parts[0].image: a plain part is downloaded in checksum blocks, but its last 4 bytes "
         "do not hold the payload's byte sum and BSD checksum" + tail},
        {"too short for one block", "{}", R"({"image": "short.bin", "newRevision": "A"})",
         "tindle-pack: warning: parts[0].image: a plain part is downloaded in checksum blocks, but it has 1024 "
         "bytes, fewer than a 36-byte header, one 16384-byte block and a 4-byte trailer" + tail},
        {"a partial block", "{}", R"({"image": "partial.bin", "newRevision": "A"})",
         "tindle-pack: warning: parts[0].image: a plain part is downloaded in checksum blocks, but its payload "
         "(bytes 36 to the last 4) is not a whole number of 16384-byte blocks" + tail},
        {"scrambled part", "{}", R"({"image": "short.bin", "newRevision": "A", "flag": "B", "scrambleTable": "table.bin"})",
         ""},
        {"128 KiB part", "{}", R"({"image": "small.bin", "newRevision": "A"})", ""},
        {"MTK route", R"({"mtkMode": true})", R"({"image": "short.bin", "newRevision": "A"})", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run =
            build(R"({"title": "T", "model": "M", "settings": )" + c.settings + R"(, "parts": [)" + c.part + "]}");
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.err, c.warning);
        EXPECT_TRUE(std::filesystem::exists(dir.path() / "out"));
    }
}

TEST_F(PackCli, InspectSaysWhetherTheDigestHolds) {
    dir.write("one.bin", checksumPart());
    ASSERT_EQ(build(R"({"title": "T", "model": "M", "parts": [{"image": "one.bin", "newRevision": "A"}]})").exitCode,
              0);
    std::vector<std::uint8_t> good;
    ASSERT_TRUE(pack::readFileBytes(dir.path() / "out", good));
    const auto at = test::packageSections(good);
    ASSERT_TRUE(at.has_value());
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
        int exitCode;
        std::string line;  // the digest line of the report
    };
    auto flipped = good;
    flipped[at->package + 6188 + 40] ^= 0x01;  // one image byte
    auto stripped = good;
    test::clearDigest(stripped, *at);
    auto garbled = good;
    garbled[at->digest] = 'X';  // the record's tag
    const Case cases[] = {
        {"as built", good, 0, "digest: SHA-256 "},
        {"one image byte flipped", flipped, 1, "digest: DOES NOT HOLD: recorded SHA-256 "},
        {"no digest recorded", stripped, 0, "digest: none recorded (not built by tindle-pack): damage cannot be detected\n"},
        {"digest record damaged", garbled, 1, "digest: the digest record is damaged; the program refuses this package\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("case", c.file);
        const ProgramRun run = inspect("case");
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_NE(run.out.find("\n" + c.line), std::string::npos) << run.out;
        if (c.exitCode == 0) {
            EXPECT_EQ(run.err, "");
        } else {
            EXPECT_NE(run.err.find(": damaged package: "), std::string::npos) << run.err;
            EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        }
    }
    // The digest of what was built: the test's own SHA-256 over the package bytes.
    auto resealed = good;
    ASSERT_TRUE(test::recordOwnDigest(resealed, *at));
    EXPECT_EQ(resealed, good);
}

TEST_F(PackCli, InspectJson) {
    dir.write("one.bin", checksumPart());
    dir.write("two.bin", patterned(65536, 2));
    dir.write("table.bin", patterned(1024, 4));
    ASSERT_EQ(build(R"({"title": "日本語", "model": "DVD X", "transferBlockSize": 8192, "trayCycles": 3,
                        "settings": {"language": 2, "postFlashVerify": true},
                        "parts": [{"image": "one.bin", "newRevision": "AB12",
                                   "records": [{"revisionLow": "AB01", "revisionHigh": "AB0Z", "vendor": "ACME"}]},
                                  {"image": "two.bin", "newRevision": "QX17", "flag": "B", "scrambleTable": "table.bin",
                                   "offset": 1048576}]})")
                  .exitCode,
              0);
    const ProgramRun run = inspect("out", true);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto json = nlohmann::json::parse(run.out, nullptr, false);
    ASSERT_FALSE(json.is_discarded()) << run.out;
    EXPECT_EQ(json["digest"]["state"], "holds");
    EXPECT_EQ(json["digest"]["recorded"], json["digest"]["computed"]);
    EXPECT_EQ(json["digest"]["recorded"].get<std::string>().size(), 64u);
    EXPECT_EQ(json["title"], "日本語");
    EXPECT_EQ(json["model"], "DVD X");
    EXPECT_EQ(json["textEncoding"], "CP932");
    EXPECT_EQ(json["optionDigits"], "02000000002000000010000000000000");
    EXPECT_EQ(json["transferBlockSize"], 8192);
    EXPECT_EQ(json["trayCycles"], 3);
    EXPECT_EQ(json["settings"]["language"], 2);
    EXPECT_EQ(json["settings"]["postFlashVerify"], true);
    EXPECT_EQ(json["settings"]["checkBattery"], false);
    ASSERT_EQ(json["parts"].size(), 2u);
    const auto& first = json["parts"][0];
    EXPECT_EQ(first["offset"], 0);
    EXPECT_EQ(first["size"], 16424);
    EXPECT_EQ(first["flag"], " ");
    EXPECT_EQ(first["stored"], "plain");
    EXPECT_EQ(first["newRevision"], "AB12");
    EXPECT_EQ(first["download"]["route"], "drive commands");
    EXPECT_EQ(first["download"]["descrambled"], false);
    EXPECT_EQ(first["download"]["cases"][1]["operation"], "DownloadChecksumBlocks");
    EXPECT_EQ(first["download"]["cases"][1]["scheme"], "D");
    EXPECT_EQ(first["appliesTo"], "the drives matching the 1 record of group 1");
    ASSERT_EQ(first["records"].size(), 1u);
    EXPECT_EQ(first["records"][0]["vendor"], "ACME    ");
    EXPECT_EQ(first["records"][0]["revisionHigh"], "AB0Z");
    const auto& second = json["parts"][1];
    EXPECT_EQ(second["offset"], 1048576);
    EXPECT_EQ(second["stored"], "scrambled");
    EXPECT_EQ(second["download"]["cases"][1]["operation"], "DownloadStandard");
    EXPECT_EQ(second["download"]["descrambled"], true);
    EXPECT_EQ(second["appliesTo"], "every valid drive");
    EXPECT_TRUE(second["records"].empty());
}

TEST_F(PackCli, DesktopEntryBesideThePackage) {
    dir.write("one.bin", checksumPart());
    const std::string manifest = R"({"title": "Drive \"X\" update", "model": "ACME DVD-9",
                                     "parts": [{"image": "one.bin", "newRevision": "A"}]})";
    const ProgramRun run = build(manifest, "my pkg $1", {"--desktop"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto entryPath = dir.path() / "my pkg $1.desktop";
    ASSERT_TRUE(std::filesystem::exists(entryPath));
    EXPECT_NE(run.out.find("wrote " + entryPath.string() + "\n"), std::string::npos) << run.out;
    // The package path holds a blank and a dollar: quoted, the dollar escaped, and that
    // escape's backslash doubled by the string rules of the format.
    const std::string expected = "[Desktop Entry]\n"
                                 "Type=Application\n"
                                 "Version=1.4\n"
                                 "Name=Drive \"X\" update\n"
                                 "Comment=Update the firmware of the ACME DVD-9\n"
                                 "Exec=pkexec " TINDLE_RUN_PACKAGE_INSTALLED " \"" +
                                 dir.path().string() + "/my pkg \\\\$1\"\n"
                                 "Icon=drive-optical\n"
                                 "Terminal=false\n"
                                 "Categories=System;\n";
    EXPECT_EQ(test::readText(entryPath), expected);
    if (std::filesystem::exists("/usr/bin/desktop-file-validate")) {
        const ProgramRun check = runProgram({"/usr/bin/desktop-file-validate", entryPath.string()}, dir.path());
        EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
        EXPECT_EQ(check.out + check.err, "");
    }
    // A path with a line break cannot be started from an Exec line: refused, nothing written.
    const ProgramRun broken = build(manifest, "two\nlines", {"--desktop"});
    EXPECT_EQ(broken.exitCode, 1);
    EXPECT_NE(broken.err.find("holds a control character"), std::string::npos) << broken.err;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "two\nlines"));
}

}  // namespace
}  // namespace tindle
