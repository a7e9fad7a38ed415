#include "io/file_writer.h"

#include <algorithm>
#include <cstring>

#include "base/failure.h"

namespace tarvers {

namespace {
// Large enough that a write costs little beside the bytes it carries, small
// enough to stay in the processor's cache between filling and writing.
constexpr size_t kBufferSize = 512 * 1024;
}  // namespace

FileWriter::FileWriter(const char16_t* path) {
    platform::FileStatus created = platform::CreateReplacing(path, file_);
    if (!created.ok()) Fail(created.reason());
    buffer_.resize(kBufferSize);
}

void FileWriter::Flush() {
    if (!pieces_.empty() && status_.ok()) status_ = file_->Write(pieces_.data(), pieces_.size());
    pieces_.clear();
    used_ = 0;
}

void FileWriter::Extend(size_t at, size_t n) {
    const uint8_t* start = buffer_.data() + at;
    if (!pieces_.empty()) {
        platform::WritePiece& last = pieces_.back();
        if (static_cast<const uint8_t*>(last.data) + last.size == start) {
            last.size += n;
            return;
        }
    }
    pieces_.push_back({start, n});
}

void FileWriter::Write(const void* src, size_t n) {
    const auto* in = static_cast<const uint8_t*>(src);
    while (n > 0 && status_.ok()) {
        if (used_ == buffer_.size()) Flush();
        size_t take = std::min(n, buffer_.size() - used_);
        std::memcpy(buffer_.data() + used_, in, take);
        Extend(used_, take);
        used_ += take;
        in += take;
        n -= take;
    }
}

void* FileWriter::Room(size_t n, size_t align) {
    // The buffer's start is aligned for every type (operator new).
    size_t at = (used_ + align - 1) / align * align;
    if (at + n > buffer_.size()) {
        Flush();
        at = 0;
    }
    Extend(at, n);
    used_ = at + n;
    return buffer_.data() + at;
}

void FileWriter::Commit() {
    Flush();
    if (status_.ok()) status_ = file_->Commit();
    if (!status_.ok()) Fail(status_.reason());
}

}  // namespace tarvers
