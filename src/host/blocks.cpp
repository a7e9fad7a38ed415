/*
 * Gets and returns memory by messages to the host window, which is looked up afresh on each call.
 */
#include "host/blocks.h"

#include <string>

#include "platform/platform.h"
#include "tarvers/host.h"

namespace tarvers {

void* AllocFromHost(const HostRefs& host, uint32_t bytes, const char* what) {
    intptr_t block = platform::SendHostMessage(host.hostWindow(), HM_ALLOC, bytes);
    // Callers need no null check, since a zero answer ends here.
    if (block == 0) Fail(std::string("the host gave no block for ") + what);
    return reinterpret_cast<void*>(block);
}

void FreeToHost(const HostRefs& host, void* block) {
    platform::SendHostMessage(host.hostWindow(), HM_FREE, reinterpret_cast<uintptr_t>(block));
}

}  // namespace tarvers
