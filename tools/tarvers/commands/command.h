// A command of the tool: it adds itself, with its own options, to the command
// line, and runs with the services that the tool's common options chose.  Each
// command lives in a file of its own in this folder; MakeCommands lists them.
#pragma once

#include <CLI/CLI.hpp>
#include <memory>
#include <vector>

#include "tool_services.h"

namespace tarvers::host {

class Command {
public:
    virtual ~Command() = default;
    // Adds the command and its own options to `app`; returns it, so that the
    // tool can add the common options and tell whether it was chosen.
    virtual CLI::App* Add(CLI::App& app) = 0;
    // Runs it; returns the exit status.  Throws std::runtime_error for a
    // failure that ends it (status 1, with the text as its message).
    virtual int Run(const ToolServices& services) = 0;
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
