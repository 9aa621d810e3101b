// The bench's MTK port driver: each request's record read and answered as the seam lays it out.
#include "sim/sim_mtk_port_driver.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "sim/bench.h"
#include "sim/pci_config_space.h"

namespace tindle::sim {
namespace {

using namespace mtkrecord;

// The enumerator's value is the index here, both ways: mtkRequestName casts the request to an
// index and mtkRequestFromName casts the index back. The order must match MtkRequest's, so index 0
// names IOCTL_MTK_READ_PORT.
constexpr std::array<std::string_view, kMtkRequestCount> kNames{
    "IOCTL_MTK_READ_PORT",
    "IOCTL_MTK_WRITE_PORT",
    "IOCTL_MTK_READ_PCI_CONFIG",
    "IOCTL_MTK_WRITE_PCI_CONFIG",
    "IOCTL_MTK_STOP_CDROM",
    "IOCTL_MTK_CHANGE_DEVICE",
    "IOCTL_MTK_PROBE_DEVICE",
    "IOCTL_MTK_READ_FLASHMEM",
    "IOCTL_MTK_READ_ONESECTOR_FLASHMEM",
    "IOCTL_MTK_WRITE_FLASHMEM",
    "IOCTL_MTK_WRITE_FLASHMEM_NONBLOCK",
    "IOCTL_MTK_IDENTIFY_FLASHMEM",
    "IOCTL_MTK_ERASE_FLASHMEM",
    "IOCTL_MTK_START_UNIT",
    "IOCTL_MTK_ATA_SOFTRESET",
    "IOCTL_MTK_ATAPI_IDENTIFY",
    "IOCTL_MTK_SET_FEATURES",
};

constexpr std::uint8_t kDeviceBit = 0x10;  // DEV in the device-select byte
// Size of the inquiry area at the start of a probe's answer; both serve() and failed() clear
// exactly this many bytes there.
constexpr std::size_t kInquiryBytes = 512;
// Size of the ATAPI identify area at the start of its answer, cleared whenever identification does
// not answer.
constexpr std::size_t kIdentifyBytes = 512;

// The requests whose answer carries no ok byte: a fault makes the call itself fail.
bool hasOkByte(MtkRequest request) {
    // True for the requests that do carry an ok word: request() fails an injected fault on a false
    // one as a whole call, and on a true one only through the answer.
    switch (request) {
        case MtkRequest::IOCTL_MTK_READ_PORT:
        case MtkRequest::IOCTL_MTK_WRITE_PORT:
        case MtkRequest::IOCTL_MTK_READ_PCI_CONFIG:
        case MtkRequest::IOCTL_MTK_WRITE_PCI_CONFIG:
        case MtkRequest::IOCTL_MTK_STOP_CDROM:
            return false;
        case MtkRequest::IOCTL_MTK_CHANGE_DEVICE:
        case MtkRequest::IOCTL_MTK_PROBE_DEVICE:
        case MtkRequest::IOCTL_MTK_READ_FLASHMEM:
        case MtkRequest::IOCTL_MTK_READ_ONESECTOR_FLASHMEM:
        case MtkRequest::IOCTL_MTK_WRITE_FLASHMEM:
        case MtkRequest::IOCTL_MTK_WRITE_FLASHMEM_NONBLOCK:
        case MtkRequest::IOCTL_MTK_IDENTIFY_FLASHMEM:
        case MtkRequest::IOCTL_MTK_ERASE_FLASHMEM:
        case MtkRequest::IOCTL_MTK_START_UNIT:
        case MtkRequest::IOCTL_MTK_ATA_SOFTRESET:
        case MtkRequest::IOCTL_MTK_ATAPI_IDENTIFY:
        case MtkRequest::IOCTL_MTK_SET_FEATURES:
            return true;
    }
    // Reached only for a value outside the enumerators, which is then handled like a request
    // without an ok byte.
    return false;
}

// The answers that start as a copy of the input record (the driver answers in the same buffer).
bool echoesInput(MtkRequest request) {
    // These four answer in their input's layout, so their answer keeps the input's fields apart
    // from those serve() or failed() overwrite.
    return request == MtkRequest::IOCTL_MTK_PROBE_DEVICE || request == MtkRequest::IOCTL_MTK_READ_FLASHMEM ||
           request == MtkRequest::IOCTL_MTK_IDENTIFY_FLASHMEM || request == MtkRequest::IOCTL_MTK_ATAPI_IDENTIFY;
}

// Only the low 16 bits of the port word count: 0x101F0 addresses port 0x1F0.
std::uint16_t portOf(std::span<const std::uint8_t> record) {
    return static_cast<std::uint16_t>(word(record, kPortNumber) & 0xFFFFu);  // x86 ports are 16 bits
}

}  // namespace

std::string_view mtkRequestName(MtkRequest request) { return kNames[static_cast<std::size_t>(request)]; }

// An exact, case-sensitive match against kNames; any other name yields nullopt.
std::optional<MtkRequest> mtkRequestFromName(std::string_view name) {
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        if (kNames[i] == name) {
            return static_cast<MtkRequest>(i);
        }
    }
    return std::nullopt;
}

