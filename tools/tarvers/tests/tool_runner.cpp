#include "tool_runner.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace tarvers::host::test {

namespace {

constexpr const char* kWorkerFault = "TARVERS_WORKER_FAULT";

// A scratch file for one stream of a run: no pipe to fill up and stall the tool.
class Capture {
public:
    Capture() {
        char name[] = "/tmp/tarvers-run-XXXXXX";
        fd_ = ::mkstemp(name);
        if (fd_ < 0) throw std::runtime_error("cannot make a capture file");
        ::unlink(name);
    }
    ~Capture() { ::close(fd_); }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;
    int fd() const { return fd_; }
    // Read at offsets of its own: the tool may still be writing through the
    // same open file.
    std::string Text() const {
        std::string text;
        char buf[8192];
        ssize_t r;
        while ((r = ::pread(fd_, buf, sizeof buf, static_cast<off_t>(text.size()))) > 0)
            text.append(buf, static_cast<size_t>(r));
        return text;
    }

private:
    int fd_ = -1;
};

}  // namespace

const std::string& ToolPath() {
    static const std::string path = TARVERS_TOOL;
    return path;
}

const std::string& SamplesPath() {
    static const std::string path = TARVERS_SAMPLES;
    return path;
}

bool RunningAsRoot() {
    return ::geteuid() == 0;
}

namespace {

using Act = std::function<bool(pid_t, const std::string&)>;
ToolRun Running(const std::vector<std::string>& args, const RunOptions& options, const Act* act);

}  // namespace

ToolRun RunTool(const std::vector<std::string>& args, const RunOptions& options) {
    return Running(args, options, nullptr);
}

ToolRun RunToolAndSignal(const std::vector<std::string>& args, const RunOptions& options,
                         const std::function<bool(const std::string& err)>& ready, int signal) {
    const Act act = [&](pid_t tool, const std::string& err) {
        if (!ready(err)) return false;
        ::kill(tool, signal);
        return true;
    };
    return Running(args, options, &act);
}

ToolRun RunToolActing(const std::vector<std::string>& args, const RunOptions& options,
                      const std::function<bool(pid_t tool, const std::string& err)>& act) {
    return Running(args, options, &act);
}

std::vector<pid_t> ChildrenOf(pid_t parent) {
    std::vector<pid_t> children;
    const std::string tasks = "/proc/" + std::to_string(parent) + "/task";
    DIR* d = ::opendir(tasks.c_str());
    if (d == nullptr) return children;
    while (const dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::istringstream list(ReadText(tasks + "/" + e->d_name + "/children"));
        for (pid_t pid; list >> pid;) children.push_back(pid);
    }
    ::closedir(d);
    return children;
}

namespace {

// In the child: the run's environment and standard streams, then the program.
[[noreturn]] void BecomeTheProgram(std::vector<char*>& argv, const RunOptions& options, int in, int out, int err) {
    ::dup2(in, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    // Saves take their defaults, old texts decode as code page 1252, and the
    // plug-in is the one built with the tool, whatever the caller's environment.
    ::setenv("TARVERS_SETTINGS", TARVERS_TEST_SETTINGS, 1);
    ::setenv("TARVERS_ANSI_CODEPAGE", "1252", 1);
#ifdef TARVERS_LSAN_SUPPRESSIONS
    ::setenv("LSAN_OPTIONS", "suppressions=" TARVERS_LSAN_SUPPRESSIONS, 1);
#endif
    ::unsetenv("TARVERS_LIBRARY");
    ::unsetenv("TARVERS_DIAGNOSTICS");
    ::unsetenv(kWorkerFault);
    for (const auto& [name, value] : options.env) {
        if (value.empty())
            ::unsetenv(name.c_str());
        else
            ::setenv(name.c_str(), value.c_str(), 1);
    }
    if (options.unprivileged && ::geteuid() == 0) {
        // Root without the two capabilities that pass over permissions: a folder
        // without read permission stops it, and the build tree, which root owns
        // and may have made private, still runs.  Where the bounding set cannot
        // be changed, as the user nobody.
        const bool dropped = ::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) == 0 &&
                             ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) == 0;
        if (!dropped && (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
                         ::setresuid(kNobody, kNobody, kNobody) != 0))
            ::_exit(126);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

// Waits for the child's end; with `act`, looks at what it wrote to standard
// error every 20 ms, for a minute at most, until `act` says it is done.
int WaitFor(pid_t pid, const Act* act, const Capture& err) {
    int status = 0;
    if (act != nullptr) {
        for (int i = 0; i < 3000; ++i) {
            if (::waitpid(pid, &status, WNOHANG) == pid) return status;
            if ((*act)(pid, err.Text())) break;
            ::usleep(20000);
        }
    }
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

ToolRun Running(const std::vector<std::string>& args, const RunOptions& options, const Act* act) {
    Capture out;
    Capture err;
    Capture in;
    if (::write(in.fd(), options.input.data(), options.input.size()) != static_cast<ssize_t>(options.input.size()))
        throw std::runtime_error("cannot write the standard input of a run");
    ::lseek(in.fd(), 0, SEEK_SET);

    std::vector<std::string> argvText{options.program.empty() ? ToolPath() : options.program};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("cannot fork");
    if (pid == 0) BecomeTheProgram(argv, options, in.fd(), out.fd(), err.fd());
    const int status = WaitFor(pid, act, err);
    ToolRun run;
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    run.out = out.Text();
    run.err = err.Text();
    return run;
}

}  // namespace

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace tarvers::host::test
