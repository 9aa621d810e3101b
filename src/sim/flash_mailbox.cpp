// The controller's register space and its serial-bus transfers.
#include "sim/flash_mailbox.h"

#include <algorithm>
#include <utility>

namespace tindle::sim {

MailboxLayout mailboxLayout(MailboxVariant variant) {
    switch (variant) {
        case MailboxVariant::Variant0:
            return {0x8800, 0x72};
        case MailboxVariant::Variant1:
            return {0x0000, 0x73};
    }
    return {};
}

FlashMailbox::FlashMailbox(std::uint16_t bufferBase, std::size_t bufferBytes, std::unique_ptr<SpiDevice> bus)
    : base_(bufferBase), buffer_(bufferBytes, 0), bus_(std::move(bus)) {}

bool FlashMailbox::inBuffer(std::uint16_t address) const {
    return address >= base_ && std::size_t{address} - base_ < buffer_.size();
}

std::uint8_t FlashMailbox::read(std::uint16_t address) const {
    if (inBuffer(address)) {
        return buffer_[std::size_t{address} - base_];
    }
    const auto found = registers_.find(address);
    return found != registers_.end() ? found->second : std::uint8_t{0};
}

void FlashMailbox::write(std::uint16_t address, std::uint8_t value) {
    if (inBuffer(address)) {
        buffer_[std::size_t{address} - base_] = value;
        return;
    }
    registers_[address] = value;
}

void FlashMailbox::setCounts(std::uint16_t out, std::uint16_t in) {
    out_ = out;
    in_ = in;
}

std::size_t FlashMailbox::run() {
    const std::size_t out = std::min<std::size_t>(out_, buffer_.size());
    const std::size_t in = std::min<std::size_t>(in_, buffer_.size() - out);
    const std::span<std::uint8_t> all(buffer_);
    bus_->cycle(all.first(out), all.subspan(out, in));
    return out + in;
}

}  // namespace tindle::sim
