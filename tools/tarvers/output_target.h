// Where a command writes its file: a path, or "-" for standard output.  The
// plug-in saves to a path (through a temporary file beside it), so for standard
// output the save goes to a file in a private temporary folder; once it is
// whole it is opened, removed with its folder, and copied to standard output.
// A signal that ends the tool during the save (SIGINT, SIGTERM, SIGHUP) removes
// the folder and what the save made in it first.
#pragma once

#include <string>

namespace tarvers::host {

class OutputTarget {
public:
    // `given`: the path from the command line; `name`: the file's name inside
    // the temporary folder, for the messages of the plug-in.
    OutputTarget(const std::string& given, const std::string& name);
    ~OutputTarget();
    OutputTarget(const OutputTarget&) = delete;
    OutputTarget& operator=(const OutputTarget&) = delete;

    bool toStandardOutput() const { return !folder_.empty(); }
    // The path to write to.
    const std::string& path() const { return path_; }
    // The target as the messages name it.
    std::string shown() const { return toStandardOutput() ? "standard output" : path_; }
    // Copies the written file to standard output (nothing for a path); throws
    // std::runtime_error when it cannot.
    void Deliver() const;

private:
    std::string folder_;
    std::string path_;
};

// Writes `content` to `path` through a temporary file beside it that takes the
// target's place only when it is whole, or to standard output for "-", or
// straight into the device or pipe that `path` leads to; throws
// std::runtime_error naming the path when it cannot.
void WriteWholeFile(const std::string& path, const std::string& content);

// Why writing to standard output failed, from its errno: a reader that closed
// it early (EPIPE, as `| head` does), or the system's reason.
std::string StandardOutputFailure(int error);

// Copies a file to a descriptor; false with errno set when it cannot.
bool CopyFileTo(const std::string& path, int fd);
// Copies what is left to read of descriptor `in` to `fd`; false with errno set
// when it cannot.
bool CopyAll(int in, int fd);

}  // namespace tarvers::host
