#include "io/file_writer.h"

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
    if (failed_) return;
    const auto* in = static_cast<const uint8_t*>(src);
    if (n >= buffer_.size()) {
        if (Flush()) failed_ = !file_->Write(in, n);
        return;
    }
    if (n > buffer_.size() - used_ && !Flush()) return;
    std::memcpy(buffer_.data() + used_, in, n);
    used_ += n;
}

bool FileWriter::Commit() {
    if (!Flush()) return false;
    return file_->Commit();
}

}  // namespace tarvers
