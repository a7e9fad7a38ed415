/*
 * Takes files from a walk, settles some of them on the spot and hands the rest as JSON requests to
 * a pool of worker processes. Each request carries a tag that keys its record in a map; when a
 * wait on the pool reports an end, the tag finds the record, the worker's result or the manner of
 * its end fills it in, and it goes to the summary and the report. One thread does all of this; a
 * second only counts files for the status line. The signals must be blocked before the run is
 * built, since that second thread inherits the mask of the thread that starts it.
 */
#include "upgrade_run.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <iterator>
#include <set>
#include <thread>
#include <unordered_map>

#include "circuit_head.h"
#include "progress.h"
#include "upgrade_files.h"
#include "upgrade_staging.h"
#include "upgrade_walk.h"
#include "upgrade_worker.h"
#include "worker_pool.h"

namespace tarvers::host {

namespace {

volatile sig_atomic_t gSignal = 0;

void OnSignal(int sig) {
    if (gSignal == 0) gSignal = sig;
}

}  // namespace

SignalScope::SignalScope() {
    sigset_t taken;
    sigemptyset(&taken);
    struct sigaction on {};
    on.sa_handler = &OnSignal;
    sigemptyset(&on.sa_mask);
    // The saved action in old_[i] belongs to kTaken[i], and the destructor restores by the same
    // index: a signal added to kTaken needs old_ made larger too.
    for (size_t i = 0; i < std::size(kTaken); ++i) {
        sigaddset(&taken, kTaken[i]);
        ::sigaction(kTaken[i], &on, &old_[i]);
    }
    ::pthread_sigmask(SIG_BLOCK, &taken, &waitMask_);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &oldPipe_);
    // The signals are blocked in this thread by now, so clearing the flag here keeps a signal
    // taken under an earlier scope from ending this run before its first file.
    gSignal = 0;
}

// The mask goes back while the handlers still stand: a signal left pending then reaches OnSignal,
// not the old action, which for these signals is by default to end the process.
SignalScope::~SignalScope() {
    ::pthread_sigmask(SIG_SETMASK, &waitMask_, nullptr);
    for (size_t i = 0; i < std::size(kTaken); ++i) ::sigaction(kTaken[i], &old_[i], nullptr);
    ::sigaction(SIGPIPE, &oldPipe_, nullptr);
}

int SignalScope::Caught() {
    return gSignal;
}

