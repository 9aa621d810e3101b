// Optical drives through sysfs and SG_IO.
#include "platform/linux/linux_scsi_pass_through.h"

#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/linux/sg_io_outcome.h"
#include "platform/linux/storage_topology.h"

namespace tindle::linux_platform {
namespace {

constexpr int kCdromType = 5;  // SCSI peripheral device type of CD/DVD devices

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }

private:
    int fd_;
};

std::string readFirstLine(const std::filesystem::path& path, bool& ok) {
    std::ifstream in(path);
    std::string line;
    ok = static_cast<bool>(std::getline(in, line));
    return line;
}

bool writeText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path);
    out << text << '\n';
    out.flush();
    return static_cast<bool>(out);
}

// "srN": the only names a record may make this backend write under /sys/block.
bool isDriveName(const std::string& name) {
    return name.size() > 2 && name.rfind("sr", 0) == 0 &&
           std::all_of(name.begin() + 2, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Number of a name "srN", for ordering; names without a number sort last.
unsigned long driveNumber(const std::string& name) {
    const std::string digits = name.substr(2);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return ULONG_MAX;
    }
    return std::stoul(digits);
}

class LinuxDriveHandle final : public DriveHandle {
public:
    LinuxDriveHandle(int fd, std::filesystem::path deviceLink, std::filesystem::path sysfsRoot)
        : fd_(fd), deviceLink_(std::move(deviceLink)), sysfsRoot_(std::move(sysfsRoot)) {}

    // The host is given as its place among the hosts that carry optical drives: host numbers
    // grow with every hot-plug, and the drive order keeps only small ones.
    AddressQuery address(ScsiAddress& out) override {
        std::error_code error;
        const auto target = std::filesystem::canonical(deviceLink_, error);
        if (error) {
            return AddressQuery::Failed;
        }
        const auto device = parseHctlName(target.filename().string());
        if (!device) {
            return AddressQuery::Failed;
        }
        const std::vector<unsigned long> hosts = opticalDriveHosts(sysfsRoot_);
        const auto host = std::find(hosts.begin(), hosts.end(), device->host);
        const auto fits = [](unsigned long value) { return value <= static_cast<unsigned long>(SHRT_MAX); };
        if (host == hosts.end() || !fits(device->channel) || !fits(device->target) || !fits(device->lun)) {
            return AddressQuery::Failed;
        }
        out.port = static_cast<std::int16_t>(host - hosts.begin());
        out.pathId = static_cast<std::int16_t>(device->channel);
        out.target = static_cast<std::int16_t>(device->target);
        out.lun = static_cast<std::int16_t>(device->lun);
        return AddressQuery::Answered;
    }

    bool execute(const PassThroughRequest& request, PassThroughReply& reply) override {
        std::array<std::uint8_t, 12> cdb = request.cdb;
        std::array<std::uint8_t, 32> sense{};
        sg_io_hdr_t header{};
        header.interface_id = 'S';
        header.cmd_len = static_cast<unsigned char>(cdb.size());
        header.cmdp = cdb.data();
        header.mx_sb_len = static_cast<unsigned char>(sense.size());
        header.sbp = sense.data();
        header.dxfer_len = static_cast<unsigned int>(request.data.size());
        header.dxferp = request.data.empty() ? nullptr : request.data.data();
        if (request.data.empty()) {
            header.dxfer_direction = SG_DXFER_NONE;
        } else if (request.direction == DataDirection::In) {
            header.dxfer_direction = SG_DXFER_FROM_DEV;
        } else if (request.direction == DataDirection::Out) {
            header.dxfer_direction = SG_DXFER_TO_DEV;
        } else {
            header.dxfer_direction = SG_DXFER_NONE;
            header.dxfer_len = 0;
            header.dxferp = nullptr;
        }
        const std::uint64_t milliseconds = std::uint64_t{request.timeoutSeconds} * 1000;
        header.timeout = static_cast<unsigned int>(std::min<std::uint64_t>(milliseconds, UINT_MAX));
        if (::ioctl(fd_.get(), SG_IO, &header) != 0) {
            reply.sense.fill(0);
            return false;
        }
        SgIoResult result;
        result.status = header.status;
        result.hostStatus = header.host_status;
        result.driverStatus = header.driver_status;
        result.sense = std::span<const std::uint8_t>(sense.data(), std::min<std::size_t>(header.sb_len_wr, sense.size()));
        return classifySgIo(result, reply.sense);
    }

private:
    FileDescriptor fd_;
    std::filesystem::path deviceLink_;
    std::filesystem::path sysfsRoot_;
};

// Undoes, newest first, what a reservation changed, each change's record going once it is
// undone. A record whose change could not be undone stays for the next start.
class LinuxDriveReservation final : public DriveReservation {
public:
    explicit LinuxDriveReservation(ChangeJournal* journal) : journal_(journal) {}
    LinuxDriveReservation(const LinuxDriveReservation&) = delete;
    LinuxDriveReservation& operator=(const LinuxDriveReservation&) = delete;
    ~LinuxDriveReservation() override {
        if (!pollFile_.empty() && writeText(pollFile_, previousPoll_)) {
            erase(pollRecord_);
        }
        if (fd_ >= 0) {
            ::close(fd_);  // ends the exclusive hold
            erase(holdRecord_);
        }
    }

    // Writes the record of a change about to be made; false (errno set) when it cannot be.
    bool note(const ChangeRecord& change, std::optional<ChangeId>& id) {
        if (journal_ == nullptr) {
            return true;
        }
        RecordResult result = journal_->record(change);
        id = std::move(result.id);
        errno = result.error;
        return id.has_value();
    }
    void erase(std::optional<ChangeId>& id) {
        if (journal_ != nullptr && id) {
            journal_->erase(*id);
        }
        id.reset();
    }

    ChangeJournal* journal_;
    int fd_ = -1;
    std::optional<ChangeId> holdRecord_;
    std::filesystem::path pollFile_;  // empty: polling untouched
    std::string previousPoll_;
    std::optional<ChangeId> pollRecord_;
};

}  // namespace

