// Loading a shared object from bytes the program carries: a good one is loaded and its symbols
// found; anything else is refused with the reason, and nothing is left half loaded.
#include "platform/linux/embedded_module.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace tindle::linux_platform {
namespace {

std::vector<std::uint8_t> sampleModule() {
    std::ifstream in(TINDLE_SAMPLE_MODULE, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(EmbeddedModule, LoadsAModuleFromItsBytes) {
    const std::vector<std::uint8_t> bytes = sampleModule();
    ASSERT_GT(bytes.size(), 64u);
    const EmbeddedModule::Load load = EmbeddedModule::load(bytes, "sample-module");
    ASSERT_NE(load.module, nullptr) << load.error;
    using Answer = int (*)();
    const auto answer = reinterpret_cast<Answer>(load.module->symbol("tindle_sample_module_answer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 4242);
    EXPECT_EQ(load.module->symbol("tindle_sample_module_question"), nullptr);
}

TEST(EmbeddedModule, RefusesWhatIsNoModule) {
    std::vector<std::uint8_t> truncated = sampleModule();
    truncated.resize(200);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* error;  // a part of the reason
    };
    const Case cases[] = {
        {"nothing carried", {}, "the program carries no sample-module"},
        {"not an ELF file", std::vector<std::uint8_t>(4096, 0x41), "/proc/self/fd/"},
        {"cut short", truncated, "/proc/self/fd/"},
    };
    // The dynamic loader knows loaded objects by name: a module loaded and dropped before must
    // not be taken for any of them.
    ASSERT_NE(EmbeddedModule::load(sampleModule(), "sample-module").module, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EmbeddedModule::Load load = EmbeddedModule::load(c.bytes, "sample-module");
        EXPECT_EQ(load.module, nullptr);
        EXPECT_NE(load.error.find(c.error), std::string::npos) << load.error;
    }
}

}  // namespace
}  // namespace tindle::linux_platform
