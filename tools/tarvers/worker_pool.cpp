#include "worker_pool.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <iterator>
#include <stdexcept>
#include <string_view>

#include "system_io.h"

extern char** environ;

namespace tarvers::host {

namespace {

using Clock = std::chrono::steady_clock;

void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Moves a descriptor above the standard ones and descriptor 3, so that the
// spawn's dup2 onto 0 to 3 never meets a descriptor that is its own target.
int High(int fd) {
    if (fd < 0) return fd;
    const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    ::close(fd);
    return high;
}

[[noreturn]] void Fail(const std::string& what, int err) {
    throw std::runtime_error("cannot start a worker: " + what + ": " + std::strerror(err));
}

// Closes the attributes and file actions on every path out of the spawn.
struct SpawnSetup {
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

// A worker takes the signals' defaults and none blocked, in a group of its own
// so that the terminal's Ctrl-C reaches the parent alone: the parent decides.
void SetSignals(posix_spawnattr_t& attributes) {
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGCHLD}) sigaddset(&defaults, sig);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> p;
    for (std::string& t : texts) p.push_back(t.data());
    p.push_back(nullptr);
    return p;
}

}  // namespace

// One request handed to a worker: the first of a slot's is the one it is on,
// a second one waits in its input, so that the worker goes on without waiting
// for the parent to wake up.
struct WorkerPool::Job {
    uint64_t tag = 0;
    std::string line;     // the request, for a new worker when the one it waited for ended
    uint64_t number = 0;  // among the requests its worker was sent, from 1
    bool saved = false;
    Clock::time_point dispatched;
    Clock::time_point since;  // when its time began: when it became the first, or its worker's start-up end
};

struct WorkerPool::Slot {
    pid_t pid = -1;
    int requests = -1;    // write end of its standard input
    int answers = -1;     // read end of its descriptor 3
    int log = -1;         // its standard output and error, a memory file
    int state = -1;       // its descriptor 4, a memory file: its note on the request it is on
    uint64_t sent = 0;    // requests sent to it
    pid_t last = 0;       // the process it had before, for the events
    std::string pending;  // answer bytes short of a line end
    int status = 0;       // waitpid's, once it ended
    bool ready = false;   // it said "ready": its start-up is over
    std::deque<Job> jobs;
};

WorkerPool::WorkerPool(unsigned jobs, std::vector<std::string> args, double timeout)
    : slots_(jobs == 0 ? 1 : jobs), args_(std::move(args)), timeout_(timeout), epoll_(::epoll_create1(EPOLL_CLOEXEC)) {
    if (epoll_ < 0) throw std::runtime_error(std::string("cannot wait for workers: ") + std::strerror(errno));
}

WorkerPool::~WorkerPool() {
    for (Slot& s : slots_) Kill(s);
    ::close(epoll_);
}

bool WorkerPool::HasIdle() const {
    for (const Slot& s : slots_)
        if (s.jobs.size() < kDepth) return true;
    return false;
}

size_t WorkerPool::Busy() const {
    size_t n = 0;
    for (const Slot& s : slots_) n += s.jobs.size();
    return n;
}

// The descriptors of a new worker: its input, its answers and its messages.
namespace {

struct Channels {
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    int log = -1;
    int state = -1;

    void CloseAll() {
        for (int* fd : {&in[0], &in[1], &out[0], &out[1], &log, &state}) CloseFd(*fd);
    }
};

Channels MakeChannels() {
    Channels c;
    if (::pipe2(c.in, O_CLOEXEC) != 0 || ::pipe2(c.out, O_CLOEXEC) != 0) {
        const int err = errno;
        c.CloseAll();
        Fail("a pipe", err);
    }
    for (int* fd : {&c.in[0], &c.in[1], &c.out[0], &c.out[1]}) *fd = High(*fd);
    c.log = High(::memfd_create("tarvers-worker-log", MFD_CLOEXEC));
    c.state = High(::memfd_create("tarvers-worker-state", MFD_CLOEXEC));
    if (c.log < 0 || c.state < 0) {
        const int err = errno;
        c.CloseAll();
        Fail("a memory file for its messages", err);
    }
    // Appended to, so that the worker's truncation before each file starts it afresh.
    ::fcntl(c.log, F_SETFL, ::fcntl(c.log, F_GETFL) | O_APPEND);
    return c;
}

}  // namespace

