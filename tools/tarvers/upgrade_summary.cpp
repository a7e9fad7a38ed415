/*
 * Gathers the records of a run into counts and three lists and turns them into the closing text; a
 * separate function words a single file for -v. Paths and reasons are made printable as they are
 * stored, so printing writes them as they stand. The counts cover all records noted while the list
 * of skips is capped, and the difference between them gives the number of files left out.
 */
#include "upgrade_summary.h"

#include <algorithm>
#include <cstdio>

#include "progress.h"
#include "text_layout.h"
#include "upgrade.h"

namespace tarvers::host {

namespace {

// Skipped files listed in the summary; the report lists them all.
constexpr size_t kSkipsShown = 20;

std::string Plural(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Below a minute two decimals are shown, as in "0.52 s"; from 60 on DurationText words it.
std::string Seconds(double seconds) {
    if (seconds >= 60) return DurationText(seconds);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f s", seconds);
    return buf;
}

}  // namespace

void Summary::Note(const FileRecord& r) {
    counts_.Add(r);
    if (r.outcome == Outcome::Failed) failures_.emplace_back(ShownPath(r.rel), Printable(r.reason, false));
    // Tested before the capped list, so a bad name is kept however many skips came earlier and
    // does not use up one of their places.
    if (r.outcome == Outcome::Skipped && r.skip == kSkipNameNotUtf8) {
        badNames_.push_back(ShownPath(r.rel));
    } else if ((r.outcome == Outcome::Skipped || r.outcome == Outcome::NotACircuit) && skips_.size() < kSkipsShown) {
        skips_.emplace_back(ShownPath(r.rel), Printable(r.reason, false));
    }
}

std::string Summary::CountsLine(const Counts& c, const RunEnd& end) {
    std::string line = "upgrade: ";
    if (end.signal != 0)
        line += "interrupted after " + std::to_string(c.done()) + " of " + Plural(c.files(), "file", "files") + ": ";
    line += std::to_string(c.converted) + " converted, " + std::to_string(c.failed) + " failed";
    if (c.skipped > 0) line += ", " + std::to_string(c.skipped) + " skipped";
    if (c.notACircuit > 0) line += ", " + std::to_string(c.notACircuit) + " not a circuit";
    // An interrupted run returns here, with no time or rate.
    if (end.signal != 0) return line + ", " + std::to_string(c.notStarted) + " not started";
    line += " in " + Seconds(end.seconds);
    // Only converted and failed files make up the rate, so a folder full of skipped files does not
    // inflate it: 30 converted and 2 failed in 4 s give 8.0 files/s. The test below keeps a run of
    // zero length from dividing by zero.
    const size_t worked = c.converted + c.failed;
    if (end.seconds > 0 && worked > 0) {
        char rate[64];
        std::snprintf(rate, sizeof rate, ", %.1f files/s with %u %s", static_cast<double>(worked) / end.seconds,
                      end.jobs, end.jobs == 1 ? "job" : "jobs");
        line += rate;
    }
    return line;
}

void Summary::Print(std::FILE* out, const RunEnd& end) const {
    std::fprintf(out, "%s\n", CountsLine(counts_, end).c_str());
    // Files end in whatever order the workers finish, so a sorted copy gives the same list for the
    // same failures; the copy leaves this const method's own list alone.
    std::vector<Listed> failures = failures_;
    std::sort(failures.begin(), failures.end());
    if (!failures.empty()) std::fprintf(out, "failed:\n");
    for (const Listed& f : failures) std::fprintf(out, "  %s: %s\n", f.first.c_str(), f.second.c_str());
    if (end.signal != 0) return;
    // A circuit left for its name fails the run, so -q names it too.
    if (!badNames_.empty())
        std::fprintf(out, "skipped, a name that is not UTF-8 (these are circuits: rename them and run again):\n");
    for (const std::string& name : badNames_) std::fprintf(out, "  %s\n", name.c_str());
    if (end.failuresOnly) return;
    // Bad names are part of the skipped count but were listed above, so they come off. With 30
    // skipped, 4 of them bad names, and 10 not a circuit, others is 36; 20 are listed and the last
    // line says 16 more.
    const size_t others = counts_.skipped - counts_.badNames + counts_.notACircuit;
    if (others > 0) std::fprintf(out, "skipped or not a circuit:\n");
    for (const Listed& s : skips_) std::fprintf(out, "  %s: %s\n", s.first.c_str(), s.second.c_str());
    if (others > skips_.size())
        std::fprintf(out, "  ... and %zu more%s\n", others - skips_.size(),
                     end.reportGiven ? " (the report lists them all)" : "");
}

std::string FinishedLines(const FileRecord& r) {
    // An empty result tells the caller to print nothing for this file.
    if (r.outcome == Outcome::NotStarted && r.reason.empty()) return {};
    std::string line = ShownPath(r.rel) + ": ";
    switch (r.outcome) {
        case Outcome::Converted: {
            char details[160];
            // A version or a number of components that is not known shows as 0.
            std::snprintf(details, sizeof details, "converted (format %d, %s, %llu bytes, %.3f s)",
                          r.version.value_or(0), Plural(r.components.value_or(0), "component", "components").c_str(),
                          static_cast<unsigned long long>(r.bytes), r.seconds);
            line += details;
            if (!r.note.empty()) line += "; " + Printable(r.note, false);
            return line;
        }
        case Outcome::Failed:
            line += "failed at " + r.stage + ": " + Printable(r.reason, false);
            break;
        case Outcome::Skipped:
            line += "skipped: " + Printable(r.reason, false);
            break;
        case Outcome::NotACircuit:
        case Outcome::NotStarted:
            line += Printable(r.reason, false);
            break;
    }
    // What the plug-in and the modules printed, a line of its own each.
    for (size_t at = 0; r.outcome == Outcome::Failed && at < r.log.size();) {
        size_t end = r.log.find('\n', at);
        // A last line without a newline ends with the log. Blank lines are passed over: "a\n\nb"
        // gives two indented lines.
        if (end == std::string::npos) end = r.log.size();
        if (end > at) line += "\n    " + Printable(r.log.substr(at, end - at), false);
        at = end + 1;
    }
    return line;
}

}  // namespace tarvers::host
