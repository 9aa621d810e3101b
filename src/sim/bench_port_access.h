// The serial-flash route's access on the bench: its IDE bus and device manager, with the
// route's notes kept for a test to read (and echoed to a stream when one is given).
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "lowlevel/port_access.h"
#include "sim/bench.h"

namespace tindle::sim {

class BenchPortAccess final : public PortAccess {
public:
    // `trace` and `echo` may be null; both, and the bench, outlive this object. `notes`, when
    // given, receives every note too, so that it outlives the access the driver owns.
    explicit BenchPortAccess(Bench& bench, PortTrace* trace = nullptr, std::ostream* echo = nullptr,
                             std::vector<std::string>* notes = nullptr)
        : bench_(bench), trace_(trace), echo_(echo), notes_(notes) {}

    PortIo& ports() override { return bench_.ports(); }
    DeviceManager& devices() override { return bench_.deviceManager(); }
    PortTrace* trace() override { return trace_; }
    void note(const std::string& line) override {
        if (notes_ != nullptr) {
            notes_->push_back(line);
        }
        if (echo_ != nullptr) {
            *echo_ << "tindle: " << line << "\n";
        }
    }

private:
    Bench& bench_;
    PortTrace* trace_;
    std::ostream* echo_;
    std::vector<std::string>* notes_;
};

}  // namespace tindle::sim
