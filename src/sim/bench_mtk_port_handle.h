// A handle on the bench's MTK port driver for an owner that holds its port driver as its own
// object (the MTK route does): the bench keeps the driver itself for the bench's life.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "lowlevel/mtk_port_driver.h"

namespace tindle::sim {

class BenchMtkPortHandle final : public MtkPortDriver {
public:
    explicit BenchMtkPortHandle(MtkPortDriver& driver) : driver_(driver) {}
    std::uint32_t open() override { return driver_.open(); }
    std::string refusal() const override { return driver_.refusal(); }
    bool request(MtkRequest request, std::span<const std::uint8_t> input, std::span<std::uint8_t> output) override {
        return driver_.request(request, input, output);
    }

private:
    MtkPortDriver& driver_;
};

}  // namespace tindle::sim
