// The worker of `tarvers upgrade`, the hidden command `upgrade-worker`: a
// long-lived process that converts one file after another, with the plug-in, the
// module manifest and the part databases loaded once.  It reads one request a
// line on standard input ({"in": SOURCE, "out": TARGET}, JSON) until its end,
// and answers on descriptor 3: "ready" once the plug-in is loaded, then for
// each request "saved" once the target is whole and "done RESULT", RESULT one
// line of JSON with what it found.  What the plug-in
// prints goes to its standard error, a memory file that the parent made; the
// worker starts it afresh for each file and puts it in the result.
#pragma once

#include <string>

#include "tool_services.h"

namespace tarvers::host {

// The name of the hidden command.
inline constexpr const char* kWorkerCommand = "upgrade-worker";

// For the tests: "crash:NAME", "hang:NAME" or "hang-after-save:NAME", several
// apart by commas, makes the worker of the file named NAME (its last path
// component) crash with SIGSEGV, or sleep until it is killed, before its open or
// once its save is done.
inline constexpr const char* kWorkerFaultVariable = "TARVERS_WORKER_FAULT";

// What the worker is asked to do with every file: the same for the whole run.
struct WorkerSettings {
    std::string destination;  // DEST; empty in place
    bool inPlace = false;
    bool backup = false;
    bool render = false;
    bool skipExisting = false;
    bool verify = true;
};

// Serves requests until standard input ends; returns 0.
int UpgradeWorkerCommand(const ToolServices& services, const WorkerSettings& settings);

// The worker's command line for these settings and services, behind the
// program's name.
std::vector<std::string> WorkerArguments(const ToolServices& services, const WorkerSettings& settings);

}  // namespace tarvers::host
