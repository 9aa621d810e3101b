// The bench behind the pass-through seam: listing, opening, addresses, the command log, the
// JSON bench file and writing flash back to files.
#include "sim/bench.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "sim/sim_host.h"
#include "system/virtual_clock.h"

namespace tindle::sim {
namespace {

using test::Cdb;
using test::in;
using test::none;

// An INQUIRY asking for 96 bytes. The helper below takes the product identification from bytes 16
// through 31 of the answer.
constexpr Cdb kInquiry96{0x12, 0x00, 0x00, 0x00, 96, 0x00};

// Sends the 96-byte INQUIRY through the handle and returns the 16 product bytes, trailing spaces
// included.
std::string productThrough(DriveHandle& handle) {
    const auto o = in(handle, kInquiry96, 96);
    return std::string(o.data.begin() + 16, o.data.begin() + 32);
}

TEST(Bench, ListsOpensAndAddressesDrives) {
    VirtualClock clock;
    Bench bench(clock);
    // Only a is built from a drive kind. The others start from DriveConfig defaults and change one
    // thing each.
    DriveConfig a = configForKind(DriveKind::Legacy);
    DriveConfig b;
    b.driveRoot = "/dev/sr7";
    b.address = ScsiAddress{3, 1, 2, 0};
    DriveConfig c;
    c.addressQuery = AddressQuery::Failed;
    DriveConfig d;
    d.addressQuery = AddressQuery::Empty;
    DriveConfig e;
    e.unopenable = true;
    for (auto* config : {&a, &b, &c, &d, &e}) {
        bench.addDrive(*config);
    }
    // Drives without a root are named /dev/sr plus their position, so c, d and e become sr2, sr3
    // and sr4, while b keeps its own sr7.
    EXPECT_EQ(bench.listDrives(),
              (std::vector<std::string>{"/dev/sr0", "/dev/sr7", "/dev/sr2", "/dev/sr3", "/dev/sr4"}));

    struct Case {
        std::string root;
        AddressQuery query;
        ScsiAddress address;
    };
    // Each drive answers the address query as configured. Failed and Empty leave the caller's
    // address untouched, which the -9 fill makes visible, and an answered default is all zeros.
    const Case cases[] = {
        {"/dev/sr0", AddressQuery::Answered, {0, 0, 0, 0}},
        {"/dev/sr7", AddressQuery::Answered, {3, 1, 2, 0}},
        {"/dev/sr2", AddressQuery::Failed, {-9, -9, -9, -9}},
        {"/dev/sr3", AddressQuery::Empty, {-9, -9, -9, -9}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.root);
        OpenResult opened = bench.open(k.root);
        ASSERT_NE(opened.handle, nullptr);
        ScsiAddress address{-9, -9, -9, -9};
        EXPECT_EQ(opened.handle->address(address), k.query);
        EXPECT_EQ(address.port, k.address.port);
        EXPECT_EQ(address.pathId, k.address.pathId);
        EXPECT_EQ(address.target, k.address.target);
        EXPECT_EQ(address.lun, k.address.lun);
    }
    EXPECT_EQ(productThrough(*bench.open("/dev/sr0").handle), "DVD-RW SIM-A    ");
    EXPECT_EQ(productThrough(*bench.open("/dev/sr7").handle), "DVD-RW SIM-B    ");

    // The unopenable drive e is still listed but refuses with OS error 5. A root that no drive has
    // gets 2. Neither gives a handle.
    const OpenResult denied = bench.open("/dev/sr4");
    EXPECT_EQ(denied.handle, nullptr);
    EXPECT_EQ(denied.osError, 5u);
    const OpenResult missing = bench.open("/dev/sr9");
    EXPECT_EQ(missing.handle, nullptr);
    EXPECT_EQ(missing.osError, 2u);
}

TEST(Bench, CommandLogRecordsWhatTheDriveReceived) {
    VirtualClock clock;
    Bench bench(clock);
    bench.addDrive(DriveConfig{});
    auto handle = bench.open("/dev/sr0").handle;
    // The clock moves 5 s before the first command, so its logged time must be 5 * kFrequency
    // ticks, not 0.
    clock.sleepSeconds(5);
    none(*handle, test::kTestUnitReady);
    // The drive refuses this opcode, and the log keeps the sense it answered with, 05 20 00, next
    // to the CDB.
    none(*handle, Cdb{0x28});
    // auto without a reference makes log a copy, so the check after clearCommandLog reads the
    // drive's log afresh.
    const auto log = bench.drive(0).commandLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].at, 5 * VirtualClock::kFrequency);
    EXPECT_EQ(log[0].cdb, test::kTestUnitReady);
    EXPECT_EQ(log[0].direction, DataDirection::None);
    EXPECT_EQ(log[1].cdb[0], 0x28);
    EXPECT_EQ(log[1].sense, (Sense{0x05, 0x20, 0x00}));
    bench.drive(0).clearCommandLog();
    EXPECT_TRUE(bench.drive(0).commandLog().empty());
}

