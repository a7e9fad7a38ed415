#include "io/file_writer.h"

#include <algorithm>
#include <cstring>

#include "base/failure.h"

namespace tarvers {

namespace {
constexpr size_t kBufferSize = 64 * 1024;
}

FileWriter::FileWriter(const char16_t* path) {
    platform::FileStatus created = platform::CreateReplacing(path, file_);
    if (!created.ok()) Fail(created.reason());
    buffer_.resize(kBufferSize);
}

void FileWriter::Flush() {
    if (used_ > 0 && status_.ok()) status_ = file_->Write(buffer_.data(), used_);
    used_ = 0;
}

void FileWriter::Write(const void* src, size_t n) {
    const auto* in = static_cast<const uint8_t*>(src);
    // The buffer is filled to the brim before it goes out, so that the file is
    // written in whole buffers at aligned offsets.
    while (n > 0 && status_.ok()) {
        size_t take = std::min(n, buffer_.size() - used_);
        std::memcpy(buffer_.data() + used_, in, take);
        used_ += take;
        in += take;
        n -= take;
        if (used_ == buffer_.size()) Flush();
    }
}

void FileWriter::Commit() {
    Flush();
    if (status_.ok()) status_ = file_->Commit();
    if (!status_.ok()) Fail(status_.reason());
}

}  // namespace tarvers
