// The worker of `tarvers upgrade`, the hidden command `upgrade-worker`: it
// converts one circuit in a process of its own, because a version-2 open keeps
// process-wide state and a crash or a hang must cost that one file only.  It
// prints its result as one line of JSON on standard output; the plug-in's
// reasons go to standard error, which the parent keeps.
#pragma once

#include <string>

#include "tool_services.h"

namespace tarvers::host {

// The name of the hidden command.
inline constexpr const char* kWorkerCommand = "upgrade-worker";

// For the tests: "crash:NAME" or "hang:NAME", several apart by commas, makes the
// worker of the file named NAME (its last path component) crash or sleep.
inline constexpr const char* kWorkerFaultVariable = "TARVERS_WORKER_FAULT";

struct WorkerRequest {
    std::string in;      // the circuit to open
    std::string out;     // where to save it as format 7 (may be `in`)
    std::string oldSvg;  // the picture of the opened circuit, or empty
    std::string newSvg;  // the picture of the saved file opened again, or empty
};

// Converts the file; the result line holds "format" and "components" once the
// open succeeded, "bytes" once saved, and "stage" and "message" on a failure.
// Returns 0 when converted, 1 otherwise.
int UpgradeWorkerCommand(const ToolServices& services, const WorkerRequest& request);

}  // namespace tarvers::host
