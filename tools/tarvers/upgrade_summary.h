// The summary that `tarvers upgrade` prints at its end: the counts by class in
// one line, then one line a failure with its reason, the circuits left for a
// name the plug-in cannot take, and the first skipped files.  It keeps only what
// it prints: the failures, the bad names and the first skips.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "upgrade_record.h"

namespace tarvers::host {

struct RunEnd {
    double seconds = 0;
    unsigned jobs = 0;
    int signal = 0;  // the signal that interrupted the run, 0 for none
    bool reportGiven = false;
    bool failuresOnly = false;  // -q: the counts and what failed, no skipped file
};

class Summary {
public:
    void Note(const FileRecord& r);
    const Counts& counts() const { return counts_; }
    void Print(std::FILE* out, const RunEnd& end) const;

    // The first line: "upgrade: 6 converted, 1 failed, 2 not a circuit in 0.52 s, 11.5 files/s with 4 jobs",
    // or "upgrade: interrupted after 1260 of 6020 files: 1260 converted, 0 failed, 4760 not started".
    static std::string CountsLine(const Counts& c, const RunEnd& end);

private:
    using Listed = std::pair<std::string, std::string>;  // the path as shown, the reason
    Counts counts_;
    std::vector<Listed> failures_;
    std::vector<std::string> badNames_;
    std::vector<Listed> skips_;  // the first kSkipsShown
};

// What -v says of a file as it ends: "sub/a.cir: converted (format 4, 3
// components, 1234 bytes, 0.012 s)", "b.cir: failed at open: REASON", then what
// the plug-in and the modules printed for a file that failed, indented; empty
// for a file that the run never began.
std::string FinishedLines(const FileRecord& r);

}  // namespace tarvers::host
