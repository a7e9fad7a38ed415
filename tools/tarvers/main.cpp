// tarvers: the reference host on the command line.  It loads the plug-in as a
// host does, owns the document and the module table, and drives the exports.
// Each command lives in commands/; command_line.h parses the command line once
// and runs the command chosen.
#include <csignal>
#include <string>

#include "command_line.h"

namespace {

// The name the user ran the tool by, for the usage texts.
std::string CommandName(int argc, char** argv) {
    // A program can be started with no arguments at all, so argv[0] is tested before use.
    if (argc < 1 || argv[0] == nullptr) return "tarvers";
    std::string name = argv[0];
    const size_t slash = name.find_last_of('/');
    // "build/bin/tarvers" becomes "tarvers"; a name ending in a slash is left empty and falls back
    // to the default.
    if (slash != std::string::npos) name.erase(0, slash + 1);
    return name.empty() ? "tarvers" : name;
}

}  // namespace

int main(int argc, char** argv) {
    // A reader that closes standard output early (`| head`) makes a write fail
    // with EPIPE, which the command reports and cleans up after, instead of
    // ending the tool silently with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    tarvers::host::CommandLine line(CommandName(argc, argv));
    return line.Run(argc, argv);
}
