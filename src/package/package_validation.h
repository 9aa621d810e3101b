// The check of a package before anything else runs: a package that would make the program
// read outside its image buffer, overrun a transfer buffer or divide by a zero block size is
// refused with the fault named.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "package/package.h"

namespace tindle {

// The largest transfer block the drive layer's 64 KiB transfer buffers hold.
inline constexpr std::int32_t kMaxTransferBlockSize = 65536;

enum class PackageFaultKind {
    MalformedOptionDigit,      // a converted PARA_OPT position holds no decimal digit
    TooManyImageParts,         // imageCount names more parts than the block has
    PartOutsideImageBuffer,    // a part in use reaches outside the 4 MiB buffer
    TransferBlockSizeInvalid,  // 0, negative or above the transfer buffers
};

struct PackageFault {
    PackageFaultKind kind;
    std::size_t where = 0;  // the digit (from 1) or the part (from 1) concerned
    std::string message;    // one line naming the fault
};

[[nodiscard]] std::optional<PackageFault> validatePackage(const Package& package);

}  // namespace tindle
