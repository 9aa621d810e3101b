// The guest probes' report lines and kernel readings.
#include "probe_report.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/linux/linux_scsi_pass_through.h"

namespace tindle::guest {
namespace {

// Shared by check and end: every failed check adds one, and end turns the total into the exit
// status.
int failures = 0;

}  // namespace

void check(bool ok, const std::string& what, const std::string& detail) {
    std::printf("PROBE %s %s%s%s\n", ok ? "ok" : "FAIL", what.c_str(), detail.empty() ? "" : ": ", detail.c_str());
    // Flushing after each line lets the harness read every result already printed, even when the
    // guest stops before end.
    std::fflush(stdout);
    if (!ok) {
        ++failures;
    }
}

void info(const std::string& text) {
    std::printf("PROBE info %s\n", text.c_str());
    std::fflush(stdout);
}

int end() {
    std::printf("PROBE-END failures=%d\n", failures);
    std::fflush(stdout);
    return failures == 0 ? 0 : 1;
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// A line of /proc/interrupts starts with the number and a colon, then one count per processor,
// then the controller and device names. The inner loop sums fields until the first non-numeric
// one, so "14: 3 5 IO-APIC ..." gives 8.
long interruptCount(int irq) {
    std::ifstream in("/proc/interrupts");
    std::string line;
    const std::string label = std::to_string(irq) + ":";
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string first;
        fields >> first;
        if (first != label) {
            continue;
        }
        long total = 0;
        std::string field;
        while (fields >> field && field.find_first_not_of("0123456789") == std::string::npos) {
            total += std::stol(field);
        }
        return total;
    }
    return -1;
}

std::string inquiryVendor(const std::string& node) {
    linux_platform::LinuxScsiPassThrough passThrough;
    OpenResult opened = passThrough.open(node);
    if (!opened.handle) {
        return "open failed: " + std::string(std::strerror(static_cast<int>(opened.osError)));
    }
    // The INQUIRY CDB asks for 96 bytes (allocation length in byte 4), matching the buffer; bytes
    // 8 to 15 of the answer are the vendor field.
    std::vector<std::uint8_t> data(96);
    PassThroughRequest request;
    request.cdb = {0x12, 0, 0, 0, 96, 0, 0, 0, 0, 0, 0, 0};
    request.direction = DataDirection::In;
    request.data = data;
    request.timeoutSeconds = 10;
    PassThroughReply reply;
    if (!opened.handle->execute(request, reply)) {
        return "INQUIRY failed";
    }
    return std::string(data.begin() + 8, data.begin() + 16);
}

}  // namespace tindle::guest
