// Buffered writing of a circuit file into a temporary file that replaces the
// target only when Commit succeeds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/platform.h"

namespace tarvers {

class FileWriter {
public:
    // Creates the temporary file beside `path`; fails the call with a Failure that
    // says why when it cannot (the target is a folder, its folder is missing...).
    explicit FileWriter(const char16_t* path);

    // Writes n bytes; the first failure is remembered and ends the save at Commit.
    void Write(const void* src, size_t n);
    template <typename T>
    void WriteValue(const T& v) {
        Write(&v, sizeof v);
    }
    // Writes the rest, flushes it to disk and replaces the target; fails the call
    // with the reason of the first failure.
    void Commit();

private:
    void Flush();

    std::unique_ptr<platform::OutputFile> file_;
    std::vector<uint8_t> buffer_;
    size_t used_ = 0;
    platform::FileStatus status_;
};

}  // namespace tarvers
