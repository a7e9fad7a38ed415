#include "upgrade.h"

#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "base/utf.h"
#include "circuit_head.h"
#include "output_target.h"
#include "platform/posix/save_temporaries.h"
#include "plugin_library.h"
#include "progress.h"
#include "report_html.h"
#include "text_layout.h"
#include "upgrade_worker.h"
#include "worker_process.h"

namespace tarvers::host {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Json = nlohmann::ordered_json;

constexpr int kUsageError = 2;
// Skipped files listed in the summary; the report lists them all.
constexpr size_t kSkipsShown = 20;

enum class Outcome { Converted, Failed, Skipped };

const char* OutcomeName(Outcome o) {
    switch (o) {
        case Outcome::Converted:
            return "converted";
        case Outcome::Failed:
            return "failed";
        case Outcome::Skipped:
            return "skipped";
    }
    return "?";
}

// Why a file was skipped, as the report names it.
constexpr const char* kNotACircuit = "not-a-circuit";
constexpr const char* kNameNotUtf8 = "name-not-utf8";
constexpr const char* kSymbolicLink = "symbolic-link";
constexpr const char* kNotRegular = "not-a-regular-file";
constexpr const char* kBackupCopy = "backup-copy";

struct Entry {
    std::string rel;  // relative to SRC, as bytes; a folder's ends with '/'
    std::string source;
    std::string output;
    bool folder = false;
    uint64_t size = 0;
    std::optional<int32_t> version;
    Outcome outcome = Outcome::Skipped;
    bool pending = false;  // to be converted
    std::string skip;
    std::string stage;
    std::string reason;   // the plug-in's, or the tool's where the plug-in gave none
    std::string message;  // the worker's own
    std::string log;      // the worker's standard error
    std::optional<unsigned> components;
    uint64_t bytes = 0;
    double seconds = 0;
    std::string backup;
    std::string oldSvg;
    std::string newSvg;
};

// ---------------------------------------------------------------------------
// Names

std::string HexOf(const std::string& bytes) {
    std::string out;
    char buf[4];
    for (unsigned char c : bytes) {
        std::snprintf(buf, sizeof buf, "%02x", c);
        out += buf;
    }
    return out;
}

std::string Joined(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// ---------------------------------------------------------------------------
// Usage errors: said as CLI11 says its own, status 2.

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

bool Inside(const fs::path& inner, const fs::path& outer) {
    const fs::path rel = inner.lexically_relative(outer);
    return !rel.empty() && *rel.begin() != "..";
}

void CheckOptions(const UpgradeOptions& o) {
    struct stat st {};
    if (::stat(o.source.c_str(), &st) != 0)
        throw UsageError("SRC " + ShownPath(o.source) + " cannot be read: " + std::strerror(errno));
    if (!S_ISDIR(st.st_mode)) throw UsageError("SRC " + ShownPath(o.source) + " is not a folder");
    if (!NameReachesPlugin(o.source))
        throw UsageError("SRC " + ShownPath(o.source) +
                         ": the name is not valid UTF-8, and the plug-in takes UTF-16 paths");
    if (o.report == "-" && o.reportHtml == "-")
        throw UsageError("--report and --report-html cannot both go to standard output");
    if (o.inPlace) {
        if (!o.destination.empty()) throw UsageError("--in-place replaces the files in SRC: give no DEST");
        return;
    }
    if (o.backup) throw UsageError("--backup needs --in-place");
    if (o.destination.empty()) throw UsageError("DEST is required (or --in-place)");
    if (!NameReachesPlugin(o.destination))
        throw UsageError("DEST " + ShownPath(o.destination) +
                         ": the name is not valid UTF-8, and the plug-in takes UTF-16 paths");
    if (::stat(o.destination.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
        throw UsageError("DEST " + ShownPath(o.destination) + " is not a folder");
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

// ---------------------------------------------------------------------------
// Finding the files

class Collector {
public:
    Collector(const UpgradeOptions& o) : o_(o) {}

    void Walk(const std::string& dir, const std::string& rel) {
        DIR* d = ::opendir(dir.c_str());
        if (d == nullptr) {
            FailFolder(rel, std::string("the folder cannot be read: ") + std::strerror(errno));
            return;
        }
        std::vector<std::string> names;
        for (;;) {
            errno = 0;
            const dirent* e = ::readdir(d);
            if (e == nullptr) {
                if (errno != 0)
                    FailFolder(rel, std::string("the folder cannot be read to its end: ") + std::strerror(errno));
                break;
            }
            const std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(d);
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) Take(Joined(dir, name), Joined(rel, name));
    }

    // One path that the walk met or the list named.
    void Take(const std::string& path, const std::string& rel) {
        if (!seen_.insert(rel).second) return;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            Entry& e = Add(rel, path);
            Fail(e, "read", std::string("cannot be read: ") + std::strerror(errno));
            return;
        }
        if (S_ISDIR(st.st_mode)) {
            Walk(path, rel);
            return;
        }
        Entry& e = Add(rel, path);
        if (S_ISLNK(st.st_mode)) {
            Skip(e, kSymbolicLink, "a symbolic link, not followed");
        } else if (!S_ISREG(st.st_mode)) {
            Skip(e, kNotRegular, "not a regular file");
        } else if (o_.inPlace && EndsWith(rel, ".bak")) {
            Skip(e, kBackupCopy, "a backup copy, left as it is");
        } else {
            Judge(e);
        }
    }

    void TakeList(const std::string& list) {
        std::string text;
        if (list == "-") {
            text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        } else {
            std::ifstream in(list, std::ios::binary);
            if (!in) throw UsageError("--from-list " + ShownPath(list) + " cannot be read: " + std::strerror(errno));
            text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        // NUL-separated when it holds a NUL (find -print0), else one name a line.
        const char separator = text.find('\0') != std::string::npos ? '\0' : '\n';
        const fs::path root = fs::absolute(o_.source).lexically_normal();
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find(separator, start);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(start, end - start);
            start = end + 1;
            if (separator == '\n' && !line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty()) continue;
            const fs::path given(line);
            const fs::path full = (given.is_absolute() ? given : root / given).lexically_normal();
            std::string rel = full.lexically_relative(root).generic_string();
            while (!rel.empty() && rel.back() == '/') rel.pop_back();
            if (rel.empty() || rel == "." || rel.rfind("..", 0) == 0) {
                Entry& e = Add(line, line);
                Fail(e, "list", "not inside SRC " + ShownPath(o_.source));
                continue;
            }
            if (ThroughLink(rel)) {
                Entry& e = Add(rel, Joined(o_.source, rel));
                Skip(e, kSymbolicLink, "reached through a symbolic link, not followed");
                continue;
            }
            Take(Joined(o_.source, rel), rel);
        }
    }

    std::vector<Entry> Entries() { return std::move(entries_); }

private:
    // A listed name whose folders include a symbolic link leads out of the
    // tree that the walk sees.
    bool ThroughLink(const std::string& rel) const {
        for (size_t slash = rel.find('/'); slash != std::string::npos; slash = rel.find('/', slash + 1)) {
            struct stat st {};
            if (::lstat(Joined(o_.source, rel.substr(0, slash)).c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return true;
        }
        return false;
    }

    Entry& Add(const std::string& rel, const std::string& path) {
        Entry e;
        e.rel = rel;
        e.source = path;
        e.output = o_.inPlace ? path : Joined(o_.destination, rel);
        entries_.push_back(std::move(e));
        return entries_.back();
    }

    static void Fail(Entry& e, const char* stage, const std::string& reason) {
        e.outcome = Outcome::Failed;
        e.stage = stage;
        e.reason = reason;
    }
    static void Skip(Entry& e, const char* why, const std::string& reason) {
        e.outcome = Outcome::Skipped;
        e.skip = why;
        e.reason = reason;
    }

    void FailFolder(const std::string& rel, const std::string& reason) {
        Entry& e = Add(rel.empty() ? "./" : rel + "/", rel.empty() ? o_.source : Joined(o_.source, rel));
        e.folder = true;
        e.output.clear();
        Fail(e, "folder", reason);
    }

    void Judge(Entry& e) {
        const std::optional<HeadVerdict> verdict = JudgeFile(e.source, e.size);
        if (!verdict) {
            Fail(e, "read", std::string("cannot be read: ") + std::strerror(errno));
            return;
        }
        e.version = verdict->version;
        if (!verdict->circuit) {
            e.version.reset();
            Skip(e, kNotACircuit, "not a circuit: " + verdict->why);
            return;
        }
        if (!NameReachesPlugin(e.rel)) {
            Skip(e, kNameNotUtf8,
                 "a circuit whose name is not valid UTF-8: the plug-in takes UTF-16 paths and cannot reach it; "
                 "rename it and run again");
            return;
        }
        e.pending = true;
    }

    const UpgradeOptions& o_;
    std::vector<Entry> entries_;
    std::set<std::string> seen_;
};

// ---------------------------------------------------------------------------
// Preparing a file for its worker and cleaning up after one that was stopped

// Makes the folder and those above it that are missing, and notes each one
// made, so that those left empty by failed files can go again.
bool MakeFolders(const std::string& folder, std::vector<std::string>& made, std::string& why) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    const std::string parent = FolderOf(folder);
    if (parent != folder && !MakeFolders(parent, made, why)) return false;
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
        why = "cannot create the folder " + ShownPath(folder) + ": " + std::strerror(errno);
        return false;
    }
    made.push_back(folder);
    return true;
}

bool CopyFile(const std::string& from, const std::string& to, std::string& why) {
    struct stat st {};
    if (::stat(from.c_str(), &st) != 0) {
        why = std::strerror(errno);
        return false;
    }
    const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    const bool ok = CopyFileTo(from, fd) && ::fsync(fd) == 0;
    if (!ok) why = std::strerror(errno);
    if (::close(fd) != 0 && ok) why = std::strerror(errno);
    if (!ok) ::unlink(to.c_str());
    return ok;
}

// FILE.bak holds the original: a second name of the same file, which the save
// does not touch since it puts a new file in FILE's place; a copy where the
// file system has no second names.
bool MakeBackup(Entry& e, std::string& why) {
    const std::string bak = e.source + ".bak";
    struct stat st {};
    if (::lstat(bak.c_str(), &st) == 0) {
        why = ShownPath(NameOf(bak)) + " exists already: it is kept, and the file is not converted";
        return false;
    }
    if (::link(e.source.c_str(), bak.c_str()) != 0) {
        if (errno == EEXIST) {
            why = ShownPath(NameOf(bak)) + " exists already";
            return false;
        }
        std::string copyWhy;
        if (!CopyFile(e.source, bak, copyWhy)) {
            why = "cannot keep a backup " + ShownPath(NameOf(bak)) + ": " + copyWhy;
            return false;
        }
    }
    e.backup = bak;
    return true;
}

// A backup of a file that was not replaced is a second copy of what is still
// there: it goes, so that a failed file is left as it was.
void DropUnneededBackup(Entry& e) {
    if (e.backup.empty()) return;
    struct stat a {};
    struct stat b {};
    if (::stat(e.source.c_str(), &a) == 0 && ::stat(e.backup.c_str(), &b) == 0 && a.st_ino == b.st_ino &&
        a.st_dev == b.st_dev) {
        ::unlink(e.backup.c_str());
        e.backup.clear();
    } else if (::stat(e.backup.c_str(), &b) == 0 && ::stat(e.source.c_str(), &a) == 0) {
        // A copy (no second names): the file was not replaced when it is the same.
        std::ifstream x(e.source, std::ios::binary);
        std::ifstream y(e.backup, std::ios::binary);
        const std::string xs((std::istreambuf_iterator<char>(x)), std::istreambuf_iterator<char>());
        const std::string ys((std::istreambuf_iterator<char>(y)), std::istreambuf_iterator<char>());
        if (xs == ys) {
            ::unlink(e.backup.c_str());
            e.backup.clear();
        }
    }
}

// A worker stopped in the middle of a save leaves the temporary file that the
// save writes beside its target: the plug-in's (named by base/save_temporary.h)
// or the tool's own for a picture ("NAME.~XXXXXX"); it goes.
void RemoveLeftoverTemporaries(const std::string& target, std::time_t since) {
    if (target.empty()) return;
    const std::string folder = FolderOf(target);
    platform::RemoveAbandonedSaveTemporaries(folder, NameOf(target));
    const std::string prefix = NameOf(target) + ".~";
    DIR* d = ::opendir(folder.c_str());
    if (d == nullptr) return;
    std::vector<std::string> doomed;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
        struct stat st {};
        const std::string path = Joined(folder, name);
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_mtime + 1 >= since) doomed.push_back(path);
    }
    ::closedir(d);
    for (const std::string& path : doomed) ::unlink(path.c_str());
}

// ---------------------------------------------------------------------------
// What a worker said

// The plug-in's own reasons, "Tarvers: ..." lines of the worker's standard error.
std::string PluginReason(const std::string& log) {
    std::string reason;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Tarvers: ", 0) != 0) continue;
        if (!reason.empty()) reason += "; ";
        reason += line.substr(9);
    }
    return reason;
}

std::string LastLine(const std::string& log) {
    std::istringstream in(log);
    std::string last;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) last = line;
    return last;
}

