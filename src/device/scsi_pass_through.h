// The pass-through seam: the optical drives the system lists, opening one, its SCSI address
// and 12-byte commands with their sense data.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tindle {

enum class DataDirection : std::uint8_t { Out = 0, In = 1, None = 2 };

struct ScsiAddress {
    std::int16_t port = 0;
    std::int16_t pathId = 0;
    std::int16_t target = 0;
    std::int16_t lun = 0;
};

// What an address query answered.
enum class AddressQuery : std::uint8_t {
    Answered,  // the address is valid
    Empty,     // the query succeeded but returned no address: the slot stays invalid
    Failed,    // the query itself failed: the caller substitutes an address
};

struct PassThroughRequest {
    std::array<std::uint8_t, 12> cdb{};
    DataDirection direction = DataDirection::None;
    // Data out is read from, data in written into this span; its size is the transfer length.
    std::span<std::uint8_t> data;
    std::uint32_t timeoutSeconds = 0;  // unit: seconds
};

struct PassThroughReply {
    std::array<std::uint8_t, 32> sense{};  // fixed-format sense data; zero when none

    // SPC-4 fixed format: the sense key is the low 4 bits of byte 2, the additional sense code
    // byte 12.
    std::uint8_t senseKey() const { return sense[2] & 0x0F; }
    std::uint8_t asc() const { return sense[12]; }
};

// One open drive. Closing is destruction.
class DriveHandle {
public:
    virtual ~DriveHandle() = default;
    virtual AddressQuery address(ScsiAddress& out) = 0;
    // False when the command could not be delivered or the transport, host or driver
    // reported an error; a CHECK CONDITION with sense data is a delivered command.
    virtual bool execute(const PassThroughRequest& request, PassThroughReply& reply) = 0;
};

struct OpenResult {
    std::unique_ptr<DriveHandle> handle;  // null on failure
    std::uint32_t osError = 0;            // 5 = access denied
};

inline constexpr std::uint32_t kAccessDenied = 5;

// Held for the length of a flash. While it lives the drive belongs to this process (no
// mount, no other exclusive opener) and the system does not poll it for media events; its
// destruction gives both back, whatever the flash's outcome.
class DriveReservation {
public:
    virtual ~DriveReservation() = default;
};

class ScsiPassThrough {
public:
    virtual ~ScsiPassThrough() = default;
    // The drive roots of every optical drive, in the order the system lists them.
    virtual std::vector<std::string> listDrives() = 0;
    virtual OpenResult open(const std::string& driveRoot) = 0;
    // Reserves a drive for a flash; null on failure with the system error in `osError`
    // (5 = access denied). A backend whose drives nobody else can reach needs nothing to be
    // held, which the default says.
    virtual std::unique_ptr<DriveReservation> reserveForFlash(const std::string& driveRoot, std::uint32_t& osError) {
        (void)driveRoot;
        osError = 0;
        return std::make_unique<DriveReservation>();
    }
};

}  // namespace tindle
