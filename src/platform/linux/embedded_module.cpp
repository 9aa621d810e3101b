// Loading a carried shared object from a sealed memory file (memfd_create, F_ADD_SEALS) through
// the dynamic loader (dlopen of /proc/self/fd/N).
#include "platform/linux/embedded_module.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tindle::linux_platform {
namespace {

class MemoryFile {
public:
    explicit MemoryFile(const std::string& name) : fd_(::memfd_create(name.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING)) {}
    ~MemoryFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    int fd() const { return fd_; }
    // Leaves the file open for good.
    void keepOpen() { fd_ = -1; }

    bool writeAll(std::span<const std::uint8_t> bytes) const {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    // From here on nobody, this process included, can change the file's bytes or size.
    bool seal() const {
        return ::fcntl(fd_, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) == 0;
    }

private:
    int fd_;
};

std::string systemError(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

EmbeddedModule::Load EmbeddedModule::load(std::span<const std::uint8_t> image, const std::string& name) {
    if (image.empty()) {
        return {nullptr, "the program carries no " + name};
    }
    MemoryFile file(name);
    if (file.fd() < 0) {
        return {nullptr, systemError("memfd_create")};
    }
    if (!file.writeAll(image)) {
        return {nullptr, systemError("writing the memory file")};
    }
    if (!file.seal()) {
        return {nullptr, systemError("sealing the memory file")};
    }
    const std::string path = "/proc/self/fd/" + std::to_string(file.fd());
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle == nullptr) {
        const char* why = ::dlerror();
        return {nullptr, why != nullptr ? std::string(why) : "the dynamic loader refused it"};
    }
    // The dynamic loader knows a loaded object by the name it was opened under and answers a
    // later dlopen of the same name with it. The module stays loaded for good (RTLD_NODELETE),
    // so its file stays open too: no other file can then take its number, and a later load of
    // other bytes cannot be answered with this module.
    file.keepOpen();
    return {std::unique_ptr<EmbeddedModule>(new EmbeddedModule(handle)), {}};
}

EmbeddedModule::~EmbeddedModule() {
    ::dlclose(handle_);
}

void* EmbeddedModule::symbol(const char* name) const {
    return ::dlsym(handle_, name);
}

}  // namespace tindle::linux_platform