// "tarvers: path: text" as the worker's messages run: the path is said by the summary.
std::string WithoutPath(std::string message, const std::string& path) {
    if (message.rfind(path + ": ", 0) == 0) message.erase(0, path.size() + 2);
    return message;
}

void Settle(Entry& e, WorkerProcess& w, bool timedOut, double timeout) {
    e.log = w.errors();
    const int status = w.status();
    if (timedOut) {
        e.outcome = Outcome::Failed;
        e.stage = "timeout";
        e.reason = "took longer than " + DurationText(timeout) + ": the worker was stopped";
        return;
    }
    if (WIFSIGNALED(status)) {
        e.outcome = Outcome::Failed;
        e.stage = "worker";
        e.reason = "the worker crashed (" + SignalText(WTERMSIG(status)) + ")";
        const std::string plugin = PluginReason(e.log);
        if (!plugin.empty()) e.reason += " after: " + plugin;
        return;
    }
    Json result;
    const std::string line = LastLine(w.output());
    try {
        result = Json::parse(line);
    } catch (const std::exception&) {
        result = Json();
    }
    if (!result.is_object()) {
        e.outcome = Outcome::Failed;
        e.stage = "worker";
        e.reason = "the worker ended with status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) +
                   " and no result";
        const std::string last = LastLine(e.log);
        if (!last.empty()) e.reason += ": " + last;
        return;
    }
    if (result.contains("format") && result["format"].is_number_integer()) e.version = result["format"].get<int32_t>();
    if (result.contains("components") && result["components"].is_number_unsigned())
        e.components = result["components"].get<unsigned>();
    if (result.contains("bytes") && result["bytes"].is_number_unsigned()) e.bytes = result["bytes"].get<uint64_t>();
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && !result.contains("stage");
    if (ok) {
        e.outcome = Outcome::Converted;
        return;
    }
    e.outcome = Outcome::Failed;
    e.stage = result.value("stage", "worker");
    e.message = WithoutPath(result.value("message", ""), e.source);
    e.message = WithoutPath(e.message, e.output);
    const std::string plugin = PluginReason(e.log);
    e.reason = !plugin.empty() ? plugin : e.message;
    if (e.reason.empty()) e.reason = "the worker ended with status " + std::to_string(WEXITSTATUS(status));
}

