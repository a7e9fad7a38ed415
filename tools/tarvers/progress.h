// What `tarvers upgrade` shows while it runs: one status line redrawn in place
// on a terminal, plain lines every few seconds elsewhere.
#pragma once

#include <cstddef>
#include <string>

namespace tarvers::host {

struct Progress {
    size_t done = 0;   // files finished, whatever their outcome
    size_t total = 0;  // files of the run, as far as they are counted yet
    size_t failed = 0;
    double elapsed = 0;      // seconds since the first file started
    bool totalKnown = true;  // false while the count goes on: the total shows as "1000+"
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

// The status line on standard error: the bar redrawn at most ten times a
// second on a terminal (TERM not "dumb"), a plain line every 2 seconds while
// files finish elsewhere; nothing when quiet.
class StatusLine {
public:
    explicit StatusLine(bool quiet);
    void Show(const Progress& p, bool force);
    // A line of its own above the bar (which the next Show draws again).
    void Say(const std::string& line);
    // Takes the bar away, before the summary.
    void End();
    bool terminal() const { return terminal_; }

private:
    bool quiet_;
    bool terminal_;
    bool drawn_ = false;
    size_t lastDone_ = static_cast<size_t>(-1);
    double last_ = -1e9;
};

}  // namespace tarvers::host
