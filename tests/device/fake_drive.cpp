// The scripted pass-through stand-in.
#include "device/fake_drive.h"

#include <algorithm>

namespace tindle::testing {
namespace {

// Each handle shares its FakeDrive with the bench, so the commands it executes land in the same
// log the tests read.
class FakeHandle final : public DriveHandle {
public:
    FakeHandle(Clock& clock, std::shared_ptr<FakeDrive> drive) : clock_(clock), drive_(std::move(drive)) {}

    AddressQuery address(ScsiAddress& out) override {
        out = drive_->address;
        return drive_->addressQuery;
    }

    // The command is logged before the reply function runs, so a reply can see its own command.
    // The reply's time is then spent on the clock.
    bool execute(const PassThroughRequest& request, PassThroughReply& reply) override {
        SentCommand sent;
        sent.cdb = request.cdb;
        sent.direction = request.direction;
        sent.data.assign(request.data.begin(), request.data.end());
        sent.timeoutSeconds = request.timeoutSeconds;
        drive_->log.push_back(sent);
        const ScriptedReply answer = drive_->reply(sent);
        clock_.sleepSeconds(answer.seconds);
        if (request.direction == DataDirection::In) {
            // Data-in is cut to the caller's buffer, and buffer bytes past the scripted data are
            // left untouched.
            std::copy_n(answer.dataIn.begin(), std::min(answer.dataIn.size(), request.data.size()),
                        request.data.begin());
        }
        // Only fixed-format sense bytes are set: response code 70h and additional length 10 when a
        // key is present, the key in byte 2 and the ASC in byte 12.
        reply.sense[0] = answer.senseKey != 0 ? 0x70 : 0x00;
        reply.sense[2] = answer.senseKey;
        reply.sense[7] = answer.senseKey != 0 ? 10 : 0;
        reply.sense[12] = answer.asc;
        // False models a command that was not delivered, whatever sense was set.
        return answer.delivered;
    }

private:
    Clock& clock_;
    std::shared_ptr<FakeDrive> drive_;
};

}  // namespace

ScriptedReply good(std::vector<std::uint8_t> dataIn) {
    ScriptedReply reply;
    reply.dataIn = std::move(dataIn);
    return reply;
}

ScriptedReply checkCondition(std::uint8_t key, std::uint8_t asc) {
    ScriptedReply reply;
    reply.senseKey = key;
    reply.asc = asc;
    return reply;
}

std::vector<std::string> FakePassThrough::listDrives() {
    std::vector<std::string> roots;
    for (const auto& drive : drives_) {
        roots.push_back(drive->root);
    }
    return roots;
}

OpenResult FakePassThrough::open(const std::string& driveRoot) {
    // Every attempt is counted, failures included; an unknown root fails with code 2.
    ++opens;
    for (const auto& drive : drives_) {
        if (drive->root == driveRoot) {
            if (drive->openError != 0) {
                return {nullptr, drive->openError};
            }
            return {std::make_unique<FakeHandle>(clock_, drive), 0};
        }
    }
    return {nullptr, 2};
}

std::vector<std::uint8_t> inquiryData(const std::string& vendor, const std::string& product,
                                      const std::string& revision) {
    std::vector<std::uint8_t> data(96, 0);
    data[0] = 0x05;
    // 91 is the number of bytes after the first five (96 − 5).
    data[4] = 91;
    const auto put = [&](std::size_t at, std::size_t width, const std::string& text) {
        for (std::size_t i = 0; i < width; ++i) {
            // Each text is space padded to its field width and cut off beyond it.
            data[at + i] = static_cast<std::uint8_t>(i < text.size() ? text[i] : ' ');
        }
    };
    put(8, 8, vendor);
    put(16, 16, product);
    put(32, 4, revision);
    return data;
}

}  // namespace tindle::testing