// ---------------------------------------------------------------------------
// The display while it runs

volatile sig_atomic_t gInterrupted = 0;
// Written to when a worker ends, so that the wait for output wakes up at once.
int gEndedPipe[2] = {-1, -1};

void OnInterrupt(int) {
    gInterrupted = 1;
}

void OnChildEnded(int) {
    const int saved = errno;
    if (gEndedPipe[1] >= 0) (void)!::write(gEndedPipe[1], "x", 1);
    errno = saved;
}

class ProgressView {
public:
    ProgressView() : terminal_(::isatty(STDERR_FILENO) == 1) {}

    void Show(const Progress& p, bool force) {
        const auto now = Clock::now();
        if (terminal_) {
            if (!force && now - last_ < std::chrono::milliseconds(100)) return;
            std::fprintf(stderr, "\r%s\x1b[K", ProgressBar(p, Columns() - 1).c_str());
            drawn_ = true;
        } else {
            if (!force && now - last_ < std::chrono::seconds(2)) return;
            if (p.done == lastDone_ && !force) return;
            std::fprintf(stderr, "%s\n", ProgressLine(p).c_str());
            lastDone_ = p.done;
        }
        std::fflush(stderr);
        last_ = now;
    }

    // Takes the bar away before the summary.
    void End() {
        if (terminal_ && drawn_) std::fprintf(stderr, "\r\x1b[K");
        std::fflush(stderr);
    }

private:
    static size_t Columns() {
        winsize ws{};
        if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col >= 20) return ws.ws_col;
        return 80;
    }

    bool terminal_;
    bool drawn_ = false;
    size_t lastDone_ = static_cast<size_t>(-1);
    Clock::time_point last_{};
};