std::uint32_t osErrorFromErrno(int error) {
    if (error == EACCES || error == EPERM) {
        return kAccessDenied;
    }
    return static_cast<std::uint32_t>(error);
}

bool parseScsiAddress(const std::string& text, ScsiAddress& address) {
    std::istringstream in(text);
    long values[4] = {};
    char colon = 0;
    for (int i = 0; i < 4; ++i) {
        if (i > 0 && (!(in >> colon) || colon != ':')) {
            return false;
        }
        if (!(in >> values[i]) || values[i] < 0 || values[i] > SHRT_MAX) {
            return false;
        }
    }
    if (in.peek() != std::char_traits<char>::eof()) {
        return false;
    }
    address.port = static_cast<std::int16_t>(values[0]);
    address.pathId = static_cast<std::int16_t>(values[1]);
    address.target = static_cast<std::int16_t>(values[2]);
    address.lun = static_cast<std::int16_t>(values[3]);
    return true;
}

std::vector<OpticalDrive> listOpticalDrives(const std::filesystem::path& sysfsRoot) {
    std::vector<OpticalDrive> drives;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(sysfsRoot / "class" / "block", error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("sr", 0) != 0) {
            continue;
        }
        bool ok = false;
        const std::string type = readFirstLine(entry.path() / "device" / "type", ok);
        if (!ok || type != std::to_string(kCdromType)) {
            continue;
        }
        std::error_code linkError;
        const auto device = std::filesystem::canonical(entry.path() / "device", linkError);
        drives.push_back({name, linkError ? std::string() : device.filename().string()});
    }
    std::sort(drives.begin(), drives.end(), [](const OpticalDrive& a, const OpticalDrive& b) {
        const auto na = driveNumber(a.name);
        const auto nb = driveNumber(b.name);
        return na != nb ? na < nb : a.name < b.name;
    });
    return drives;
}

std::vector<unsigned long> opticalDriveHosts(const std::filesystem::path& sysfsRoot) {
    std::vector<unsigned long> hosts;
    for (const OpticalDrive& drive : listOpticalDrives(sysfsRoot)) {
        if (const auto device = parseHctlName(drive.hctl)) {
            hosts.push_back(device->host);
        }
    }
    std::sort(hosts.begin(), hosts.end());
    hosts.erase(std::unique(hosts.begin(), hosts.end()), hosts.end());
    return hosts;
}

