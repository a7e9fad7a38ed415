/*
 * Runs a worker as a child process and collects what it prints. Both constructors make two pipes,
 * start the child by fork or by spawn, and end in TakePipes, which leaves the parent with two
 * non-blocking read ends. From then on the caller reads with ReadFrom and polls with Reaped, or
 * ends the worker with Kill and collects the remainder with Drain. A descriptor of -1 means a
 * closed pipe, and reaped_ guards the process id against being waited for or signalled again.
 */
#include "worker_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace tarvers::host {

namespace {

// Resetting the caller's variable makes a second call harmless and lets PipesClosed see the
// change.
void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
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
    // A copy would destroy the same attributes and file actions twice.
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

// The two pipes of a worker, closed on exec.
void MakePipes(int outPipe[2], int errPipe[2]) {
    if (::pipe2(outPipe, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("cannot make a pipe for a worker: ") + std::strerror(errno));
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        // The close calls below may overwrite errno.
        const int saved = errno;
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        throw std::runtime_error(std::string("cannot make a pipe for a worker: ") + std::strerror(saved));
    }
}

}  // namespace

// The parent must give up its copies of the write ends, or the pipes would never report their end
// after the worker exits. Only the read ends become non-blocking; the worker's own writes still
// wait when a pipe is full.
void WorkerProcess::TakePipes(int outPipe[2], int errPipe[2]) {
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    out_ = outPipe[0];
    err_ = errPipe[0];
    ::fcntl(out_, F_SETFL, ::fcntl(out_, F_GETFL) | O_NONBLOCK);
    ::fcntl(err_, F_SETFL, ::fcntl(err_, F_GETFL) | O_NONBLOCK);
}

WorkerProcess::WorkerProcess(const std::function<int()>& body) {
    int outPipe[2];
    int errPipe[2];
    MakePipes(outPipe, errPipe);
    // What the parent has buffered would be written twice.
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ < 0) {
        const int saved = errno;
        for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) ::close(fd);
        throw std::runtime_error(std::string("cannot start a worker: ") + std::strerror(saved));
    }
    if (pid_ == 0) {
        // A forked child inherits the parent's handlers and ignored signals, so they are reset
        // before the body runs.
        for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGCHLD}) std::signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        const int devNull = ::open("/dev/null", O_RDONLY);
        ::dup2(devNull, STDIN_FILENO);
        ::dup2(outPipe[1], STDOUT_FILENO);
        ::dup2(errPipe[1], STDERR_FILENO);
        // Nothing of the parent's other workers stays open here.
        ::close_range(3, ~0u, 0);
        // Stays 1 if the body throws, so no exception escapes into the parent's code copied by the
        // fork.
        int status = 1;
        try {
            status = body();
        } catch (...) {
        }
        // _exit neither flushes stdio nor runs exit handlers and static destructors, so buffered
        // output has to be written here.
        std::fflush(nullptr);
        ::_exit(status);
    }
    TakePipes(outPipe, errPipe);
}

WorkerProcess::WorkerProcess(const std::vector<std::string>& args) {
    int outPipe[2];
    int errPipe[2];
    MakePipes(outPipe, errPipe);
    SpawnSetup setup;
    // The read ends and every other descriptor of the parent close on exec.
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The duplicate does not inherit close-on-exec, so standard output survives the exec while the
    // original pipe end closes.
    posix_spawn_file_actions_adddup2(&setup.actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, errPipe[1], STDERR_FILENO);
    // The parent ignores SIGPIPE and catches SIGINT; a worker takes the defaults.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    // The pointers in argv refer to these strings, so the vector must stay unchanged until the
    // spawn returns.
    std::vector<std::string> argvText{"tarvers"};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);

    const int result = ::posix_spawn(&pid_, "/proc/self/exe", &setup.actions, &setup.attributes, argv.data(), environ);
    // posix_spawn returns the error number itself, so errno is not consulted.
    if (result != 0) {
        for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) ::close(fd);
        pid_ = -1;
        throw std::runtime_error(std::string("cannot start a worker: ") + std::strerror(result));
    }
    TakePipes(outPipe, errPipe);
}

WorkerProcess::~WorkerProcess() {
    // Without reaping, an ended child would remain as a zombie.
    if (pid_ > 0 && !reaped_) Kill();
    CloseFd(out_);
    CloseFd(err_);
}

void WorkerProcess::ReadInto(int& fd, std::string& into) {
    char buffer[16 * 1024];
    for (;;) {
        const ssize_t r = ::read(fd, buffer, sizeof buffer);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        // Zero means that every write end is closed; other read errors are treated as the end too.
        // Closing through the reference sets the member to -1.
        if (r <= 0) {
            CloseFd(fd);
            return;
        }
        // With 60000 bytes kept, the room is 65536 - 60000 = 5536, so a full read of 16384 adds
        // 5536 and drops the rest. Reading goes on past the limit so that a talkative worker does
        // not block on a full pipe.
        const size_t room = into.size() < kKeptBytes ? kKeptBytes - into.size() : 0;
        into.append(buffer, std::min(room, static_cast<size_t>(r)));
    }
}

void WorkerProcess::ReadFrom(int fd) {
    // The second test keeps an fd of -1 from matching a pipe already closed.
    if (fd == out_ && out_ >= 0) ReadInto(out_, output_);
    if (fd == err_ && err_ >= 0) ReadInto(err_, errors_);
}

void WorkerProcess::Drain() {
    if (out_ >= 0) ReadInto(out_, output_);
    if (err_ >= 0) ReadInto(err_, errors_);
    // What is left unread after a kill is not waited for.
    CloseFd(out_);
    CloseFd(err_);
}

bool WorkerProcess::Reaped() {
    // A child can be waited for only once, so the first result is remembered.
    if (reaped_) return true;
    if (pid_ <= 0) return false;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid_, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == pid_) {
        reaped_ = true;
        status_ = status;
    }
    return reaped_;
}

void WorkerProcess::Kill() {
    // After reaping, the system may give the same id to another process, which must not receive
    // the signal.
    if (pid_ <= 0 || reaped_) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    pid_t r;
    do {
        // This wait blocks, unlike the one in Reaped, and starts again when a signal interrupts
        // it.
        r = ::waitpid(pid_, &status, 0);
    } while (r < 0 && errno == EINTR);
    reaped_ = true;
    status_ = status;
}

std::string SignalText(int signal) {
    const char* name = ::strsignal(signal);
    return "signal " + std::to_string(signal) + (name != nullptr ? ", " + std::string(name) : std::string());
}

}  // namespace tarvers::host