// ---------------------------------------------------------------------------
// Running the workers

struct Running {
    size_t entry;
    std::unique_ptr<WorkerProcess> worker;
    Clock::time_point started;
    std::time_t startedWall;
};

class Pool {
public:
    Pool(const ToolServices& services, const UpgradeOptions& o, std::vector<Entry>& entries)
        : services_(services), o_(o), entries_(entries) {}

    void Run(ProgressView& view) {
        std::vector<size_t> queue;
        for (size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i].pending) queue.push_back(i);
        // Taken from the back, the largest first, so that no large file is left
        // alone at the end.
        std::stable_sort(queue.begin(), queue.end(),
                         [&](size_t a, size_t b) { return entries_[a].size < entries_[b].size; });
        progress_.total = queue.size();
        const size_t jobs = std::max<size_t>(1, o_.jobs);
        begun_ = Clock::now();
        view.Show(Snapshot(), true);
        while (!queue.empty() || !running_.empty()) {
            if (gInterrupted != 0) {
                Interrupt(queue);
                break;
            }
            while (running_.size() < jobs && !queue.empty()) {
                const size_t next = queue.back();
                queue.pop_back();
                Launch(next);
            }
            Wait();
            view.Show(Snapshot(), false);
        }
        view.Show(Snapshot(), true);
    }

    double seconds() const { return std::chrono::duration<double>(Clock::now() - begun_).count(); }

    // The folders made for files that all failed hold nothing: they go.
    void RemoveEmptyFolders() {
        for (auto it = madeFolders_.rbegin(); it != madeFolders_.rend(); ++it) ::rmdir(it->c_str());
    }

