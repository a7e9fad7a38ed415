// The heap meter and the fsync switch of the benchmark program.  Both replace C
// library functions for the whole process (the plug-in library included):
// malloc and its relatives count the bytes live on the heap while a meter runs,
// and fsync (with sync_file_range) can be turned into a no-op to time a save
// without the disk flush.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvers::bench {

struct HeapFigures {
    int64_t peakBytes = 0;  // highest live heap bytes above the level at Start
    int64_t endBytes = 0;   // live heap bytes above that level at Stop
    uint64_t allocations = 0;
};

// Counts heap use between Start and Stop.  Blocks freed in between that were
// allocated before Start lower the level; the plug-in frees none.
void StartHeapMeter();
HeapFigures StopHeapMeter();

// False in a build with AddressSanitizer, which owns malloc.
bool HeapMeterAvailable();

// While false, fsync and sync_file_range return 0 without writing anything out.
void SetFsyncEnabled(bool enabled);

}  // namespace tarvers::bench