// The flash bus starts with the default timing's cycle and slice until setTiming replaces them.
SimMtkPortDriver::SimMtkPortDriver(Bench& bench, Clock& clock)
    : bench_(bench),
      clock_(clock),
      ata_(bench.ports(), clock),
      flashTime_(clock, MtkDriverTiming{}.flashCycle, MtkDriverTiming{}.timeSlice),
      serving_(clock) {}

// A refusal set by the bench wins over the ports' own. A refused open also clears open_, so a
// driver that was open stops taking requests.
std::uint32_t SimMtkPortDriver::open() {
    const std::lock_guard serving(serving_);
    if (!refusedWith_.empty()) {
        refusal_ = refusedWith_;
    } else if (!bench_.ports().ready()) {
        refusal_ = bench_.ports().refusal();
    } else {
        refusal_.clear();
        open_ = true;
        return 0;
    }
    open_ = false;
    return kMtkAccessDenied;
}

// The reason given by the last refused open(); empty after a successful one.
std::string SimMtkPortDriver::refusal() const {
    const std::lock_guard serving(serving_);
    return refusal_;
}

// Takes effect at the next open() and does not close a driver that is already open.
void SimMtkPortDriver::refuseOpening(std::string reason) {
    const std::lock_guard serving(serving_);
    refusedWith_ = std::move(reason);
}

void SimMtkPortDriver::injectFault(const MtkFault& fault) {
    const std::lock_guard serving(serving_);
    faults_.push_back({fault, 0});
}

// Drops the faults together with their counts, so a fault injected again counts from 1.
void SimMtkPortDriver::clearFaults() {
    const std::lock_guard serving(serving_);
    faults_.clear();
}

// Changes only the flash bus's costs; the ATA host's timing is not touched.
void SimMtkPortDriver::setTiming(const MtkDriverTiming& timing) {
    const std::lock_guard serving(serving_);
    flashTime_.setCosts(timing.flashCycle, timing.timeSlice);
}

// Turning records off keeps those already taken; only later requests go unrecorded.
void SimMtkPortDriver::keepRecords(bool keep) {
    const std::lock_guard serving(serving_);
    keepRecords_ = keep;
}

bool SimMtkPortDriver::isOpen() {
    const std::lock_guard serving(serving_);
    return open_;
}

std::vector<MtkRequestRecord> SimMtkPortDriver::records() {
    const std::lock_guard serving(serving_);
    return records_;
}

// Counts only requests that passed the open and size checks, faulted ones included.
std::uint64_t SimMtkPortDriver::requestCount(MtkRequest request) {
    const std::lock_guard serving(serving_);
    return counts_[static_cast<std::size_t>(request)];
}

MtkAddressed SimMtkPortDriver::addressed() {
    const std::lock_guard serving(serving_);
    return addressed_;
}

// Each matching fault counts every request, even once another fault has already hit, so all their
// counts keep advancing.
bool SimMtkPortDriver::faultHits(MtkRequest request) {
    bool hit = false;
    for (ActiveFault& active : faults_) {
        if (active.fault.request != request) {
            continue;
        }
        ++active.seen;
        const MtkFault& f = active.fault;
        // With nth 2 and times 3, the requests seen as 2, 3 and 4 hit and the fifth does not; with
        // times 0, every request from the second on hits.
        hit = hit || (active.seen >= f.nth && (f.times == 0 || active.seen < f.nth + f.times));
    }
    return hit;
}