private:
    Progress Snapshot() const {
        Progress p = progress_;
        p.elapsed = std::chrono::duration<double>(Clock::now() - begun_).count();
        return p;
    }

    void Done(Entry& e) {
        e.pending = false;
        ++progress_.done;
        if (e.outcome != Outcome::Converted) ++progress_.failed;
    }

    void Launch(size_t index) {
        Entry& e = entries_[index];
        std::string why;
        if (!o_.inPlace && !MakeFolders(FolderOf(e.output), madeFolders_, why)) {
            Fail(e, "write", why);
            return;
        }
        if (o_.inPlace && o_.backup && !MakeBackup(e, why)) {
            Fail(e, "backup", why);
            return;
        }
        if (o_.render) {
            e.oldSvg = e.output + ".old.svg";
            e.newSvg = e.output + ".svg";
        }
        try {
            std::unique_ptr<WorkerProcess> worker;
            if (o_.workers == "exec") {
                std::vector<std::string> args{kWorkerCommand, e.source, e.output};
                if (o_.render) args.insert(args.end(), {"--old-svg", e.oldSvg, "--new-svg", e.newSvg});
                const std::vector<std::string> common = services_.options().ToArguments();
                args.insert(args.end(), common.begin(), common.end());
                worker = std::make_unique<WorkerProcess>(args);
            } else {
                const WorkerRequest request{e.source, e.output, e.oldSvg, e.newSvg};
                worker = std::make_unique<WorkerProcess>(
                    [this, &request] { return UpgradeWorkerCommand(services_, request); });
            }
            running_.push_back(Running{index, std::move(worker), Clock::now(), std::time(nullptr)});
        } catch (const std::exception& ex) {
            DropUnneededBackup(e);
            Fail(e, "worker", ex.what());
        }
    }

    void Fail(Entry& e, const char* stage, const std::string& reason) {
        e.outcome = Outcome::Failed;
        e.stage = stage;
        e.reason = reason;
        Done(e);
    }

    // Waits for output, an end or a deadline, whichever comes first.
    void Wait() {
        if (running_.empty()) return;
        std::vector<pollfd> fds;
        if (gEndedPipe[0] >= 0) fds.push_back({gEndedPipe[0], POLLIN, 0});
        auto wait = std::chrono::milliseconds(100);
        const auto now = Clock::now();
        for (Running& r : running_) {
            if (r.worker->outFd() >= 0) fds.push_back({r.worker->outFd(), POLLIN, 0});
            if (r.worker->errFd() >= 0) fds.push_back({r.worker->errFd(), POLLIN, 0});
            if (o_.timeout > 0) {
                const auto deadline =
                    r.started + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o_.timeout));
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
                wait = std::min(wait, std::max(left, std::chrono::milliseconds(0)));
            }
        }
        const int n = ::poll(fds.data(), fds.size(), static_cast<int>(wait.count()));
        if (n > 0) {
            for (const pollfd& p : fds) {
                if (p.revents == 0) continue;
                if (p.fd == gEndedPipe[0]) {
                    char drained[64];
                    while (::read(gEndedPipe[0], drained, sizeof drained) > 0) {
                    }
                    continue;
                }
                for (Running& r : running_) r.worker->ReadFrom(p.fd);
            }
        }
        const auto after = Clock::now();
        for (size_t i = 0; i < running_.size();) {
            Running& r = running_[i];
            const double took = std::chrono::duration<double>(after - r.started).count();
            bool timedOut = false;
            if (r.worker->Reaped()) {
                // Ended by itself: what it wrote is all in the pipes now.
                r.worker->Drain();
            } else if (o_.timeout > 0 && took >= o_.timeout) {
                r.worker->Kill();
                r.worker->Drain();
                timedOut = true;
            } else {
                ++i;
                continue;
            }
            Finish(r, took, timedOut);
            running_.erase(running_.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }

    void Finish(Running& r, double took, bool timedOut) {
        Entry& e = entries_[r.entry];
        e.seconds = took;
        Settle(e, *r.worker, timedOut, o_.timeout);
        if (e.outcome != Outcome::Converted) {
            for (const std::string& target : {e.output, e.oldSvg, e.newSvg})
                RemoveLeftoverTemporaries(target, r.startedWall);
            DropUnneededBackup(e);
        }
        Done(e);
    }

    void Interrupt(std::vector<size_t>& queue) {
        for (Running& r : running_) {
            r.worker->Kill();
            r.worker->Drain();
            Entry& e = entries_[r.entry];
            e.seconds = std::chrono::duration<double>(Clock::now() - r.started).count();
            e.log = r.worker->errors();
            for (const std::string& target : {e.output, e.oldSvg, e.newSvg})
                RemoveLeftoverTemporaries(target, r.startedWall);
            DropUnneededBackup(e);
            Fail(e, "interrupted", "the run was interrupted while this file was converted");
        }
        running_.clear();
        for (size_t i : queue) Fail(entries_[i], "interrupted", "the run was interrupted before this file");
        queue.clear();
    }

    const ToolServices& services_;
    const UpgradeOptions& o_;
    std::vector<Entry>& entries_;
    std::vector<Running> running_;
    std::vector<std::string> madeFolders_;
    Progress progress_;
    Clock::time_point begun_;
};

