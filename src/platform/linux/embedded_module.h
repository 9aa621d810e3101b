// A shared object the program carries in its own data, loaded without a file on any disk: its
// bytes go into a sealed memory file that no other program can change, and the dynamic loader
// opens that. A copy beside the program or in a shared folder could be swapped by whoever can
// write there; this one is exactly what the program was built with.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace tindle::linux_platform {

class EmbeddedModule {
public:
    // Loads `image` (an ELF shared object) and binds all its symbols at once, so that a missing
    // library or symbol shows here and not halfway through a run.
    struct Load;
    static Load load(std::span<const std::uint8_t> image, const std::string& name);

    // The module stays mapped after this (it is loaded with RTLD_NODELETE), and its memory file
    // stays open: libraries such as Qt register exit handlers that must still find their code
    // when the process ends.
    ~EmbeddedModule();
    EmbeddedModule(const EmbeddedModule&) = delete;
    EmbeddedModule& operator=(const EmbeddedModule&) = delete;

    // The address of a symbol the module defines, or null.
    void* symbol(const char* name) const;

private:
    explicit EmbeddedModule(void* handle) : handle_(handle) {}
    void* handle_;
};

struct EmbeddedModule::Load {
    std::unique_ptr<EmbeddedModule> module;
    std::string error;  // why not, when `module` is null
};

}  // namespace tindle::linux_platform