TEST(Bench, EachDriveServesOneCommandAtATimeOnTheClock) {
    // Every TEST UNIT READY takes 10 s. Two threads on two drives finish together; two threads
    // on one drive take turns.
    struct Case {
        const char* name;
        std::string secondRoot;
        std::vector<Ticks> finished;  // sorted; unit: seconds
    };
    const Case cases[] = {
        {"two drives", "/dev/sr1", {10, 10}},
        {"one drive", "/dev/sr0", {10, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualClock clock;
        Bench bench(clock);
        Fault slow;
        slow.kind = FaultKind::Stall;
        slow.stallSeconds = 10.0 - 0.0005;  // plus the command's own time
        // With times at 0 the stall hits both commands sent to drive 0 in the one-drive case,
        // which is why the second finishes at 20 s and not sooner.
        slow.times = 0;
        for (int k = 0; k < 2; ++k) {
            // Both drives get the same stall, so in the two-drive case each thread waits its 10 s
            // on its own drive.
            bench.addDrive(DriveConfig{}).injectFault(slow);
        }
        std::vector<Ticks> finished;  // written under the clock's lock
        // Registers the test thread with the virtual clock for this pass, before any worker is
        // spawned through it.
        Clock::Participant self(clock);
        self.bindToCurrentThread();
        {
            // Each worker opens its own handle, sends one TEST UNIT READY and records the virtual
            // time it finished. It records -1 if the command failed, so a failure sorts first and
            // breaks the expected times.
            auto run = [&](std::string root) {
                return clock.spawn([&clock, &bench, &finished, root] {
                    auto handle = bench.open(root).handle;
                    const bool good = none(*handle, test::kTestUnitReady).good();
                    const Ticks at = clock.now();
                    clock.notify([&] { finished.push_back(good ? at : -1); });
                });
            };
            // With two drives both threads wait side by side and end at 10 s. With one drive the
            // second command waits for the first, giving 10 s and 20 s.
            auto first = run("/dev/sr0");
            auto second = run(c.secondRoot);
            first.join();
            second.join();
        }
        // Sorted because which thread finishes first is not fixed.
        std::sort(finished.begin(), finished.end());
        ASSERT_EQ(finished.size(), 2u);
        EXPECT_EQ(finished[0], c.finished[0] * VirtualClock::kFrequency);
        EXPECT_EQ(finished[1], c.finished[1] * VirtualClock::kFrequency);
    }
}

class BenchFile : public ::testing::Test {
protected:
    // Names the folder after the run's random seed and the test, so tests in one run, and runs
    // with other seeds, do not share files. TearDown removes the whole folder.
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("tindle-bench-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    void write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        std::ofstream f(dir_ / name, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Returns the file's bytes, or an empty vector when the file cannot be opened, since a failed
    // stream yields an empty range.
    std::vector<std::uint8_t> read(const std::string& name) {
        std::ifstream f(dir_ / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    }

    std::filesystem::path dir_;
};

// Three drives. The first sets every identity field, loads sr1.bin, saves to sr1.out.bin and fails
// its second command with CDB prefix 00 with sense 04 44 00. The second has no root and cannot be
// opened. The third has no flash file, fails the address query and saves to d.out.bin. saveOnExit
// makes the bench write the flashes back when it is destroyed.
constexpr const char* kBenchText = R"({
  "saveOnExit": true,
  "drives": [
    {
      "kind": "standard",
      "root": "/dev/sr5",
      "address": {"port": 2, "pathId": 0, "target": 1, "lun": 0},
      "vendor": "ACME", "product": "WRITER 9", "vendorInfo": "INFO", "kiroMark": true,
      "extendedInquiry": {"tag": "EXTRAINQ", "length": 10, "flashId": "C2 20 00 07", "flags": 17},
      "flash": {"size": 16384, "file": "sr1.bin", "saveTo": "sr1.out.bin"},
      "faults": [{"kind": "sense", "cdb": "00", "nth": 2, "sense": "04 44 00"}]
    },
    {"kind": "legacy", "unopenable": true},
    {"kind": "checksum-blocks", "address": "failed", "flash": {"size": 16384, "saveTo": "d.out.bin"},
     "trayOpen": true, "timing": {"restart": 1}}
  ]
})";

TEST_F(BenchFile, LoadsDrivesFromJson) {
    // The helper builds a 16384-byte image that carries revision "7.01", which the drive reports
    // after loading it.
    auto flash = test::firmwareImage(16384, "7.01", 3, 0x100);
    write("sr1.bin", flash);
    VirtualClock clock;
    {
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the bench reads it.
        std::ofstream(dir_ / "bench.json") << kBenchText;
    }
    BenchLoad load = Bench::fromJsonFile(dir_ / "bench.json", clock);
    ASSERT_NE(load.bench, nullptr) << load.error;
    Bench& bench = *load.bench;
    ASSERT_EQ(bench.driveCount(), 3u);
    // The two drives without a root get /dev/sr1 and /dev/sr2 from their positions in the list.
    EXPECT_EQ(bench.listDrives(), (std::vector<std::string>{"/dev/sr5", "/dev/sr1", "/dev/sr2"}));

    SimDrive* first = bench.findDrive("/dev/sr5");
    ASSERT_EQ(first, &bench.drive(0));
    EXPECT_EQ(first->flash(), flash);
    EXPECT_EQ(first->reportedRevision(), "7.01");
    auto handle = bench.open("/dev/sr5").handle;
    ASSERT_NE(handle, nullptr);
    ScsiAddress address;
    EXPECT_EQ(handle->address(address), AddressQuery::Answered);
    EXPECT_EQ(address.port, 2);
    EXPECT_EQ(address.target, 1);
    // A 240-byte INQUIRY reaches every configured field: vendor in bytes 8..15 and product in
    // 16..31, both padded with spaces, vendor info at 36, the KIRO mark at 84 and the extended
    // block from 96.
    const auto o = in(*handle, Cdb{0x12, 0, 0, 0, 240, 0}, 240);
    ASSERT_TRUE(o.good());
    EXPECT_EQ(std::string(o.data.begin() + 8, o.data.begin() + 32), "ACME    WRITER 9        ");
    EXPECT_EQ(std::string(o.data.begin() + 36, o.data.begin() + 40), "INFO");
    EXPECT_EQ(std::string(o.data.begin() + 84, o.data.begin() + 88), "KIRO");
    // The extended block is the 8-byte tag, the length 10 as two bytes high byte first, the four
    // flash-id bytes, two zero bytes, and the flags 17.
    EXPECT_EQ(std::vector<std::uint8_t>(o.data.begin() + 96, o.data.begin() + 113),
              (std::vector<std::uint8_t>{'E', 'X', 'T', 'R', 'A', 'I', 'N', 'Q', 0, 10, 0xC2, 0x20, 0, 7, 0, 0, 17}));
    // The sense fault counts matching commands from 1, so the first TEST UNIT READY succeeds and
    // the second gets 04 44 00.
    EXPECT_TRUE(none(*handle, test::kTestUnitReady).good());
    EXPECT_TRUE(none(*handle, test::kTestUnitReady).is(0x04, 0x44, 0x00));

    EXPECT_FALSE(bench.drive(1).openable());
    EXPECT_EQ(bench.drive(1).config().kind, DriveKind::Legacy);
    EXPECT_EQ(bench.drive(2).config().kind, DriveKind::ChecksumBlocks);
    EXPECT_TRUE(bench.drive(2).trayOpen());
    EXPECT_EQ(bench.drive(2).config().timing.restart, 1.0);
    auto third = bench.open("/dev/sr2").handle;
    ScsiAddress unused;
    // The third drive opens but reports its address query as failed, as its "address": "failed"
    // asked.
    EXPECT_EQ(third->address(unused), AddressQuery::Failed);
}

TEST_F(BenchFile, WritesFlashBackOnRequestAndOnExit) {
    // The first drive starts from noise seed 8 and is never written, so what it saves must equal
    // that noise.
    write("sr1.bin", test::noise(16384, 8));
    VirtualClock clock;
    {
        // File names in the text are resolved in dir_. The bench lives only in this block, so its
        // save on exit runs at the closing brace.
        BenchLoad load = Bench::fromJson(kBenchText, dir_, clock);
        ASSERT_NE(load.bench, nullptr) << load.error;
        // A checksum-block download of one 16 KiB block changes the third drive's flash.
        const auto payload = test::noise(16384, 9);
        // Two checksums over the payload: a plain byte sum, and a 16-bit one that rotates its
        // running value right by one bit before adding each byte.
        unsigned sum = 0;
        unsigned bsd = 0;
        for (const auto b : payload) {
            sum += b;
            bsd = ((((bsd >> 1) | (bsd << 15)) & 0xFFFFu) + b) & 0xFFFFu;
        }
        auto handle = load.bench->open("/dev/sr2").handle;
        // The block download below is sent only after the drive accepts this command.
        ASSERT_TRUE(none(*handle, Cdb{0xFD, 0xF1, 'T', 'I', 'N', 'D'}).good());
        // The download CDB carries the sum at bytes 1..2, the rotating checksum at 3..4, 0x01 at
        // byte 6, the same pair again at 7..10, and 1 at byte 11.
        Cdb block{0xFA};
        test::put16(block, 1, sum);
        test::put16(block, 3, bsd);
        block[6] = 0x01;
        test::put16(block, 7, sum);
        test::put16(block, 9, bsd);
        block[11] = 1;
        ASSERT_TRUE(test::out(*handle, block, payload).good());
        // saveFlashes writes the third drive's new flash to d.out.bin. The file is then removed,
        // so finding it again after the block proves the save on exit.
        ASSERT_TRUE(load.bench->saveFlashes());
        EXPECT_EQ(read("d.out.bin"), payload);
        std::filesystem::remove(dir_ / "d.out.bin");
    }
    EXPECT_EQ(read("d.out.bin"), test::noise(16384, 9));  // saved again when the bench ended
    EXPECT_EQ(read("sr1.out.bin"), test::noise(16384, 8));
}

TEST_F(BenchFile, FaultsOfEveryKind) {
    // Covers each fault kind with its own fields. CDB prefixes are hex with or without spaces, and
    // a fault with no "cdb" gets an empty prefix.
    constexpr const char* kText = R"({"drives": [{"faults": [
        {"kind": "sense", "cdb": "3B 05 01", "nth": 3, "times": 0, "sense": "0B 47 01"},
        {"kind": "stall", "stallSeconds": 200},
        {"kind": "corrupt", "cdb": "DF83", "corruptOffset": 127, "corruptXor": 1},
        {"kind": "power-loss", "cdb": "F204", "powerLossFraction": 0.25},
        {"kind": "never-ready", "nth": 7},
        {"kind": "vanish", "nth": 9}
    ]}]})";
    VirtualClock clock;
    const BenchLoad load = Bench::fromJson(kText, dir_, clock);
    ASSERT_NE(load.bench, nullptr) << load.error;
    const auto& faults = load.bench->drive(0).config().faults;
    ASSERT_EQ(faults.size(), 6u);
    EXPECT_EQ(faults[0].kind, FaultKind::Sense);
    EXPECT_EQ(faults[0].cdbPrefix, (std::vector<std::uint8_t>{0x3B, 0x05, 0x01}));
    EXPECT_EQ(faults[0].nth, 3u);
    EXPECT_EQ(faults[0].times, 0u);
    EXPECT_EQ(faults[0].sense, (Sense{0x0B, 0x47, 0x01}));
    EXPECT_EQ(faults[1].kind, FaultKind::Stall);
    EXPECT_TRUE(faults[1].cdbPrefix.empty());
    EXPECT_EQ(faults[1].stallSeconds, 200.0);
    EXPECT_EQ(faults[2].kind, FaultKind::CorruptData);
    EXPECT_EQ(faults[2].cdbPrefix, (std::vector<std::uint8_t>{0xDF, 0x83}));
    EXPECT_EQ(faults[2].corruptOffset, 127u);
    EXPECT_EQ(faults[2].corruptXor, 1);
    EXPECT_EQ(faults[3].kind, FaultKind::PowerLoss);
    EXPECT_EQ(faults[3].powerLossFraction, 0.25);
    EXPECT_EQ(faults[4].kind, FaultKind::NeverReady);
    EXPECT_EQ(faults[4].nth, 7u);
    EXPECT_EQ(faults[5].kind, FaultKind::Vanish);
}