// ---------------------------------------------------------------------------
// The summary and the report

// The report's text of a path: UTF-8, with U+FFFD for what is not.
std::string JsonPath(const std::string& bytes) {
    return NameReachesPlugin(bytes) ? bytes : Utf8FromUtf16(Utf16FromUtf8(bytes));
}

Json EntryJson(const Entry& e) {
    Json j;
    j["file"] = JsonPath(e.rel);
    if (!NameReachesPlugin(e.rel)) j["nameBytes"] = HexOf(e.rel);
    j["kind"] = e.folder ? "folder" : "file";
    j["outcome"] = OutcomeName(e.outcome);
    j["version"] = e.version ? Json(*e.version) : Json(nullptr);
    j["components"] = e.components ? Json(*e.components) : Json(nullptr);
    j["seconds"] = std::round(e.seconds * 1e4) / 1e4;
    if (e.outcome == Outcome::Converted) {
        j["output"] = JsonPath(e.output);
        j["bytes"] = e.bytes;
        if (!e.oldSvg.empty()) j["pictures"] = {JsonPath(e.oldSvg), JsonPath(e.newSvg)};
    }
    if (!e.backup.empty()) j["backup"] = JsonPath(e.backup);
    if (e.outcome == Outcome::Skipped) j["skip"] = e.skip;
    if (e.outcome == Outcome::Failed) j["stage"] = e.stage;
    if (!e.reason.empty()) j["reason"] = e.reason;
    if (!e.message.empty() && e.message != e.reason) j["message"] = e.message;
    if (!e.log.empty()) j["log"] = e.log;
    return j;
}

struct Counts {
    size_t converted = 0;
    size_t failed = 0;
    size_t skipped = 0;
    size_t notCircuit = 0;
    size_t badName = 0;
    size_t otherSkips = 0;
};

Counts Count(const std::vector<Entry>& entries) {
    Counts c;
    for (const Entry& e : entries) {
        if (e.outcome == Outcome::Converted) ++c.converted;
        if (e.outcome == Outcome::Failed) ++c.failed;
        if (e.outcome != Outcome::Skipped) continue;
        ++c.skipped;
        if (e.skip == kNotACircuit)
            ++c.notCircuit;
        else if (e.skip == kNameNotUtf8)
            ++c.badName;
        else
            ++c.otherSkips;
    }
    return c;
}

