// A dead drive brought back, through the packed tindle program on bench files: the drive loses
// power in the middle of a normal update, which fails; it then stays in its boot code and takes
// no update through its drive commands; a package of the serial-flash route finds it through
// the IDE ports, programs its flash chip and gives it back; and the drive answers INQUIRY
// through the pass-through with the new revision.
#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "packed_program.h"
#include "support/temp_dir.h"

namespace tindle::test {
namespace {

constexpr std::size_t kImageBytes = 64 * 1024;
constexpr std::size_t kFlashBytes = 512 * 1024;  // the Pm25LV040 on the drive's serial bus
constexpr std::size_t kInquiryAt = 0x2000;

// Filler from a fixed sequence (with no 80h 00h pair, which could pose as inquiry data) and the
// drive's INQUIRY data with `revision` at 2000h.
std::vector<std::uint8_t> image(const std::string& revision, std::uint32_t seed) {
    std::vector<std::uint8_t> bytes(kImageBytes);
    for (auto& b : bytes) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(seed >> 24);
    }
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
        if (bytes[i] == 0x80 && bytes[i + 1] == 0x00) bytes[i + 1] = 0x01;
    }
    const std::array<std::uint8_t, 8> head{0x05, 0x80, 0x00, 0x32, 0x1F, 0x00, 0x00, 0x00};
    std::copy(head.begin(), head.end(), bytes.begin() + kInquiryAt);
    const std::string identity = "TINDLE  DEMO DVD-RW DW1 " + revision;
    std::copy(identity.begin(), identity.end(), bytes.begin() + kInquiryAt + 8);
    return bytes;
}

std::string package(const std::string& settings, const std::string& flag) {
    return R"({"title": "Tindle dead drive test", "model": "TINDLE DEMO DVD-RW DW1", "transferBlockSize": 4096,
  "settings": {)" + settings + R"(},
  "parts": [{"image": "new.bin", "flag": ")" + flag + R"(", "newRevision": "DM02", )" +
           (flag == "B" ? R"("scrambleTable": "table.bin", )" : "") +
           R"("records": [{"revisionLow": "DM00", "revisionHigh": "DM0~", "vendor": "TINDLE",
                          "product": "DEMO DVD-RW DW1"}]}]})";
}

// The drive on the primary master with its flash chip; its boot code checks the firmware's
// 64 KiB. Its own identity, which the boot code answers with, is revision DM00.
std::string bench(const std::string& flashFile, const std::string& saveTo, const std::string& faults) {
    return R"({"saveOnExit": true, "drives": [
  {"kind": "standard", "root": "/dev/sr0", "vendor": "TINDLE", "product": "DEMO DVD-RW DW1", "revision": "DM00",
   "disc": false, "flash": {"size": 524288, "file": ")" + flashFile + R"(", "saveTo": ")" + saveTo + R"("},
   "firmwareArea": 65536, "ide": {"channel": "0x1F0", "device": "master"}, "flashMode": {"chip": "Pm25LV040"},
   "faults": )" + faults + R"(}]})";
}

bool startsWith(const std::vector<std::uint8_t>& flash, const std::vector<std::uint8_t>& bytes) {
    return flash.size() >= bytes.size() && std::equal(bytes.begin(), bytes.end(), flash.begin());
}