namespace {

using Clock = std::chrono::steady_clock;

// The total for the status line: a second walk that only counts, beside the
// run, so that the first file starts at once whatever the folder holds.

class Counter {
public:
    // Walks the same source, list and shard as the run, so both count the same files. The thread
    // holds its own copies of the three and needs nothing of the caller's.
    Counter(const std::string& source, const std::optional<std::string>& list, Shard shard)
        : thread_([this, source, list, shard] {
              ArchiveWalk walk(source, list, shard);
              while (!stop_ && walk.Next()) ++counted_;
              // A walk cut short by stop_ leaves done_ false, so a partial count is not shown as
              // the known total.
              done_ = !stop_;
          }) {}
    // The flag must be set before the join: the thread looks at it between two files, so the wait
    // lasts no longer than the step of the walk in progress.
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
    // Declared last because members are built in this order: the thread reads and writes the three
    // atomics from its first moment.
    std::thread thread_;
};

// What a worker said of its file, or why it said nothing.

void TakeResult(FileRecord& r, const ReportJson& result, std::set<std::string>& made) {
    // A missing or unknown outcome makes the file failed, and only then do stage and reason get
    // defaults: an empty object gives Failed, "worker", "the worker gave no outcome". A stage or
    // reason that the worker did send is kept either way.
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

// The manner of the end is tested before the status, since a worker stopped by the run was not at
// fault. Otherwise the status decides: an exit with 3 gives "the worker ended with status 3 and no
// result", and a status that is neither an exit nor a signal shows as -1. A plug-in reason found
// in the log is added after it.
std::string WhyItEnded(const JobEnd& end, const std::string& timeoutText) {
    if (end.how == JobEnd::How::TimedOut) return "took longer than " + timeoutText + " s: the worker was stopped";
    if (end.how == JobEnd::How::Stopped) return "the run was interrupted while it was converted";
    std::string why = WIFSIGNALED(end.status)
                          ? "the worker crashed (" + SignalText(WTERMSIG(end.status)) + ")"
                          : "the worker ended with status " +
                                std::to_string(WIFEXITED(end.status) ? WEXITSTATUS(end.status) : -1) + " and no result";
    const std::string plugin = PluginReasonIn(end.log);
    if (!plugin.empty()) why += " after: " + plugin;
    return why;
}

class UpgradeRun {
public:
    UpgradeRun(const ToolServices& services, const UpgradeOptions& o, const std::optional<std::string>& list,
               Shard shard, ReportWriter& report, Summary& summary)
        : o_(o),
          walk_(o.source, list, shard),
          counter_(o.source, list, shard),
          pool_(o.jobs, WorkerArguments(services, Settings(o)), o.timeout),
          status_(services.options().quiet()),
          report_(report),
          summary_(summary),
          verbose_(services.options().verbose()) {
        if (verbose_) pool_.Observe([this](const WorkerEvent& e) { status_.Say(WorkerLine(e)); });
    }

    // Runs to the end or to a signal; returns the signal, 0 for none.
    int Run(const SignalScope& signals) {
        begun_ = Clock::now();
        status_.Show(Snapshot(), true);
        while (SignalScope::Caught() == 0) {
            // Fill comes before the test for the end because it is what sets walkDone_. It returns
            // with the walk finished or with no worker idle, so the wait below has a job to wait
            // for.
            Fill();
            if (pool_.Busy() == 0 && walkDone_) break;
            for (const JobEnd& end : pool_.Wait(WaitTime(), signals.waitMask())) Ended(end);
            status_.Show(Snapshot(), false);
            FlushReport();
        }
        const int signal = SignalScope::Caught();
        // The interrupted files are recorded before the last status line, so that its counts take
        // them in.
        if (signal != 0) Interrupt();
        status_.Show(Snapshot(), true);
        status_.End();
        pool_.Shutdown();
        // Comes after the shutdown of the pool, when no worker is left to put a file into one of
        // these folders.
        RemoveEmptyFolders();
        return signal;
    }

    // Measured afresh at each call, so it has a meaning only once Run has set begun_.
    double seconds() const { return std::chrono::duration<double>(Clock::now() - begun_).count(); }
    double startup() const { return startup_; }
    size_t workersStarted() const { return pool_.started(); }

private:
    struct InFlight {
        FileRecord record;
        // Wall-clock time, unlike begun_, because the clean-up compares it with the modification
        // times of files.
        std::time_t started = 0;
    };

    // The values are matched by position, so their order here must follow that of WorkerSettings.
    static WorkerSettings Settings(const UpgradeOptions& o) {
        return {o.destination, o.inPlace, o.backup, o.render, o.skipExisting, o.verify};
    }

    // Bounds the wait so that the status line and the report move on even when no file ends: ten
    // times a second on a terminal, else once a second, the pace of FlushReport.
    std::chrono::milliseconds WaitTime() const { return std::chrono::milliseconds(status_.terminal() ? 100 : 1000); }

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
        // Either walk may be ahead, so the larger count stands until the run's own walk is done
        // and its count is exact. With 10 files recorded and 4 in work, a counter at 9 gives 14
        // and a counter at 500 gives 500.
        p.total = std::max(c.files() + pool_.Busy(), counter_.counted());
        if (walkDone_) p.total = c.files() + pool_.Busy();
        p.elapsed = seconds();
        return p;
    }

    // Each record passes here exactly when it is final, whether the walk, a worker, a failed
    // dispatch or an interrupt settled it; calling it twice for a file would count the file twice.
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
        // Tags start at 1 and leave the map when their file ends, so an event whose tag is not
        // found names no file.
        if (const auto it = inFlight_.find(e.tag); it != inFlight_.end())
            line += ", on " + ShownPath(it->second.record.rel);
        return line;
    }

    // Hands files to idle workers, settling on the way those that need none.
    void Fill() {
        // The walk is drawn on only while a worker is idle. A file settled without a worker leaves
        // that worker idle, so the loop goes straight on to the next one.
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
        // In place the output is the source itself; otherwise it has the same relative path under
        // the destination.
        r.output = o_.inPlace ? item.path : PathIn(o_.destination, item.rel);
        if (SettledHere(item, r)) {
            Finish(r);
            return;
        }
        const uint64_t tag = nextTag_++;
        InFlight& f = inFlight_[tag];
        // The reference stays good while other files come and go: an unordered_map does not move
        // its elements, even when it grows.
        f.started = std::time(nullptr);
        f.record = std::move(r);
        // A request that cannot be built or sent fails this one file and the run goes on.
        try {
            pool_.Dispatch(tag, ReportJson{{"in", item.path}, {"out", f.record.output}}.dump());
        } catch (const std::exception& e) {
            // The record is moved out first, because the erase destroys what f refers to.
            FileRecord failed = std::move(f.record);
            inFlight_.erase(tag);
            failed.outcome = Outcome::Failed;
            failed.stage = "worker";
            failed.reason = e.what();
            Finish(failed);
        }
        // Zero means not set yet, so only the first file to come this far sets it.
        if (startup_ == 0) startup_ = seconds();
    }