void WorkerPool::Start(Slot& slot) {
    Channels c = MakeChannels();
    SpawnSetup setup;
    posix_spawn_file_actions_adddup2(&setup.actions, c.in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, c.log, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, c.log, STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, c.out[1], kAnswerDescriptor);
    posix_spawn_file_actions_adddup2(&setup.actions, c.state, kStateDescriptor);
    SetSignals(setup.attributes);
    std::vector<std::string> argText{"tarvers"};
    argText.insert(argText.end(), args_.begin(), args_.end());
    std::vector<char*> argv = Pointers(argText);
    pid_t pid = -1;
    const int result = ::posix_spawn(&pid, "/proc/self/exe", &setup.actions, &setup.attributes, argv.data(), environ);
    CloseFd(c.in[0]);
    CloseFd(c.out[1]);
    if (result != 0) {
        c.CloseAll();
        Fail("posix_spawn", result);
    }
    ::fcntl(c.out[0], F_SETFL, ::fcntl(c.out[0], F_GETFL) | O_NONBLOCK);
    epoll_event watched{};
    watched.events = EPOLLIN;
    watched.data.u32 = static_cast<uint32_t>(Number(slot) - 1);
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, c.out[0], &watched) != 0) {
        const int err = errno;
        ::kill(-pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        c.CloseAll();
        Fail("its answers cannot be waited for", err);
    }
    if (observer_)
        observer_({.kind = WorkerEvent::Kind::Started, .worker = Number(slot), .process = pid, .replaced = slot.last});
    slot.pid = slot.last = pid;
    slot.requests = c.in[1];
    slot.answers = c.out[0];
    slot.log = c.log;
    slot.state = c.state;
    slot.sent = 0;
    slot.pending.clear();
    slot.ready = false;
    ++started_;
}

size_t WorkerPool::Number(const Slot& slot) const {
    return static_cast<size_t>(&slot - slots_.data()) + 1;
}

// The slot that takes the next request: the one with the fewest, a running
// worker before one still to start.
WorkerPool::Slot* WorkerPool::Emptiest() {
    Slot* best = nullptr;
    for (Slot& s : slots_) {
        if (s.jobs.size() >= kDepth) continue;
        if (best == nullptr || s.jobs.size() < best->jobs.size() ||
            (s.jobs.size() == best->jobs.size() && s.pid > 0 && best->pid < 0))
            best = &s;
    }
    return best;
}

// Writes a request line and numbers it; false when the worker is gone
// (SIGPIPE is ignored).
bool WorkerPool::Send(Slot& slot, Job& job) {
    if (!WriteAll(slot.requests, job.line)) return false;
    job.number = ++slot.sent;
    return true;
}

void WorkerPool::Dispatch(uint64_t tag, const std::string& request) {
    Slot* slot = Emptiest();
    if (slot == nullptr) throw std::logic_error("no idle worker");
    Job job;
    job.tag = tag;
    job.line = request + "\n";
    job.dispatched = job.since = Clock::now();
    slot->jobs.push_back(std::move(job));
    if (slot->pid < 0) Start(*slot);
    if (!Send(*slot, slot->jobs.back())) Restart(*slot);
}

// A new worker for the requests of a slot whose worker ended before them.
void WorkerPool::Restart(Slot& slot) {
    std::deque<Job> jobs = std::move(slot.jobs);
    Kill(slot);
    slot.jobs = std::move(jobs);
    Start(slot);
    const auto now = Clock::now();
    for (Job& job : slot.jobs) {
        job.since = now;
        if (!Send(slot, job)) throw std::runtime_error("cannot start a worker: it ended at once");
    }
}

