// The run report: terminal lines, failure reasons and the run log's record.
#include "workflow/run_report.h"

#include <chrono>
#include <ctime>

#include "workflow/exit_code.h"

namespace tindle {
namespace {

// The wall-clock time of a log line, UTC, to the second.
std::string timestamp() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

}  // namespace

void RunReport::logLine(std::string_view kind, std::string_view text) {
    if (!sinks_.log) {
        return;
    }
    // Handed over whole, so that lines of runs that overlap do not mix.
    sinks_.log(timestamp() + " " + sinks_.logTag + (sinks_.logTag.empty() ? "" : " ") + std::string(kind) + ": " +
               std::string(text) + "\n");
}

void RunReport::say(std::string_view line) {
    std::lock_guard lock(mutex_);
    if (sinks_.terminal != nullptr) {
        *sinks_.terminal << "tindle: " << line << "\n" << std::flush;
    }
    logLine("note", line);
}

void RunReport::failure(std::string_view reason) {
    std::lock_guard lock(mutex_);
    if (sinks_.terminal != nullptr && sinks_.reasonsOnTerminal) {
        *sinks_.terminal << "tindle: " << reason << "\n" << std::flush;
    }
    if (sinks_.trace) {
        sinks_.trace(reason);
    }
    logLine("failure", reason);
}

void RunReport::started(std::string_view packageTitle) {
    std::lock_guard lock(mutex_);
    logLine("start", "package " + std::string(packageTitle));
}

void RunReport::drive(std::string_view line) {
    std::lock_guard lock(mutex_);
    logLine("drive", line);
}

void RunReport::result(std::string_view line) {
    std::lock_guard lock(mutex_);
    logLine("result", line);
}

void RunReport::refused(std::string_view line) {
    std::lock_guard lock(mutex_);
    logLine("refused", line.starts_with("tindle: ") ? line.substr(8) : line);
}

void RunReport::ended(std::int32_t exitCode) {
    std::lock_guard lock(mutex_);
    std::string text = std::to_string(exitCode) + " (status " + std::to_string(statusOf(exitCode));
    for (const ExitCode code : {ExitCode::Done, ExitCode::Refused, ExitCode::UsageError, ExitCode::NotDone,
                                ExitCode::RestartDue}) {
        if (codeOf(code) == exitCode) {
            text += ", " + std::string(toText(code));
        }
    }
    logLine("exit", text + ")");
}

}  // namespace tindle