TEST_F(BenchFile, DescribesTheSimulatedSystem) {
    VirtualClock clock;
    // With no "system" object every answer defaults to yes, and there is no run-once file.
    const BenchLoad plain = Bench::fromJson(R"({"drives": []})", dir_, clock);
    ASSERT_NE(plain.bench, nullptr) << plain.error;
    EXPECT_TRUE(plain.system.answers.isAdministrator);
    EXPECT_TRUE(plain.system.answers.restartAccepted);
    EXPECT_TRUE(plain.system.answers.runOnceAccepted);
    EXPECT_TRUE(plain.system.runOnceFile.empty());

    const BenchLoad load = Bench::fromJson(
        R"({"drives": [], "system": {"administrator": false, "restartAccepted": false, "runOnceAccepted": false,
            "runOnceFile": "state/runonce.json"}})",
        dir_, clock);
    ASSERT_NE(load.bench, nullptr) << load.error;
    EXPECT_FALSE(load.system.answers.isAdministrator);
    EXPECT_FALSE(load.system.answers.restartAccepted);
    EXPECT_FALSE(load.system.answers.runOnceAccepted);
    EXPECT_EQ(load.system.runOnceFile, dir_ / "state" / "runonce.json") << "beside the bench file";
}

TEST_F(BenchFile, RefusesBadBenchFiles) {
    // 20000 bytes, more than the 16384-byte flash of the case that names this file.
    write("big.bin", std::vector<std::uint8_t>(20000, 1));
    struct Case {
        const char* name;
        const char* text;
        const char* error;  // a part of the message
    };
    // Each message only has to contain the listed part. The last cases show that a wrong type and
    // a missing drives list both come back as a bench-file error.
    const Case cases[] = {
        {"not JSON", "{\"drives\": [", "not valid JSON"},
        {"unknown key", R"({"drives": [{"kind": "standard", "colour": "red"}]})", "unknown key \"colour\""},
        {"unknown kind", R"({"drives": [{"kind": "turbo"}]})", "unknown drive kind"},
        {"missing flash file", R"({"drives": [{"flash": {"file": "nope.bin"}}]})", "cannot read"},
        {"flash file larger than the flash", R"({"drives": [{"flash": {"size": 16384, "file": "big.bin"}}]})",
         "larger than the flash"},
        {"bad fault kind", R"({"drives": [{"faults": [{"kind": "gremlin"}]}]})", "unknown fault kind"},
        {"flash id of 3 bytes", R"({"drives": [{"extendedInquiry": {"flashId": "BF4400"}}]})", "expected 4 bytes"},
        {"sense of 2 bytes", R"({"drives": [{"faults": [{"kind": "sense", "sense": "0B47"}]}]})", "expected key"},
        {"cdb not hex", R"({"drives": [{"faults": [{"kind": "sense", "cdb": "3G"}]}]})", "not hex"},
        {"unknown background format", R"({"drives": [{"backgroundFormat": "halfway"}]})", "unknown background"},
        {"bad address word", R"({"drives": [{"address": "somewhere"}]})", "expected an object"},
        {"wrong type", R"({"drives": [{"disc": "yes"}]})", "bench file:"},
        {"no drives", R"({})", "bench file:"},
        {"two drives with one root", R"({"drives": [{"root": "/dev/sr1"}, {}]})", "used twice"},
        {"unknown system key", R"({"drives": [], "system": {"reboots": true}})", "unknown key \"reboots\""},
    };
    VirtualClock clock;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BenchLoad load = Bench::fromJson(c.text, dir_, clock);
        EXPECT_EQ(load.bench, nullptr);
        EXPECT_NE(load.error.find(c.error), std::string::npos) << load.error;
    }
}

