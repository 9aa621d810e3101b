// tindle-pack: builds a package executable from a manifest, and shows what one would install.
// `tindle-pack --help` lists the commands.
#include <iostream>
#include <string>
#include <vector>

#include "pack_commands.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const tindle::pack::CommandOutcome outcome = tindle::pack::runCommand(arguments, tindle::pack::packPaths());
    std::cout << outcome.out;
    std::cerr << outcome.err;
    return outcome.exitCode;
}
