#include "upgrade.h"

#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include "base/utf.h"
#include "circuit_head.h"
#include "plugin_library.h"
#include "progress.h"
#include "report_html.h"
#include "text_layout.h"
#include "upgrade_files.h"
#include "upgrade_record.h"
#include "upgrade_report.h"
#include "upgrade_summary.h"
#include "upgrade_walk.h"
#include "upgrade_worker.h"
#include "worker_pool.h"

namespace tarvers::host {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kUsageError = 2;

// ---------------------------------------------------------------------------
// The command line, checked before any work: a usage error says so as CLI11
// says its own, and nothing is converted.

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string Joined(const std::string& folder, const std::string& name) {
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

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

unsigned Processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<unsigned>(n) : 1;
}

// ---------------------------------------------------------------------------
// Signals: SIGINT, SIGTERM and SIGHUP are blocked for the whole run and taken
// only while the pool waits, so that they cut a wait short and nothing else.

volatile sig_atomic_t gSignal = 0;

void OnSignal(int sig) {
    if (gSignal == 0) gSignal = sig;
}

class SignalScope {
public:
    SignalScope() {
        sigset_t taken;
        sigemptyset(&taken);
        struct sigaction on {};
        on.sa_handler = &OnSignal;
        sigemptyset(&on.sa_mask);
        for (size_t i = 0; i < std::size(kTaken); ++i) {
            sigaddset(&taken, kTaken[i]);
            ::sigaction(kTaken[i], &on, &old_[i]);
        }
        ::pthread_sigmask(SIG_BLOCK, &taken, &waitMask_);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGPIPE, &ignore, &oldPipe_);
        gSignal = 0;
    }
    ~SignalScope() {
        ::pthread_sigmask(SIG_SETMASK, &waitMask_, nullptr);
        for (size_t i = 0; i < std::size(kTaken); ++i) ::sigaction(kTaken[i], &old_[i], nullptr);
        ::sigaction(SIGPIPE, &oldPipe_, nullptr);
    }
    SignalScope(const SignalScope&) = delete;
    SignalScope& operator=(const SignalScope&) = delete;

    // The mask of the waits: the one the run started with.
    const sigset_t& waitMask() const { return waitMask_; }

private:
    static constexpr int kTaken[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction old_[3] {};
    struct sigaction oldPipe_ {};
    sigset_t waitMask_{};
};

// ---------------------------------------------------------------------------
// The total for the status line: a second walk that only counts, beside the
// run, so that the first file starts at once whatever the folder holds.

class Counter {
public:
    Counter(const std::string& source, const std::optional<std::string>& list, Shard shard)
        : thread_([this, source, list, shard] {
              ArchiveWalk walk(source, list, shard);
              while (!stop_ && walk.Next()) ++counted_;
              done_ = !stop_;
          }) {}
    ~Counter() {
        stop_ = true;
        thread_.join();
    }
    Counter(const Counter&) = delete;
    Counter& operator=(const Counter&) = delete;