std::vector<JobEnd> WorkerPool::Wait(std::chrono::milliseconds wait, const sigset_t& mask) {
    const auto now = Clock::now();
    auto until = now + wait;
    if (timeout_ > 0)
        for (const Slot& s : slots_)
            if (!s.jobs.empty()) until = std::min(until, Deadline(s));
    const auto left = std::max(Clock::duration::zero(), until - now);
    timespec ts{};
    ts.tv_sec = std::chrono::duration_cast<std::chrono::seconds>(left).count();
    ts.tv_nsec = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count() % 1000000000;
    epoll_event ready[kMostWorkersAWake];
    std::vector<JobEnd> ends;
    const int n = ::epoll_pwait2(epoll_, ready, static_cast<int>(std::size(ready)), &ts, &mask);
    for (int k = 0; k < n; ++k) Read(slots_[ready[k].data.u32], ends);
    if (timeout_ <= 0) return ends;
    const auto after = Clock::now();
    for (Slot& s : slots_)
        if (!s.jobs.empty() && after >= Deadline(s)) Ended(s, JobEnd::How::TimedOut, ends);
    return ends;
}

// A request's time starts once its worker is ready and done with the request
// before it, so that the start of a new worker, which loads the plug-in, costs
// no file its time; a start-up that never ends is stopped after
// kStartUpSeconds more.
Clock::time_point WorkerPool::Deadline(const Slot& slot) const {
    const Job& job = slot.jobs.front();
    const auto limit = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout_));
    if (slot.ready) return job.since + limit;
    return job.dispatched + limit + std::chrono::seconds(kStartUpSeconds);
}

// Reads what the worker answered so far and takes its complete lines; true at
// the end of its answers.
bool WorkerPool::Drain(Slot& slot, std::vector<JobEnd>& ends) {
    char buffer[16 * 1024];
    bool ended = slot.answers < 0;
    while (!ended) {
        const ssize_t r = ::read(slot.answers, buffer, sizeof buffer);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (r <= 0) ended = true;
        if (r > 0) slot.pending.append(buffer, static_cast<size_t>(r));
        // What came after this read wakes the next wait.
        if (r < static_cast<ssize_t>(sizeof buffer)) break;
    }
    size_t start = 0;
    for (size_t nl; (nl = slot.pending.find('\n', start)) != std::string::npos; start = nl + 1)
        Answered(slot, std::string_view(slot.pending.data() + start, nl - start), ends);
    slot.pending.erase(0, start);
    return ended;
}

void WorkerPool::Read(Slot& slot, std::vector<JobEnd>& ends) {
    if (Drain(slot, ends)) Ended(slot, JobEnd::How::Crashed, ends);
}

void WorkerPool::Answered(Slot& slot, std::string_view line, std::vector<JobEnd>& ends) {
    const auto now = Clock::now();
    if (line == "ready") {
        slot.ready = true;
        if (!slot.jobs.empty()) slot.jobs.front().since = now;
    }
    if (slot.jobs.empty()) return;
    if (line == "saved") slot.jobs.front().saved = true;
    if (line.substr(0, 5) != "done ") return;
    const Job& job = slot.jobs.front();
    JobEnd end;
    end.tag = job.tag;
    end.payload = std::string(line.substr(5));
    end.saved = job.saved;
    end.seconds = std::chrono::duration<double>(now - job.since).count();
    ends.push_back(std::move(end));
    slot.jobs.pop_front();
    if (!slot.jobs.empty()) slot.jobs.front().since = now;
}

