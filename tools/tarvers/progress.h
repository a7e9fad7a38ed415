// What `tarvers upgrade` shows while it runs: a bar redrawn in place on a
// terminal, plain lines in a log.
#pragma once

#include <cstddef>
#include <string>

namespace tarvers::host {

struct Progress {
    size_t done = 0;   // files finished, whatever their outcome
    size_t total = 0;  // files to convert
    size_t failed = 0;
    double elapsed = 0;  // seconds since the first file started
};

// "7 s", "2 min 05 s", "1 h 03 min".
std::string DurationText(double seconds);

// Files a second so far, and the time left at that rate; "-" before the first
// file is done.
std::string RateText(const Progress& p);
std::string TimeLeftText(const Progress& p);

// "[=======>      ] 412/1000  3 failed  85.2 files/s  7 s left", no wider than
// `columns` (the bar gives way first, then the words).
std::string ProgressBar(const Progress& p, size_t columns);

// "upgrade: 412 of 1000 files, 3 failed, 85.2 files/s, about 7 s left"
std::string ProgressLine(const Progress& p);

}  // namespace tarvers::host
