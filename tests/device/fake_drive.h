// A scripted stand-in for the pass-through seam: drives with a root, an open result, an
// address answer and a reply function, each command spending a fixed time on the clock and
// landing in a log. For the transport and table rules that need no drive model.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/scsi_pass_through.h"
#include "system/clock.h"

namespace tindle::testing {

struct SentCommand {
    std::array<std::uint8_t, 12> cdb{};
    DataDirection direction = DataDirection::None;
    std::vector<std::uint8_t> data;  // the bytes sent (data out) or the buffer as handed over
    std::uint32_t timeoutSeconds = 0;
};

// What a scripted drive answers to one command.
struct ScriptedReply {
    bool delivered = true;
    std::uint8_t senseKey = 0;
    std::uint8_t asc = 0;
    std::vector<std::uint8_t> dataIn;  // copied into the data-in buffer
    double seconds = 0.001;            // time the command takes on the clock
};

ScriptedReply good(std::vector<std::uint8_t> dataIn = {});
ScriptedReply checkCondition(std::uint8_t key, std::uint8_t asc);

struct FakeDrive {
    std::string root;
    std::uint32_t openError = 0;  // nonzero: open fails with this code
    AddressQuery addressQuery = AddressQuery::Answered;
    ScsiAddress address;
    std::function<ScriptedReply(const SentCommand&)> reply = [](const SentCommand&) { return good(); };
    std::vector<SentCommand> log;
};

class FakePassThrough final : public ScsiPassThrough {
public:
    explicit FakePassThrough(Clock& clock) : clock_(clock) {}

    FakeDrive& add(FakeDrive drive) {
        drives_.push_back(std::make_shared<FakeDrive>(std::move(drive)));
        return *drives_.back();
    }
    FakeDrive& drive(std::size_t i) { return *drives_.at(i); }
    int opens = 0;

    std::vector<std::string> listDrives() override;
    OpenResult open(const std::string& driveRoot) override;

private:
    Clock& clock_;
    std::vector<std::shared_ptr<FakeDrive>> drives_;
};

// 96 bytes of standard INQUIRY data with the given identity texts (space padded).
std::vector<std::uint8_t> inquiryData(const std::string& vendor, const std::string& product,
                                      const std::string& revision);

}  // namespace tindle::testing
