// The parallel NOR flash chip: bus cycles decoded as the part's command sequences.
#include "sim/parallel_flash_chip.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

namespace tindle::sim {
namespace {

// The command bytes below are compared with the value of each write cycle in command(); kErased is
// what an erase or an unloaded page byte leaves behind.
constexpr std::uint8_t kUnlockFirst = 0xAA;
constexpr std::uint8_t kUnlockSecond = 0x55;
constexpr std::uint8_t kIdentify = 0x90;
constexpr std::uint8_t kReset = 0xF0;
constexpr std::uint8_t kProgram = 0xA0;
constexpr std::uint8_t kEraseSetup = 0x80;
constexpr std::uint8_t kChipErase = 0x10;
constexpr std::uint8_t kSectorErase = 0x30;
constexpr std::uint8_t kSixCycleIdentify = 0x60;
constexpr std::uint8_t kErased = 0xFF;

}  // namespace

ParallelFlashChip::ParallelFlashChip(const ParallelFlashPart& part, std::span<std::uint8_t> memory, Clock& clock,
                                     std::vector<StuckBits> stuck)
    : part_(part), memory_(memory), clock_(clock), stuck_(std::move(stuck)) {
    if (memory.size() != part.capacity) {
        throw std::invalid_argument("the " + std::string(part.name) + " holds " + std::to_string(part.capacity) +
                                    " bytes, the flash " + std::to_string(memory.size()));
    }
    // A worn cell reads its stuck bits as 1 from the start.
    for (const StuckBits& s : stuck_) {
        // Masking with capacity - 1 wraps any stuck address into the array, since capacity is a
        // power of two: on a 128 KiB part, address 20010h lands on 10h.
        memory_[s.address & (part_.capacity - 1)] |= s.mask;
    }
}

// ORs the masks of every entry whose wrapped address equals `address`, so two entries for one cell
// combine; callers pass an address that is already wrapped, and a cell with no entry gives 0.
std::uint8_t ParallelFlashChip::stuckAt(std::uint32_t address) const {
    std::uint8_t mask = 0;
    for (const StuckBits& s : stuck_) {
        if ((s.address & (part_.capacity - 1)) == address) {
            mask |= s.mask;
        }
    }
    return mask;
}

bool ParallelFlashChip::isCommandAddress(std::uint32_t address, std::uint32_t unlock) const {
    // Only the bits in commandAddressMask are compared: on the Am29F040B (mask 7FFh, unlock1
    // 555h), address 5555h masks to 555h and unlocks too.
    return (address & part_.commandAddressMask) == unlock;
}

// A page whose byte-load window has passed is written now, from the moment the window closed.
void ParallelFlashChip::settle() {
    if (mode_ == Mode::PageLoad && pageOpen_) {
        // The page is dated from the moment the window closed rather than from now_, so a poll
        // that comes late still sees the write end at closes + pageWriteSeconds.
        const Ticks closes = lastLoad_ + clock_.ticksFromSeconds(part_.byteLoadWindow);
        if (now_ >= closes) {
            writePage(closes);
        }
    }
}

bool ParallelFlashChip::busy() {
    now_ = clock_.now();
    settle();
    // An open page counts as busy, so reads during byte loading answer the status rather than the
    // array.
    return now_ < busyUntil_ || (mode_ == Mode::PageLoad && pageOpen_);
}

void ParallelFlashChip::startBusy(Ticks from, double seconds, std::uint8_t target) {
    busyUntil_ = from + clock_.ticksFromSeconds(seconds);
    target_ = target;
}

std::uint8_t ParallelFlashChip::statusRead() {
    toggle_ = !toggle_;
    // Target 80h gives DQ7 = 0 and target 3Ch gives DQ7 = 1; an erase passes FFh, so DQ7 reads 0
    // until it ends.
    const auto polling = static_cast<std::uint8_t>(~target_ & parallel_status::kDataPolling);
    return static_cast<std::uint8_t>(polling | (toggle_ ? parallel_status::kToggle : 0u));
}

std::uint8_t ParallelFlashChip::read(std::uint32_t address) {
    if (busy()) {
        return statusRead();
    }
    if (mode_ == Mode::Identification) {
        // On the M29W400BB (select 2h), byte address 2 reads the device id and address 1 reads the
        // manufacturer id.
        return (address & part_.deviceIdSelect) != 0 ? part_.deviceId : part_.manufacturerId;
    }
    return memory_[address & (part_.capacity - 1)];
}

void ParallelFlashChip::write(std::uint32_t address, std::uint8_t value) {
    now_ = clock_.now();
    settle();
    // This check comes before the PageLoad branch, so a load that arrives during the page write is
    // dropped rather than opening a new page.
    if (now_ < busyUntil_) {
        return;  // the embedded operation takes no command until it is done
    }
    if (mode_ == Mode::PageLoad) {
        return load(address, value);  // after the protection cycles every write is a byte load
    }
    command(address, value);
}

void ParallelFlashChip::command(std::uint32_t address, std::uint8_t value) {
    // step_ is reset to Idle before the switch, and each case sets it again only on a matching
    // cycle, so any other cycle drops the sequence.
    const Step step = std::exchange(step_, Step::Idle);
    switch (step) {
        case Step::Idle:
            if (value == kUnlockFirst && isCommandAddress(address, part_.unlock1)) {
                step_ = Step::Unlocked1;
            } else if (value == kReset && part_.singleCycleReset) {
                mode_ = Mode::Array;
            }
            return;
        case Step::Unlocked1:
            if (value == kUnlockSecond && isCommandAddress(address, part_.unlock2)) {
                step_ = Step::Unlocked2;
            }
            return;
        case Step::Unlocked2:
            // The third cycle must go to unlock1 whatever the command byte is.
            if (!isCommandAddress(address, part_.unlock1)) {
                return;
            }
            switch (value) {
                case kIdentify:
                    mode_ = Mode::Identification;
                    return;
                case kReset:
                    mode_ = Mode::Array;
                    return;
                case kProgram:
                    // Page-write parts go straight into PageLoad; with pageOpen_ cleared, the next
                    // write fixes the page.
                    if (part_.programming == ParallelProgramming::PageWrite) {
                        mode_ = Mode::PageLoad;
                        pageOpen_ = false;
                    } else {
                        step_ = Step::ProgramArmed;
                    }
                    return;
                case kEraseSetup:
                    step_ = Step::EraseSetup;
                    return;
                default:
                    return;
            }
        case Step::ProgramArmed:
            // The fourth cycle's address is not compared with the command mask; it is the cell to
            // program.
            return program(address, value);
        case Step::EraseSetup:
            if (value == kUnlockFirst && isCommandAddress(address, part_.unlock1)) {
                step_ = Step::EraseUnlocked1;
            }
            return;
        case Step::EraseUnlocked1:
            if (value == kUnlockSecond && isCommandAddress(address, part_.unlock2)) {
                step_ = Step::EraseUnlocked2;
            }
            return;
        case Step::EraseUnlocked2:
            if (value == kChipErase && isCommandAddress(address, part_.unlock1) && part_.chipEraseSeconds > 0) {
                // The array is erased at once; the busy time only keeps reads on status until it
                // ends.
                std::fill(memory_.begin(), memory_.end(), kErased);
                mode_ = Mode::Array;
                startBusy(now_, part_.chipEraseSeconds, kErased);
            } else if (value == kSectorErase && part_.sectorBytes > 0) {
                // The sector address is not compared with the command mask, because it selects the
                // sector to erase.
                eraseSector(address);
            } else if (value == kSixCycleIdentify && isCommandAddress(address, part_.unlock1) &&
                       part_.sixCycleIdEntry) {
                mode_ = Mode::Identification;
            }
            return;
    }
}

// NOR: programming only clears bits; a worn cell keeps its stuck bits at 1.
void ParallelFlashChip::program(std::uint32_t address, std::uint8_t value) {
    const std::uint32_t at = address & (part_.capacity - 1);
    // Cell F0h programmed with 3Ch and a stuck mask of 01h: (F0h & 3Ch) | 01h = 31h.
    memory_[at] = static_cast<std::uint8_t>((memory_[at] & value) | stuckAt(at));
    mode_ = Mode::Array;
    startBusy(now_, part_.byteProgramSeconds, value);
}

void ParallelFlashChip::eraseSector(std::uint32_t address) {
    const std::uint32_t at = address & (part_.capacity - 1);
    // The boot blocks first, then uniform blocks of `sectorBytes`.
    std::uint32_t first = 0;
    std::uint32_t size = 0;
    // For M29W400BB blocks 16K, 8K, 8K, 32K, address 5000h passes the first block (first = 4000h)
    // and lands in the 8 KiB block 4000h..5FFFh.
    for (const std::uint32_t block : part_.bottomBlocks) {
        if (at < first + block) {
            size = block;
            break;
        }
        first += block;
    }
    if (size == 0) {
        // Past the boot blocks, the offset rounds down to the uniform size: address 12345h gives
        // first 10000h. A part with no bottomBlocks rounds from 0.
        first += (at - first) / part_.sectorBytes * part_.sectorBytes;
        size = part_.sectorBytes;
    }
    std::fill_n(memory_.begin() + first, size, kErased);
    mode_ = Mode::Array;
    startBusy(now_, part_.sectorEraseSeconds, kErased);
}

// A byte of the page being loaded. The first load fixes the page; a byte of another page is
// not taken (the datasheets require one page address for all loads).
void ParallelFlashChip::load(std::uint32_t address, std::uint8_t value) {
    const std::uint32_t at = address & (part_.capacity - 1);
    // With 128-byte pages, address 1234Fh belongs to page 12300h at offset 4Fh.
    const std::uint32_t page = at & ~(part_.pageBytes - 1);
    if (!pageOpen_) {
        pageOpen_ = true;
        pageBase_ = page;
        pageData_.assign(part_.pageBytes, kErased);
    }
    if (page == pageBase_) {
        pageData_[at - page] = value;
        target_ = value;  // data polling shows the last byte taken
    }
    // Every load restarts the window, a load from another page included.
    lastLoad_ = now_;
}

// The page is erased and rewritten as a whole: bytes that were not loaded read FFh.
void ParallelFlashChip::writePage(Ticks at) {
    for (std::uint32_t i = 0; i < part_.pageBytes; ++i) {
        const std::uint32_t address = pageBase_ + i;
        // The loaded bytes replace the page rather than being ANDed into it; only the stuck bits
        // survive.
        memory_[address] = static_cast<std::uint8_t>(pageData_[i] | stuckAt(address));
    }
    pageOpen_ = false;
    mode_ = Mode::Array;
    // The busy time is counted from `at`, the moment the window closed, which may be earlier than
    // now_.
    startBusy(at, part_.pageWriteSeconds, target_);
}

ParallelFlashFactory parallelFlashChip(const ParallelFlashPart& part, std::vector<StuckBits> stuck) {
    // The part is captured by reference and must outlive the factory and its chips; the stuck list
    // is copied into each chip built.
    return [&part, stuck = std::move(stuck)](std::span<std::uint8_t> flash, Clock& clock) {
        return std::make_unique<ParallelFlashChip>(part, flash, clock, stuck);
    };
}

}  // namespace tindle::sim
