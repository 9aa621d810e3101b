// A scripted MTK port driver for tests: drives at the eight positions with their INQUIRY and
// IDENTIFY data and a parallel flash chip each, a PCI configuration space reached through
// CF8h/CFCh or the 9x requests, and faults (a request kind that answers "not ok" a given number
// of times, a flash byte that never reads back right). It records what it was asked, so a test
// can state the bytes it expects. Its record offsets are written out here, not taken from the
// seam's names, so that a wrong offset on either side shows.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "lowlevel/mtk_port_driver.h"

namespace tindle::test {

inline std::uint32_t le32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

inline void putLe32(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// One device at an IDE position.
struct ScriptedMtkDrive {
    std::uint32_t kind = 2;                // the probe's device kind: 2 packet, 1 disk
    std::array<std::uint8_t, 36> inquiry{};
    int pollsToFinish = 1;                 // the probe finishes on this poll of a position; 0: never
    std::array<std::uint8_t, 512> identify{};
    // The flash chip: ids in the normal and the alternate identification mode.
    std::array<std::uint8_t, 2> ids{0xFF, 0xFF};
    std::array<std::uint8_t, 2> alternateIds{0xFF, 0xFF};
    bool sectorErase = true;               // programming only clears bits; false: a page replaces
    std::vector<std::uint8_t> flash;
    // Reads of these addresses answer the byte with its bits inverted: a block that never verifies.
    std::set<std::uint32_t> badReads;
    // Reads of these addresses answer inverted bits this many more times, then the byte.
    std::map<std::uint32_t, int> flakyReads;
    // When set, INQUIRY bytes 32..35 are the flash bytes at this offset: the drive reports the
    // revision of the firmware it holds.
    std::optional<std::uint32_t> revisionAt;
};

struct ChangeDeviceCall {
    std::uint32_t base, select, one, partner;
    bool operator==(const ChangeDeviceCall&) const = default;
};

// Everything the fake knows and records; tests keep it, the driver object refers to it.
struct ScriptedMtkMachine {
    std::mutex mutex;
    std::vector<std::uint32_t> openAnswers;  // successive answers of open(); then 0
    std::string refusalText = "port access refused by the kernel: test";
    int opens = 0;

    std::map<int, ScriptedMtkDrive> drives;  // by slot = channel * 2 + position
    std::map<std::uint32_t, std::uint32_t> pci;  // configuration dwords; absent: FFFFFFFFh
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pciWrites;  // (address, value) in order
    int pciReads = 0;

    // Request kinds that answer "not ok" this many more times, after answering the next
    // passFirst of them normally.
    std::map<MtkRequest, int> failures;
    std::map<MtkRequest, int> passFirst;
    // Requests, by their place in `log` (0-based), that answer "not ok".
    std::set<std::size_t> failAt;

    std::vector<MtkRequest> log;  // every request taken, in order
    std::vector<ChangeDeviceCall> changes;
    std::vector<int> addressed;   // the slot of each CHANGE_DEVICE
    std::vector<std::uint32_t> eraseFlags;  // word 2 of each erase
    std::vector<std::pair<std::uint8_t, std::uint8_t>> features;  // SET FEATURES (feature, value)
    std::vector<std::uint32_t> identifyModes;  // word 2 of each flash identification
    std::vector<std::uint32_t> writeAddresses;
    std::vector<std::uint32_t> nonzeroReserved;  // block records whose reserved bytes were not 0

    int slot = -1;        // the addressed position
    int probePolls = 0;   // probes of the addressed position since it was addressed
    std::uint32_t configAddress = 0;

    int count(MtkRequest request) {
        const std::lock_guard lock(mutex);
        return static_cast<int>(std::count(log.begin(), log.end(), request));
    }
};

inline int slotOf(std::uint32_t base, std::uint32_t select) {
    static constexpr std::array<std::uint32_t, 4> kBases{0x1F0, 0x170, 0x1E8, 0x168};
    const auto it = std::find(kBases.begin(), kBases.end(), base);
    if (it == kBases.end() || (select != 0xA0 && select != 0xB0)) {
        return -1;
    }
    return static_cast<int>(it - kBases.begin()) * 2 + (select == 0xB0 ? 1 : 0);
}

class ScriptedMtkPort final : public MtkPortDriver {
public:
    explicit ScriptedMtkPort(ScriptedMtkMachine& machine) : m_(machine) {}

    std::uint32_t open() override {
        const std::lock_guard lock(m_.mutex);
        const std::size_t n = static_cast<std::size_t>(m_.opens++);
        open_ = n >= m_.openAnswers.size() || m_.openAnswers[n] == 0;
        return open_ ? 0 : m_.openAnswers[n];
    }
    std::string refusal() const override { return open_ ? std::string() : m_.refusalText; }

    bool request(MtkRequest request, std::span<const std::uint8_t> in, std::span<std::uint8_t> out) override {
        const std::lock_guard lock(m_.mutex);
        const MtkRequestShape& shape = shapeOf(request);
        if (!open_ || in.size() != shape.inputSize || out.size() != shape.outputSize) {
            return false;
        }
        const bool failHere = m_.failAt.contains(m_.log.size());
        m_.log.push_back(request);
        std::fill(out.begin(), out.end(), std::uint8_t{0});
        const bool ok = !fails(request) && !failHere;
        ScriptedMtkDrive* drive = m_.drives.contains(m_.slot) ? &m_.drives[m_.slot] : nullptr;
        switch (request) {
            case MtkRequest::IOCTL_MTK_READ_PORT:
                putLe32(out, 0, le32(in, 0) == 0xCFC ? pciRead(m_.configAddress) : 0xFFFFFFFFu);
                break;
            case MtkRequest::IOCTL_MTK_WRITE_PORT:
                if (le32(in, 0) == 0xCF8) {
                    m_.configAddress = le32(in, 4);
                } else if (le32(in, 0) == 0xCFC) {
                    m_.pciWrites.emplace_back(m_.configAddress, le32(in, 4));
                    m_.pci[m_.configAddress] = le32(in, 4);
                }
                break;
            case MtkRequest::IOCTL_MTK_READ_PCI_CONFIG:
                putLe32(out, 0, le32(in, 0));
                putLe32(out, 4, pciRead(le32(in, 0)));
                break;
            case MtkRequest::IOCTL_MTK_WRITE_PCI_CONFIG:
                m_.pciWrites.emplace_back(le32(in, 0), le32(in, 4));
                m_.pci[le32(in, 0)] = le32(in, 4);
                break;
            case MtkRequest::IOCTL_MTK_STOP_CDROM:
                break;
            case MtkRequest::IOCTL_MTK_CHANGE_DEVICE: {
                m_.changes.push_back({le32(in, 0), le32(in, 4), le32(in, 8), le32(in, 12)});
                m_.slot = slotOf(le32(in, 0), le32(in, 4));
                m_.addressed.push_back(m_.slot);
                m_.probePolls = 0;
                out[0] = ok && m_.slot >= 0 ? 1 : 0;
                break;
            }
            case MtkRequest::IOCTL_MTK_PROBE_DEVICE:
                std::copy(in.begin(), in.end(), out.begin());
                ++m_.probePolls;
                if (drive == nullptr) {
                    putLe32(out, 512, 1);  // finished: nothing there
                    putLe32(out, 516, 0);
                } else if (ok && drive->pollsToFinish > 0 && m_.probePolls >= drive->pollsToFinish) {
                    std::fill(out.begin(), out.begin() + 512, std::uint8_t{0});
                    std::copy(drive->inquiry.begin(), drive->inquiry.end(), out.begin());
                    if (drive->revisionAt && *drive->revisionAt + 4 <= drive->flash.size()) {
                        std::copy_n(drive->flash.begin() + *drive->revisionAt, 4, out.begin() + 32);
                    }
                    putLe32(out, 512, 1);
                    putLe32(out, 516, drive->kind);
                }
                break;
            case MtkRequest::IOCTL_MTK_READ_FLASHMEM:
                std::copy(in.begin(), in.end(), out.begin());
                if (ok && drive != nullptr) {
                    out[4] = readFlash(*drive, le32(in, 0));
                    if (auto flaky = drive->flakyReads.find(le32(in, 0));
                        flaky != drive->flakyReads.end() && flaky->second > 0) {
                        --flaky->second;
                        out[4] = static_cast<std::uint8_t>(~out[4]);
                    }
                    out[12] = 1;
                }
                break;
            case MtkRequest::IOCTL_MTK_READ_ONESECTOR_FLASHMEM:
                noteReserved(in, true);
                if (ok && drive != nullptr) {
                    out[0] = 1;
                    for (std::uint32_t i = 0; i < 256; ++i) {
                        out[4 + i] = readFlash(*drive, le32(in, 0) + i);
                    }
                }
                break;
            case MtkRequest::IOCTL_MTK_WRITE_FLASHMEM:
            case MtkRequest::IOCTL_MTK_WRITE_FLASHMEM_NONBLOCK:
                noteReserved(in, false);
                if (ok && drive != nullptr) {
                    out[0] = 1;
                    m_.writeAddresses.push_back(le32(in, 0));
                    program(*drive, le32(in, 0), in.subspan(8, 128));
                }
                break;
            case MtkRequest::IOCTL_MTK_IDENTIFY_FLASHMEM:
                std::copy(in.begin(), in.end(), out.begin());
                m_.identifyModes.push_back(le32(in, 8));
                if (ok && drive != nullptr) {
                    const auto& ids = le32(in, 8) == 1 ? drive->alternateIds : drive->ids;
                    putLe32(out, 0, ids[0]);
                    putLe32(out, 4, ids[1]);
                    out[12] = 1;
                }
                break;
            case MtkRequest::IOCTL_MTK_ERASE_FLASHMEM:
                m_.eraseFlags.push_back(le32(in, 8));
                if (ok && drive != nullptr) {
                    std::fill(drive->flash.begin(), drive->flash.end(), std::uint8_t{0xFF});
                    out[0] = 1;
                }
                break;
            case MtkRequest::IOCTL_MTK_START_UNIT:
            case MtkRequest::IOCTL_MTK_ATA_SOFTRESET:
                out[0] = ok && drive != nullptr ? 1 : 0;
                break;
            case MtkRequest::IOCTL_MTK_ATAPI_IDENTIFY:
                if (ok && drive != nullptr) {
                    std::copy(drive->identify.begin(), drive->identify.end(), out.begin());
                    out[512] = 1;
                }
                break;
            case MtkRequest::IOCTL_MTK_SET_FEATURES:
                if (ok && drive != nullptr) {
                    m_.features.emplace_back(in[0], in[1]);
                    out[0] = 1;
                }
                break;
        }
        return true;
    }

private:
    bool fails(MtkRequest request) {
        if (auto pass = m_.passFirst.find(request); pass != m_.passFirst.end() && pass->second > 0) {
            --pass->second;
            return false;
        }
        auto it = m_.failures.find(request);
        if (it == m_.failures.end() || it->second <= 0) {
            return false;
        }
        --it->second;
        return true;
    }
    std::uint32_t pciRead(std::uint32_t address) {
        ++m_.pciReads;
        auto it = m_.pci.find(address);
        return it == m_.pci.end() ? 0xFFFFFFFFu : it->second;
    }
    static std::uint8_t readFlash(const ScriptedMtkDrive& drive, std::uint32_t address) {
        const std::uint8_t value = address < drive.flash.size() ? drive.flash[address] : 0xFF;
        return drive.badReads.contains(address) ? static_cast<std::uint8_t>(~value) : value;
    }
    static void program(ScriptedMtkDrive& drive, std::uint32_t address, std::span<const std::uint8_t> data) {
        for (std::size_t i = 0; i < data.size() && address + i < drive.flash.size(); ++i) {
            std::uint8_t& cell = drive.flash[address + i];
            cell = drive.sectorErase ? static_cast<std::uint8_t>(cell & data[i]) : data[i];
        }
    }
    void noteReserved(std::span<const std::uint8_t> in, bool sectorRead) {
        const bool word1 = le32(in, 4) != 0;
        const bool last = le32(in, 136) != 0;
        const bool data = sectorRead && std::any_of(in.begin() + 8, in.begin() + 136, [](std::uint8_t b) { return b != 0; });
        if (word1 || last || data) {
            m_.nonzeroReserved.push_back(le32(in, 0));
        }
    }

    ScriptedMtkMachine& m_;
    bool open_ = false;
};

// INQUIRY data with the 24 characters of vendor and product and the 4 of the revision.
inline std::array<std::uint8_t, 36> mtkInquiry(const std::string& vendorProduct24, const std::string& revision4) {
    std::array<std::uint8_t, 36> bytes{};
    bytes[0] = 0x05;
    std::copy_n(vendorProduct24.begin(), std::min<std::size_t>(24, vendorProduct24.size()), bytes.begin() + 8);
    std::copy_n(revision4.begin(), std::min<std::size_t>(4, revision4.size()), bytes.begin() + 32);
    return bytes;
}

// A packet drive with a chip of the given ids and capacity, its flash erased.
inline ScriptedMtkDrive mtkDrive(const std::string& vendorProduct24, const std::string& revision4,
                                 std::uint8_t manufacturer = 0xBF, std::uint8_t device = 0xB6,
                                 std::size_t capacity = 256 * 1024, bool sectorErase = true) {
    ScriptedMtkDrive drive;
    drive.inquiry = mtkInquiry(vendorProduct24, revision4);
    drive.ids = {manufacturer, device};
    drive.sectorErase = sectorErase;
    drive.flash.assign(capacity, 0xFF);
    return drive;
}

}  // namespace tindle::test
