// Telling a circuit file from any other file by its head, before the plug-in
// sees it, and telling a name that the plug-in can take from one it cannot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace tarvers::host {

// The formats that the plug-in opens.
constexpr int32_t kOldestFormat = 2;
constexpr int32_t kCurrentFormat = 7;

// The head that every file of a format starts with: the version word and the
// component count, and for formats 5 to 7 DocMode between them.
size_t HeadBytes(int32_t version);

struct HeadVerdict {
    bool circuit = false;
    std::optional<int32_t> version;  // the version word, when the file holds four bytes
    std::string why;                 // for a file that is no circuit: why not
};

// A file is taken for a circuit when its first four bytes are a version word
// (little-endian) of 2 to 7 and it is at least as long as the head of that
// format.  A circuit that is damaged further on is still a circuit: its open
// fails.  `head` holds the first bytes of the file (up to 8), `size` its length.
HeadVerdict JudgeHead(const unsigned char* head, size_t headBytes, uint64_t size);

// Reads the head of the regular file at `path` (a name as bytes, whatever their
// encoding) and judges it; nullopt with errno set when it cannot be read.
std::optional<HeadVerdict> JudgeFile(const std::string& path, uint64_t& size);

// True when the plug-in, which takes paths as UTF-16, reaches the file by this
// name: the name is well-formed UTF-8 and comes back the same from UTF-16.
bool NameReachesPlugin(const std::string& name);

}  // namespace tarvers::host
