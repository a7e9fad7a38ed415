// A worker process of `tarvers upgrade`: the tool itself, started afresh for one
// file, whose standard output (its result) and standard error (the plug-in's
// reasons) the parent reads through pipes.  A worker that crashes or hangs ends
// alone; the parent kills it and goes on.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace tarvers::host {

class WorkerProcess {
public:
    // The most of either stream that is kept; the rest is read and dropped.
    static constexpr size_t kKeptBytes = 64 * 1024;

    // Starts this program (the running executable) afresh with `args` behind its
    // name; throws std::runtime_error when it cannot.
    explicit WorkerProcess(const std::vector<std::string>& args);
    // Forks this process, which runs `body` in the child with its standard
    // output and error going to the pipes, and ends with what it returns.  The
    // child starts from the parent as it is, the plug-in loaded but never called,
    // without the cost of loading a program.
    explicit WorkerProcess(const std::function<int()>& body);
    // A worker still running is killed and reaped.
    ~WorkerProcess();
    WorkerProcess(const WorkerProcess&) = delete;
    WorkerProcess& operator=(const WorkerProcess&) = delete;

    pid_t pid() const { return pid_; }
    int outFd() const { return out_; }
    int errFd() const { return err_; }
    bool PipesClosed() const { return out_ < 0 && err_ < 0; }

    // Reads what `fd` (one of the two) holds now; closes it at its end.
    void ReadFrom(int fd);
    // Reads both pipes to their end without waiting (after a kill).
    void Drain();
    // True once the worker has ended and been reaped; never waits.
    bool Reaped();
    // Kills the worker (SIGKILL) and reaps it.
    void Kill();

    // The status that waitpid gave, once reaped.
    int status() const { return status_; }
    const std::string& output() const { return output_; }
    const std::string& errors() const { return errors_; }

private:
    void TakePipes(int outPipe[2], int errPipe[2]);
    void ReadInto(int& fd, std::string& into);

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    bool reaped_ = false;
    int status_ = 0;
    std::string output_;
    std::string errors_;
};

// "signal 11, Segmentation fault"
std::string SignalText(int signal);

}  // namespace tarvers::host