bool SimMtkPortDriver::request(MtkRequest request, std::span<const std::uint8_t> input, std::span<std::uint8_t> output) {
    const std::lock_guard serving(serving_);
    const MtkRequestShape& shape = shapeOf(request);
    // A request to a closed driver or with wrong sizes fails without being counted, recorded or
    // checked against faults.
    if (!open_ || input.size() != shape.inputSize || output.size() != shape.outputSize) {
        return false;
    }
    ++counts_[static_cast<std::size_t>(request)];
    MtkRequestRecord record{clock_.now(), request, {input.begin(), input.end()}, {}, false};
    const bool hit = faultHits(request);
    // A faulted request without an ok byte returns false and leaves output untouched; its record
    // has no output.
    if (hit && !hasOkByte(request)) {
        record.faulted = true;
        if (keepRecords_) {
            records_.push_back(std::move(record));
        }
        return false;
    }
    // The answer is built apart and copied whole, so every output byte that neither the echo nor
    // the handler sets reads 0.
    std::vector<std::uint8_t> answer(shape.outputSize, 0);
    if (echoesInput(request)) {
        std::copy(input.begin(), input.end(), answer.begin());
    }
    // A faulted request with an ok byte still returns true: the failure shows only in its answer.
    if (hit) {
        failed(request, input, answer);
    } else {
        serve(request, input, answer);
    }
    // output has exactly shape.outputSize bytes after the check above, so the copy fits.
    std::copy(answer.begin(), answer.end(), output.begin());
    if (keepRecords_) {
        record.faulted = hit;
        record.output = std::move(answer);
        records_.push_back(std::move(record));
    }
    return true;
}

// A request that fails does nothing; its answer says "not ok".
void SimMtkPortDriver::failed(MtkRequest request, std::span<const std::uint8_t>, std::span<std::uint8_t> answer) {
    // Only the echoing requests need writing, since their answer starts as the input; every other
    // answer stays all zeros, its ok word 0.
    switch (request) {
        case MtkRequest::IOCTL_MTK_PROBE_DEVICE:
            // Clears the echoed input from the inquiry area before marking the probe unfinished
            // with no kind.
            std::fill_n(answer.begin(), kInquiryBytes, std::uint8_t{0});
            setWord(answer, kProbeFinished, 0);
            setWord(answer, kProbeKind, kKindNone);
            return;
        case MtkRequest::IOCTL_MTK_READ_FLASHMEM:
            setWord(answer, kReadOk, 0);
            return;
        case MtkRequest::IOCTL_MTK_IDENTIFY_FLASHMEM:
            setWord(answer, kIdOk, 0);
            return;
        case MtkRequest::IOCTL_MTK_ATAPI_IDENTIFY:
            std::fill_n(answer.begin(), kIdentifyBytes, std::uint8_t{0});
            setWord(answer, kIdentifyOk, 0);
            return;
        case MtkRequest::IOCTL_MTK_READ_PORT:
        case MtkRequest::IOCTL_MTK_WRITE_PORT:
        case MtkRequest::IOCTL_MTK_READ_PCI_CONFIG:
        case MtkRequest::IOCTL_MTK_WRITE_PCI_CONFIG:
        case MtkRequest::IOCTL_MTK_STOP_CDROM:
        case MtkRequest::IOCTL_MTK_CHANGE_DEVICE:
        case MtkRequest::IOCTL_MTK_READ_ONESECTOR_FLASHMEM:
        case MtkRequest::IOCTL_MTK_WRITE_FLASHMEM:
        case MtkRequest::IOCTL_MTK_WRITE_FLASHMEM_NONBLOCK:
        case MtkRequest::IOCTL_MTK_ERASE_FLASHMEM:
        case MtkRequest::IOCTL_MTK_START_UNIT:
        case MtkRequest::IOCTL_MTK_ATA_SOFTRESET:
        case MtkRequest::IOCTL_MTK_SET_FEATURES:
            return;  // all zeros: ok byte 0
    }
}

