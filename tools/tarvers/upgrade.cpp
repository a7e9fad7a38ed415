#include "upgrade.h"

#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <stdexcept>

#include "base/utf.h"
#include "circuit_head.h"
#include "plugin_library.h"
#include "report_html.h"
#include "system_io.h"
#include "text_layout.h"
#include "upgrade_files.h"
#include "upgrade_record.h"
#include "upgrade_report.h"
#include "upgrade_run.h"
#include "upgrade_summary.h"
#include "upgrade_walk.h"

namespace tarvers::host {

namespace {

namespace fs = std::filesystem;

constexpr int kUsageError = 2;

// ---------------------------------------------------------------------------
// The command line, checked before any work: a usage error says so as CLI11
// says its own, and nothing is converted.

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Compares the paths as text, so both must be resolved before. /a/b against /a gives "b", which is
// inside; /a against /a/b gives ".."; two equal paths give "." and count as inside.
bool Inside(const fs::path& inner, const fs::path& outer) {
    const fs::path rel = inner.lexically_relative(outer);
    return !rel.empty() && *rel.begin() != "..";
}

void CheckName(const char* what, const std::string& path) {
    if (!NameReachesPlugin(path))
        throw UsageError(std::string(what) + " " + ShownPath(path) +
                         ": the name is not valid UTF-8, and the plug-in takes UTF-16 paths");
}

void CheckSource(const UpgradeOptions& o) {
    struct stat st {};
    if (::stat(o.source.c_str(), &st) != 0)
        throw UsageError("SRC " + ShownPath(o.source) + " cannot be read: " + std::strerror(errno));
    if (!S_ISDIR(st.st_mode)) throw UsageError("SRC " + ShownPath(o.source) + " is not a folder");
    CheckName("SRC", o.source);
    if (o.inPlace && ::access(o.source.c_str(), W_OK | X_OK) != 0)
        throw UsageError("SRC " + ShownPath(o.source) + " is not writable: --in-place cannot replace its files");
}

// The nearest folder that exists at or above `path`, which a new folder is made in.
std::string ExistingAncestor(const std::string& path) {
    fs::path p = fs::absolute(path).lexically_normal();
    std::error_code ec;
    while (!fs::exists(fs::symlink_status(p, ec)) && p.has_parent_path() && p != p.parent_path()) p = p.parent_path();
    return p.string();
}

void CheckDestination(const UpgradeOptions& o) {
    if (o.inPlace) {
        if (!o.destination.empty()) throw UsageError("--in-place replaces the files in SRC: give no DEST");
        if (o.skipExisting) throw UsageError("--skip-existing needs DEST (in place, files in format 7 are skipped)");
        return;
    }
    if (o.destination.empty()) throw UsageError("DEST is required (or --in-place)");
    CheckName("DEST", o.destination);
    struct stat st {};
    if (::stat(o.destination.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
        throw UsageError("DEST " + ShownPath(o.destination) + " is not a folder");
    const std::string made = ExistingAncestor(o.destination);
    if (::stat(made.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || ::access(made.c_str(), W_OK | X_OK) != 0)
        throw UsageError("DEST " + ShownPath(o.destination) + " cannot be made or written: " + ShownPath(made) +
                         (S_ISDIR(st.st_mode) ? " is not writable" : " is not a folder"));
    std::error_code ec;
    const fs::path src = fs::canonical(o.source, ec);
    const fs::path dst = fs::weakly_canonical(fs::absolute(o.destination), ec);
    if (ec) throw UsageError("DEST " + ShownPath(o.destination) + ": " + ec.message());
    if (Inside(dst, src))
        throw UsageError("DEST " + ShownPath(o.destination) + " lies inside SRC " + ShownPath(o.source) +
                         ": the converted files would mix with the originals (use --in-place to replace them)");
    if (Inside(src, dst))
        throw UsageError("SRC " + ShownPath(o.source) + " lies inside DEST " + ShownPath(o.destination) +
                         ": converted files could land among the originals");
}

void CheckReportPath(const char* option, const std::string& report) {
    if (report.empty() || report == "-") return;
    const std::string shown = std::string(option) + " " + ShownPath(report);
    struct stat st {};
    if (::stat(report.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) throw UsageError(shown + " is a folder");
    const std::string folder = FolderOf(report);
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw UsageError(shown + ": the folder " + ShownPath(folder) + " does not exist");
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        throw UsageError(shown + ": the folder " + ShownPath(folder) + " is not writable");
}

void CheckReports(const UpgradeOptions& o) {
    CheckReportPath("--report", o.report);
    CheckReportPath("--report-html", o.reportHtml);
    if (o.report == "-" && o.reportHtml == "-")
        throw UsageError("--report and --report-html cannot both go to standard output");
}

std::optional<std::string> ReadList(const std::string& list) {
    if (list.empty()) return std::nullopt;
    if (list == "-") return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    std::ifstream in(list, std::ios::binary);
    if (!in) throw UsageError("--from-list " + ShownPath(list) + " cannot be read: " + std::strerror(errno));
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Shard ShardOf(const UpgradeOptions& o) {
    if (o.shard.empty()) return {};
    const std::optional<Shard> shard = ParseShard(o.shard);
    if (!shard) throw UsageError("--shard: '" + o.shard + "' is not K/N with K from 1 to N, such as 2/5");
    return *shard;
}

// The processors that this process may use, which can be fewer than the machine has when its
// affinity is restricted. If that cannot be asked, the number of those online is taken, and 1 if
// that fails too.
unsigned Processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<unsigned>(n) : 1;
}

double CpuSeconds(int who) {
    rusage u{};
    ::getrusage(who, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double Rounded(double value, double scale) {
    return std::round(value * scale) / scale;
}

// ---------------------------------------------------------------------------
// The report's members around the files

ReportJson ReportHead(const UpgradeOptions& o) {
    ReportJson h;
    h["report"] = "tarvers upgrade";
    h["schema"] = 2;
    h["source"] = JsonPath(o.source);
    h["destination"] = o.inPlace ? ReportJson(nullptr) : ReportJson(JsonPath(o.destination));
    h["inPlace"] = o.inPlace;
    h["backup"] = o.backup;
    h["render"] = o.render;
    h["skipExisting"] = o.skipExisting;
    h["jobs"] = o.jobs;
    h["timeout"] = o.timeout;
    h["shard"] = o.shard.empty() ? ReportJson(nullptr) : ReportJson(o.shard);
    return h;
}

ReportJson CountsJson(const Counts& c) {
    return {{"files", c.files()},   {"converted", c.converted},     {"failed", c.failed},
            {"skipped", c.skipped}, {"notACircuit", c.notACircuit}, {"notStarted", c.notStarted}};
}

const char* SignalName(int signal) {
    switch (signal) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        default:
            return nullptr;
    }
}

ReportJson ReportTail(const RunOutcome& run, const Summary& summary) {
    rusage self{};
    ::getrusage(RUSAGE_SELF, &self);
    ReportJson t;
    t["interrupted"] = run.signal != 0;
    t["signal"] = run.signal != 0 ? ReportJson(SignalName(run.signal)) : ReportJson(nullptr);
    t["error"] = nullptr;
    t["counts"] = CountsJson(summary.counts());
    t["seconds"] = Rounded(run.seconds, 1e3);
    t["startupSeconds"] = Rounded(run.startup, 1e4);
    t["workersStarted"] = run.workersStarted;
    t["cpuSeconds"] = {{"upgrade", Rounded(CpuSeconds(RUSAGE_SELF), 1e4)},
                       {"workers", Rounded(CpuSeconds(RUSAGE_CHILDREN), 1e4)}};
    t["peakMemoryKiB"] = self.ru_maxrss;
    return t;
}

// A run that could not start still leaves its report, when one was asked for.
void ReportError(ReportWriter& report, const UpgradeOptions& o, const std::string& error) {
    if (!report.open()) return;
    report.Begin(ReportHead(o));
    ReportJson t;
    t["interrupted"] = false;
    t["signal"] = nullptr;
    t["error"] = error;
    t["counts"] = CountsJson({});
    report.End(t);
}

// The page of --report-html is made at the end from the JSON report: from the
// file of --report, or from one of its own in the temporary folder.
class PageData {
public:
    ~PageData() {
        if (!temporary_.empty()) ::unlink(temporary_.c_str());
    }
    // The file the JSON report streams to, or "" for none.
    std::string Prepare(const UpgradeOptions& o) {
        if (o.reportHtml.empty() || (!o.report.empty() && o.report != "-")) return o.report;
        temporary_ = TemporaryParent() + "/tarvers-report-XXXXXX";
        const int fd = ::mkstemp(temporary_.data());
        if (fd < 0) {
            const std::string folder = FolderOf(temporary_);
            temporary_.clear();
            throw UsageError("no temporary file for the report can be made in " + ShownPath(folder) + ": " +
                             std::strerror(errno));
        }
        ::close(fd);
        return temporary_;
    }
    // Writes the page, and the JSON report to standard output when it went there.
    void Finish(const UpgradeOptions& o, const std::string& json) const {
        if (o.reportHtml.empty()) return;
        std::ifstream in(json, std::ios::binary);
        const ReportJson report = ReportJson::parse(in);
        if (o.report == "-") std::cout << report.dump(2, ' ', false, ReportJson::error_handler_t::replace) << std::endl;
        WriteReportHtml(report, o.reportHtml);
    }

private:
    std::string temporary_;
};

// Creates the JSON report; returns the file it goes to ("-", or "" for none).
std::string OpenReport(ReportWriter& report, const UpgradeOptions& o, PageData& page) {
    const std::string path = page.Prepare(o);
    if (path.empty()) return path;
    try {
        report.Open(path);
    } catch (const std::runtime_error& e) {
        throw UsageError(e.what());
    }
    return path;
}

void MakeDestination(const UpgradeOptions& o) {
    if (o.inPlace) return;
    std::error_code ec;
    fs::create_directories(o.destination, ec);
    if (ec) throw UsageError("DEST " + ShownPath(o.destination) + " cannot be made: " + ec.message());
}

// A plug-in that cannot be loaded fails every file alike: said once, before
// any worker starts (the manifest and the part database were read with the
// services).
void CheckPlugin(const ToolServices& services) {
    const PluginLibrary loaded(services.LibraryPath());
}

UpgradeOptions WithDefaults(UpgradeOptions o) {
    if (o.jobs == 0) o.jobs = Processors();
    if (o.timeoutText.empty()) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", o.timeout);
        o.timeoutText = text;
    }
    return o;
}

// What the checks before any work found, for the run.
struct Checked {
    std::string reportFile;  // where the JSON report streams to, "" for none
    std::optional<std::string> list;
    Shard shard;
};

// Everything that can make the command line fail is looked at before the
// first file is converted; throws UsageError for what the user must change.
Checked CheckBeforeWork(const ToolServices& services, const UpgradeOptions& o, ReportWriter& report, PageData& page) {
    Checked checked;
    CheckReports(o);
    checked.reportFile = OpenReport(report, o, page);
    CheckSource(o);
    CheckDestination(o);
    checked.shard = ShardOf(o);
    checked.list = ReadList(o.fromList);
    CheckPlugin(services);
    MakeDestination(o);
    return checked;
}

int Usage(const std::string& what) {
    std::fprintf(stderr, "tarvers upgrade: %s\nRun 'tarvers upgrade --help' for more information.\n", what.c_str());
    return kUsageError;
}

int ExitStatus(const Counts& c, int signal) {
    if (signal != 0) return 128 + signal;
    return c.failed == 0 && c.badNames == 0 ? 0 : 1;
}

// The report streamed to a file that could not take all of it (a full disk):
// the run's files are as the summary says, but the command fails, since the
// report, or the page made from it, is not whole.  Standard output's failure
// is the command line's to tell.
int ReportNotWritten(const UpgradeOptions& o, const std::string& file, int error, int signal) {
    if (file != "-") {
        const std::string what = o.report.empty() || o.report == "-"
                                     ? "the report page cannot be made: its JSON report, in " + ShownPath(file) + ","
                                     : "the report " + ShownPath(file);
        std::fprintf(stderr, "tarvers upgrade: %s could not be written whole: %s\n", what.c_str(),
                     std::strerror(error));
    }
    return signal != 0 ? 128 + signal : 1;
}

}  // namespace

std::string ShownPath(const std::string& bytes) {
    std::string out;
    std::string run;  // the UTF-8 so far, shown as Printable shows texts
    for (size_t i = 0; i < bytes.size();) {
        const size_t at = i;
        if (NextCodePoint(bytes, i) != U'\uFFFD' || i - at > 1) {
            run.append(bytes, at, i - at);
            continue;
        }
        out += Printable(run, false);
        run.clear();
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned char>(bytes[at]));
        out += buf;
    }
    return out + Printable(run, false);
}

int UpgradeCommand(const ToolServices& services, const UpgradeOptions& given) {
    const UpgradeOptions o = WithDefaults(given);
    // From here on a signal waits for the run's first wait, which then stops
    // it: the report, once created, is always finished.
    SignalScope signals;
    PageData page;
    ReportWriter report;
    Checked checked;
    try {
        checked = CheckBeforeWork(services, o, report, page);
    } catch (const UsageError& e) {
        ReportError(report, o, e.what());
        return Usage(e.what());
    } catch (const std::exception& e) {
        ReportError(report, o, e.what());
        throw;
    }
    report.Begin(ReportHead(o));
    std::FILE* summaryOut = o.report == "-" || o.reportHtml == "-" ? stderr : stdout;
    Summary summary;
    const RunOutcome run = RunUpgrade(services, o, checked.list, checked.shard, signals, report, summary);
    summary.Print(summaryOut, {.seconds = run.seconds,
                               .jobs = o.jobs,
                               .signal = run.signal,
                               .reportGiven = !o.report.empty() || !o.reportHtml.empty(),
                               .failuresOnly = services.options().quiet()});
    std::fflush(summaryOut);
    if (!report.End(ReportTail(run, summary)))
        return ReportNotWritten(o, checked.reportFile, report.error(), run.signal);
    page.Finish(o, checked.reportFile);
    return ExitStatus(summary.counts(), run.signal);
}

}  // namespace tarvers::host