    size_t counted() const { return counted_; }
    bool done() const { return done_; }

private:
    std::atomic<size_t> counted_{0};
    std::atomic<bool> done_{false};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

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
// What a worker said of its file, or why it said nothing.

void TakeResult(FileRecord& r, const ReportJson& result, std::set<std::string>& made) {
    const std::optional<Outcome> outcome = OutcomeNamed(result.value("outcome", ""));
    r.outcome = outcome.value_or(Outcome::Failed);
    if (result.contains("version")) r.version = result["version"].get<int32_t>();
    if (result.contains("components")) r.components = result["components"].get<unsigned>();
    r.bytes = result.value("bytes", uint64_t{0});
    r.skip = result.value("skip", "");
    r.stage = result.value("stage", outcome ? "" : "worker");
    r.reason = result.value("reason", outcome ? "" : "the worker gave no outcome");
    r.message = result.value("message", "");
    r.note = result.value("note", "");
    r.log = result.value("log", "");
    r.backup = result.value("backup", "");
    if (result.contains("pictures")) r.pictures = result["pictures"].get<std::vector<std::string>>();
    if (result.contains("verify")) r.verify = result["verify"].dump();
    if (result.contains("made"))
        for (const auto& folder : result["made"]) made.insert(folder.get<std::string>());
}

std::string WhyItEnded(const JobEnd& end, const std::string& timeoutText) {
    if (end.how == JobEnd::How::TimedOut) return "took longer than " + timeoutText + " s: the worker was stopped";
    if (end.how == JobEnd::How::Stopped) return "the run was interrupted while it was converted";
    std::string why = WIFSIGNALED(end.status) ? "the worker crashed (" + SignalText(WTERMSIG(end.status)) + ")"
                                              : "the worker ended with status " +
                                                    std::to_string(WIFEXITED(end.status) ? WEXITSTATUS(end.status) : -1) +
                                                    " and no result";
    const std::string plugin = PluginReasonIn(end.log);
    if (!plugin.empty()) why += " after: " + plugin;
    return why;
}

// ---------------------------------------------------------------------------
// The run

class UpgradeRun {
public:
    UpgradeRun(const ToolServices& services, const UpgradeOptions& o, const std::optional<std::string>& list,
               Shard shard, ReportWriter& report)
        : o_(o),
          walk_(o.source, list, shard),
          counter_(o.source, list, shard),
          pool_(o.jobs, WorkerArguments(services, Settings(o)), o.timeout),
          status_(services.options().quiet()),
          report_(report),
          verbose_(services.options().verbose()) {
        if (verbose_) pool_.Observe([this](const WorkerEvent& e) { status_.Say(WorkerLine(e)); });
    }

    // Runs to the end or to a signal; returns the signal, 0 for none.
    int Run(const SignalScope& signals) {
        begun_ = Clock::now();
        status_.Show(Snapshot(), true);
        while (gSignal == 0) {
            Fill();
            if (pool_.Busy() == 0 && walkDone_) break;
            for (const JobEnd& end : pool_.Wait(WaitTime(), signals.waitMask())) Ended(end);
            status_.Show(Snapshot(), false);
            FlushReport();
        }
        const int signal = gSignal;
        if (signal != 0) Interrupt();
        status_.Show(Snapshot(), true);
        status_.End();
        pool_.Shutdown();
        RemoveEmptyFolders();
        return signal;
    }

    double seconds() const { return std::chrono::duration<double>(Clock::now() - begun_).count(); }
    double startup() const { return startup_; }
    const Summary& summary() const { return summary_; }
    size_t workersStarted() const { return pool_.started(); }

private:
    struct InFlight {
        FileRecord record;
        std::time_t started = 0;
    };

    static WorkerSettings Settings(const UpgradeOptions& o) {
        return {o.destination, o.inPlace, o.backup, o.render, o.skipExisting, o.verify};
    }

    std::chrono::milliseconds WaitTime() const {
        return std::chrono::milliseconds(status_.terminal() ? 100 : 1000);
    }

    // A reader of the report sees the run so far, a second late at most.
    void FlushReport() {
        const auto now = Clock::now();
        if (now - flushed_ < std::chrono::seconds(1)) return;
        report_.Flush();
        flushed_ = now;
    }

    Progress Snapshot() const {
        const Counts& c = summary_.counts();
        Progress p;
        p.done = c.done();
        p.failed = c.failed;
        p.totalKnown = walkDone_ || counter_.done();
        p.total = std::max(c.files() + pool_.Busy(), counter_.counted());
        if (walkDone_) p.total = c.files() + pool_.Busy();
        p.elapsed = seconds();
        return p;
    }

    void Finish(const FileRecord& r) {
        summary_.Note(r);
        report_.Add(r);
        if (!verbose_) return;
        if (const std::string lines = FinishedLines(r); !lines.empty()) status_.Say("upgrade: " + lines);
    }

