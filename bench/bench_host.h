// A host and component modules for the benchmarks, built to cost as little as
// possible so that the figures are the plug-in's: host blocks come from a bump
// arena of pre-touched pages, the component array keeps its room between runs,
// and the modules' entry points do nothing but answer.  Host memory is mapped
// directly, never taken from malloc, so that the heap meter sees only the
// plug-in's own allocations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bench_circuit.h"
#include "host_records.h"
#include "tarvers/host.h"
#include "tarvers/posix_binding.h"

namespace tarvers::bench {

class BenchHost : public test::HostRecords {
public:
    // With the modules of the three benchmark kinds, or with the given entries.
    BenchHost();
    explicit BenchHost(const std::vector<TModuleEntry>& modules);
    ~BenchHost();
    BenchHost(const BenchHost&) = delete;
    BenchHost& operator=(const BenchHost&) = delete;

    void SetFileName(const std::string& path);
    // Empties the document and gives every host block back, keeping the memory.
    void Reset();
    // Makes room for `records` records before a run, so that the run does not
    // measure the first touch of a large new array.
    void Prepare(size_t records);

    // A block of host memory, as HM_ALLOC hands it out.
    void* Alloc(size_t bytes);
    size_t HostBytes() const { return arenaUsed_; }

    // The host messages of the calls made while `keepMessages` is set, and the
    // same messages sent again to this host: what a floor of an open sends.
    struct Message {
        uint32_t msg;
        uintptr_t wparam;
    };
    bool keepMessages = false;
    std::vector<Message> messages;
    void Send(const std::vector<Message>& sent);

    uint8_t Open(bool merge = false);
    // Binds the plug-in to the part database of the module table.
    void Bind();
    uint8_t Save();
    uint8_t SaveSelection();

private:
    static intptr_t Send(TarversWindow* self, uint32_t msg, uintptr_t wparam, intptr_t lparam);
    intptr_t Answer(uint32_t msg, uintptr_t wparam);
    void Grow(size_t records);

    struct WindowBox {
        TarversWindow base;
        BenchHost* host;
    };
    WindowBox window_{};
    WindowBox app_{};
    std::u16string fileName_;
    size_t capacity_ = 0;
    uint8_t* arena_ = nullptr;
    size_t arenaSize_ = 0;
    size_t arenaUsed_ = 0;
    uint8_t* modules_ = nullptr;  // count in front of entry 0, as the host lays it out
    size_t moduleCount_ = 0;
};

}  // namespace tarvers::bench
