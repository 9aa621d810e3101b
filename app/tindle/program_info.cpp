// The help and version texts.
#include "program_info.h"

#ifndef TINDLE_VERSION
#error "TINDLE_VERSION comes from the project version"
#endif

namespace tindle {

InfoRequest infoRequest(std::span<const std::string> arguments) {
    if (arguments.size() != 1) return InfoRequest::None;
    if (arguments[0] == "--help" || arguments[0] == "-h") return InfoRequest::Help;
    if (arguments[0] == "--version") return InfoRequest::Version;
    return InfoRequest::None;
}

std::string helpText() {
    return "usage: tindle [/S] [IMAGE-FILE]...\n"
           "       tindle /VTCHECK LINE REVISION\n"
           "       tindle --help | --version\n"
           "\n"
           "Updates the firmware of the optical drives that this package fits: lists them with\n"
           "their revision and the one the package installs, flashes the chosen drives and\n"
           "reports the result. Needs root (or CAP_SYS_RAWIO) for the drives' vendor commands.\n"
           "\n"
           "  /S              silent: update every eligible drive without asking and end when\n"
           "                  done (any letter case)\n"
           "  IMAGE-FILE      flash this firmware image instead of the package's own; it then\n"
           "                  applies to every drive (of several files the last one wins)\n"
           "  /VTCHECK LINE REVISION\n"
           "                  the update wizard's check after its restart: the drive on line\n"
           "                  LINE of the drive list should now report REVISION\n"
           "  --help, -h      print this text\n"
           "  --version       print the program's version\n"
           "\n"
           "Environment:\n"
           "  TINDLE_PLATFORM=linux|sim:FILE  the machine's drives (default), or the simulated\n"
           "                                  bench described by the bench file FILE\n"
           "  TINDLE_UI=qt|headless           real windows, or the console (the default\n"
           "                                  without a display)\n"
           "  TINDLE_TRACE=FILE               append one line per drive command to FILE\n"
           "  TINDLE_CLOCK=real               keep a bench run on real time even when\n"
           "                                  nobody watches (for measuring)\n"
           "  TINDLE_LOG=FILE                 append a short record of every run to FILE\n"
           "\n"
           "See tindle(1) for the exit statuses and tindle-pack(1) for building packages.\n";
}

std::string versionText() { return "tindle " TINDLE_VERSION "\n"; }

}  // namespace tindle
