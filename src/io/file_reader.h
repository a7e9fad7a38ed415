// Reading of a circuit file.  Every read says how many bytes it got; the Exact
// forms fail the call with the file's length and the bytes that what was being
// read needs when the file ends first.  Stored structures and values are read
// through io/stored_io.h.  Where the system maps the file into memory (and holds it
// against shrinking while it is mapped), reads copy straight from the mapped
// bytes; elsewhere they go through one buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace tarvers {

class FileReader {
public:
    // Null when the file cannot be opened.
    static std::unique_ptr<FileReader> Open(const char16_t* path);

    explicit FileReader(std::unique_ptr<platform::InputFile> file);

    // Reads up to n bytes; returns the number delivered (fewer only at the end).
    // A read the system fails fails the call.
    size_t Read(void* dst, size_t n);
    // Reads n bytes whole or fails the call naming `what`.
    void ReadExact(void* dst, size_t n, const char* what);
    // Reads n bytes whole; when the file holds fewer, moves to its end and says false.
    bool TryReadWhole(void* dst, size_t n);
    // The next n bytes of the file, whole, where the reader holds them: valid until
    // the reader's next call, and never across a call that leaves the plug-in.
    // Fails naming `what` when the file ends first.  A stored structure is decoded
    // from them without a copy of its bytes of its own.
    std::span<const uint8_t> Take(size_t n, const char* what);
    // Skips n bytes, or fails the call naming `what` when the file ends first.
    void SkipExact(uint64_t n, const char* what);
    // Moves to an absolute position within the file.
    void SeekTo(uint64_t pos);

    uint64_t Position() const { return position_; }
    uint64_t Size() const { return size_; }
    uint64_t Remaining() const { return size_ - position_; }

private:
    size_t ReadMapped(uint8_t* dst, size_t n);
    size_t ReadBuffered(uint8_t* dst, size_t n);
    bool Refill();
    void FailOnReadError(uint64_t at) const;

    std::unique_ptr<platform::InputFile> file_;
    bool mapped_;
    std::vector<uint8_t> buffer_;  // empty when the file is mapped
    size_t bufferPos_ = 0;
    size_t bufferLen_ = 0;
    uint64_t position_ = 0;  // file offset of the next byte delivered
    uint64_t size_ = 0;
};

}  // namespace tarvers
