/*
 * Binds the common command-line options to the fields of one ToolOptions and turns those fields
 * back into arguments. AddTo and ToArguments must cover the same options, or a worker started
 * afresh would lose one.
 */
#include "tool_options.h"

#include <CLI/CLI.hpp>

#include "option_checks.h"

namespace tarvers::host {

// CLI11 keeps references to the fields and the callbacks hold `this`, so the object must stay in
// place until parsing ends.
void ToolOptions::AddTo(CLI::App& cmd) {
    cmd.add_option("--library", library,
                   "the plug-in to load (default: $TARVERS_LIBRARY, else the plug-in installed or built with "
                   "the tool)")
        ->type_name("PATH")
        ->group(kCommonOptionsGroup);
    cmd.add_option("--modules", modules, "the module manifest (JSON) to load in place of the built-in one")
        ->type_name("MANIFEST")
        ->check(ExistingFile())
        ->group(kCommonOptionsGroup);
    cmd.add_option("--parts", parts,
                   "a folder of part database files (DBDiode.xml, DBTrans.xml, DBTec.xml, DBMos.xml) to serve "
                   "in place of the built-in ones")
        ->type_name("DIR")
        ->check(ExistingFolder())
        ->group(kCommonOptionsGroup);
    // The later of -q and -v wins, as a later option overrides an earlier one.
    cmd.add_flag_callback(
           "-q,--quiet", [this] { verbosity = Verbosity::Quiet; }, "print nothing but failures")
        ->trigger_on_parse()
        ->group(kCommonOptionsGroup);
    // Without trigger_on_parse CLI11 would run both callbacks after parsing, in the order they
    // were added, and `-v -q` would end as Verbose.
    cmd.add_flag_callback(
           "-v,--verbose", [this] { verbosity = Verbosity::Verbose; },
           "also say which export of the plug-in failed and what it returned")
        ->trigger_on_parse()
        ->group(kCommonOptionsGroup);
    cmd.set_help_flag("-h,--help", "print the help")->group(kCommonOptionsGroup);
}

// An empty path or Normal verbosity adds nothing: modules "m.json" with Quiet gives `--modules
// m.json --quiet`.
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
