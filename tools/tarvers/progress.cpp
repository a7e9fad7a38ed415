/*
 * Turns a snapshot of counts and elapsed seconds into text: a bar fitted to a width, or a line for
 * a log. Nothing is kept between calls, so the rate is the average since the start, and printing
 * is left to the caller.
 */
#include "progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tarvers::host {

namespace {

constexpr size_t kNarrowestBar = 10;

double Rate(const Progress& p) {
    return p.elapsed > 0 ? static_cast<double>(p.done) / p.elapsed : 0;
}

}  // namespace

std::string DurationText(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    // Rounding comes before the choice of units, so 59.6 gives "1 min 00 s" and not "60 s".
    const auto s = static_cast<long long>(std::llround(seconds));
    char buf[48];
    if (s < 60)
        std::snprintf(buf, sizeof buf, "%lld s", s);
    else if (s < 3600)
        std::snprintf(buf, sizeof buf, "%lld min %02lld s", s / 60, s % 60);
    else
        std::snprintf(buf, sizeof buf, "%lld h %02lld min", s / 3600, s % 3600 / 60);
    return buf;
}

std::string RateText(const Progress& p) {
    if (p.done == 0 || p.elapsed <= 0) return "-";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", Rate(p));
    return buf;
}

std::string TimeLeftText(const Progress& p) {
    // Tested first, so that a run with no files reads "0 s" and not "-".
    if (p.done >= p.total) return DurationText(0);
    if (p.done == 0 || p.elapsed <= 0) return "-";
    return DurationText(static_cast<double>(p.total - p.done) / Rate(p));
}

std::string ProgressBar(const Progress& p, size_t columns) {
    const std::string counts = std::to_string(p.done) + "/" + std::to_string(p.total);
    const std::string words[] = {"  " + std::to_string(p.failed) + " failed", "  " + RateText(p) + " files/s",
                                 "  " + TimeLeftText(p) + " left"};
    std::string tail = " " + counts;
    size_t kept = 0;
    for (const std::string& w : words) {
        // The 2 is for the brackets. With " 412/1000" (9) and "  3 failed" (10), the first words
        // need 31 columns. Stopping at the first that does not fit makes the order of the words
        // their priority.
        if (tail.size() + w.size() + kNarrowestBar + 2 > columns) break;
        tail += w;
        ++kept;
    }
    // The test keeps the unsigned subtraction from wrapping on a narrow terminal.
    const size_t room = columns > tail.size() + 2 ? columns - tail.size() - 2 : 0;
    if (room < kNarrowestBar) return tail.size() <= columns ? tail.substr(1) : counts.substr(0, columns);
    const size_t width = std::min<size_t>(room, 50);
    const double share = p.total == 0 ? 1.0 : static_cast<double>(p.done) / static_cast<double>(p.total);
    // Rounds down: 412 of 1000 at width 50 is 20.6, so 20 '=', then '>' and 29 blanks.
    const auto filled = static_cast<size_t>(share * static_cast<double>(width));
    std::string bar = "[";
    bar.append(filled, '=');
    if (filled < width) {
        bar += '>';
        bar.append(width - filled - 1, ' ');
    }
    bar += ']';
    return bar + tail;
}

std::string ProgressLine(const Progress& p) {
    std::string line = "upgrade: " + std::to_string(p.done) + " of " + std::to_string(p.total) + " files, " +
                       std::to_string(p.failed) + " failed";
    if (p.done > 0 && p.elapsed > 0) {
        line += ", " + RateText(p) + " files/s";
        if (p.done < p.total) line += ", about " + TimeLeftText(p) + " left";
    }
    return line;
}

}  // namespace tarvers::host
