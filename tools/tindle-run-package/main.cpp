// tindle-run-package: what pkexec starts under the polkit action org.tindle.run-package, as
// root. It runs one tindle package whose digest holds, with the arguments that follow it:
//   pkexec /usr/lib/tindle/tindle-run-package /ABSOLUTE/PATH/TO/PACKAGE [ARGUMENT]...
// The file is checked and then executed through the same open descriptor, so the file that
// was checked is the one that runs even if the name is pointed elsewhere in between.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "package/package_digest.h"
#include "package/quoted_text.h"
#include "package_file.h"

extern char** environ;

namespace {

constexpr int kExitRefused = 1;
constexpr int kExitUsage = 2;

int refuse(const std::string& message, int status = kExitRefused) {
    std::cerr << "tindle-run-package: " << message << "\n";
    return status;
}

bool readAll(int fd, std::size_t size, std::vector<std::uint8_t>& bytes) {
    bytes.resize(size);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, bytes.data() + done, size - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tindle;
    if (argc < 2) {
        return refuse("usage: tindle-run-package /PATH/TO/PACKAGE [ARGUMENT]...", kExitUsage);
    }
    const std::string path = argv[1];
    const std::string shown = quotedText(path);
    if (path.empty() || path.front() != '/') {
        return refuse(shown + " is not an absolute path", kExitUsage);
    }
    // O_NONBLOCK: a FIFO must not hang the helper. O_CLOEXEC: the package runs from this
    // descriptor (an ELF file needs no path) and does not inherit it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return refuse("cannot open " + shown + ": " + std::strerror(errno));
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        return refuse(shown + " is not a regular file");
    }
    if ((status.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0) {
        return refuse(shown + " is not executable");
    }
    std::vector<std::uint8_t> bytes;
    if (!readAll(fd, static_cast<std::size_t>(status.st_size), bytes)) {
        return refuse("cannot read " + shown);
    }
    std::string error;
    auto file = pack::PackageFile::fromBytes(std::move(bytes), shown, error);
    if (!file) {
        return refuse(shown + " is not a tindle package (" + error + ")");
    }
    // Only what tindle-pack built and nobody changed since runs with these rights.
    switch (checkPackageDigest(file->package(), file->digestRecord()).state) {
        case DigestState::Holds:
            break;
        case DigestState::Missing:
            return refuse(shown + " carries no digest: only packages built by tindle-pack start this way");
        case DigestState::Mismatch:
        case DigestState::Unreadable:
            return refuse(shown + " is a damaged package: its digest does not hold");
        case DigestState::Unavailable:
            return refuse("cannot check " + shown + ": SHA-256 is not available");
    }
    ::fexecve(fd, argv + 1, environ);
    return refuse("cannot start " + shown + ": " + std::strerror(errno));
}
