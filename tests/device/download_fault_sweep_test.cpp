// Fault sweeps over whole downloads: for schemes B and D, one fault at each command of the
// download in turn. A download that reports success must have left the image in the flash;
// faults that the retries cover must be recovered; every run ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "device/sim_rig.h"

namespace tindle {
namespace {

using sim::DriveKind;
using sim::FaultKind;
using sim::ReceivedCommand;
using testing::Bytes;
using testing::checksumImage;
using testing::driveOfKind;
using testing::firmwareImage;
using testing::SimRig;

// Sweeps single and repeated faults over whole firmware downloads on simulated drives. Each Sweep
// bundles a drive factory, the rig's block size, the image, the bytes a successful download must
// leave at the start of the flash, the download call, and a predicate naming the faults that must
// be recovered. The first test records a fault-free run's commands. It then reruns the download on
// a new rig once per fault kind and command index, with one fault at that command, and labels each
// run with the command logged at that index. Later tests target commands by CDB prefix or by
// commit.
struct Sweep {
    const char* name;
    // A factory rather than a config, so every run starts from an untouched drive and flash.
    std::function<sim::DriveConfig()> drive;
    std::uint32_t blockSize;
    Bytes image;
    Bytes expectedFlash;  // what the flash starts with after a successful download
    std::function<bool(AtapiDevice&, const Bytes&)> download;
    // Whether a single fault of this kind at this command must be recovered.
    std::function<bool(const ReceivedCommand&, FaultKind)> recovered;
};

// Decides which single faults scheme B must survive. Data writes are WRITE BUFFER (3Bh) mode 05h
// with byte 9 zero, which leaves out commits and profile pieces because those carry a non-zero
// byte 9. Data reads are READ BUFFER (3Ch) mode 01h. A result of false only means that no outcome
// is required; it does not mean the download must fail.
bool retriedMicrocode(const ReceivedCommand& c, FaultKind kind) {
    const bool dataWrite = c.cdb[0] == 0x3B && c.cdb[1] == 0x05 && c.cdb[9] == 0x00;
    const bool dataRead = c.cdb[0] == 0x3C && c.cdb[1] == 0x01;
    switch (kind) {
        case FaultKind::Sense:
        case FaultKind::Stall:
            return dataWrite || dataRead;
        case FaultKind::CorruptData:
            return true;  // only read-backs carry data in that matters, and they are compared
        case FaultKind::PowerLoss:
        case FaultKind::NeverReady:
        case FaultKind::Vanish:
            // Power loss, a drive that never becomes ready and a vanished drive carry no required
            // outcome.
            return false;
    }
    // Reached only for a kind value outside those named above.
    return false;
}

std::vector<Sweep> sweeps() {
    std::vector<Sweep> out;
    // 256 KiB equals the flash size both scheme B drives are given, so a success leaves the whole
    // flash equal to the image.
    const Bytes standardImage = firmwareImage(256 * 1024, "2.00", 41);
    const auto standard = [](AtapiDevice& d, const Bytes& image) { return d.DownloadStandard(image, true); };
    // With flags 00h the image is sent whole. With 01h it is split, and 256 KiB then goes out as
    // four 64 KiB segments.
    out.push_back({"scheme B, whole image", [] { return driveOfKind(DriveKind::Standard, 256 * 1024, 0x00); }, 32768,
                   standardImage, standardImage, standard, retriedMicrocode});
    out.push_back({"scheme B, four segments", [] { return driveOfKind(DriveKind::Standard, 256 * 1024, 0x01); }, 32768,
                   standardImage, standardImage, standard, retriedMicrocode});
    // Scheme D sends the wrapped image, but the flash must end up holding only the payload of four
    // 16384-byte blocks.
    const Bytes payload = firmwareImage(4 * 16384, "4.00", 43);
    out.push_back({"scheme D", [] { return driveOfKind(DriveKind::ChecksumBlocks, 256 * 1024); }, 32768,
                   checksumImage(payload), payload,
                   [](AtapiDevice& d, const Bytes& image) { return d.DownloadChecksumBlocks(image); },
                   [](const ReceivedCommand& c, FaultKind kind) {
                       // nothing is retried; only a corrupted INQUIRY answer goes unnoticed
                       return kind == FaultKind::CorruptData && c.cdb[0] == 0x12;
                   }});
    return out;
}

TEST(DownloadFaultSweep, EveryCommandFailsOnceInTurn) {
    const FaultKind kinds[] = {FaultKind::Sense, FaultKind::Stall, FaultKind::CorruptData, FaultKind::PowerLoss};
    for (const Sweep& sweep : sweeps()) {
        SCOPED_TRACE(sweep.name);
        std::vector<ReceivedCommand> clean;
        {
            // Scoped so the fault-free rig is released before the sweep builds its own rigs.
            SimRig rig(sweep.drive(), sweep.blockSize);
            ASSERT_TRUE(sweep.download(*rig.device, sweep.image));
            clean = rig.takeLog();
        }
        ASSERT_GT(clean.size(), 5u);
        int successes = 0;
        int failures = 0;
        for (FaultKind kind : kinds) {
            // k is 1-based and becomes the fault's nth, so clean[k - 1] is the command it hits.
            // Every logged command is faulted once for each of the four kinds.
            for (std::uint32_t k = 1; k <= clean.size(); ++k) {
                SCOPED_TRACE(::testing::Message() << sim::faultKindName(kind) << " at command " << k << " (opcode "
                                                  << std::hex << int{clean[k - 1].cdb[0]} << ")");
                SimRig rig(sweep.drive(), sweep.blockSize);
                // The flash is copied before the download so that scheme D's unchanged-flash rule
                // can be checked.
                const Bytes before = rig.drive->flash();
                sim::Fault fault;
                fault.kind = kind;
                fault.nth = k;
                fault.times = 1;
                fault.corruptOffset = 0;
                rig.drive->injectFault(fault);
                const Ticks start = rig.clock.now();
                const bool ok = sweep.download(*rig.device, sweep.image);
                const Bytes flash = rig.drive->flash();
                // A reported success must have put the expected bytes at the start of the flash. A
                // failure carries no flash requirement, except for scheme D below.
                if (ok) {
                    ++successes;
                    EXPECT_TRUE(std::equal(sweep.expectedFlash.begin(), sweep.expectedFlash.end(), flash.begin()));
                } else {
                    ++failures;
                }
                if (sweep.recovered(clean[k - 1], kind)) {
                    EXPECT_TRUE(ok) << "a single fault here is within the retries";
                }
                // Scheme D's predicate never covers a sense error, so every such run must fail and
                // leave the flash as it was.
                if (kind == FaultKind::Sense && !sweep.recovered(clean[k - 1], kind) &&
                    std::string(sweep.name) == "scheme D") {
                    EXPECT_FALSE(ok);
                    EXPECT_EQ(flash, before) << "scheme D writes the flash only with its last block";
                }
                // bounded on the virtual clock: no endless polling (scheme D keeps the long
                // initial time-out, so a stalled command of one hour is waited out once)
                EXPECT_LT(rig.clock.secondsFromTicks(rig.clock.now() - start), 2 * 3600.0);
            }
        }
        // Across all kinds and positions, a sweep must produce both outcomes; a download that
        // always succeeds or always fails does not pass.
        EXPECT_GT(successes, 0);
        EXPECT_GT(failures, 0);
    }
}

TEST(DownloadFaultSweep, RepeatedFaultsExhaustTheRetries) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> prefix;
        std::uint32_t times;
        bool result;
    };
    // The prefix 3Bh 05h 01h matches every microcode write of scheme B, pieces and commits alike,
    // and nth 1 starts faulting at the first one. In the read-back case, times 0 makes every READ
    // BUFFER fail, which the case name calls failing for good.
    const Case cases[] = {
        {"two failures of one write are retried", {0x3B, 0x05, 0x01}, 2, true},
        {"three failures of one write end the pass, the next pass succeeds", {0x3B, 0x05, 0x01}, 3, true},
        {"read-backs fail for good", {0x3C}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Flags 04h mean the profile is built in, as in the scheme B table, so no profile pieces
        // are sent.
        SimRig rig(driveOfKind(DriveKind::Standard, 256 * 1024, 0x04), 32768);
        sim::Fault fault;
        fault.kind = FaultKind::Sense;
        fault.cdbPrefix = c.prefix;
        fault.nth = 1;
        fault.times = c.times;
        rig.drive->injectFault(fault);
        const Bytes image = firmwareImage(256 * 1024, "2.00", 5);
        // Three failures of one write end a pass, but the download starts another pass and
        // succeeds.
        EXPECT_EQ(rig.device->DownloadStandard(image, false), c.result);
        const Bytes flash = rig.drive->flash();
        // The flash starts with the image exactly when the download reports success.
        EXPECT_EQ(std::equal(image.begin(), image.end(), flash.begin()), c.result);
    }
}

TEST(DownloadFaultSweep, PowerLossDuringCommitLeavesEarlierSegments) {
    // Four segments ascending; the drive loses power in the commit of segment 2.
    SimRig rig(driveOfKind(DriveKind::Standard, 256 * 1024, 0x01), 32768);
    const Bytes before = rig.drive->flash();
    sim::Fault fault;
    fault.kind = FaultKind::PowerLoss;
    // The prefix runs through byte 9 = 80h, the commit control used without the full image, and
    // leaves out byte 10, the segment. nth 3 therefore hits the third commit, which is segment 2
    // in ascending order.
    fault.cdbPrefix = {0x3B, 0x05, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80};
    fault.nth = 3;
    // Power is lost halfway through that commit, so segment 2 is left differing from the image.
    fault.powerLossFraction = 0.5;
    rig.drive->injectFault(fault);
    const Bytes image = firmwareImage(256 * 1024, "2.00", 5);
    EXPECT_FALSE(rig.device->DownloadStandard(image, false));
    const Bytes flash = rig.drive->flash();
    // Each segment is 64 KiB, the 256 KiB flash split four ways.
    const auto segment = [](const Bytes& b, std::size_t s) {
        return Bytes(b.begin() + static_cast<std::ptrdiff_t>(s * 65536),
                     b.begin() + static_cast<std::ptrdiff_t>((s + 1) * 65536));
    };
    // Segments 0 and 1 were committed before the loss and hold the new bytes; segment 3 was never
    // committed and keeps the old ones.
    EXPECT_EQ(segment(flash, 0), segment(image, 0));
    EXPECT_EQ(segment(flash, 1), segment(image, 1));
    EXPECT_NE(segment(flash, 2), segment(image, 2));
    EXPECT_EQ(segment(flash, 3), segment(before, 3));
}

}  // namespace
}  // namespace tindle
