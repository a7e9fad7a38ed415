#include "tool_options.h"

#include <CLI/CLI.hpp>

namespace tarvers::host {

void ToolOptions::AddTo(CLI::App& cmd) {
    cmd.add_option("--library", library,
                   "the plug-in to load (default: $TARVERS_LIBRARY, else the plug-in built with this program)")
        ->type_name("PATH");
    cmd.add_option("--modules", modules, "module manifest (JSON) in place of the built-in one")
        ->type_name("MANIFEST")
        ->check(CLI::ExistingFile);
    cmd.add_option("--parts", parts, "folder of part database files (DBDiode.xml ...) in place of the built-in ones")
        ->type_name("DIR")
        ->check(CLI::ExistingDirectory);
    // The later of -q and -v wins, as a later option overrides an earlier one.
    cmd.add_flag_callback(
           "-q,--quiet", [this] { verbosity = Verbosity::Quiet; }, "print only failures")
        ->trigger_on_parse();
    cmd.add_flag_callback(
           "-v,--verbose", [this] { verbosity = Verbosity::Verbose; }, "also say which export failed and how")
        ->trigger_on_parse();
}

std::vector<std::string> ToolOptions::ToArguments() const {
    std::vector<std::string> args;
    if (!library.empty()) args.insert(args.end(), {"--library", library});
    if (!modules.empty()) args.insert(args.end(), {"--modules", modules});
    if (!parts.empty()) args.insert(args.end(), {"--parts", parts});
    if (verbosity == Verbosity::Quiet) args.emplace_back("--quiet");
    if (verbosity == Verbosity::Verbose) args.emplace_back("--verbose");
    return args;
}

}  // namespace tarvers::host
