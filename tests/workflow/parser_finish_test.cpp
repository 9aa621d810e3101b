// A worker's end as the controller receives it: the end is posted onto the UI thread of the
// toolkit, where the handler reads the result codes and releases the workers.
#include <gtest/gtest.h>

#include "ui/toolkit/application.h"
#include "ui/toolkit/headless_toolkit.h"
#include "workflow/parser_rig.h"

namespace tindle {
namespace {

using sim::DriveKind;
using testing::Bytes;

// Two standard drives share one bench. The second one refuses every command that starts with 3Bh,
// so one worker should succeed and the other should end with 42. The codes are read in device
// order, which gives {0, 42}.
TEST(ParserFinish, EndsArePostedToTheUiThreadWhereTheWorkersAreReleased) {
    VirtualClock clock;
    toolkit::HeadlessToolkit screen(clock);
    toolkit::Application app(clock, screen);
    std::optional<FlashProfileStore> profiles = FlashProfileStore::builtIn();
    sim::Bench bench(clock);
    // Both workers reserve and release their drives through this seam. It records each reserved
    // root and whether a hold is still open.
    testing::HoldingPassThrough seam(bench);
    bench.addDrive(testing::driveOfKind(DriveKind::Standard));
    auto& failing = bench.addDrive(testing::driveOfKind(DriveKind::Standard));
    sim::Fault refused;
    refused.cdbPrefix = {0x3B};
    refused.times = 0;
    // With times 0, the fault is never used up, so every WRITE BUFFER to the second drive is
    // refused.
    failing.injectFault(refused);

    std::array<std::unique_ptr<AtapiDevice>, 2> devices;
    std::array<Bytes, 2> copies;
    std::array<std::unique_ptr<Parser>, 2> workers;
    int running = 0;
    std::vector<std::uint8_t> codes;  // read in the handler, as the controller does
    bool handlerOnUiThread = true;
    bool allEnded = false;

    // Runs once for each worker end. Only the call that brings `running` to zero reads both result
    // codes and destroys the workers, so no device is read while its worker may still be running.
    const auto workerFinished = [&] {
        handlerOnUiThread = handlerOnUiThread && app.onUiThread();
        if (--running != 0) {
            return;
        }
        for (std::size_t i = 0; i < 2; ++i) {
            codes.push_back(devices[i]->ResultCode());
            // Destroying the worker here is what releases it. By now its thread has already posted
            // its end.
            workers[i].reset();  // waits for a thread that has already ended
        }
        allEnded = true;
    };
    for (std::size_t i = 0; i < 2; ++i) {
        devices[i] = std::make_unique<AtapiDevice>(DeviceContext{seam, clock, {}, profiles ? &*profiles : nullptr});
        devices[i]->SetBlockSize(32768);
        ASSERT_TRUE(devices[i]->SelectDevice(static_cast<std::int16_t>(i)));
        copies[i] = testing::firmwareImage(256 * testing::kKiB, "2.00", 5);
        STRUCT_THREAD_PARAMETER p;
        p.device = devices[i].get();
        p.image = copies[i];
        p.imageIsPlain = true;
        workers[i] = std::make_unique<Parser>(ParserSeams{clock, seam}, p,
                                              [&app, &workerFinished] { app.post(workerFinished); });
        // Counting after construction is enough, because no posted handler runs before `runUntil`
        // below. By then `running` is already 2.
        ++running;
    }
    app.runUntil([&] { return allEnded; });

    ASSERT_TRUE(allEnded);
    EXPECT_TRUE(handlerOnUiThread);
    EXPECT_EQ(codes, (std::vector<std::uint8_t>{0, 42}));
    // Each worker reserved its own drive's root once, and no hold is left open afterwards.
    EXPECT_EQ(seam.reservedRoots.size(), 2u);
    EXPECT_FALSE(seam.held);
    EXPECT_TRUE(testing::startsWith(bench.drive(0).flash(), copies[0]));
    EXPECT_FALSE(testing::startsWith(bench.drive(1).flash(), copies[1]));
}

}  // namespace
}  // namespace tindle