bool SimMtkPortDriver::onFlash(const std::function<void(MtkFlashHost&)>& work) {
    // The DEV bit picks the seat on the channel: select 0xB0 has 0x10 set and addresses the second
    // device, 0xA0 the first.
    const IdeSeat seat{addressed_.base, (addressed_.select & kDeviceBit) != 0};
    for (std::size_t i = 0; i < bench_.driveCount(); ++i) {
        SimDrive& drive = bench_.drive(i);
        // The first drive configured for that seat takes the work; others on the bench are not
        // asked.
        if (drive.config().ata.seat == seat) {
            // The work runs only inside the drive's callback, and the drive's answer becomes this
            // call's.
            return drive.onFlashBus([&](ParallelFlashChip& chip) {
                MtkFlashHost host(chip, flashTime_);
                work(host);
            });
        }
    }
    return false;  // no drive there: nothing answers the debug port
}

void SimMtkPortDriver::serve(MtkRequest request, std::span<const std::uint8_t> input, std::span<std::uint8_t> answer) {
    PortIo& ports = bench_.ports();
    // Chosen by the last successful identification; the page write and byte program below use it.
    const FlashCommandSet& commands = addressed_.alternateCommands ? kAlternateCommands : kNormalCommands;
    // Writes 1 or 0 into the ok word at offset `at` of the answer.
    const auto ok = [&](std::size_t at, bool good) { setWord(answer, at, good ? 1u : 0u); };
    switch (request) {
        case MtkRequest::IOCTL_MTK_READ_PORT: {
            const std::uint16_t port = portOf(input);
            // The answer's value word stays 0 for a width that is none of the three.
            switch (word(input, kPortWidth)) {
                case kWidthByte:
                    return setWord(answer, kPortAnswerValue, ports.readByte(port));
                case kWidthWord:
                    return setWord(answer, kPortAnswerValue, ports.readWord(port));
                case kWidthDword:
                    return setWord(answer, kPortAnswerValue, ports.readDword(port));
                default:
                    return;  // an unknown width reads nothing
            }
        }
        case MtkRequest::IOCTL_MTK_WRITE_PORT: {
            const std::uint16_t port = portOf(input);
            const std::uint32_t value = word(input, kPortValue);
            switch (word(input, kPortWidth)) {
                case kWidthByte:
                    // The value is cut to the width: 0x1234 written as a byte sends 0x34.
                    return ports.writeByte(port, static_cast<std::uint8_t>(value & 0xFFu));
                case kWidthWord:
                    return ports.writeWord(port, static_cast<std::uint16_t>(value & 0xFFFFu));
                case kWidthDword:
                    return ports.writeDword(port, value);
                default:
                    return;
            }
        }
        case MtkRequest::IOCTL_MTK_READ_PCI_CONFIG: {
            const std::uint32_t address = word(input, kPciAddress);
            // The address must reach CF8h before CFCh is read, since the data port answers for the
            // register the address port selected; the answer echoes the address.
            ports.writeDword(kPciConfigAddressPort, address);
            setWord(answer, kPciAddress, address);
            return setWord(answer, kPciValue, ports.readDword(kPciConfigDataPort));
        }
        case MtkRequest::IOCTL_MTK_WRITE_PCI_CONFIG:
            ports.writeDword(kPciConfigAddressPort, word(input, kPciAddress));
            return ports.writeDword(kPciConfigDataPort, word(input, kPciValue));
        case MtkRequest::IOCTL_MTK_STOP_CDROM: {
            std::vector<std::string> messages;
            // The device manager's messages are dropped: this request has no ok byte to report
            // them.
            bench_.deviceManager().removeCdromDevices(messages);
            return;
        }
        case MtkRequest::IOCTL_MTK_CHANGE_DEVICE:
            // Only base, select and partner change; the command set of the last identification
            // stays.
            addressed_.base = static_cast<std::uint16_t>(word(input, kChangeBase) & 0xFFFFu);
            addressed_.select = static_cast<std::uint8_t>(word(input, kChangeSelect) & 0xFFu);
            addressed_.partnerPresent = word(input, kChangePartner) != 0;
            ata_.address(addressed_.base, addressed_.select, addressed_.partnerPresent);
            return ok(kOk, true);
        case MtkRequest::IOCTL_MTK_PROBE_DEVICE: {
            const ProbeFinding finding = ata_.probe();
            std::fill_n(answer.begin(), kInquiryBytes, std::uint8_t{0});
            // An inquiry longer than 512 bytes is cut; a shorter one leaves zeros after it.
            std::copy_n(finding.inquiry.begin(), std::min(finding.inquiry.size(), kInquiryBytes), answer.begin());
            setWord(answer, kProbeFinished, finding.finished ? 1u : 0u);
            return setWord(answer, kProbeKind, finding.kind);
        }
        case MtkRequest::IOCTL_MTK_READ_FLASHMEM: {
            std::uint8_t value = 0;
            // With no drive at the seat, the data byte reads 0 and the ok word 0.
            const bool answered = onFlash([&](MtkFlashHost& host) { value = host.read(word(input, kReadAddress)); });
            setWord(answer, kReadData, value);
            return ok(kReadOk, answered);
        }
        case MtkRequest::IOCTL_MTK_READ_ONESECTOR_FLASHMEM: {
            const std::uint32_t address = word(input, kBlockAddress);
            const bool answered = onFlash([&](MtkFlashHost& host) {
                // Reads kSectorBytes bytes one by one from `address`, into the answer from
                // kSectorData on.
                for (std::uint32_t i = 0; i < kSectorBytes; ++i) {
                    answer[kSectorData + i] = host.read(address + i);
                }
            });
            return ok(kOk, answered);
        }
        case MtkRequest::IOCTL_MTK_WRITE_FLASHMEM:
        case MtkRequest::IOCTL_MTK_WRITE_FLASHMEM_NONBLOCK: {
            const std::uint32_t address = word(input, kBlockAddress);
            const auto data = input.subspan(kBlockData, kBlockBytes);
            // The blocking request writes a page; the non-blocking one programs the bytes singly.
            const bool page = request == MtkRequest::IOCTL_MTK_WRITE_FLASHMEM;
            bool done = false;
            // The bus call's own result is ignored: with no drive there `done` stays false.
            onFlash([&](MtkFlashHost& host) {
                done = page ? host.writePage(address, data, commands) : host.programBytes(address, data, commands);
            });
            return ok(kOk, done);
        }
        case MtkRequest::IOCTL_MTK_IDENTIFY_FLASHMEM: {
            const std::uint32_t mode = word(input, kIdMode);
            // An unknown mode answers not ok without touching the flash bus or the command set.
            if (mode != kIdNormal && mode != kIdAlternate) {
                return ok(kIdOk, false);  // no such identification
            }
            std::array<std::uint8_t, 2> ids{};
            const bool alternate = mode == kIdAlternate;
            const bool answered =
                onFlash([&](MtkFlashHost& host) { ids = host.identify(alternate ? kAlternateCommands : kNormalCommands); });
            // Only an answered identification switches the command set later writes use.
            if (answered) {
                addressed_.alternateCommands = alternate;
            }
            setWord(answer, kIdManufacturer, ids[0]);
            setWord(answer, kIdDevice, ids[1]);
            return ok(kIdOk, answered);
        }
        case MtkRequest::IOCTL_MTK_ERASE_FLASHMEM: {
            // Exactly 1 picks the alternate cycles; any other value the normal ones.
            const bool alternate = word(input, kEraseAlternate) == 1;
            bool done = false;
            onFlash([&](MtkFlashHost& host) { done = host.eraseChip(alternate ? kAlternateCommands : kNormalCommands); });
            return ok(kOk, done);
        }
        case MtkRequest::IOCTL_MTK_START_UNIT:
            return ok(kOk, ata_.startUnit());
        case MtkRequest::IOCTL_MTK_ATA_SOFTRESET:
            return ok(kOk, ata_.softReset());
        case MtkRequest::IOCTL_MTK_ATAPI_IDENTIFY: {
            // The identify data is written straight into the answer's first 512 bytes; an
            // unanswered identify clears them so no echoed input remains.
            const bool answered = ata_.identifyPacket(answer.first<kIdentifyBytes>());
            if (!answered) {
                std::fill_n(answer.begin(), kIdentifyBytes, std::uint8_t{0});
            }
            return ok(kIdentifyOk, answered);
        }
        case MtkRequest::IOCTL_MTK_SET_FEATURES:
            // Feature and value are single input bytes at their offsets, not words.
            return ok(kOk, ata_.setFeatures(input[kFeature], input[kFeatureValue]));
    }
}

}  // namespace tindle::sim