    // Files that the walk settles: links, special files, folders that cannot
    // be read, names the list cannot take, backups, names the plug-in cannot reach.
    bool SettledHere(const WalkItem& item, FileRecord& r) const {
        // Writes the code to stage for a failure and to skip for anything else, and returns true
        // so that each case can settle and return in one statement.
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
        // Only an in-place run puts its backups beside the sources, and without this test a second
        // run would take them for input. "a.cir.bak" is skipped, while a path that is just ".bak"
        // is not longer than 4 and goes on as an ordinary file. The name alone decides; the
        // content is not looked at.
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
        // Only a clear verdict against it makes the file not a circuit. A file with no verdict
        // takes the skip below, without a version.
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
        // An end whose tag has no record is ignored, so a file is finished no more than once.
        if (it == inFlight_.end()) return;
        InFlight f = std::move(it->second);
        inFlight_.erase(it);
        FileRecord& r = f.record;
        r.seconds = end.seconds;
        if (end.how == JobEnd::How::Done) {
            // Text that does not parse, or a field that cannot be read, becomes a failure of this
            // file instead of an exception that ends the run. Fields read before the throw stay in
            // the record.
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
    // save completed; otherwise whatever the worker left goes, and the file is
    // as it was.
    void Stopped(InFlight& f, const JobEnd& end) {
        FileRecord& r = f.record;
        r.log = end.log;
        uint64_t size = 0;
        // No result came to tell the version, so it is read from the head of the file.
        if (const std::optional<HeadVerdict> head = JudgeFile(r.source, size); head && head->circuit)
            r.version = head->version;
        // Decided before any clean-up, since a file whose save completed must keep the backup and
        // the picture that CleanUpAfter may remove.
        if (SavedBeforeItsEnd(r, end)) {
            struct stat st {};
            r.outcome = Outcome::Converted;
            if (::stat(r.output.c_str(), &st) == 0) r.bytes = static_cast<uint64_t>(st.st_size);
            r.note = WhyItEnded(end, o_.timeoutText) + ", after its save";
            return;
        }
        CleanUpAfter(f);
        // The folders it made for the file go at the end, if nothing else came into them.
        for (const std::string& folder : TargetNoteFrom(end.state).made) madeFolders_.insert(folder);
        // The reason stays empty here, and FinishedLines then gives no line for the file. A file
        // cut off in the middle, below, gets a reason and so a line.
        if (end.how == JobEnd::How::NotBegun) {
            r.outcome = Outcome::NotStarted;
            return;
        }
        r.reason = WhyItEnded(end, o_.timeoutText);
        if (end.how == JobEnd::How::Stopped) {
            r.outcome = Outcome::NotStarted;
            r.reason += "; it is left as it was";
            return;
        }
        r.outcome = Outcome::Failed;
        r.stage = end.how == JobEnd::How::TimedOut ? "timeout" : "worker";
    }

    // The worker said so, or the target's name holds another file than the
    // worker noted before it began (a note of another request: it had not begun).
    static bool SavedBeforeItsEnd(const FileRecord& r, const JobEnd& end) {
        if (end.saved) return true;
        // PutInPlace renames a new file over the target, so a changed identity shows that the
        // rename took place. With no note there is nothing to compare, and the save counts as not
        // done.
        return !end.state.empty() && IdentityOf(r.output) != TargetNoteFrom(end.state).target;
    }

    // What a worker stopped in the middle of a file left: the temporaries of
    // its save and of its pictures, the picture before, a backup not needed.
    void CleanUpAfter(InFlight& f) const {
        FileRecord& r = f.record;
        RemoveStagedTemporaries(r.output);
        for (const std::string& picture : {r.output + ".old.svg", r.output + ".svg"})
            RemovePictureTemporaries(picture, f.started);
        if (o_.render) RemoveIfNew(r.output + ".old.svg", f.started);
        if (o_.backup) {
            r.backup = r.source + ".bak";
            DropUnneededBackup(r.source, r.backup);
        }
    }

    // Removes only a regular file, and lstat keeps it from following a link. One second of slack
    // allows for times in whole seconds: with a start at 1000, a file of 999 goes and one of 998
    // stays.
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
        // The set is sorted and a folder sorts before the paths inside it, so going backwards
        // takes "out/a/b" before "out/a". A folder that holds anything makes rmdir fail and stays,
        // which is why the result is not looked at.
        for (auto it = madeFolders_.rbegin(); it != madeFolders_.rend(); ++it) ::rmdir(it->c_str());
    }

    // Held by reference, as are the report and the summary: all three must outlive the run.
    const UpgradeOptions& o_;
    ArchiveWalk walk_;
    Counter counter_;
    WorkerPool pool_;
    StatusLine status_;
    ReportWriter& report_;
    Summary& summary_;
    std::unordered_map<uint64_t, InFlight> inFlight_;
    std::set<std::string> madeFolders_;
    uint64_t nextTag_ = 1;
    bool walkDone_ = false;
    Clock::time_point begun_;
    Clock::time_point flushed_;
    double startup_ = 0;
    bool verbose_;
};

}  // namespace

RunOutcome RunUpgrade(const ToolServices& services, const UpgradeOptions& o, const std::optional<std::string>& list,
                      Shard shard, const SignalScope& signals, ReportWriter& report, Summary& summary) {
    UpgradeRun run(services, o, list, shard, report, summary);
    // The figures are read after Run returns, so the seconds include the shutdown of the pool and
    // the removal of folders.
    const int signal = run.Run(signals);
    return {
        .signal = signal, .seconds = run.seconds(), .startup = run.startup(), .workersStarted = run.workersStarted()};
}

}  // namespace tarvers::host
