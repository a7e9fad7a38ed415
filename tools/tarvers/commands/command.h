// A command of the tool: it adds itself, with its own options, to the command
// line, and runs with the services that the tool's common options chose.  Each
// command lives in a file of its own in this folder; MakeCommands lists them.
// The help, the manual page and the shell completions are made from what the
// commands add and from their examples, so that they cannot drift apart.
#pragma once

#include <CLI/CLI.hpp>
#include <memory>
#include <string>
#include <vector>

#include "tool_services.h"

namespace tarvers::host {

// A command line of the tool and what it does, for the help and the manual page.
struct Example {
    std::string line;  // without the tool's name: "show circuit.cir"
    std::string does;
};

class Command {
public:
    virtual ~Command() = default;
    // Adds the command and its own options to `app`; returns it, so that the
    // tool can add the common options and tell whether it was chosen.
    virtual CLI::App* Add(CLI::App& app) = 0;
    // Runs it; returns the exit status.  Throws std::runtime_error for a
    // failure that ends it (status 1, with the text as its message).
    virtual int Run(const ToolServices& services) = 0;
    virtual std::vector<Example> Examples() const { return {}; }
    // What its exit statuses mean, when it has a rule of its own; empty for
    // the tool's rule (0 done, 1 a failure, 2 a command line it cannot take).
    virtual std::vector<std::pair<int, std::string>> ExitStatuses() const { return {}; }
};

std::unique_ptr<Command> MakeAboutCommand();
std::unique_ptr<Command> MakeShowCommand();
std::unique_ptr<Command> MakeConvertCommand();
std::unique_ptr<Command> MakeDiffCommand();
std::unique_ptr<Command> MakeRenderCommand();
std::unique_ptr<Command> MakeSaveSelectionCommand();
std::unique_ptr<Command> MakeUpgradeCommand();
std::unique_ptr<Command> MakeUpgradeWorkerCommand();
std::unique_ptr<Command> MakeModulesCommand();
std::unique_ptr<Command> MakeReportCommand();

// Every command, in the order of the tool's help.
std::vector<std::unique_ptr<Command>> MakeCommands();

}  // namespace tarvers::host
