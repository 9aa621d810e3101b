// The run log file: opened for appending, regular files only, one write per line.
#include "run_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "package/quoted_text.h"

namespace tindle {

RunLogFile::RunLogFile(std::optional<std::string_view> path, std::ostream& err) {
    if (!path.has_value() || path->empty()) {
        return;
    }
    const std::string name(*path);
    // Non-blocking, so that a FIFO named here cannot hold the program up at the open.
    const int fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0) {
        err << "tindle: warning: TINDLE_LOG " << quotedText(name) << " cannot be opened (" << std::strerror(errno)
            << "); no run log\n";
        return;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        err << "tindle: warning: TINDLE_LOG " << quotedText(name) << " is not a regular file; no run log\n";
        return;
    }
    fd_ = fd;
}

RunLogFile::~RunLogFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void RunLogFile::append(std::string_view line) {
    while (fd_ >= 0 && !line.empty()) {
        const ssize_t written = ::write(fd_, line.data(), line.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;  // a full disk loses the record, not the run
        }
        line.remove_prefix(static_cast<std::size_t>(written));
    }
}

std::string RunLogFile::tag() { return "tindle[" + std::to_string(::getpid()) + "]"; }

}  // namespace tindle
