// Image file loading and revision identification.
#include "package/image_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace tindle {

namespace {

// Whole-KiB sizes that are accepted without a printable trailer.
constexpr std::array<std::uint64_t, 6> kAcceptedKiB{128, 256, 320, 512, 1024, 2048};
constexpr std::size_t kTrailerSize = 16;

// Inquiry data: 8-character vendor at byte 8, 16-character product at 16, revision at 32.
constexpr std::size_t kProductAt = 16;
constexpr std::size_t kProductSize = 16;
constexpr std::size_t kRevisionAt = 32;
constexpr std::size_t kRevisionSize = 4;
// A candidate reaches to the end of its revision.
constexpr std::size_t kCandidateSpan = kRevisionAt + kRevisionSize;

bool matchesFormA(std::span<const std::uint8_t> d) {
    return d[0] == 0x05 && d[1] == 0x80 && d[2] == 0x00 &&
           (d[3] == 0x32 || d[3] == 0x31 || d[3] == 0x21) &&
           (d[4] == 0x1F || d[4] == 0x5B || d[4] == 0x8B);
}

// Form B, given from byte 1 of the inquiry data on: byte 0 is not examined.
bool matchesFormB(std::span<const std::uint8_t> fromByte1) {
    return fromByte1[0] == 0x80 && fromByte1[1] == 0x00 && fromByte1[2] == 0x32 &&
           fromByte1[3] == 0x33;
}

// Both forms hold 80h 00h at inquiry bytes 1 and 2, then 21h, 31h or 32h. The scan looks for
// that head 32 positions at a time and examines the two forms only where it is found: most
// firmware bytes are passed over without a branch.
constexpr std::size_t kLanes = 32;
constexpr std::size_t kWords = kLanes / 8;

bool isInquiryHead(const std::uint8_t* at) {
    return at[0] == 0x80 && at[1] == 0x00 && (at[2] == 0x32 || at[2] == 0x31 || at[2] == 0x21);
}

// 16 byte lanes: GCC and Clang turn the lane-wise operations into SSE2 (or NEON) instructions.
constexpr std::size_t kVectorLanes = 16;
using Lanes = std::uint8_t __attribute__((vector_size(kVectorLanes)));

Lanes lanesAt(const std::uint8_t* at) {
    Lanes lanes;
    std::memcpy(&lanes, at, sizeof lanes);
    return lanes;
}

// Lane k of the answer is 01h when an inquiry head starts at at[k], else 00h; the lanes are
// given as words of 8 lanes, lane 0 in the lowest byte. Reads at[0] .. at[kLanes + 1].
std::array<std::uint64_t, kWords> inquiryHeads(const std::uint8_t* at) {
    std::array<std::uint64_t, kWords> words{};
    for (std::size_t v = 0; v < kLanes; v += kVectorLanes) {
        const Lanes first = lanesAt(at + v);
        const Lanes second = lanesAt(at + v + 1);
        const Lanes third = lanesAt(at + v + 2);
        const auto found = (first == 0x80) & (second == 0x00) &
                           ((third == 0x32) | (third == 0x31) | (third == 0x21)) & 1;
        std::memcpy(&words[v / 8], &found, sizeof found);
    }
    if constexpr (std::endian::native == std::endian::big) {
        for (std::uint64_t& word : words) word = __builtin_bswap64(word);
    }
    return words;
}

// Whether the text reads as an integer by the rules of the platform's string-to-integer
// conversion: leading blanks, a sign, a "$" hexadecimal prefix, then digits to the end.
std::optional<std::int64_t> readInteger(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    }
    if (i == text.size()) return std::nullopt;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        if (d < 0) return std::nullopt;
        value = value * base + d;  // at most 3 characters: no overflow
    }
    return negative ? -value : value;
}

// A form-A candidate is skipped when its revision starts with "0", its product is "BOOT", or
// the revision's last three characters read as an integer other than -1.
bool skipFormA(std::span<const std::uint8_t> candidate) {
    const auto revision = candidate.subspan(kRevisionAt, kRevisionSize);
    if (revision[0] == '0') return true;
    const auto product = candidate.subspan(kProductAt, kProductSize);
    if (trimControlAndBlanks(std::string(product.begin(), product.end())) == "BOOT") return true;
    const std::string tail(revision.begin() + 1, revision.end());
    const auto number = readInteger(tail);
    return number.has_value() && *number != -1;
}

// An open image file, closed when it goes.
class ImageFile {
public:
    explicit ImageFile(const std::filesystem::path& path)
        // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer forever.
        : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)) {}
    ~ImageFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // The status of what was opened, not of what the name points to now.
    std::optional<struct stat> status() const {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) return std::nullopt;
        return st;
    }
    // Reads exactly bytes.size() bytes from `offset`.
    bool readAt(std::span<std::uint8_t> bytes, std::uint64_t offset) const {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::pread(fd_, bytes.data() + done, bytes.size() - done,
                                      static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

private:
    int fd_;
};

}  // namespace

