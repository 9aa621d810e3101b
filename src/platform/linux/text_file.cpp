// Whole-file reads of sysfs and proc attributes.
#include "platform/linux/text_file.h"

#include <fstream>
#include <sstream>

namespace tindle::linux_platform {

std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace tindle::linux_platform
