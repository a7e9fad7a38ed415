// Running the tool from a test as a user would: its arguments as bytes, its
// standard input from a text, what it writes to standard output and error, its
// exit status; optionally unprivileged, so that a folder without read permission
// is one the tool cannot read even when the tests run as root.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tarvers::host::test {

struct ToolRun {
    int status = -1;  // the exit status, or -1 when the tool did not exit
    int signal = 0;   // the signal that ended it
    std::string out;
    std::string err;
    std::string all() const { return out + err; }
};

struct RunOptions {
    std::vector<std::pair<std::string, std::string>> env;  // set for the run (an empty value unsets)
    std::string input;                                     // standard input
    bool unprivileged = false;  // when the tests run as root: without the power to pass over permissions
    std::string program;        // default: the tool
};

inline RunOptions WithEnv(std::vector<std::pair<std::string, std::string>> env) {
    RunOptions o;
    o.env = std::move(env);
    return o;
}
inline RunOptions WithInput(std::string input) {
    RunOptions o;
    o.input = std::move(input);
    return o;
}
inline RunOptions WithProgram(std::string program) {
    RunOptions o;
    o.program = std::move(program);
    return o;
}

// The tool built with the tests, and the folder of the sample circuits.
const std::string& ToolPath();
const std::string& SamplesPath();

// Runs the tool (or options.program) with `args`, in the tests' environment: no
// settings file, code page 1252, the plug-in built with the tool, no diagnostics
// or worker faults unless options.env sets them.
ToolRun RunTool(const std::vector<std::string>& args, const RunOptions& options = {});

// The same, and once what the tool wrote to standard error satisfies `ready`,
// sends it `signal` (as Ctrl-C sends SIGINT), then waits for its end.
ToolRun RunToolAndSignal(const std::vector<std::string>& args, const RunOptions& options,
                         const std::function<bool(const std::string& err)>& ready, int signal);

// The same, calling `act` with the tool's process and what it wrote to
// standard error every 20 ms until it returns true or the tool ends.
ToolRun RunToolActing(const std::vector<std::string>& args, const RunOptions& options,
                      const std::function<bool(pid_t tool, const std::string& err)>& act);

// The processes that `parent` started and that still run.
std::vector<pid_t> ChildrenOf(pid_t parent);

// True when the tests run as root, whom no permission stops.
bool RunningAsRoot();
// The user that an unprivileged run takes where root's capabilities cannot be dropped.
constexpr unsigned kNobody = 65534;

std::string ReadText(const std::string& path);
void WriteText(const std::string& path, const std::string& text);

}  // namespace tarvers::host::test
