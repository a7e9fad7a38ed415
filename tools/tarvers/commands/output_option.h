// Where a command writes: a path given after its input (`convert IN OUT`) or
// as -o OUT, "-" for standard output.  Giving it both ways, or neither, is a
// command line the tool cannot take.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace tarvers::host {

class OutputOption {
public:
    // Adds the positional `name` and -o/--output to `cmd`, with `what` as
    // their description and `typeName` as -o's value in the help.
    void AddTo(CLI::App& cmd, const std::string& name, const std::string& what, const std::string& typeName);
    const std::string& path() const { return path_.empty() ? option_ : path_; }

private:
    std::string path_;
    std::string option_;
};

}  // namespace tarvers::host
