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
    // Null when the file cannot be created.
    static std::unique_ptr<FileWriter> Create(const char16_t* path);

    explicit FileWriter(std::unique_ptr<platform::OutputFile> file);

    // Writes n bytes; a failure is remembered and makes Commit fail.
    void Write(const void* src, size_t n);
    template <typename T>
    void WriteValue(const T& v) {
        Write(&v, sizeof v);
    }
    // Writes the rest, flushes it to disk and replaces the target; false on any failure.
    bool Commit();

private:
    bool Flush();

    std::unique_ptr<platform::OutputFile> file_;
    std::vector<uint8_t> buffer_;
    size_t used_ = 0;
    bool failed_ = false;
};

}  // namespace tarvers