TEST(TindleProgramDeadDrive, PowerLostInAnUpdateThenBroughtBackThroughTheSerialRoute) {
    TempDir dir;
    const fs::path root = dir.path();
    const std::vector<std::uint8_t> older = image("DM01", 1);
    const std::vector<std::uint8_t> newer = image("DM02", 2);
    dir.write("old.bin", older);
    dir.write("new.bin", newer);
    dir.write("table.bin", std::vector<std::uint8_t>(1024, 0x5A));
    const auto pack = [&](const std::string& name, const std::string& manifest) {
        dir.write(name + ".json", manifest);
        const ProcessRun packed = run({TINDLE_PACK_EXE, "build", (root / (name + ".json")).string(), "-o",
                                       (root / name).string(), "--exe", TINDLE_EXE},
                                      {}, root);
        ASSERT_EQ(packed.status, 0) << packed.err;
    };
    // The update package of the drive's own commands, and the recovery package of the serial
    // route, which flashes its part as stored: plain.
    pack("update", package(R"("variant": 0, "noticeLevel": 1)", "B"));
    pack("recovery", package(R"("variant": 0, "noticeLevel": 1, "serialMode": true)", " "));
    const auto runPackage = [&](const std::string& name, const std::string& benchFile) {
        return run({(root / name).string(), "/S"},
                   {"TINDLE_PLATFORM=sim:" + (root / benchFile).string(), "TINDLE_UI=headless",
                    "TINDLE_TRACE=" + (root / (benchFile + ".trace")).string()},
                   root);
    };
    const auto inquiry = [&](const std::string& benchFile) {
        return run({TINDLE_BENCH_INQUIRY_EXE, (root / benchFile).string()}, {}, root).out;
    };
    const std::string running = "/dev/sr0 TINDLE   DEMO DVD-RW DW1  ";

    // The power goes in the middle of the commit: half the sectors new, the next one erased.
    dir.write("update.json.bench",
              bench("old.bin", "cut.bin",
                    R"([{"kind": "power-loss", "cdb": "3B 05 01 00 00 00 00 00 00 80", "powerLossFraction": 0.5}])"));
    EXPECT_EQ(inquiry("update.json.bench"), running + "DM01\n");
    const ProcessRun cut = runPackage("update", "update.json.bench");
    EXPECT_EQ(cut.status, 3) << cut.out << cut.err;
    const std::vector<std::uint8_t> half = readBytes(root / "cut.bin");
    ASSERT_EQ(half.size(), kFlashBytes);
    EXPECT_TRUE(std::equal(newer.begin(), newer.begin() + 8 * 4096, half.begin())) << "eight sectors written";
    EXPECT_TRUE(std::all_of(half.begin() + 8 * 4096, half.begin() + 9 * 4096, [](std::uint8_t b) { return b == 0xFF; }));
    EXPECT_TRUE(std::equal(older.begin() + 9 * 4096, older.end(), half.begin() + 9 * 4096)) << "the rest as it was";

    // Powered again, the drive runs its boot code: it answers as its bare identity and takes
    // no download. The update fails again and leaves the flash as it was.
    dir.write("dead.json.bench", bench("cut.bin", "still-dead.bin", "[]"));
    EXPECT_EQ(inquiry("dead.json.bench"), running + "DM00\n");
    const ProcessRun again = runPackage("update", "dead.json.bench");
    EXPECT_EQ(again.status, 3) << again.out << again.err;
    EXPECT_EQ(readBytes(root / "still-dead.bin"), half);
    const std::string refused = readText(root / "dead.json.bench.trace");
    EXPECT_NE(refused.find("DRIVE=/dev/sr0 CDB=3B0501"), std::string::npos) << refused.substr(0, 1500);
    EXPECT_NE(refused.find("KEY=5 ASC=20"), std::string::npos) << "an unknown command to the boot code";

    // The recovery package finds it through the ports and programs its flash chip.
    dir.write("recovery.json.bench", bench("cut.bin", "recovered.bin", "[]"));
    const ProcessRun recovery = runPackage("recovery", "recovery.json.bench");
    EXPECT_EQ(recovery.status, 0) << recovery.out << recovery.err;
    const std::vector<std::uint8_t> recovered = readBytes(root / "recovered.bin");
    ASSERT_EQ(recovered.size(), kFlashBytes);
    EXPECT_TRUE(startsWith(recovered, newer));
    EXPECT_TRUE(std::all_of(recovered.begin() + kImageBytes, recovered.end(), [](std::uint8_t b) { return b == 0xFF; }))
        << "the chip erased whole";
    const std::string trace = readText(root / "recovery.json.bench.trace");
    for (const char* line : {"PORT=01F0 DEVICE=A0 OP=enter CMD=80 PARAM=3C TRIES=1 RESULT=ok",
                             "OP=chip CMD=AB MODE=0 MFR=9D DEV=7E TYPE=8 ROW=15 NAME=\"PMC(PM25LV040)\" RESULT=ok",
                             "PORT=01F0 DEVICE=A0 OP=leave CMD=81 RESULT=sent"}) {
        EXPECT_NE(trace.find(line), std::string::npos) << line;
    }
    EXPECT_EQ(trace.find("DRIVE=/dev/sr0"), std::string::npos) << "nothing through the pass-through";

    // Back: the drive runs the new firmware and says so through the pass-through.
    dir.write("back.json.bench", bench("recovered.bin", "back.bin", "[]"));
    EXPECT_EQ(inquiry("back.json.bench"), running + "DM02\n");
}

}  // namespace
}  // namespace tindle::test
