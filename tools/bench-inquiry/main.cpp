// tindle-bench-inquiry BENCHFILE: sends INQUIRY through the pass-through to each drive of a
// bench file, as any program on the machine would, and prints one line per drive: its root,
// then vendor, product and revision as the drive answers them, or why it answered nothing. It
// reads the bench's flash files and never writes them back. It reaches bench drives only.
#include <array>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "sim/bench.h"
#include "system/virtual_clock.h"

namespace {

constexpr std::uint8_t kInquiry = 0x12;
constexpr std::uint8_t kInquiryBytes = 96;
constexpr std::uint32_t kTimeoutSeconds = 5;

std::string field(const std::vector<std::uint8_t>& data, std::size_t first, std::size_t count) {
    std::string text(data.begin() + static_cast<std::ptrdiff_t>(first),
                     data.begin() + static_cast<std::ptrdiff_t>(first + count));
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '.';
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: tindle-bench-inquiry BENCHFILE\n";
        return 2;
    }
    tindle::VirtualClock clock;
    tindle::sim::BenchLoad load = tindle::sim::Bench::fromJsonFile(argv[1], clock);
    if (load.bench == nullptr) {
        std::cerr << "tindle-bench-inquiry: " << load.error << "\n";
        return 1;
    }
    tindle::sim::Bench& bench = *load.bench;
    bench.setSaveOnExit(false);
    int status = 0;
    for (const std::string& root : bench.listDrives()) {
        tindle::OpenResult opened = bench.open(root);
        if (opened.handle == nullptr) {
            std::cout << root << ": cannot be opened (system error " << opened.osError << ")\n";
            status = 1;
            continue;
        }
        std::vector<std::uint8_t> data(kInquiryBytes, 0);
        tindle::PassThroughRequest request;
        request.cdb = {kInquiry, 0, 0, 0, kInquiryBytes, 0, 0, 0, 0, 0, 0, 0};
        request.direction = tindle::DataDirection::In;
        request.data = data;
        request.timeoutSeconds = kTimeoutSeconds;
        tindle::PassThroughReply reply;
        if (!opened.handle->execute(request, reply) || reply.senseKey() != 0) {
            std::cout << root << ": no answer to INQUIRY\n";
            status = 1;
            continue;
        }
        std::cout << root << " " << field(data, 8, 8) << " " << field(data, 16, 16) << " " << field(data, 32, 4)
                  << "\n";
    }
    return status;
}
