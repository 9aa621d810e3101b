// The program entry: title, main window, event loop, exit code.
#include "workflow/program_entry.h"

#include "package/quoted_text.h"
#include "ui/text/message_catalog.h"

namespace tindle {

namespace {

// Stops the delivery of requests to the flow before the flow goes.
class Listening {
public:
    Listening(StopRequests* stops, TindleMainFlow& flow) : stops_(stops) {
        if (stops_ != nullptr) {
            stops_->listen([&flow](std::string name) { flow.requestStop(std::move(name)); });
        }
    }
    ~Listening() {
        if (stops_ != nullptr) {
            stops_->quiet();
        }
    }
    Listening(const Listening&) = delete;
    Listening& operator=(const Listening&) = delete;

private:
    StopRequests* stops_;
};

}  // namespace

ProgramOutcome runTindle(const WorkflowPlatform& platform, Package& package, std::span<const std::string> arguments) {
    platform.app.setTitle(std::string(englishText(MessageId::ApplicationTitle)));
    PackageSettings settings;
    ProgramOutcome outcome;
    if (platform.report != nullptr) {
        platform.report->started(quotedText(package.title()));
    }
    {
        TindleMainFlow flow(platform, package, settings);
        // Declared after the flow: requests stop before the flow (and its workers) go.
        const Listening listening(platform.stops, flow);
        flow.construct(arguments, &outcome.refusal);
        // After a start-up that ended, the end request is already pending: the loop returns at
        // once and the window is never shown.
        platform.app.run();
        outcome.exitCode = flow.exitCode();
    }
    if (platform.report != nullptr) {
        if (!outcome.refusal.empty()) {
            platform.report->refused(outcome.refusal);
        }
        platform.report->ended(outcome.exitCode);
    }
    return outcome;
}

}  // namespace tindle
