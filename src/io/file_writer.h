// Buffered writing of a circuit file into a temporary file that replaces the
// target only when Commit succeeds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "platform/platform.h"

namespace tarvers {

// The file's bytes gather in one buffer and go out in large writes.  A structure
// that the caller completes before it is written (a save's record, finished by
// its module) is built in that buffer at an address aligned for it, where it is
// written from: it is not copied a second time.
class FileWriter {
public:
    // Creates the temporary file beside `path`; fails the call with a Failure that
    // says why when it cannot (the target is a folder, its folder is missing...).
    explicit FileWriter(const char16_t* path);

    // Copies n bytes to the file's next place.
    void Write(const void* src, size_t n);

    // A copy of `from` at the file's next place, which the caller may change until
    // its next call of the writer: it is written as it is then.
    template <typename T>
    T& Place(const T& from) {
        return *new (Room(sizeof(T), alignof(T))) T(from);
    }

    // Writes the rest, flushes it to disk and replaces the target; fails the call
    // with the reason of the first failure.
    void Commit();

private:
    // n bytes at the file's next place, at an address that is a multiple of `align`.
    void* Room(size_t n, size_t align);
    // Bytes of the buffer, from `at`, that follow the file's last bytes.
    void Extend(size_t at, size_t n);
    void Flush();

    std::unique_ptr<platform::OutputFile> file_;
    std::vector<uint8_t> buffer_;
    size_t used_ = 0;
    // What the buffer holds of the file, in order: an aligned structure leaves a
    // gap in the buffer that is no part of the file.
    std::vector<platform::WritePiece> pieces_;
    platform::FileStatus status_;
};

}  // namespace tarvers
