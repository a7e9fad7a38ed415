/*
 * Makes one new object of each command and hands them all to the caller, who owns them. The order
 * of the calls is the order of the help, so a new command is added at its place there.
 */
#include "command.h"

namespace tarvers::host {

std::vector<std::unique_ptr<Command>> MakeCommands() {
    std::vector<std::unique_ptr<Command>> commands;
    commands.push_back(MakeAboutCommand());
    commands.push_back(MakeShowCommand());
    commands.push_back(MakeConvertCommand());
    commands.push_back(MakeDiffCommand());
    commands.push_back(MakeSaveSelectionCommand());
    commands.push_back(MakeRenderCommand());
    commands.push_back(MakeUpgradeCommand());
    commands.push_back(MakeReportCommand());
    commands.push_back(MakeModulesCommand());
    commands.push_back(MakeUpgradeWorkerCommand());
    return commands;
}

}  // namespace tarvers::host
