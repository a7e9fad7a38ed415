// The tool's command line: the commands of commands/ with their own options,
// the common options, --version and --help, parsed once; the command chosen
// runs with the services that the common options built.  The help, the manual
// page and the completions are made from this same object (command_docs.h).
#pragma once

#include <CLI/CLI.hpp>
#include <memory>
#include <string>
#include <vector>

#include "commands/command.h"
#include "tool_options.h"

namespace tarvers::host {

// Exit statuses: 0 done, 1 a failure (of the file, the plug-in or the host),
// 2 a command line that the tool cannot take.
constexpr int kFailure = 1;
constexpr int kUsageError = 2;

class CommandLine {
public:
    struct Entry {
        Command* command;
        CLI::App* app;
    };

    // `name`: the tool's name as the user ran it, for the usage texts.
    explicit CommandLine(const std::string& name);
    CommandLine(const CommandLine&) = delete;
    CommandLine& operator=(const CommandLine&) = delete;

    // Parses the command line and runs what it asks; returns the exit status.
    int Run(int argc, char** argv);

    const CLI::App& app() const { return app_; }
    const std::string& name() const { return app_.get_name(); }
    // The commands a user may run, in the order of the help (the hidden
    // worker of upgrade left out).
    std::vector<Entry> Visible() const;
    // The entry of a command's App, or null for the tool itself.
    const Entry* Find(const CLI::App* cmd) const;

private:
    void AddCommonOptions(CLI::App& cmd);
    int RunChosen();
    int Usage(const CLI::ParseError& e) const;
    int PrintVersion() const;

    CLI::App app_;
    ToolOptions options_;
    bool version_ = false;
    std::vector<std::unique_ptr<Command>> commands_;
    std::vector<Entry> entries_;
};

}  // namespace tarvers::host