Json ReportOf(const UpgradeOptions& o, const std::vector<Entry>& entries, const Counts& c, double seconds) {
    Json r;
    r["source"] = JsonPath(o.source);
    r["destination"] = o.inPlace ? Json(nullptr) : Json(JsonPath(o.destination));
    r["inPlace"] = o.inPlace;
    r["backup"] = o.backup;
    r["render"] = o.render;
    r["jobs"] = o.jobs;
    r["timeout"] = o.timeout;
    r["workers"] = o.workers;
    r["seconds"] = std::round(seconds * 1e3) / 1e3;
    // Processor time: of this process, which starts and follows the workers,
    // and of the workers together.
    auto cpu = [](int who) {
        rusage u{};
        ::getrusage(who, &u);
        return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
               static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    };
    r["cpuSeconds"] = {{"upgrade", std::round(cpu(RUSAGE_SELF) * 1e3) / 1e3},
                       {"workers", std::round(cpu(RUSAGE_CHILDREN) * 1e3) / 1e3}};
    r["counts"] = {{"files", entries.size()},   {"converted", c.converted},    {"failed", c.failed},
                   {"skipped", c.skipped},      {"notACircuit", c.notCircuit}, {"nameNotUtf8", c.badName},
                   {"otherSkips", c.otherSkips}};
    Json files = Json::array();
    for (const Entry& e : entries) files.push_back(EntryJson(e));
    r["files"] = files;
    return r;
}

void PrintSummary(std::FILE* out, const UpgradeOptions& o, const std::vector<Entry>& entries, const Counts& c,
                  double seconds) {
    const size_t attempted = c.converted + c.failed;
    std::fprintf(out, "upgrade: %zu converted, %zu failed, %zu skipped (%zu not a circuit", c.converted, c.failed,
                 c.skipped, c.notCircuit);
    if (c.badName > 0) std::fprintf(out, ", %zu for a name that is not UTF-8", c.badName);
    if (c.otherSkips > 0) std::fprintf(out, ", %zu links, backups or special files", c.otherSkips);
    if (seconds < 60)
        std::fprintf(out, ") in %.2f s", seconds);
    else
        std::fprintf(out, ") in %s", DurationText(seconds).c_str());
    if (seconds > 0 && attempted > 0)
        std::fprintf(out, ", %.1f files/s with %u jobs", static_cast<double>(attempted) / seconds, o.jobs);
    std::fprintf(out, "\n");
    if (c.failed > 0) {
        std::fprintf(out, "failed:\n");
        for (const Entry& e : entries)
            if (e.outcome == Outcome::Failed)
                std::fprintf(out, "  %s: %s\n", ShownPath(e.rel).c_str(), Printable(e.reason, false).c_str());
    }
    if (c.badName > 0) {
        std::fprintf(out, "skipped, a name that is not UTF-8 (these are circuits: rename them and run again):\n");
        for (const Entry& e : entries)
            if (e.outcome == Outcome::Skipped && e.skip == kNameNotUtf8)
                std::fprintf(out, "  %s\n", ShownPath(e.rel).c_str());
    }
    size_t shown = 0;
    const size_t others = c.skipped - c.badName;
    if (others > 0) std::fprintf(out, "skipped:\n");
    for (const Entry& e : entries) {
        if (e.outcome != Outcome::Skipped || e.skip == kNameNotUtf8) continue;
        if (shown++ == kSkipsShown) {
            std::fprintf(out, "  ... and %zu more%s\n", others - kSkipsShown,
                         o.report.empty() ? "" : " (the report lists them all)");
            break;
        }
        std::fprintf(out, "  %s: %s\n", ShownPath(e.rel).c_str(), Printable(e.reason, false).c_str());
    }
}

// glibc loads the converter modules of a code page at its first iconv_open in
// a process: the plug-in decodes the texts of formats 3 to 5 from the ANSI code
// page (TARVERS_ANSI_CODEPAGE, default 1252) to UTF-16.  Opened here once, the
// modules are there in every worker forked from this process.
class LoadedConverter {
public:
    LoadedConverter() {
        const char* cp = std::getenv("TARVERS_ANSI_CODEPAGE");
        const std::string page = cp != nullptr && *cp != '\0' ? cp : "1252";
        cd_ = ::iconv_open("UTF-16LE", ("CP" + page).c_str());
    }
    ~LoadedConverter() {
        if (cd_ != reinterpret_cast<iconv_t>(-1)) ::iconv_close(cd_);
    }
    LoadedConverter(const LoadedConverter&) = delete;
    LoadedConverter& operator=(const LoadedConverter&) = delete;

private:
    iconv_t cd_;
};

