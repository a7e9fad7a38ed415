// `tarvers upgrade`: every circuit of a folder converted to format 7 by a pool
// of long-lived worker processes, with a status line, a summary that names every
// failure and its reason, and a JSON report written as the run goes.  The parts:
// the walk (upgrade_walk), the pool (worker_pool) and its worker
// (upgrade_worker), the status line (progress), the report (upgrade_report), the
// summary (upgrade_summary); this file checks the command line and runs them.
#pragma once

#include <string>

#include "tool_services.h"

namespace tarvers::host {

struct UpgradeOptions {
    std::string source;       // SRC, a folder
    std::string destination;  // DEST; empty with --in-place
    std::string fromList;     // --from-list: the files (and folders) of SRC to take, "-" for standard input
    bool inPlace = false;
    bool backup = false;        // with --in-place: keep the original as FILE.bak
    bool render = false;        // FILE.old.svg and FILE.svg beside each converted file
    bool verify = true;         // open each saved file again and compare it with what the source gave
    bool skipExisting = false;  // leave a file whose DEST holds it in format 7, newer than the source
    unsigned jobs = 0;          // 0: one a processor
    double timeout = 60;        // seconds a file may take; 0: no limit
    std::string timeoutText;    // --timeout as given, for the reason of a file stopped at it
    std::string report;         // --report: a path, "-" for standard output, empty for none
    std::string reportHtml;     // --report-html: the report as a page, a path or "-", empty for none
    std::string shard;          // --shard K/N, empty for the whole folder
};

// Exit status: 0 when every circuit found was converted (or skipped), 1 when a
// file failed, a folder could not be read or a circuit was left for a name the
// plug-in cannot take, 2 for a command line that cannot succeed (nothing is
// converted), 128 + the signal when SIGINT, SIGTERM or SIGHUP stopped the run.
int UpgradeCommand(const ToolServices& services, const UpgradeOptions& options);

// A relative path as the summary shows it: control characters as \u00XX, bytes
// that are not UTF-8 as \xNN.
std::string ShownPath(const std::string& bytes);

}  // namespace tarvers::host
