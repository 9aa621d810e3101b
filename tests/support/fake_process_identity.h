// A process identity for change-journal tests: which processes run is a set the test holds, so
// that a test can end a process (as a crash or SIGKILL would) and start another on the same
// journal.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <tuple>
#include <utility>

#include "system/process_identity.h"

namespace tindle::test {

// Which processes run, by boot, pid and start time; each identity is one of them.
struct Processes {
    std::set<std::tuple<std::string, std::int64_t, std::uint64_t>> running;
};

class FakeIdentity final : public ProcessIdentity {
public:
    FakeIdentity(Processes& processes, ProcessOwner self) : processes_(processes), self_(std::move(self)) {
        processes_.running.insert({self_.bootId, self_.pid, self_.startTime});
    }
    ProcessOwner self() override { return self_; }
    bool isRunning(const ProcessOwner& owner) override {
        return processes_.running.count({owner.bootId, owner.pid, owner.startTime}) != 0;
    }
    void end() { processes_.running.erase({self_.bootId, self_.pid, self_.startTime}); }

private:
    Processes& processes_;
    ProcessOwner self_;
};

}  // namespace tindle::test