    // -v: "upgrade: worker 3 started (process 4242)", "upgrade: worker 3
    // (process 4242) crashed (signal 11, Segmentation fault), on a.cir".
    std::string WorkerLine(const WorkerEvent& e) const {
        std::string line = "upgrade: worker " + std::to_string(e.worker);
        if (e.kind == WorkerEvent::Kind::Started)
            return line + " started (process " + std::to_string(e.process) +
                   (e.replaced > 0 ? ", in place of process " + std::to_string(e.replaced) : std::string()) + ")";
        line += " (process " + std::to_string(e.process) + ") ";
        if (e.how == JobEnd::How::TimedOut)
            line += "was stopped: its file took longer than " + o_.timeoutText + " s";
        else if (e.how == JobEnd::How::Stopped)
            line += "was stopped: the run was interrupted";
        else if (WIFSIGNALED(e.status))
            line += "crashed (" + SignalText(WTERMSIG(e.status)) + ")";
        else
            line += "ended with status " + std::to_string(WIFEXITED(e.status) ? WEXITSTATUS(e.status) : -1);
        if (const auto it = inFlight_.find(e.tag); it != inFlight_.end()) line += ", on " + ShownPath(it->second.record.rel);
        return line;
    }

    // Hands files to idle workers, settling on the way those that need none.
    void Fill() {
        while (!walkDone_ && pool_.HasIdle()) {
            std::optional<WalkItem> item = walk_.Next();
            if (!item) {
                walkDone_ = true;
                return;
            }
            Take(*item);
        }
    }

    void Take(const WalkItem& item) {
        FileRecord r;
        r.rel = item.rel;
        r.source = item.path;
        r.output = o_.inPlace ? item.path : Joined(o_.destination, item.rel);
        if (SettledHere(item, r)) {
            Finish(r);
            return;
        }
        const uint64_t tag = nextTag_++;
        InFlight& f = inFlight_[tag];
        f.started = std::time(nullptr);
        f.record = std::move(r);
        try {
            pool_.Dispatch(tag, ReportJson{{"in", item.path}, {"out", f.record.output}}.dump());
        } catch (const std::exception& e) {
            FileRecord failed = std::move(f.record);
            inFlight_.erase(tag);
            failed.outcome = Outcome::Failed;
            failed.stage = "worker";
            failed.reason = e.what();
            Finish(failed);
        }
        if (startup_ == 0) startup_ = seconds();
    }

    // Files that the walk settles: links, special files, folders that cannot
    // be read, names the list cannot take, backups, names the plug-in cannot reach.
    bool SettledHere(const WalkItem& item, FileRecord& r) const {
        auto settle = [&](Outcome outcome, const char* code, const std::string& reason) {
            r.outcome = outcome;
            (outcome == Outcome::Failed ? r.stage : r.skip) = code;
            r.reason = reason;
            return true;
        };
        switch (item.kind) {
            case WalkItem::Kind::SymbolicLink:
            case WalkItem::Kind::ThroughLink:
                return settle(Outcome::Skipped, kSkipSymbolicLink, item.reason);
            case WalkItem::Kind::Special:
                return settle(Outcome::Skipped, kSkipNotRegular, item.reason);
            case WalkItem::Kind::UnreadableFolder:
                r.folder = true;
                return settle(Outcome::Failed, "folder", item.reason);
            case WalkItem::Kind::Unreadable:
                return settle(Outcome::Failed, "read", item.reason);
            case WalkItem::Kind::OutsideSource:
                return settle(Outcome::Failed, "list", item.reason + " " + ShownPath(o_.source));
            case WalkItem::Kind::File:
                break;
        }
        if (o_.inPlace && item.rel.size() > 4 && item.rel.compare(item.rel.size() - 4, 4, ".bak") == 0)
            return settle(Outcome::Skipped, kSkipBackupCopy, "a backup copy, left as it is");
        if (!NameReachesPlugin(item.rel)) return BadName(item, r);
        return false;
    }

