# Writes OUTPUT, a C++ source that returns the bytes of INPUT as flashProfileBlob().
file(READ ${INPUT} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT} "// Generated from ${INPUT}; do not edit.
#include \"device/flash_profile_blob.h\"

namespace tindle {
namespace {
constexpr std::uint8_t kBlob[] = {
${bytes}
};
}  // namespace

std::span<const std::uint8_t> flashProfileBlob() {
    return kBlob;
}

}  // namespace tindle
")