LinuxScsiPassThrough::LinuxScsiPassThrough(std::filesystem::path sysfsRoot, std::filesystem::path devRoot,
                                           ChangeJournal* journal)
    : sysfsRoot_(std::move(sysfsRoot)), devRoot_(std::move(devRoot)), journal_(journal) {}

std::vector<std::string> LinuxScsiPassThrough::listDrives() {
    std::vector<std::string> roots;
    for (const OpticalDrive& drive : listOpticalDrives(sysfsRoot_)) {
        roots.push_back((devRoot_ / drive.name).string());
    }
    return roots;
}

OpenResult LinuxScsiPassThrough::open(const std::string& driveRoot) {
    const int fd = ::open(driveRoot.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return {nullptr, osErrorFromErrno(errno)};
    }
    const std::string name = std::filesystem::path(driveRoot).filename().string();
    return {std::make_unique<LinuxDriveHandle>(fd, sysfsRoot_ / "class" / "block" / name / "device", sysfsRoot_), 0};
}

std::unique_ptr<DriveReservation> LinuxScsiPassThrough::reserveForFlash(const std::string& driveRoot,
                                                                       std::uint32_t& osError) {
    const std::string name = std::filesystem::path(driveRoot).filename().string();
    auto reservation = std::make_unique<LinuxDriveReservation>(journal_);
    const auto fail = [&](int error) {
        osError = osErrorFromErrno(error != 0 ? error : EIO);
        return nullptr;
    };
    if (!reservation->note({kExclusiveHoldChange, "the exclusive hold on " + name, name}, reservation->holdRecord_)) {
        return fail(errno);
    }
    reservation->fd_ = ::open(driveRoot.c_str(), O_RDWR | O_NONBLOCK | O_EXCL | O_CLOEXEC);
    if (reservation->fd_ < 0) {
        const int error = errno;
        reservation->erase(reservation->holdRecord_);
        return fail(error);
    }
    const std::filesystem::path pollFile = sysfsRoot_ / "block" / name / "events_poll_msecs";
    bool readable = false;
    const std::string previous = readFirstLine(pollFile, readable);
    // Kernels without media-event polling have nothing to switch off.
    if (readable) {
        if (!reservation->note({kMediaPollingChange, "media polling of " + name, name + " " + previous},
                               reservation->pollRecord_)) {
            return fail(errno);
        }
        if (!writeText(pollFile, "0")) {
            const int error = errno;
            reservation->erase(reservation->pollRecord_);
            return fail(error);
        }
        reservation->pollFile_ = pollFile;
        reservation->previousPoll_ = previous;
    }
    osError = 0;
    return reservation;
}

RestoreOutcome restoreMediaPolling(const std::filesystem::path& sysfsRoot, const ChangeRecord& change) {
    // "srN VALUE", VALUE the events_poll_msecs the drive had.
    const std::size_t space = change.undo.find(' ');
    const std::string name = change.undo.substr(0, space);
    const std::string value = space == std::string::npos ? std::string() : change.undo.substr(space + 1);
    long number = 0;
    const char* end = value.data() + value.size();
    const bool isNumber = !value.empty() && std::from_chars(value.data(), end, number).ptr == end && number >= -1 &&
                          number <= INT_MAX;
    if (!isDriveName(name) || !isNumber) {
        return {RestoreResult::Failed, "the record does not name a drive and a polling interval"};
    }
    const std::filesystem::path block = sysfsRoot / "block" / name;
    std::error_code error;
    if (!std::filesystem::exists(block / "events_poll_msecs", error)) {
        return {RestoreResult::NothingLeft, name + " is no longer present"};
    }
    if (!writeText(block / "events_poll_msecs", value)) {
        return {RestoreResult::Failed, "cannot write " + (block / "events_poll_msecs").string() + ": " +
                                           std::strerror(errno != 0 ? errno : EIO)};
    }
    return {RestoreResult::Restored, {}};
}

RestoreOutcome restoreExclusiveHold(const ChangeRecord& change) {
    if (!isDriveName(change.undo)) {
        return {RestoreResult::Failed, "the record does not name a drive"};
    }
    return {RestoreResult::NothingLeft, "the kernel ended the hold with that run"};
}

}  // namespace tindle::linux_platform
