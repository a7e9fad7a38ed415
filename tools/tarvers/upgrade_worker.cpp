#include "upgrade_worker.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "circuit_head.h"
#include "circuit_session.h"
#include "diff.h"
#include "diff_snapshot.h"
#include "output_target.h"
#include "render.h"
#include "system_io.h"
#include "upgrade_files.h"
#include "upgrade_record.h"
#include "upgrade_staging.h"
#include "worker_pool.h"

namespace tarvers::host {

namespace {

using Json = nlohmann::json;

constexpr int kAnswers = WorkerPool::kAnswerDescriptor;

// The fault that the tests ask of the worker of this file at this moment, if any.
void ActOnTestFault(const std::string& in, const std::string& moment) {
    const char* faults = std::getenv(kWorkerFaultVariable);
    if (faults == nullptr) return;
    std::istringstream list(faults);
    for (std::string item; std::getline(list, item, ',');) {
        const size_t colon = item.find(':');
        if (colon == std::string::npos || item.substr(colon + 1) != NameOf(in)) continue;
        const std::string what = item.substr(0, colon);
        if (what == "crash" && moment == "open") {
            // A crash as a fault in a module would give, past any handler that
            // a sanitizer may have put in place, and without a core file.
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            std::signal(SIGSEGV, SIG_DFL);
            ::raise(SIGSEGV);
        }
        if ((what == "hang" && moment == "open") || (what == "hang-after-save" && moment == "saved"))
            for (;;) ::pause();
    }
}

void Answer(const std::string& line) {
    if (!WriteAll(kAnswers, line + "\n")) std::_Exit(1);  // the parent is gone
}

// The note on the request the worker is on (upgrade_files.h says what it
// holds): emptied first, so that a worker that dies before its first line has
// begun nothing; the folders it makes are added after it.
class Note {
public:
    void Begin(uint64_t number, const std::string& out) {
        written_ = 0;
        if (::ftruncate(WorkerPool::kStateDescriptor, 0) != 0) return;  // not started by a pool
        Add(std::to_string(number) + " " + TargetNoteText(IdentityOf(out)));
    }
    void Add(const std::string& text) {
        if (::pwrite(WorkerPool::kStateDescriptor, text.data(), text.size(), static_cast<off_t>(written_)) ==
            static_cast<ssize_t>(text.size()))
            written_ += text.size();
    }

private:
    size_t written_ = 0;
};

// The worker's standard error is a memory file of its own: emptied before each
// file, read after it.
void ClearLog() {
    std::fflush(stdout);
    if (::ftruncate(STDERR_FILENO, 0) != 0) return;
}

std::string ReadLog() {
    std::fflush(stdout);
    std::fflush(stderr);
    return ReadFromStart(STDERR_FILENO, WorkerPool::kKeptLog);
}

// "path: text", as the tool's messages run: the summary says the path itself.
std::string WithoutPath(std::string message, const std::string& path) {
    if (message.rfind(path + ": ", 0) == 0) message.erase(0, path.size() + 2);
    return message;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    if (from.empty()) return text;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

bool Newer(const struct stat& a, const struct stat& b) {
    return a.st_mtim.tv_sec != b.st_mtim.tv_sec ? a.st_mtim.tv_sec > b.st_mtim.tv_sec
                                                : a.st_mtim.tv_nsec > b.st_mtim.tv_nsec;
}

// DEST holds a format-7 file newer than the source.
bool UpToDate(const std::string& in, const std::string& out) {
    struct stat source {};
    struct stat target {};
    if (::stat(in.c_str(), &source) != 0 || ::lstat(out.c_str(), &target) != 0 || !S_ISREG(target.st_mode))
        return false;
    uint64_t size = 0;
    const std::optional<HeadVerdict> head = JudgeFile(out, size);
    return head && head->circuit && head->version == kCurrentFormat && Newer(target, source);
}

class Worker {
public:
    Worker(const ToolServices& services, const WorkerSettings& settings) : services_(services), settings_(settings) {}

    void Serve() {
        session_.emplace(services_);
        Answer("ready");
        uint64_t number = 0;
        for (std::string line; std::getline(std::cin, line);) {
            const Json request = Json::parse(line);
            const std::string in = request.at("in").get<std::string>();
            const std::string out = request.at("out").get<std::string>();
            note_.Begin(++number, out);
            Answer("done " + Convert(in, out).dump(-1, ' ', false, Json::error_handler_t::replace));
        }
    }

private:
    Json Convert(const std::string& in, const std::string& out) {
        ClearLog();
        stagedAs_.clear();
        Json r = Json::object();
        if (Examine(in, out, r)) {
            std::string backup;
            if (Prepare(in, out, backup, r)) {
                ConvertFile(in, out, r);
                if (!backup.empty() && r.value("outcome", "") != "converted") DropUnneededBackup(in, backup);
                if (!backup.empty()) r["backup"] = backup;
            }
        }
        const std::string log = ReadLog();
        if (!log.empty()) r["log"] = log;
        const std::string stage = r.value("stage", "");
        if (r.value("outcome", "") == "failed" && (stage == "open" || stage == "save")) {
            const std::string plugin = PluginReasonIn(log);
            if (!plugin.empty()) r["reason"] = plugin;
        }
        // A staged save's temporary is the target to the user.
        for (const char* key : {"reason", "message"})
            if (r.contains(key)) r[key] = Replaced(r[key].get<std::string>(), stagedAs_, out);
        return r;
    }

    static void Settle(Json& r, Outcome outcome, const char* code, const std::string& reason) {
        r["outcome"] = OutcomeName(outcome);
        r[outcome == Outcome::Failed ? "stage" : "skip"] = code;
        r["reason"] = reason;
    }

    // The head of the source, and whether there is anything to do; false when
    // the file is settled here.
    bool Examine(const std::string& in, const std::string& out, Json& r) const {
        uint64_t size = 0;
        const std::optional<HeadVerdict> verdict = JudgeFile(in, size);
        if (!verdict) {
            Settle(r, Outcome::Failed, "read", std::string("cannot be read: ") + std::strerror(errno));
            return false;
        }
        if (verdict->version) r["version"] = *verdict->version;
        if (!verdict->circuit) {
            r.erase("version");
            r["outcome"] = OutcomeName(Outcome::NotACircuit);
            r["reason"] = "not a circuit: " + verdict->why;
            return false;
        }
        if (settings_.inPlace && verdict->version == kCurrentFormat) {
            Settle(r, Outcome::Skipped, kSkipAlreadyCurrent, "already in format 7");
            return false;
        }
        if (settings_.skipExisting && UpToDate(in, out)) {
            Settle(r, Outcome::Skipped, kSkipUpToDate, "DEST holds it in format 7, newer than the source");
            return false;
        }
        return true;
    }

    // The output's folders, or the backup; false when the file fails here.
    bool Prepare(const std::string& in, const std::string& out, std::string& backup, Json& r) {
        std::string why;
        if (!settings_.inPlace) {
            std::vector<std::string> made;
            const bool ok = PrepareOutput(settings_.destination, out, made, why);
            if (!made.empty()) {
                note_.Add(MadeFoldersNoteText(made));
                r["made"] = made;
            }
            if (!ok) Settle(r, Outcome::Failed, "write", why);
            return ok;
        }
        if (settings_.backup && !MakeBackup(in, backup, why)) {
            Settle(r, Outcome::Failed, "backup", why);
            return false;
        }
        return true;
    }

    // The version-2 reader carries the curve step from one curve to the next
    // for the whole process: a plug-in that has opened a version-2 file is
    // loaded afresh before the next one, which then starts where a new process
    // starts.
    CircuitSession& SessionFor(int32_t version) {
        if (!session_ || (version == 2 && readVersion2_)) {
            session_.reset();
            session_.emplace(services_);
            readVersion2_ = false;
        } else {
            session_->RenewHost();
        }
        if (version == 2) readVersion2_ = true;
        return *session_;
    }

    void ConvertFile(const std::string& in, const std::string& out, Json& r) {
        const char* stage = "open";
        bool saved = false;
        try {
            ActOnTestFault(in, "open");
            CircuitSession& session = SessionFor(r.value("version", 0));
            r["version"] = session.Open(in);
            r["components"] = session.host().doc().Count;
            // What the source gave, before the save stamps its date and modes.
            std::optional<DocumentSnapshot> read;
            if (settings_.verify) read = TakeSnapshot(session.host(), in, r["version"].get<int32_t>());
            if (settings_.render) {
                stage = "render";
                WriteWholeFile(out + ".old.svg", RenderCircuit(session.host(), in));
            }
            stage = "save";
            if (read) {
                if (!SaveVerified(session, *read, out, r)) return;
            } else {
                r["bytes"] = session.Save(out, SaveKind::Whole).bytes;
            }
            saved = true;
            r["outcome"] = OutcomeName(Outcome::Converted);
            if (settings_.render) Answer("saved");
            ActOnTestFault(in, "saved");
            // The steps on the saved file come here, each free to fail without
            // undoing the conversion: the target is whole already.
            if (settings_.render) {
                stage = "render";
                DrawSaved(session, out, read.has_value());
                r["pictures"] = {out + ".old.svg", out + ".svg"};
            }
        } catch (const std::exception& e) {
            const std::string message = WithoutPath(WithoutPath(Replaced(e.what(), stagedAs_, out), in), out);
            if (saved) {
                r["note"] = std::string(stage) + ": " + message;
                return;
            }
            Settle(r, Outcome::Failed, stage, message);
            r["message"] = message;
        }
    }

    // Saves to a temporary beside `out`, opens it again and compares its
    // document with what the source gave; only a file that comes back the same
    // takes out's place.  One that does not fails, and leaves `out` as it was:
    // the source in place, the earlier output in DEST.
    bool SaveVerified(CircuitSession& session, const DocumentSnapshot& read, const std::string& out, Json& r) {
        StagedSave staged(out);
        stagedAs_ = staged.path();
        r["bytes"] = session.Save(staged.path(), SaveKind::Whole, out).bytes;
        staged.HoldSaved();
        std::string why;
        try {
            const DocumentDiff diff = CompareDocuments(read, OpenSnapshot(session, staged.path()));
            r["verify"] = VerificationJson(diff);
            if (diff.Equal()) {
                staged.PutInPlace();
                return true;
            }
            why = "the saved file does not hold what the source gave: " + DiffSummary(diff);
        } catch (const ToolError& e) {
            r["verify"] = {{"result", "differs"}, {"summary", e.what()}};
            why = std::string("the saved file does not open again: ") + e.what();
        }
        if (!settings_.inPlace && IdentityOf(out)) why += "; DEST keeps the file it held before";
        Settle(r, Outcome::Failed, "verify", why);
        return false;
    }

    // The verification left the saved file open; without it, it is opened here.
    static void DrawSaved(CircuitSession& session, const std::string& out, bool open) {
        if (!open) {
            session.RenewHost();
            session.Open(out);
        }
        WriteWholeFile(out + ".svg", RenderCircuit(session.host(), out));
    }

    const ToolServices& services_;
    const WorkerSettings& settings_;
    std::optional<CircuitSession> session_;
    bool readVersion2_ = false;
    std::string stagedAs_;  // the temporary that the file was saved to, which messages name as its target
    Note note_;
};

}  // namespace

std::vector<std::string> WorkerArguments(const ToolServices& services, const WorkerSettings& settings) {
    std::vector<std::string> args{kWorkerCommand};
    const std::vector<std::string> common = services.options().ToArguments();
    args.insert(args.end(), common.begin(), common.end());
    if (!settings.destination.empty()) args.insert(args.end(), {"--dest", settings.destination});
    if (settings.inPlace) args.push_back("--in-place");
    if (settings.backup) args.push_back("--backup");
    if (settings.render) args.push_back("--render");
    if (settings.skipExisting) args.push_back("--skip-existing");
    if (!settings.verify) args.push_back("--no-verify");
    return args;
}

int UpgradeWorkerCommand(const ToolServices& services, const WorkerSettings& settings) {
    // A worker outlives no parent: killed with it, whatever it is doing.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    Worker(services, settings).Serve();
    return 0;
}

}  // namespace tarvers::host