    // A circuit the plug-in cannot reach by its name is left for the user to
    // rename; any other file is what it is.
    static bool BadName(const WalkItem& item, FileRecord& r) {
        uint64_t size = 0;
        const std::optional<HeadVerdict> verdict = JudgeFile(item.path, size);
        if (verdict && !verdict->circuit) {
            r.outcome = Outcome::NotACircuit;
            r.reason = "not a circuit: " + verdict->why;
            return true;
        }
        if (verdict) r.version = verdict->version;
        r.outcome = Outcome::Skipped;
        r.skip = kSkipNameNotUtf8;
        r.reason =
            "a circuit whose name is not valid UTF-8: the plug-in takes UTF-16 paths and cannot reach it; rename it "
            "and run again";
        return true;
    }

    void Ended(const JobEnd& end) {
        auto it = inFlight_.find(end.tag);
        if (it == inFlight_.end()) return;
        InFlight f = std::move(it->second);
        inFlight_.erase(it);
        FileRecord& r = f.record;
        r.seconds = end.seconds;
        if (end.how == JobEnd::How::Done) {
            try {
                TakeResult(r, ReportJson::parse(end.payload), madeFolders_);
            } catch (const std::exception& e) {
                r.outcome = Outcome::Failed;
                r.stage = "worker";
                r.reason = std::string("the worker's result cannot be read: ") + e.what();
            }
        } else {
            Stopped(f, end);
        }
        Finish(r);
    }

    // A worker that ended before its result: the file is converted when its
    // save completed (the target's name holds a new file); otherwise whatever
    // the worker left goes, and the file is as it was.
    void Stopped(InFlight& f, const JobEnd& end) {
        FileRecord& r = f.record;
        r.log = end.log;
        uint64_t size = 0;
        if (const std::optional<HeadVerdict> head = JudgeFile(r.source, size); head && head->circuit)
            r.version = head->version;
        // The worker noted what the target's name held before it began; a note
        // of another request means it had not begun this one.
        const bool begun = !end.state.empty();
        if (end.saved || (begun && IdentityOf(r.output) != IdentityFromText(end.state))) {
            struct stat st {};
            r.outcome = Outcome::Converted;
            if (::stat(r.output.c_str(), &st) == 0) r.bytes = static_cast<uint64_t>(st.st_size);
            r.note = WhyItEnded(end, o_.timeoutText) + ", after its save";
            return;
        }
        for (const std::string& target : {r.output, r.output + ".old.svg", r.output + ".svg"})
            RemoveSaveTemporaries(target, f.started);
        if (o_.render) RemoveIfNew(r.output + ".old.svg", f.started);
        if (o_.backup) {
            r.backup = r.source + ".bak";
            DropUnneededBackup(r.source, r.backup);
        }
        r.reason = WhyItEnded(end, o_.timeoutText);
        if (end.how == JobEnd::How::NotBegun) {
            r.outcome = Outcome::NotStarted;
            r.reason.clear();
            return;
        }
        if (end.how == JobEnd::How::Stopped) {
            r.outcome = Outcome::NotStarted;
            r.reason += "; it is left as it was";
            return;
        }
        r.outcome = Outcome::Failed;
        r.stage = end.how == JobEnd::How::TimedOut ? "timeout" : "worker";
    }

    static void RemoveIfNew(const std::string& path, std::time_t since) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_mtime + 1 >= since) ::unlink(path.c_str());
    }

    // Stops the workers at once, then lists what the walk had not reached.
    void Interrupt() {
        for (const JobEnd& end : pool_.StopAll()) Ended(end);
        while (!walkDone_) {
            std::optional<WalkItem> item = walk_.Next();
            if (!item) break;
            FileRecord r;
            r.rel = item->rel;
            r.source = item->path;
            r.folder = item->kind == WalkItem::Kind::UnreadableFolder;
            r.outcome = Outcome::NotStarted;
            Finish(r);
        }
        walkDone_ = true;
    }