// The worker of the slot is killed first, then what it answered before its
// end is taken (a request it finished ends as done); the request it was on
// ends as `how`, and those behind it go to a new worker (or, for StopAll, end
// as not begun).
void WorkerPool::Ended(Slot& slot, JobEnd::How how, std::vector<JobEnd>& ends) {
    const uint64_t on = slot.jobs.empty() ? 0 : slot.jobs.front().tag;
    const pid_t process = slot.pid;
    KillProcess(slot);
    Drain(slot, ends);
    std::deque<Job> behind = std::move(slot.jobs);
    uint64_t endedOn = 0;
    if (!behind.empty()) {
        const Job& job = behind.front();
        std::string state = StateOf(slot, job);
        // The request it was on ends as `how`.  When it finished that one just
        // before the kill, it may have begun the next one, and even saved it,
        // before the parent read its answer: stopped with the rest, that one
        // ends as stopped too, with the worker's note, so that the caller tells
        // from the target what it did.  (After a timeout it goes to the next
        // worker with those behind it.)
        if (job.tag == on || (how == JobEnd::How::Stopped && !state.empty())) {
            endedOn = job.tag;
            ends.push_back(KilledOn(slot, job, how, std::move(state)));
            behind.pop_front();
        }
    }
    if (observer_ && process > 0)
        observer_({.kind = WorkerEvent::Kind::Ended,
                   .worker = Number(slot),
                   .process = process,
                   .how = how,
                   .status = slot.status,
                   .tag = endedOn});
    Close(slot);
    if (behind.empty()) return;
    if (how == JobEnd::How::Stopped) {
        for (const Job& j : behind) ends.push_back(JobEnd{j.tag, JobEnd::How::NotBegun, {}, false, 0, {}, {}, 0});
        return;
    }
    slot.jobs = std::move(behind);
    try {
        Restart(slot);
    } catch (const std::exception& e) {
        for (const Job& j : slot.jobs)
            ends.push_back(JobEnd{j.tag, JobEnd::How::Crashed, {}, false, 0, e.what(), {}, 0});
        Kill(slot);
    }
}

JobEnd WorkerPool::KilledOn(const Slot& slot, const Job& job, JobEnd::How how, std::string state) {
    JobEnd end;
    end.tag = job.tag;
    end.how = how;
    end.saved = job.saved;
    end.status = slot.status;
    end.seconds = std::chrono::duration<double>(Clock::now() - job.since).count();
    end.log = ReadFromStart(slot.log, kKeptLog);
    end.state = std::move(state);
    return end;
}

// The worker's note, when it is on `job`: "NUMBER TEXT" with the job's number.
std::string WorkerPool::StateOf(const Slot& slot, const Job& job) {
    const std::string state = ReadFromStart(slot.state, kKeptLog);
    const std::string number = std::to_string(job.number) + " ";
    if (state.compare(0, number.size(), number) != 0) return {};
    return state.substr(number.size());
}

void WorkerPool::KillProcess(Slot& slot) {
    if (slot.pid <= 0) return;
    // The whole group: whatever the worker started goes with it.
    ::kill(-slot.pid, SIGKILL);
    int status = 0;
    while (::waitpid(slot.pid, &status, 0) < 0 && errno == EINTR) {
    }
    slot.status = status;
    slot.pid = -1;
}

void WorkerPool::Close(Slot& slot) {
    CloseFd(slot.requests);
    if (slot.answers >= 0) ::epoll_ctl(epoll_, EPOLL_CTL_DEL, slot.answers, nullptr);
    CloseFd(slot.answers);
    CloseFd(slot.log);
    CloseFd(slot.state);
    slot.jobs.clear();
    slot.pending.clear();
}

void WorkerPool::Kill(Slot& slot) {
    KillProcess(slot);
    Close(slot);
}

std::vector<JobEnd> WorkerPool::StopAll() {
    std::vector<JobEnd> ends;
    for (Slot& s : slots_) Ended(s, JobEnd::How::Stopped, ends);
    return ends;
}

void WorkerPool::Shutdown() {
    for (Slot& s : slots_) {
        if (s.pid < 0 || !s.jobs.empty()) continue;
        CloseFd(s.requests);
        int status = 0;
        while (::waitpid(s.pid, &status, 0) < 0 && errno == EINTR) {
        }
        s.pid = -1;
        Kill(s);
    }
}

std::string ReadFromStart(int fd, size_t most) {
    if (fd < 0) return {};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size <= 0) return {};
    std::string text(std::min(most, static_cast<size_t>(st.st_size)), '\0');
    const ssize_t got = ::pread(fd, text.data(), text.size(), 0);
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return text;
}

std::string SignalText(int signal) {
    const char* name = ::strsignal(signal);
    return "signal " + std::to_string(signal) + (name != nullptr ? ", " + std::string(name) : std::string());
}

}  // namespace tarvers::host
