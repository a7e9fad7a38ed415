// `tarvers upgrade`: a whole folder of circuits of any version converted to
// format 7, each file in a worker process of its own, with a progress display,
// a summary that names every failure and its reason, and a JSON report.
#pragma once

#include <string>

#include "tool_services.h"

namespace tarvers::host {

struct UpgradeOptions {
    std::string source;       // SRC, a folder
    std::string destination;  // DEST; empty with --in-place
    std::string fromList;     // --from-list: the files (and folders) of SRC to take, "-" for standard input
    bool inPlace = false;
    bool backup = false;  // with --in-place: keep the original as FILE.bak
    bool render = false;  // FILE.old.svg and FILE.svg beside each converted file
    unsigned jobs = 0;    // 0: one a processor
    double timeout = 60;  // seconds a worker may take; 0: no limit
    std::string report;   // --report: a path, "-" for standard output, empty for none
    std::string reportHtml;  // --report-html: the report as a page, a path or "-", empty for none
    // How a worker starts: "fork", a copy of this process with the plug-in
    // loaded; "exec", the tool started afresh with the hidden worker command.
    std::string workers = "fork";
};

// Exit status: 0 when every circuit found was converted, 1 when a file failed, a
// folder could not be read or a circuit was left for a name the plug-in cannot
// take, 2 for options that cannot go together (DEST inside SRC, ...).
int UpgradeCommand(const ToolServices& services, const UpgradeOptions& options);

// A relative path as the summary shows it: control characters as \u00XX, bytes
// that are not UTF-8 as \xNN.
std::string ShownPath(const std::string& bytes);

}  // namespace tarvers::host
