#include "io/file_reader.h"

#include <algorithm>
#include <cstring>

#include "base/failure.h"

namespace tarvers {

namespace {
// The buffer of a file that is not mapped: as large as the file, up to 1 MiB,
// so that a small circuit is read in one system call and a large one in few.
constexpr size_t kLargestBuffer = 1024 * 1024;
constexpr size_t kSmallestBuffer = 4096;
}  // namespace

namespace {
std::string ReadErrorReason(uint64_t offset) {
    return "the system cannot read the file at byte " + Grouped(offset);
}
}  // namespace

std::unique_ptr<FileReader> FileReader::Open(const char16_t* path) {
    auto file = platform::OpenForReading(path);
    if (!file) return nullptr;
    return std::make_unique<FileReader>(std::move(file));
}

FileReader::FileReader(std::unique_ptr<platform::InputFile> file)
    : file_(std::move(file)), mapped_(file_->Mapped() != nullptr), size_(file_->Size()) {
    if (!mapped_) buffer_.resize(static_cast<size_t>(std::clamp<uint64_t>(size_, kSmallestBuffer, kLargestBuffer)));
}

// Call only with the buffer used up, as unread bytes would be lost; position_ stays, since nothing
// has been delivered yet.
bool FileReader::Refill() {
    bufferPos_ = 0;
    bufferLen_ = file_->Read(buffer_.data(), buffer_.size());
    FailOnReadError(position_ + bufferLen_);
    return bufferLen_ > 0;
}

// A read the system failed is no end of the file: what follows was never seen.
void FileReader::FailOnReadError(uint64_t at) const {
    if (file_->Failed()) Fail(ReadErrorReason(at));
}

size_t FileReader::Read(void* dst, size_t n) {
    auto* out = static_cast<uint8_t*>(dst);
    return mapped_ ? ReadMapped(out, n) : ReadBuffered(out, n);
}

// The mapped bytes are asked for afresh: a call made from inside this one (a
// module's) may have released the file, as a later call releases what an
// interrupted one left open.
size_t FileReader::ReadMapped(uint8_t* dst, size_t n) {
    const uint8_t* bytes = file_->Mapped();
    if (bytes == nullptr) Fail(ReadErrorReason(position_));
    const size_t take = static_cast<size_t>(std::min<uint64_t>(n, Remaining()));
    if (take > 0) std::memcpy(dst, bytes + position_, take);
    position_ += take;
    return take;
}

size_t FileReader::ReadBuffered(uint8_t* dst, size_t n) {
    size_t got = 0;
    while (got < n) {
        if (bufferPos_ == bufferLen_) {
            // Large reads bypass the buffer.
            if (n - got >= buffer_.size()) {
                size_t r = file_->Read(dst + got, n - got);
                got += r;
                position_ += r;
                FailOnReadError(position_);
                break;
            }
            if (!Refill()) break;
        }
        size_t take = std::min(n - got, bufferLen_ - bufferPos_);
        std::memcpy(dst + got, buffer_.data() + bufferPos_, take);
        bufferPos_ += take;
        got += take;
        position_ += take;
    }
    return got;
}

std::span<const uint8_t> FileReader::Take(size_t n, const char* what) {
    if (n > Remaining()) Fail(BeyondTheEnd(size_, what, position_, n));
    const uint64_t at = position_;
    if (mapped_) {
        const uint8_t* bytes = file_->Mapped();
        if (bytes == nullptr) Fail(ReadErrorReason(at));
        position_ += n;
        return {bytes + at, n};
    }
    size_t held = bufferLen_ - bufferPos_;
    if (held < n) {
        // What is left goes to the front of the buffer, the rest of the n bytes behind it.
        if (n > buffer_.size()) buffer_.resize(n);
        std::memmove(buffer_.data(), buffer_.data() + bufferPos_, held);
        bufferPos_ = 0;
        bufferLen_ = held;
        while (bufferLen_ < n) {
            const size_t got = file_->Read(buffer_.data() + bufferLen_, buffer_.size() - bufferLen_);
            FailOnReadError(at + bufferLen_ + got);
            if (got == 0) Fail(BeyondTheEnd(size_, what, at, n));
            bufferLen_ += got;
        }
    }
    const std::span<const uint8_t> bytes(buffer_.data() + bufferPos_, n);
    bufferPos_ += n;
    position_ += n;
    return bytes;
}

void FileReader::ReadExact(void* dst, size_t n, const char* what) {
    if (n > Remaining()) Fail(BeyondTheEnd(size_, what, position_, n));
    uint64_t at = position_;
    if (Read(dst, n) != n) Fail(BeyondTheEnd(size_, what, at, n));
}

bool FileReader::TryReadWhole(void* dst, size_t n) {
    if (n > Remaining()) {
        // The short rest belongs to this group: a later group must not be read from it.
        SeekTo(size_);
        return false;
    }
    return Read(dst, n) == n;
}

void FileReader::SkipExact(uint64_t n, const char* what) {
    if (n > Remaining()) Fail(BeyondTheEnd(size_, what, position_, n));
    if (mapped_) {
        position_ += n;
        return;
    }
    if (n <= bufferLen_ - bufferPos_) {
        bufferPos_ += static_cast<size_t>(n);
        position_ += n;
        return;
    }
    SeekTo(position_ + n);
}

void FileReader::SeekTo(uint64_t pos) {
    if (pos > size_) Fail("the file is " + CountOf(size_, "byte", "bytes") + " long; it has no byte " + Grouped(pos));
    if (!mapped_ && !file_->Seek(pos)) Fail("the system cannot move to byte " + Grouped(pos) + " of the file");
    position_ = pos;
    bufferPos_ = bufferLen_ = 0;
}

}  // namespace tarvers
