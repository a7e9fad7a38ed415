// tarvers: the reference host on the command line.  It loads the plug-in as a
// host does, owns the document and the module table, and drives the exports.
// Each command lives in commands/; this file parses the command line once and
// runs the command chosen with the services that the common options built.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "commands/command.h"
#include "tool_options.h"
#include "tool_services.h"

namespace tarvers::host {

namespace {

// Exit statuses: 0 done, 1 a failure (of the file, the plug-in or the host),
// 2 a command line that the tool cannot take.
constexpr int kFailure = 1;
constexpr int kUsageError = 2;

// The name the user ran the tool by, for the usage texts.
std::string CommandName(int argc, char** argv) {
    if (argc < 1 || argv[0] == nullptr) return "tarvers";
    std::string name = argv[0];
    const size_t slash = name.find_last_of('/');
    if (slash != std::string::npos) name.erase(0, slash + 1);
    return name.empty() ? "tarvers" : name;
}

}  // namespace

int Main(int argc, char** argv) {
    CLI::App app{"tarvers: the reference host of the Tarvers plug-in", CommandName(argc, argv)};
    app.require_subcommand(1);
    ToolOptions options;
    // Also accepted in front of the command: tarvers --library PATH show FILE.
    options.AddTo(app);
    const std::vector<std::unique_ptr<Command>> commands = MakeCommands();
    std::vector<CLI::App*> added;
    for (const std::unique_ptr<Command>& command : commands) {
        CLI::App* cmd = command->Add(app);
        options.AddTo(*cmd);
        added.push_back(cmd);
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // --help ends the parse too, with status 0.
        return app.exit(e) == 0 ? 0 : kUsageError;
    }
    try {
        const ToolServices services(options);
        for (size_t i = 0; i < commands.size(); ++i)
            if (*added[i]) return commands[i]->Run(services);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tarvers: %s\n", e.what());
        return kFailure;
    }
    return kFailure;
}

}  // namespace tarvers::host

int main(int argc, char** argv) {
    return tarvers::host::Main(argc, argv);
}
