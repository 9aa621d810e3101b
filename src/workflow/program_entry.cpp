// The program entry: title, main window, event loop, exit code.
#include "workflow/program_entry.h"

#include "ui/text/message_catalog.h"

namespace tindle {

ProgramOutcome runTindle(const WorkflowPlatform& platform, Package& package, std::span<const std::string> arguments) {
    platform.app.setTitle(std::string(englishText(MessageId::ApplicationTitle)));
    PackageSettings settings;
    ProgramOutcome outcome;
    {
        TindleMainFlow flow(platform, package, settings);
        flow.construct(arguments, &outcome.refusal);
        // After a start-up that ended, the end request is already pending: the loop returns at
        // once and the window is never shown.
        platform.app.run();
        outcome.exitCode = flow.exitCode();
    }
    return outcome;
}

}  // namespace tindle
