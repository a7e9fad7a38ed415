#include "io/file_writer.h"

#include <algorithm>
#include <cstring>

namespace tarvers {

namespace {
constexpr size_t kBufferSize = 64 * 1024;
}

std::unique_ptr<FileWriter> FileWriter::Create(const char16_t* path) {
    auto file = platform::CreateReplacing(path);
    if (!file) return nullptr;
    return std::make_unique<FileWriter>(std::move(file));
}

FileWriter::FileWriter(std::unique_ptr<platform::OutputFile> file)
    : file_(std::move(file)), buffer_(kBufferSize) {}

bool FileWriter::Flush() {
    if (used_ > 0 && !failed_) failed_ = !file_->Write(buffer_.data(), used_);
    used_ = 0;
    return !failed_;
}

void FileWriter::Write(const void* src, size_t n) {
    const auto* in = static_cast<const uint8_t*>(src);
    // The buffer is filled to the brim before it goes out, so that the file is
    // written in whole buffers at aligned offsets.
    while (n > 0 && !failed_) {
        size_t take = std::min(n, buffer_.size() - used_);
        std::memcpy(buffer_.data() + used_, in, take);
        used_ += take;
        in += take;
        n -= take;
        if (used_ == buffer_.size()) Flush();
    }
}

bool FileWriter::Commit() {
    if (!Flush()) return false;
    return file_->Commit();
}

}  // namespace tarvers