unsigned Processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<unsigned>(n) : 1;
}

// Restores the signal handling of the parent when the run ends.
class SignalScope {
public:
    SignalScope() {
        if (::pipe2(gEndedPipe, O_CLOEXEC | O_NONBLOCK) != 0) gEndedPipe[0] = gEndedPipe[1] = -1;
        struct sigaction ended {};
        ended.sa_handler = &OnChildEnded;
        ended.sa_flags = SA_NOCLDSTOP | SA_RESTART;
        sigemptyset(&ended.sa_mask);
        ::sigaction(SIGCHLD, &ended, &oldChild_);
        struct sigaction on {};
        on.sa_handler = &OnInterrupt;
        sigemptyset(&on.sa_mask);
        ::sigaction(SIGINT, &on, &oldInt_);
        ::sigaction(SIGTERM, &on, &oldTerm_);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGPIPE, &ignore, &oldPipe_);
        gInterrupted = 0;
    }
    ~SignalScope() {
        ::sigaction(SIGCHLD, &oldChild_, nullptr);
        for (int& fd : gEndedPipe) {
            if (fd >= 0) ::close(fd);
            fd = -1;
        }
        ::sigaction(SIGINT, &oldInt_, nullptr);
        ::sigaction(SIGTERM, &oldTerm_, nullptr);
        ::sigaction(SIGPIPE, &oldPipe_, nullptr);
    }
    SignalScope(const SignalScope&) = delete;
    SignalScope& operator=(const SignalScope&) = delete;

private:
    struct sigaction oldChild_ {};
    struct sigaction oldInt_ {};
    struct sigaction oldTerm_ {};
    struct sigaction oldPipe_ {};
};

}  // namespace

std::string ShownPath(const std::string& bytes) {
    std::string out;
    for (size_t i = 0; i < bytes.size();) {
        // The longest run that is UTF-8, shown as Printable shows texts.
        size_t j = i;
        std::string run;
        while (j < bytes.size()) {
            const auto lead = static_cast<unsigned char>(bytes[j]);
            const size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            if (j + n > bytes.size() || !NameReachesPlugin(bytes.substr(j, n))) break;
            run += bytes.substr(j, n);
            j += n;
        }
        out += Printable(run, false);
        if (j < bytes.size()) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned char>(bytes[j]));
            out += buf;
            ++j;
        }
        i = j;
    }
    return out;
}

int UpgradeCommand(const ToolServices& services, const UpgradeOptions& given) {
    UpgradeOptions o = given;
    if (o.jobs == 0) o.jobs = Processors();
    std::vector<Entry> entries;
    try {
        CheckOptions(o);
        Collector collector(o);
        if (o.fromList.empty())
            collector.Walk(o.source, "");
        else
            collector.TakeList(o.fromList);
        entries = collector.Entries();
    } catch (const UsageError& e) {
        std::fprintf(stderr, "tarvers upgrade: %s\nRun 'tarvers upgrade --help' for more information.\n", e.what());
        return kUsageError;
    }
    // A plug-in that cannot be loaded fails every file alike: say so once,
    // before any worker starts (the manifest and the part database were read
    // with the services).  The plug-in stays loaded for the workers that are
    // copies of this process.
    const PluginLibrary loaded(services.LibraryPath());
    std::optional<LoadedConverter> converter;
    if (o.workers == "fork") converter.emplace();

    if (!o.inPlace) {
        std::vector<std::string> made;
        std::string why;
        if (!MakeFolders(o.destination, made, why)) throw std::runtime_error(why);
    }

    std::FILE* summary = o.report == "-" || o.reportHtml == "-" ? stderr : stdout;
    double seconds = 0;
    {
        SignalScope signals;
        ProgressView view;
        Pool pool(services, o, entries);
        pool.Run(view);
        view.End();
        seconds = pool.seconds();
        pool.RemoveEmptyFolders();
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.rel < b.rel; });
    const Counts counts = Count(entries);
    PrintSummary(summary, o, entries, counts, seconds);
    std::fflush(summary);
    if (!o.report.empty() || !o.reportHtml.empty()) {
        const Json report = ReportOf(o, entries, counts, seconds);
        if (!o.report.empty()) WriteWholeFile(o.report, report.dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
        if (!o.reportHtml.empty()) WriteReportHtml(report, o.reportHtml);
    }
    return counts.failed == 0 && counts.badName == 0 && gInterrupted == 0 ? 0 : 1;
}

}  // namespace tarvers::host
