// The help of the tool and of each command, the manual page and the bash and
// zsh completions, all made from the command line's own definitions: the
// commands, their arguments and options with their descriptions, and their
// examples.  The build writes the manual page and the completions with
// tarvers-docs, so that they describe exactly the tool built with them.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "command_line.h"

namespace tarvers::host {

// `cmd`: a command's App, or the tool's own for the tool's help.
std::string HelpText(const CommandLine& line, const CLI::App* cmd);
std::string ManualPage(const CommandLine& line);
std::string BashCompletion(const CommandLine& line);
std::string ZshCompletion(const CommandLine& line);

}  // namespace tarvers::host
