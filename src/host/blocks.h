// Blocks of host memory: asked for with HM_ALLOC and given back with HM_FREE,
// through the host window of the open.
#pragma once

#include <cstdint>

#include "host/host_refs.h"

namespace tarvers {

// A block of `bytes` bytes from the host; fails the call naming `what` when the
// host gives none.
void* AllocFromHost(const HostRefs& host, uint32_t bytes, const char* what);

// Gives a block back to the host.
void FreeToHost(const HostRefs& host, void* block);

}  // namespace tarvers
