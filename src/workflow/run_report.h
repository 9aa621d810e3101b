// What a run tells the people who look after it, beside its windows (whose texts stay as
// they are): lines for the terminal, the reason of every failure (the terminal in console
// mode, and the command trace), and a short record of the run appended to a log file, so
// that support can see what happened without a trace.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>

namespace tindle {

class RunReport {
public:
    struct Sinks {
        // The terminal (stderr); null: nothing is printed.
        std::ostream* terminal = nullptr;
        // Whether failure reasons go to the terminal too (console mode: no window shows them).
        bool reasonsOnTerminal = false;
        // Writes one failure line into the command trace; empty: no trace.
        std::function<void(std::string_view)> trace;
        // Appends one whole line (with its line break) to the run log (TINDLE_LOG); empty: none.
        std::function<void(std::string_view)> log;
        // Put in front of every log line, so that the lines of runs that overlap can be told
        // apart (the process id).
        std::string logTag;
    };

    RunReport() = default;
    explicit RunReport(Sinks sinks) : sinks_(std::move(sinks)) {}

    // A line for the person at the terminal, also kept in the log. "tindle: " goes in front.
    void say(std::string_view line);
    // Why something failed: the drive, the step, the result and the last failed command.
    void failure(std::string_view reason);

    // The record in the log.
    void started(std::string_view packageTitle);
    void drive(std::string_view line);
    void result(std::string_view line);
    // A refusal the program prints itself (a parameter, the package): kept in the log only.
    void refused(std::string_view line);
    void ended(std::int32_t exitCode);

private:
    void logLine(std::string_view kind, std::string_view text);

    Sinks sinks_;
    std::mutex mutex_;
};

}  // namespace tindle
