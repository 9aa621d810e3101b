// The result-byte protocol of the confirmation dialogs: the caller presets one of its bytes
// and hands over its address; Yes or OK stores 1, No or Cancel stores 0, and any other way of
// closing leaves the byte as the caller set it.
#pragma once

#include <cstdint>

namespace tindle {

class ResultFlag {
public:
    static constexpr std::uint8_t kYes = 1;
    static constexpr std::uint8_t kNo = 0;

    // The caller's byte; it must outlive the dialog's modal run. Null clears the link.
    void SetResultFlag(std::uint8_t* byte) { byte_ = byte; }
    // Stores `value` when a byte is linked; without one the dialog touches nothing.
    void store(std::uint8_t value) const {
        if (byte_ != nullptr) {
            *byte_ = value;
        }
    }
    bool linked() const { return byte_ != nullptr; }

private:
    std::uint8_t* byte_ = nullptr;
};

}  // namespace tindle
