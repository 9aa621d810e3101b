// The bridge from the controller's worker order to the Parser worker and its parameter record.
#include "lowlevel/mtkflash_parameter.h"
#include "workflow/parser.h"
#include "workflow/thread_parameter.h"
#include "workflow/worker_order.h"

namespace tindle {

namespace {

// Wraps a Parser as a RunningWorker, so the Parser lives exactly as long as the returned handle.
class ParserHandle final : public RunningWorker {
public:
    ParserHandle(Clock& clock, ScsiPassThrough& passThrough, const STRUCT_THREAD_PARAMETER& param,
                 std::function<void()> finished)
        : parser_(ParserSeams{clock, passThrough}, param, std::move(finished)) {}

private:
    Parser parser_;
};

}  // namespace

std::unique_ptr<RunningWorker> startParser(Clock& clock, ScsiPassThrough& passThrough, const WorkerOrder& order,
                                           std::function<void()> finished) {
    STRUCT_THREAD_PARAMETER param;
    param.mtkDriver = order.mtkDriver;
    param.serialDriver = order.serialDriver;
    param.device = order.device;
    param.image = order.image;
    // The scramble table is copied only when the span holds exactly kScrambleTableSize bytes; any
    // other length leaves the record's default key in place.
    if (order.scrambleKey.size() == kScrambleTableSize) {
        param.scrambleKey = order.scrambleKey.first<kScrambleTableSize>();
    }
    param.scrambleByte = order.scrambleByte;
    param.fullImage = order.fullImage;
    param.useMtk = order.useMtk;
    param.useSerial = order.useSerial;
    param.imageIsPlain = order.imageIsPlain;
    param.verify = order.verify;
    param.trayCycles = order.trayCycles;
    param.blockScheme = order.blockScheme;
    // The MTK route gets a full programming run built from the image buffer and its byte count;
    // the serial route only takes the progress and status callbacks; with neither flag set,
    // param.mtk stays default.
    if (order.useMtk) {
        param.mtk = programmingRun(order.image.data(), static_cast<std::uint32_t>(order.image.size()), order.progress,
                                   order.status);
    } else if (order.useSerial) {
        param.mtk.progress = order.progress;
        param.mtk.status = order.status;
    }
    // The caller's finished callback moves into the Parser, which runs it on the worker thread.
    return std::make_unique<ParserHandle>(clock, passThrough, param, std::move(finished));
}

}  // namespace tindle
