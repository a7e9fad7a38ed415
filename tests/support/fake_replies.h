/* What the fake component modules and the fake part databases answer, written
 * once for both builds: the Linux fakes (fake_module.cpp, fake_partbank.cpp) and
 * the DLL doubles of the Windows suite (tests/windows/doubles/) reply through
 * these.  Plain C over the buffers, blocks and arrays that the plug-in hands
 * over, so that a DLL with a C interface and the C++ fakes can share them. */
#ifndef TARVERS_TEST_FAKE_REPLIES_H
#define TARVERS_TEST_FAKE_REPLIES_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "tarvers/layout.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The text that a module finds in a text buffer of `capacity` units: up to the
 * first NUL, never beyond the capacity (the plug-in may hand over a full buffer). */
static inline size_t FakeTextLength(const TWideChar* buffer, int32_t capacity) {
    size_t n = 0;
    if (buffer == NULL || capacity <= 0) return 0;
    while (n < (size_t)capacity && buffer[n] != 0) ++n;
    return n;
}

/* Leaves a list in a text buffer as a module does (GetValCompo's value list,
 * CtlValCompo's rewritten texts list): `units` units of `list`, cut to what the
 * buffer holds in front of its closing NUL.  Returns the units written. */
static inline size_t FakeWriteList(TWideChar* buffer, int32_t capacity, const TWideChar* list, size_t units) {
    size_t room;
    if (buffer == NULL || capacity <= 0) return 0;
    room = (size_t)capacity - 1;
    if (units > room) units = room;
    if (units > 0) memcpy(buffer, list, units * sizeof *buffer);
    buffer[units] = 0;
    return units;
}

/* Fills the whole of a block that a module is handed to fill (OpenCompo's area
 * data, MakeCompo's new area block); nothing when it is handed none. */
static inline void FakeFillBlock(void* block, size_t bytes, uint8_t fill) {
    if (block != NULL && bytes > 0) memset(block, fill, bytes);
}

/* Whether ReadNumDB's record number (counted from 1) names one of `records`. */
static inline int FakeIsRecord(int32_t record, size_t records) {
    return record >= 1 && (uint64_t)record <= (uint64_t)records;
}

/* ReadNumDB's copy of one record of `count` values into the caller's array,
 * whose highest index is `highestIndex`: as many as both hold, the rest of the
 * array untouched.  Returns the number of values copied. */
static inline size_t FakeCopyRecord(const double* values, size_t count, double* out, int64_t highestIndex) {
    size_t n;
    if (out == NULL || highestIndex < 0) return 0;
    n = (uint64_t)highestIndex + 1 < (uint64_t)count ? (size_t)highestIndex + 1 : count;
    if (n > 0) memcpy(out, values, n * sizeof *out);
    return n;
}

#ifdef __cplusplus
}
#endif
#endif
