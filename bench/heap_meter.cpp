/*
 * Puts counting wrappers in front of the C library's allocator and a switch in front of two of its
 * flush calls. The allocation wrappers end in glibc's own __libc_ entry points and book each block
 * through Added and Removed, which do nothing unless a meter is running. StartHeapMeter clears the
 * shared counters and StopHeapMeter halts and returns them, so the two belong as a pair around the
 * measured work. Under AddressSanitizer only the flush switch remains.
 */
#include "heap_meter.h"

#include <malloc.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

// Under AddressSanitizer the sanitizer owns malloc; the meter is then off.
#if defined(__SANITIZE_ADDRESS__)
#define TARVERS_BENCH_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARVERS_BENCH_SANITIZED 1
#endif
#endif
#ifndef TARVERS_BENCH_SANITIZED
#define TARVERS_BENCH_SANITIZED 0
#endif

#if !TARVERS_BENCH_SANITIZED

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}
#endif

namespace {

// One thread calls the plug-in; the counters need no lock.
bool gCounting = false;
// Signed, because freeing a block allocated before the meter started takes it below zero.
int64_t gLive = 0;
int64_t gPeak = 0;
uint64_t gAllocations = 0;
bool gFsync = true;

[[maybe_unused]] void Added(void* p) {
    if (!gCounting || p == nullptr) return;
    // Counts the usable size, which may exceed the request; Removed reads the same figure, so a
    // block's two bookings cancel out.
    gLive += static_cast<int64_t>(malloc_usable_size(p));
    ++gAllocations;
    if (gLive > gPeak) gPeak = gLive;
}

[[maybe_unused]] void Removed(void* p) {
    if (!gCounting || p == nullptr) return;
    gLive -= static_cast<int64_t>(malloc_usable_size(p));
}

}  // namespace

namespace tarvers::bench {

void StartHeapMeter() {
    gLive = 0;
    gPeak = 0;
    gAllocations = 0;
    gCounting = true;
}

HeapFigures StopHeapMeter() {
    gCounting = false;
    return HeapFigures{gPeak, gLive, gAllocations};
}

bool HeapMeterAvailable() {
    return !TARVERS_BENCH_SANITIZED;
}

void SetFsyncEnabled(bool enabled) {
    gFsync = enabled;
}

}  // namespace tarvers::bench

extern "C" {

#if !TARVERS_BENCH_SANITIZED
void* malloc(size_t n) {
    void* p = __libc_malloc(n);
    Added(p);
    return p;
}

void* calloc(size_t count, size_t n) {
    void* p = __libc_calloc(count, n);
    Added(p);
    return p;
}

void* realloc(void* old, size_t n) {
    // Must come before the call, since the old block may be gone afterwards. Growing a block from
    // 24 to 40 usable bytes thus adds 16 to the live count.
    Removed(old);
    void* p = __libc_realloc(old, n);
    if (p != nullptr)
        Added(p);
    else if (n != 0)
        Added(old);  // the old block stays when realloc fails
    return p;
}

void* memalign(size_t alignment, size_t n) {
    void* p = __libc_memalign(alignment, n);
    Added(p);
    return p;
}

void* aligned_alloc(size_t alignment, size_t n) {
    return memalign(alignment, n);
}

int posix_memalign(void** out, size_t alignment, size_t n) {
    void* p = memalign(alignment, n);
    if (p == nullptr) return ENOMEM;
    *out = p;
    return 0;
}

void free(void* p) {
    Removed(p);
    __libc_free(p);
}

#endif

int fsync(int fd) {
    if (!gFsync) return 0;
    // Goes to the kernel directly, because calling fsync by name would land in this function
    // again.
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

// The save starts writing out as it goes; with fsync off nothing goes to the disk.
int sync_file_range(int fd, off64_t offset, off64_t bytes, unsigned int flags) {
    if (!gFsync) return 0;
    return static_cast<int>(::syscall(SYS_sync_file_range, fd, offset, bytes, flags));
}

}  // extern "C"
