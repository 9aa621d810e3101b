// What the guest probes share: the "PROBE ok|FAIL" lines the harness counts, the exit status
// they add up to, and the readings of the guest's own kernel every probe checks against.
#pragma once

#include <string>

namespace tindle::guest {

// What QEMU's DVD drive answers to INQUIRY at bytes 8..35: vendor, product and revision.
inline constexpr const char* kQemuIdentification = "QEMU    QEMU DVD-ROM    2.5+";
// The legacy IDE channels' interrupt lines.
inline constexpr int kPrimaryIrq = 14;
inline constexpr int kSecondaryIrq = 15;

// One "PROBE ok|FAIL what: detail" line; a failure is counted.
void check(bool ok, const std::string& what, const std::string& detail = "");
// One "PROBE info" line, counted as nothing.
void info(const std::string& text);
// The closing "PROBE-END failures=N" line; the exit status: 0 only when every check passed.
int end();

bool exists(const std::string& path);
// Interrupts the kernel counted on `irq`, all processors together; -1 when it lists none.
long interruptCount(int irq);
// INQUIRY through SG_IO: the vendor field, or why not.
std::string inquiryVendor(const std::string& node);

}  // namespace tindle::guest