// Numbers that do not fit their field, and names that are not files, were once taken
// silently (2^32 as 0, -1 as 4 GiB, 1e300 as anything) or ended the program with an uncaught
// exception (a folder as a flash file). Each is refused with the field named.
TEST_F(BenchFile, RefusesOutOfRangeValuesByField) {
    // An existing folder, used as both flash file and save file to reach the folder refusals.
    std::filesystem::create_directories(dir_ / "folder");
    struct Case {
        const char* name;
        std::string drive;  // the members of drives[0]
        std::string error;  // the whole message
    };
    // Each case gives the whole message: the field path from drives[0] and, for numbers, the
    // allowed range. Flash size allows 1..67108864, so 2^32, 1e300, -1, 0, 1024.5 and a text all
    // get the same line. The firmware area's upper bound is the same drive's flash size, 4096
    // here. A key with a line break is quoted with \x0A, so the message stays on one line.
    const Case cases[] = {
        {"folder as flash file", R"("flash": {"file": "folder"})",
         "bench file: drives[0].flash.file: \"" + (dir_ / "folder").string() + "\" is a folder, not a flash file"},
        {"folder as save file", R"("flash": {"saveTo": "folder"})",
         "bench file: drives[0].flash.saveTo: \"" + (dir_ / "folder").string() + "\" is a folder, not a file"},
        {"flash size 2^32", R"("flash": {"size": 4294967296})",
         "bench file: drives[0].flash.size: must be a whole number within 1..67108864"},
        {"flash size 1e300", R"("flash": {"size": 1e300})",
         "bench file: drives[0].flash.size: must be a whole number within 1..67108864"},
        {"flash size -1", R"("flash": {"size": -1})",
         "bench file: drives[0].flash.size: must be a whole number within 1..67108864"},
        {"flash size 0", R"("flash": {"size": 0})",
         "bench file: drives[0].flash.size: must be a whole number within 1..67108864"},
        {"flash size a fraction", R"("flash": {"size": 1024.5})",
         "bench file: drives[0].flash.size: must be a whole number within 1..67108864"},
        {"flash size as text", R"("flash": {"size": "2097152"})",
         "bench file: drives[0].flash.size: must be a whole number within 1..67108864"},
        {"port past 16 bits", R"("address": {"port": 40000})",
         "bench file: drives[0].address.port: must be a whole number within -32768..32767"},
        {"download flags past a byte", R"("extendedInquiry": {"flags": 256})",
         "bench file: drives[0].extendedInquiry.flags: must be a whole number within 0..255"},
        {"fault counted from 0", R"("faults": [{"kind": "sense", "nth": 0}])",
         "bench file: drives[0].faults[0].nth: must be a whole number within 1..4294967295"},
        {"power-loss fraction 2", R"("faults": [{"kind": "power-loss", "powerLossFraction": 2}])",
         "bench file: drives[0].faults[0].powerLossFraction: must be a number within 0..1"},
        {"stall of 1e300 seconds", R"("faults": [{"kind": "stall", "stallSeconds": 1e300}])",
         "bench file: drives[0].faults[0].stallSeconds: must be a number within 0..86400"},
        {"negative timing", R"("timing": {"restart": -1})",
         "bench file: drives[0].timing.restart: must be a number within 0..86400"},
        {"faults not a list", R"("faults": {"kind": "sense"})", "bench file: drives[0].faults: must be a list"},
        {"fault kind not a text", R"("faults": [{"kind": 3}])",
         "bench file: drives[0].faults[0].kind: must be a text"},
        {"firmware area past the flash", R"("flash": {"size": 4096}, "firmwareArea": 8192)",
         "bench file: drives[0].firmwareArea: must be a whole number within 0..4096"},
        {"stall at operation 0", R"("flashMode": {"stallOperation": 0})",
         "bench file: drives[0].flashMode.stallOperation: must be a whole number within 1..4294967295"},
        {"range backwards", R"("zeroReadRange": {"first": 10, "last": 9})",
         "bench file: drives[0].zeroReadRange: first lies after last"},
        {"range without its end", R"("preservedRanges": [{"first": 10}])",
         "bench file: drives[0].preservedRanges[0].last: is missing"},
        {"vendor as a number", R"("vendor": 7)", "bench file: drives[0].vendor: must be a text"},
        {"line break in a key", "\"col\\nour\": 1",
         "bench file: drives[0]: unknown key \"col\\x0Aour\""},
    };
    VirtualClock clock;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case is the body of a single drive object, wrapped as drives[0] of a bench file.
        const std::string text = R"({"drives": [{)" + c.drive + "}]}";
        const BenchLoad load = Bench::fromJson(text, dir_, clock);
        EXPECT_EQ(load.bench, nullptr);
        EXPECT_EQ(load.error, c.error);
    }
}

TEST_F(BenchFile, FileErrorsNameTheFile) {
    // A folder with a bench file's name, which must be refused as a folder.
    std::filesystem::create_directories(dir_ / "folder.json");
    {
        std::ofstream(dir_ / "broken.json") << "{\"drives\": [\n  {\"kind\": }\n]}";
    }
    VirtualClock clock;
    const BenchLoad folder = Bench::fromJsonFile(dir_ / "folder.json", clock);
    EXPECT_EQ(folder.error, "bench file \"" + (dir_ / "folder.json").string() + "\": is a folder");
    const BenchLoad broken = Bench::fromJsonFile(dir_ / "broken.json", clock);
    EXPECT_EQ(broken.bench, nullptr);
    const std::string head = "bench file \"" + (dir_ / "broken.json").string() + "\": not valid JSON: ";
    EXPECT_EQ(broken.error.substr(0, head.size()), head) << broken.error;
    EXPECT_NE(broken.error.find("line 2, column 12"), std::string::npos) << broken.error;
    // The error stays on one line even though the broken file spans three.
    EXPECT_EQ(broken.error.find('\n'), std::string::npos);
}

}  // namespace
}  // namespace tindle::sim