    // The folders made for files that all failed hold nothing: they go.
    void RemoveEmptyFolders() {
        for (auto it = madeFolders_.rbegin(); it != madeFolders_.rend(); ++it) ::rmdir(it->c_str());
    }

    const UpgradeOptions& o_;
    ArchiveWalk walk_;
    Counter counter_;
    WorkerPool pool_;
    StatusLine status_;
    ReportWriter& report_;
    Summary summary_;
    std::unordered_map<uint64_t, InFlight> inFlight_;
    std::set<std::string> madeFolders_;
    uint64_t nextTag_ = 1;
    bool walkDone_ = false;
    Clock::time_point begun_;
    Clock::time_point flushed_;
    double startup_ = 0;
    bool verbose_;
};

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
    return {{"files", c.files()},          {"converted", c.converted},   {"failed", c.failed},
            {"skipped", c.skipped},        {"notACircuit", c.notACircuit}, {"notStarted", c.notStarted}};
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

ReportJson ReportTail(const UpgradeRun& run, int signal, const std::string& error) {
    rusage self{};
    ::getrusage(RUSAGE_SELF, &self);
    ReportJson t;
    t["interrupted"] = signal != 0;
    t["signal"] = signal != 0 ? ReportJson(SignalName(signal)) : ReportJson(nullptr);
    t["error"] = error.empty() ? ReportJson(nullptr) : ReportJson(error);
    t["counts"] = CountsJson(run.summary().counts());
    t["seconds"] = Rounded(run.seconds(), 1e3);
    t["startupSeconds"] = Rounded(run.startup(), 1e4);
    t["workersStarted"] = run.workersStarted();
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
        const char* tmp = std::getenv("TMPDIR");
        temporary_ = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tarvers-report-XXXXXX";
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

int Usage(const std::string& what) {
    std::fprintf(stderr, "tarvers upgrade: %s\nRun 'tarvers upgrade --help' for more information.\n", what.c_str());
    return kUsageError;
}

int ExitStatus(const Counts& c, int signal) {
    if (signal != 0) return 128 + signal;
    return c.failed == 0 && c.badNames == 0 ? 0 : 1;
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
    UpgradeOptions o = given;
    if (o.jobs == 0) o.jobs = Processors();
    if (o.timeoutText.empty()) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", o.timeout);
        o.timeoutText = text;
    }
    // From here on a signal waits for the run's first wait, which then stops
    // it: the report, once created, is always finished.
    SignalScope signals;
    PageData page;
    ReportWriter report;
    std::string reportFile;
    std::optional<std::string> list;
    Shard shard;
    try {
        CheckReports(o);
        reportFile = OpenReport(report, o, page);
        CheckSource(o);
        CheckDestination(o);
        shard = ShardOf(o);
        list = ReadList(o.fromList);
        CheckPlugin(services);
        MakeDestination(o);
    } catch (const UsageError& e) {
        ReportError(report, o, e.what());
        return Usage(e.what());
    } catch (const std::exception& e) {
        ReportError(report, o, e.what());
        throw;
    }
    report.Begin(ReportHead(o));
    std::FILE* summaryOut = o.report == "-" || o.reportHtml == "-" ? stderr : stdout;
    UpgradeRun run(services, o, list, shard, report);
    const int signal = run.Run(signals);
    run.summary().Print(summaryOut, {.seconds = run.seconds(),
                                     .jobs = o.jobs,
                                     .signal = signal,
                                     .reportGiven = !o.report.empty() || !o.reportHtml.empty(),
                                     .failuresOnly = services.options().quiet()});
    std::fflush(summaryOut);
    report.End(ReportTail(run, signal, ""));
    page.Finish(o, reportFile);
    return ExitStatus(run.summary().counts(), signal);
}

}  // namespace tarvers::host
