// Package-text decoding through glibc's iconv.
#include "ui/text/code_page.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <vector>

namespace tindle {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// Owns one iconv conversion descriptor.
class Converter {
public:
    explicit Converter(const char* from) : cd_(iconv_open("UTF-8", from)) {}
    ~Converter() {
        if (valid()) {
            iconv_close(cd_);
        }
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool valid() const { return cd_ != invalidDescriptor(); }
    iconv_t get() const { return cd_; }

private:
    static iconv_t invalidDescriptor() { return reinterpret_cast<iconv_t>(static_cast<std::intptr_t>(-1)); }
    iconv_t cd_;
};

}  // namespace

std::string_view codePageName(std::int32_t language) {
    switch (language) {
        case 1: return "CP950";
        case 2: return "CP932";
        default: return "CP1252";
    }
}

std::string decodePackageText(std::string_view bytes, std::int32_t language) {
    const std::string name(codePageName(language));
    Converter converter(name.c_str());
    std::string out;
    if (!converter.valid()) {
        // Without the table nothing can be decoded; ASCII still reads the same in every one
        // of these code pages, the rest is marked.
        for (const char c : bytes) {
            if (static_cast<unsigned char>(c) < 0x80) {
                out.push_back(c);
            } else {
                out.append(kReplacement);
            }
        }
        return out;
    }

    // A code-page character is at most 2 bytes and becomes at most 3 UTF-8 bytes.
    std::vector<char> buffer(bytes.size() * 3 + 16);
    // iconv's interface takes a non-const input pointer but never writes through it.
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    while (inLeft > 0) {
        char* outPtr = buffer.data();
        std::size_t outLeft = buffer.size();
        const std::size_t result = iconv(converter.get(), &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer.data(), static_cast<std::size_t>(outPtr - buffer.data()));
        if (result != static_cast<std::size_t>(-1)) {
            break;
        }
        if (errno == E2BIG) {
            continue;
        }
        // EILSEQ (no such character) or EINVAL (a lead byte cut off by the end): mark the one
        // byte that stopped the conversion and go on after it.
        out.append(kReplacement);
        ++in;
        --inLeft;
        iconv(converter.get(), nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

}  // namespace tindle
