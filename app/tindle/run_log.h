// The run log named by TINDLE_LOG: a file to which every run appends its short record, so that
// support can see what happened without a trace.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace tindle {

class RunLogFile {
public:
    // Opens `path` for appending (created 0644 when missing). Only a regular file is taken (a
    // FIFO or a device would block or mislead); anything else leaves the log off with one line
    // on `err`. Unset or empty: no log.
    RunLogFile(std::optional<std::string_view> path, std::ostream& err);
    ~RunLogFile();
    RunLogFile(const RunLogFile&) = delete;
    RunLogFile& operator=(const RunLogFile&) = delete;

    bool open() const { return fd_ >= 0; }
    // Appends one line in one write, so that lines of runs that overlap stay whole.
    void append(std::string_view line);
    // What each line of this process carries: "tindle[PID]".
    static std::string tag();

private:
    int fd_ = -1;
};

}  // namespace tindle
