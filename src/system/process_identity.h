// The process-identity seam: who this process is, and whether a process named in a record is
// still the same running process (a reused pid or a new boot is not).
#pragma once

#include <cstdint>
#include <string>

namespace tindle {

struct ProcessOwner {
    std::string bootId;           // the kernel's id of the current boot; empty when unknown
    std::int64_t pid = 0;
    std::uint64_t startTime = 0;  // unit: the kernel's clock ticks since boot
};

class ProcessIdentity {
public:
    virtual ~ProcessIdentity() = default;

    virtual ProcessOwner self() = 0;
    // The process with that pid runs in this boot and started at that time: a pid reused by a
    // later process does not count.
    virtual bool isRunning(const ProcessOwner& owner) = 0;
};

}  // namespace tindle
