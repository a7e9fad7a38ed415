// "-" for a circuit to read: the plug-in opens a path and formats 3 to 5 seek
// to the end of the file, so standard input is read once into an anonymous
// memory file (memfd_create), which a path in /proc/self/fd reaches.  It
// leaves nothing behind: the memory goes with the process.
#pragma once

#include <string>

namespace tarvers::host {

// The name the plug-in may open for "-", reading standard input the first time;
// every later call gives the same file.  Throws ToolError when standard input
// cannot be read.
std::string StandardInputPath();

// `path` as the messages name it: "standard input" for "-".
std::string ShownName(const std::string& path);

// The path to open for `path`: itself, or StandardInputPath() for "-".
std::string OpenedPath(const std::string& path);

}  // namespace tarvers::host
