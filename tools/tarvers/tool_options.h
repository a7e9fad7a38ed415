// The options that every command of the tool takes (the plug-in, the module
// manifest, the part database, how much to say), parsed once from the command
// line and handed whole to every command and to every worker of `upgrade`.  A
// worker started afresh gets them back from ToArguments(), so that a command
// and its workers always see the same options.
#pragma once

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace tarvers::host {

// The group of the common options in every command's help.
inline constexpr const char* kCommonOptionsGroup = "Common options";

enum class Verbosity { Quiet, Normal, Verbose };

struct ToolOptions {
    std::string library;                      // --library: the plug-in to load; empty for the default
    std::string modules;                      // --modules: a module manifest in place of the built-in one
    std::string parts;                        // --parts: a folder of part database files in place of the built-in ones
    Verbosity verbosity = Verbosity::Normal;  // -q, -v

    // Adds the options to `cmd`, bound to this object.  The tool adds them to
    // itself and to each of its commands, so that they may come before or
    // after the command's name.
    void AddTo(CLI::App& cmd);

    // The options as command-line arguments that AddTo parses back into the
    // same object; only those that differ from their defaults.
    std::vector<std::string> ToArguments() const;

    bool quiet() const { return verbosity == Verbosity::Quiet; }
    bool verbose() const { return verbosity == Verbosity::Verbose; }

    bool operator==(const ToolOptions& o) const {
        return library == o.library && modules == o.modules && parts == o.parts && verbosity == o.verbosity;
    }
};

}  // namespace tarvers::host
