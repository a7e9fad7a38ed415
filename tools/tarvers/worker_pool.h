// The worker processes of `tarvers upgrade`: up to `jobs` long-lived copies of
// the tool started with posix_spawn, each in a process group of its own, each
// taking one request line after another on its standard input and answering on
// descriptor 3.  A worker that crashes, closes its answers or outlives its
// deadline is killed with its group and reaped; the slot gets a new worker with
// the next request.  The parent waits in epoll_pwait2 only, with the signal mask
// it is given, so that SIGINT and SIGTERM arrive nowhere else.
//
// The answers are lines "ready" (once, when the worker has started up), "saved"
// (the target is whole) and "done PAYLOAD" (the end of the request); a
// request's time, which --timeout limits, starts once its worker is ready.  What
// a worker and the plug-in in it print goes to a memory file of the worker's
// own, readable after its end too, and so does its note on the request it is
// on (kStateDescriptor), which costs the parent nothing while the worker lives.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvers::host {

struct JobEnd {
    enum class How {
        Done,      // the worker answered "done"; it stays for the next request
        Crashed,   // it ended, or closed its answers, before "done"
        TimedOut,  // it passed its deadline and was killed
        Stopped,   // killed by StopAll
        NotBegun,  // StopAll came while it waited behind another request
    };
    uint64_t tag = 0;  // the caller's, from Dispatch
    How how = How::Done;
    std::string payload;  // of "done"
    bool saved = false;   // the worker said "saved" for this request
    int status = 0;       // waitpid's, when the worker ended
    std::string log;      // what the worker printed during the request, up to kKeptLog bytes
    std::string state;    // the worker's note on the request behind its number, when it had begun it (not for Done)
    double seconds = 0;   // from Dispatch, or the worker's start-up end, to the end
};

// A worker's start or its end before the pool ended it, for a person who
// follows a run (upgrade -v).
struct WorkerEvent {
    enum class Kind { Started, Ended };
    Kind kind = Kind::Started;
    size_t worker = 0;  // its slot, from 1
    pid_t process = 0;
    pid_t replaced = 0;                      // Started: the process of the slot before it, 0 for none
    JobEnd::How how = JobEnd::How::Crashed;  // Ended: why
    int status = 0;                          // Ended: waitpid's
    uint64_t tag = 0;                        // Ended: the request it was on, 0 for none
};

class WorkerPool {
public:
    static constexpr int kAnswerDescriptor = 3;
    // A memory file where the worker notes, before it begins a request, the
    // request's number among those it read (from 1), a space, and what the
    // parent needs to know should it die on the request (lines it may add to
    // as it goes on).
    static constexpr int kStateDescriptor = 4;
    static constexpr size_t kKeptLog = 64 * 1024;
    static constexpr int kStartUpSeconds = 60;
    // Requests a worker holds at once: the one it is on and the next.
    static constexpr size_t kDepth = 2;

    // args: the worker's command line behind the program's name; timeout:
    // seconds a request may take, 0 for no limit.
    WorkerPool(unsigned jobs, std::vector<std::string> args, double timeout);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // True while a worker can take another request.
    bool HasIdle() const;
    // The requests handed out that have not ended.
    size_t Busy() const;

    // Hands `request` (one line, without its end) to the worker with the fewest,
    // started first when its slot has none; it waits behind the worker's
    // current request, if any.  Throws std::runtime_error when no worker can
    // be started or reached.
    void Dispatch(uint64_t tag, const std::string& request);

    // Waits at most `wait` for answers, ends and deadlines, with `mask` as the
    // signal mask while it waits; returns the requests that ended.  A signal
    // cuts the wait short.
    std::vector<JobEnd> Wait(std::chrono::milliseconds wait, const sigset_t& mask);

    // Kills every worker that is on a request and returns those requests, and
    // those that waited behind them as not begun.
    std::vector<JobEnd> StopAll();

    // Ends the idle workers (their input ends) and waits for them, so that
    // their processor time counts among the children's.
    void Shutdown();

    // The processes started so far, for the report.
    size_t started() const { return started_; }

    // Called with every start of a worker and every end that the pool did not ask for.
    void Observe(std::function<void(const WorkerEvent&)> observer) { observer_ = std::move(observer); }

private:
    struct Job;
    struct Slot;
    Slot* Emptiest();
    size_t Number(const Slot& slot) const;
    void Start(Slot& slot);
    static bool Send(Slot& slot, Job& job);
    void Restart(Slot& slot);
    bool Drain(Slot& slot, std::vector<JobEnd>& ends);
    void Read(Slot& slot, std::vector<JobEnd>& ends);
    void Answered(Slot& slot, std::string_view line, std::vector<JobEnd>& ends);
    void Ended(Slot& slot, JobEnd::How how, std::vector<JobEnd>& ends);
    static JobEnd KilledOn(const Slot& slot, const Job& job, JobEnd::How how, std::string state);
    static std::string StateOf(const Slot& slot, const Job& job);
    void KillProcess(Slot& slot);
    void Close(Slot& slot);
    void Kill(Slot& slot);
    std::chrono::steady_clock::time_point Deadline(const Slot& slot) const;

    // Workers whose answers one wait takes; the others wait for the next.
    static constexpr size_t kMostWorkersAWake = 64;

    std::vector<Slot> slots_;
    std::vector<std::string> args_;
    double timeout_;
    int epoll_;  // the answers of the running workers
    size_t started_ = 0;
    std::function<void(const WorkerEvent&)> observer_;
};

// "signal 11, Segmentation fault"
std::string SignalText(int signal);

// What a file (a worker's memory file) holds from its start, `most` bytes at most.
std::string ReadFromStart(int fd, size_t most);

}  // namespace tarvers::host
