// Configuration mechanism #1 over bus 0's functions, and the record of what was written.
#include "sim/pci_config_space.h"

#include <algorithm>

namespace tindle::sim {
namespace {

constexpr std::uint32_t kEnable = 1u << 31;
// CONFIG_ADDRESS: bits 30..24 are reserved and bits 1..0 read 0 for a type 0 access.
constexpr std::uint32_t kAddressBits = 0x80FFFFFCu;
constexpr std::uint32_t kAbsent = 0xFFFFFFFFu;
constexpr std::uint16_t kDataPorts = 4;

std::uint8_t busOf(std::uint32_t address) { return static_cast<std::uint8_t>((address >> 16) & 0xFFu); }
std::uint8_t deviceOf(std::uint32_t address) { return static_cast<std::uint8_t>((address >> 11) & 0x1Fu); }
std::uint8_t functionOf(std::uint32_t address) { return static_cast<std::uint8_t>((address >> 8) & 0x07u); }

// The identification, revision, class and header-type bytes are read-only.
bool writable(unsigned reg) {
    // This excludes the id dword 00h..03h, the class/revision dword 08h..0Bh and the header type
    // at 0Eh; 0Dh, for instance, is writable.
    return reg > 0x03 && (reg < 0x08 || reg > 0x0B) && reg != 0x0E;
}

std::uint32_t widthMask(unsigned bytes) {
    // 1 byte gives FFh and 2 give FFFFh; 4 is handled apart, because shifting a 32-bit one by 32
    // is undefined.
    return bytes >= 4 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1u;
}

}  // namespace

PciConfigSpace::PciConfigSpace(const std::vector<PciFunctionConfig>& functions) { setFunctions(functions); }

void PciConfigSpace::setFunctions(const std::vector<PciFunctionConfig>& functions) {
    const std::lock_guard lock(mutex_);
    functions_.clear();
    writes_.clear();
    for (const PciFunctionConfig& c : functions) {
        Function f;
        f.device = c.device;
        f.function = c.function;
        // Stores the dword little-endian from `reg`, the same order read() and registerAt()
        // reassemble.
        const auto put = [&](unsigned reg, std::uint32_t value) {
            for (unsigned i = 0; i < 4; ++i) {
                f.bytes[reg + i] = static_cast<std::uint8_t>(value >> (8 * i));
            }
        };
        put(0x00, std::uint32_t{c.vendorId} | (std::uint32_t{c.deviceId} << 16));
        put(0x08, c.classRevision);
        f.bytes[0x0E] = c.headerType;
        for (const auto& [reg, value] : c.registers) {
            // A register that is not a multiple of 4 is rounded down to its dword.
            put(reg & 0xFCu, value);
        }
        functions_.push_back(f);
    }
}

const PciConfigSpace::Function* PciConfigSpace::find(std::uint8_t device, std::uint8_t function) const {
    const auto found = std::find_if(functions_.begin(), functions_.end(), [&](const Function& f) {
        return f.device == device && f.function == function;
    });
    return found != functions_.end() ? &*found : nullptr;
}

PciConfigSpace::Function* PciConfigSpace::selected() {
    if (busOf(address_) != 0) {
        return nullptr;  // no bridge to another bus here
    }
    // Returns the first function with this device and function number; the enable bit is not
    // checked here.
    return const_cast<Function*>(find(deviceOf(address_), functionOf(address_)));
}

bool PciConfigSpace::decodes(std::uint16_t port, unsigned bytes) const {
    const std::lock_guard lock(mutex_);
    if (port == kPciConfigAddressPort) {
        return bytes == 4;
    }
    if (port < kPciConfigDataPort || port >= kPciConfigDataPort + kDataPorts) {
        return false;
    }
    // The access must fit within CFCh..CFFh: a word at CFEh (2 + 2) is taken, a dword at CFDh (1 +
    // 4) is not.
    return (address_ & kEnable) != 0 && port - kPciConfigDataPort + bytes <= kDataPorts;
}

std::uint32_t PciConfigSpace::read(std::uint16_t port, unsigned bytes) {
    const std::lock_guard lock(mutex_);
    if (port == kPciConfigAddressPort) {
        return address_;
    }
    const Function* f = selected();
    if (f == nullptr) {
        return kAbsent & widthMask(bytes);  // master abort: all ones
    }
    // Dword register plus byte lane: register 40h read through CFEh starts at byte 42h.
    const unsigned reg = (address_ & 0xFCu) + (port - kPciConfigDataPort);
    std::uint32_t value = 0;
    for (unsigned i = 0; i < bytes; ++i) {
        value |= std::uint32_t{f->bytes[reg + i]} << (8 * i);
    }
    return value;
}

void PciConfigSpace::write(std::uint16_t port, unsigned bytes, std::uint32_t value) {
    const std::lock_guard lock(mutex_);
    if (port == kPciConfigAddressPort) {
        address_ = value & kAddressBits;
        return;
    }
    Function* f = selected();
    if (f == nullptr) {
        return;  // nobody claims it
    }
    const unsigned reg = (address_ & 0xFCu) + (port - kPciConfigDataPort);
    for (unsigned i = 0; i < bytes; ++i) {
        if (writable(reg + i)) {
            f->bytes[reg + i] = static_cast<std::uint8_t>(value >> (8 * i));
        }
    }
    // The write is recorded even when some of its bytes are read-only, so the record holds the
    // value sent rather than what the register kept.
    writes_.push_back({f->device, f->function, static_cast<std::uint8_t>(reg), bytes, value & widthMask(bytes)});
}

std::uint32_t PciConfigSpace::registerAt(std::uint8_t device, std::uint8_t function, std::uint8_t reg) const {
    const std::lock_guard lock(mutex_);
    const Function* f = find(device, function);
    if (f == nullptr) {
        return kAbsent;
    }
    // Rounds down to the dword; registerAt looks only at device and function, whatever bus CF8h
    // selects.
    const unsigned at = reg & 0xFCu;
    return std::uint32_t{f->bytes[at]} | (std::uint32_t{f->bytes[at + 1]} << 8) |
           (std::uint32_t{f->bytes[at + 2]} << 16) | (std::uint32_t{f->bytes[at + 3]} << 24);
}

std::vector<PciWrite> PciConfigSpace::writes() const {
    const std::lock_guard lock(mutex_);
    // Returns a copy taken under the lock, so the caller can keep it while writes go on.
    return writes_;
}

}  // namespace tindle::sim