std::optional<std::size_t> imageBytesToRead(std::uint64_t size, std::span<const std::uint8_t, 16> trailer) {
    if (size < kTrailerSize) return std::nullopt;
    const bool printable = std::all_of(trailer.begin(), trailer.end(),
                                       [](std::uint8_t b) { return b >= 0x21 && b <= 0x7E; });
    if (printable) return static_cast<std::size_t>(size);
    const std::uint64_t kib = size / 1024;
    if (std::find(kAcceptedKiB.begin(), kAcceptedKiB.end(), kib) == kAcceptedKiB.end()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(kib * 1024);
}

ImageLoad loadImageFile(const std::filesystem::path& path, Package& package, PackageSettings& settings) {
    ImageLoad result;
    const ImageFile file(path);
    if (!file.isOpen()) {
        result.refusal = ImageRefusal::CannotOpen;
        return result;
    }
    const auto status = file.status();
    if (!status || S_ISDIR(status->st_mode)) {
        result.refusal = ImageRefusal::CannotOpen;
        return result;
    }
    if (!S_ISREG(status->st_mode)) {
        result.refusal = ImageRefusal::NotRegularFile;
        return result;
    }
    result.fileSize = static_cast<std::uint64_t>(status->st_size);
    if (result.fileSize < kTrailerSize) {
        result.refusal = ImageRefusal::TooShort;
        return result;
    }
    // The part is flashed from part 0's offset, so the whole file must fit from there.
    const std::int64_t room = static_cast<std::int64_t>(kImageBufferSize) - package.partOffset(0);
    if (room < 0 || result.fileSize > static_cast<std::uint64_t>(room)) {
        result.refusal = ImageRefusal::TooLarge;
        return result;
    }
    std::array<std::uint8_t, kTrailerSize> trailer{};
    if (!file.readAt(trailer, result.fileSize - kTrailerSize)) {
        result.refusal = ImageRefusal::CannotOpen;
        return result;
    }
    const auto toRead = imageBytesToRead(result.fileSize, trailer);
    if (!toRead) {
        result.refusal = ImageRefusal::FailsSizeRule;
        return result;
    }
    // Read into a staging copy so that a failed read leaves the buffer as it was.
    std::vector<std::uint8_t> staged(*toRead);
    if (!file.readAt(staged, 0)) {
        result.refusal = ImageRefusal::CannotOpen;
        return result;
    }
    auto buffer = package.imageBuffer();
    std::copy(staged.begin(), staged.end(), buffer.begin());
    result.bytesRead = *toRead;

    settings.imageCount = 1;
    settings.externalImage = true;
    package.setPartSize(0, static_cast<std::int64_t>(result.fileSize));
    identifyRevision(package, result.bytesRead);
    package.resetRecords();
    return result;
}

bool identifyRevision(Package& package, std::size_t size) {
    const auto image = std::span<const std::uint8_t>(package.imageBuffer()).first(
        std::min(size, kImageBufferSize));
    // A candidate counts only when all its bytes lie inside the image: form A from p-1, form B
    // from p, its byte 1 (form B's byte 0 is not examined, so it may lie before the image).
    if (image.size() < kCandidateSpan - 1) {
        return false;
    }
    const std::size_t lastHead = image.size() - (kCandidateSpan - 1);
    const std::uint8_t* const base = image.data();
    bool examined = false;
    // Form A is looked at before form B, as a byte-by-byte scan meets them: both start at p-1.
    // Returns true when the scan ends here.
    const auto examine = [&](std::size_t p) {
        if (p >= 1) {
            const auto candidate = image.subspan(p - 1, kCandidateSpan);
            if (matchesFormA(candidate)) {
                package.setNewRevision(0, candidate.subspan<kRevisionAt, kRevisionSize>());
                examined = true;
                return !skipFormA(candidate);
            }
        }
        const auto fromByte1 = image.subspan(p, kCandidateSpan - 1);
        if (matchesFormB(fromByte1)) {
            package.setNewRevision(0, fromByte1.subspan<kRevisionAt - 1, kRevisionSize>());
            return true;
        }
        return false;
    };
    std::size_t p = 0;
    for (; p + kLanes - 1 <= lastHead; p += kLanes) {
        const auto heads = inquiryHeads(base + p);
        if (std::all_of(heads.begin(), heads.end(), [](std::uint64_t word) { return word == 0; })) {
            continue;
        }
        for (std::size_t word = 0; word < heads.size(); ++word) {
            // Clearing the lowest lane each time visits the heads in address order.
            for (std::uint64_t lanes = heads[word]; lanes != 0; lanes &= lanes - 1) {
                const auto lane = static_cast<std::size_t>(std::countr_zero(lanes)) / 8;
                if (examine(p + 8 * word + lane)) {
                    return true;
                }
            }
        }
    }
    for (; p <= lastHead; ++p) {
        if (isInquiryHead(base + p) && examine(p)) {
            return true;
        }
    }
    return examined;
}

}  // namespace tindle
