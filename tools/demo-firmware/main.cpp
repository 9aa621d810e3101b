// tindle-demo-firmware OUTDIR: writes demo_firmware.bin, a synthetic 256 KiB image for an
// imaginary drive (vendor "TINDLE", product "DEMO DVD-RW DW1", revision "DM02"), and
// demo_scramble.bin, a 1024-byte scramble table. Both are the same on every run.
// tindle-demo-firmware --older OUTDIR: writes demo_firmware_dm01.bin, the firmware that drive
// ran before (revision "DM01", other filler), for a bench drive to start with.
//
// The image is filler from a fixed pseudo-random sequence with two SPC INQUIRY data blocks in
// it: a boot block's (product "BOOT", which the revision scan passes over) and the firmware's.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kImageSize = 256 * 1024;
constexpr std::size_t kTableSize = 1024;
constexpr std::size_t kBootInquiryAt = 0x0400;
constexpr std::size_t kFirmwareInquiryAt = 0x2000;

// A small linear congruential generator (Numerical Recipes constants): reproducible filler.
class Filler {
public:
    explicit Filler(std::uint32_t seed) : state_(seed) {}
    std::uint8_t next() {
        state_ = state_ * 1664525u + 1013904223u;
        return static_cast<std::uint8_t>(state_ >> 24);
    }

private:
    std::uint32_t state_;
};

// Standard INQUIRY data, 36 bytes: CD/DVD device (05h), removable (80h), version, response
// format 2 (32h with the hierarchical-support bit), additional length 1Fh, then identity.
void putInquiry(std::vector<std::uint8_t>& image, std::size_t at, const char* vendor,
                const char* product, const char* revision) {
    const std::array<std::uint8_t, 8> head{0x05, 0x80, 0x00, 0x32, 0x1F, 0x00, 0x00, 0x00};
    std::copy(head.begin(), head.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
    const auto putPadded = [&](std::size_t offset, const char* text, std::size_t width) {
        for (std::size_t i = 0; i < width; ++i) {
            const std::size_t n = std::strlen(text);
            image[at + offset + i] = static_cast<std::uint8_t>(i < n ? text[i] : ' ');
        }
    };
    putPadded(8, vendor, 8);
    putPadded(16, product, 16);
    putPadded(32, revision, 4);
}

bool write(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

// The image: filler with the boot block's and the firmware's INQUIRY data.
std::vector<std::uint8_t> firmwareImage(std::uint32_t seed, const char* revision) {
    std::vector<std::uint8_t> image(kImageSize);
    Filler filler(seed);
    for (auto& byte : image) byte = filler.next();
    // Keep the filler from posing as inquiry data: no 80h 00h pair anywhere.
    for (std::size_t i = 0; i + 1 < image.size(); ++i) {
        if (image[i] == 0x80 && image[i + 1] == 0x00) image[i + 1] = 0x01;
    }
    putInquiry(image, kBootInquiryAt, "TINDLE", "BOOT", "B100");
    putInquiry(image, kFirmwareInquiryAt, "TINDLE", "DEMO DVD-RW DW1", revision);
    // A non-printable last byte: the image is accepted by its size (256 KiB), not a trailer.
    image.back() = 0x00;
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    const bool older = argc == 3 && std::string(argv[1]) == "--older";
    if (argc != 2 && !older) {
        std::cerr << "usage: tindle-demo-firmware [--older] OUTDIR\n";
        return 2;
    }
    const std::string directory = argv[argc - 1];
    if (older) {
        if (!write(directory + "/demo_firmware_dm01.bin", firmwareImage(0x444D3031u, "DM01"))) {
            std::cerr << "tindle-demo-firmware: cannot write into " << directory << "\n";
            return 1;
        }
        std::cout << "wrote " << directory << "/demo_firmware_dm01.bin\n";
        return 0;
    }

    const std::vector<std::uint8_t> image = firmwareImage(0x54494E44u, "DM02");

    std::vector<std::uint8_t> table(kTableSize);
    Filler tableFiller(0x5343524Du);
    for (auto& byte : table) byte = tableFiller.next();

    if (!write(directory + "/demo_firmware.bin", image) || !write(directory + "/demo_scramble.bin", table)) {
        std::cerr << "tindle-demo-firmware: cannot write into " << directory << "\n";
        return 1;
    }
    std::cout << "wrote " << directory << "/demo_firmware.bin and " << directory << "/demo_scramble.bin\n";
    return 0;
}
