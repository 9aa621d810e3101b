// Whole-file reads and writes through the file descriptor, so that errno names the reason.
#include "file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tindle::pack {

namespace {

// A descriptor closed when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Closes now, reporting the error a delayed write may surface only here.
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

std::string systemReason() { return std::strerror(errno); }

}  // namespace

bool readFileBytes(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes) {
    std::string reason;
    return readFileBytes(path, bytes, reason);
}

bool readFileBytes(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes, std::string& reason) {
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0) {
        reason = systemReason();
        return false;
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
        reason = systemReason();
        return false;
    }
    if (S_ISDIR(status.st_mode)) {
        reason = "it is a folder";
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        reason = "it is not a regular file";
        return false;
    }
    bytes.resize(static_cast<std::size_t>(status.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(file.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            reason = systemReason();
            return false;
        }
        if (n == 0) {
            reason = "the file became shorter while it was read";
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool writeFileBytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                    std::filesystem::perms mode, std::string& reason) {
    Descriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY,
                           static_cast<mode_t>(mode) & 0777));
    if (file.get() < 0) {
        reason = systemReason();
        return false;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(file.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            reason = systemReason();
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    // An existing file keeps its old bits through O_CREAT: set them.
    if (::fchmod(file.get(), static_cast<mode_t>(mode) & 0777) != 0 || !file.close()) {
        reason = systemReason();
        return false;
    }
    return true;
}

}  // namespace tindle::pack
