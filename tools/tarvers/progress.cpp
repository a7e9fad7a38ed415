/*
 * Turns a Progress snapshot into text and draws it on standard error. The duration, rate and
 * time-left texts are assembled by ProgressBar for a terminal and by ProgressLine for other
 * output. StatusLine chooses between the two, limits how often it draws, and remembers whether a
 * bar is on the screen so that Say and End can erase it first.
 */
#include "progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tarvers::host {

namespace {

constexpr size_t kNarrowestBar = 10;

size_t Columns() {
    // A terminal may report 0 columns; anything under 20 is replaced by 80.
    winsize ws{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col >= 20) return ws.ws_col;
    return 80;
}

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string TotalText(const Progress& p) {
    return std::to_string(p.total) + (p.totalKnown ? "" : "+");
}

double Rate(const Progress& p) {
    return p.elapsed > 0 ? static_cast<double>(p.done) / p.elapsed : 0;
}

}  // namespace

std::string DurationText(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    // Rounding comes before the split into units, so 59.6 gives "1 min 00 s" and not "60 s".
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
    if (p.done >= p.total && p.totalKnown) return DurationText(0);
    if (p.done == 0 || p.elapsed <= 0 || !p.totalKnown) return "-";
    // The returns above leave total greater than done and the rate above 0, so neither the
    // unsigned subtraction nor the division can go wrong. With 400 of 1000 done in 5 s the rate is
    // 80, and 600 / 80 = 7.5 shows as "8 s".
    return DurationText(static_cast<double>(p.total - p.done) / Rate(p));
}

std::string ProgressBar(const Progress& p, size_t columns) {
    const std::string counts = std::to_string(p.done) + "/" + TotalText(p);
    const std::string words[] = {"  " + std::to_string(p.failed) + " failed", "  " + RateText(p) + " files/s",
                                 "  " + TimeLeftText(p) + " left"};
    std::string tail = " " + counts;
    size_t kept = 0;
    for (const std::string& w : words) {
        // The 2 is for the brackets. The loop stops at the first words that do not fit, so the
        // time left goes first, then the rate, then the failures.
        if (tail.size() + w.size() + kNarrowestBar + 2 > columns) break;
        tail += w;
        ++kept;
    }
    // Compared before subtracting, since an unsigned difference below 0 would wrap to a huge
    // width.
    const size_t room = columns > tail.size() + 2 ? columns - tail.size() - 2 : 0;
    if (room < kNarrowestBar) return tail.size() <= columns ? tail.substr(1) : counts.substr(0, columns);
    const size_t width = std::min<size_t>(room, 50);
    // An empty run counts as complete once its total is known, and as not begun before; this also
    // avoids dividing by 0.
    const double share =
        p.total == 0 ? (p.totalKnown ? 1.0 : 0.0) : static_cast<double>(p.done) / static_cast<double>(p.total);
    // Cut down, not rounded: at width 50, 412 of 1000 gives 20.6, so 20 '=' signs, the '>' and 29
    // blanks.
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
    const bool one = p.totalKnown && p.total == 1;
    std::string line = "upgrade: " + std::to_string(p.done) + " of " + TotalText(p) + (one ? " file, " : " files, ") +
                       std::to_string(p.failed) + " failed";
    if (p.done > 0 && p.elapsed > 0) {
        line += ", " + RateText(p) + " files/s";
        if (p.done < p.total && p.totalKnown) line += ", about " + TimeLeftText(p) + " left";
    }
    return line;
}

StatusLine::StatusLine(bool quiet) : quiet_(quiet), terminal_(::isatty(STDERR_FILENO) == 1) {
    const char* term = std::getenv("TERM");
    if (term != nullptr && std::strcmp(term, "dumb") == 0) terminal_ = false;
}

void StatusLine::Show(const Progress& p, bool force) {
    if (quiet_) return;
    const double now = Now();
    if (terminal_) {
        if (!force && now - last_ < 0.1) return;
        // One column stays free so that the line does not wrap, which would defeat the "\r"; the
        // escape sequence clears what a longer bar left behind.
        std::fprintf(stderr, "\r%s\x1b[K", ProgressBar(p, Columns() - 1).c_str());
        drawn_ = true;
    } else {
        // lastDone_ starts at the largest size_t, so a first call with 0 files done still prints.
        if (!force && (now - last_ < 2 || p.done == lastDone_)) return;
        std::fprintf(stderr, "%s\n", ProgressLine(p).c_str());
        lastDone_ = p.done;
    }
    std::fflush(stderr);
    last_ = now;
}

// Prints even when quiet, which silences only Show.
void StatusLine::Say(const std::string& line) {
    if (terminal_ && drawn_) std::fprintf(stderr, "\r\x1b[K");
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    // Puts the last drawing far in the past, so the 0.1 s limit does not delay the bar's return.
    if (drawn_) last_ = -1e9;  // redrawn at the next Show
    drawn_ = false;
}

void StatusLine::End() {
    if (terminal_ && drawn_) std::fprintf(stderr, "\r\x1b[K");
    drawn_ = false;
    std::fflush(stderr);
}

}  // namespace tarvers::host
