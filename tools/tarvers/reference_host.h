// The reference host: it owns the circuit document, the view, grid and host
// records, the module table with the reference modules and the part database,
// and serves the host messages on its window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "manifest.h"
#include "part_database.h"
#include "reference_modules.h"
#include "tarvers/host.h"
#include "tarvers/posix_binding.h"

namespace tarvers::host {

class ReferenceHost {
public:
    // `withheld`: part-database entry points to leave out of "partbank.dll";
    // `parts`: the databases it serves.
    explicit ReferenceHost(const Manifest& manifest, std::set<std::string> withheld = {},
                           PartCatalog parts = DefaultPartCatalog());
    ~ReferenceHost();
    ReferenceHost(const ReferenceHost&) = delete;
    ReferenceHost& operator=(const ReferenceHost&) = delete;

    // What the exports receive: the two windows and the records by reference.
    TWindowHandle appWindow() { return &app_.base; }
    TWindowHandle hostWindow() { return &main_.base; }
    TCircuitDoc** docRef() { return &docPtr_; }
    THostView** viewRef() { return &viewPtr_; }
    TGridInfo** gridRef() { return &gridPtr_; }
    TModuleTable** tableRef() { return &tablePtr_; }
    THostInfo** infoRef() { return &infoPtr_; }
    TModuleEntry** moduleArrayRef() { return &table_.Modules; }

    TCircuitDoc& doc() { return doc_; }
    const TCircuitDoc& doc() const { return doc_; }
    THostView& view() { return view_; }
    const Manifest& manifest() const { return manifest_; }
    const PartCatalog& parts() const { return parts_; }
    const TModuleEntry& module(size_t i) const { return table_.Modules[i]; }
    size_t moduleCount() const { return moduleCount_; }

    // The records that the component array has room for; those at Count and
    // beyond hold what a failed open left there.
    size_t capacity() const { return capacity_; }

    void SetFileName(const std::string& path);

    // Texts that arrived with HM_SHOWTEXT since the last call.
    std::vector<std::string> TakeShownTexts();
    // Breaches of the host protocol that the host noticed (a block given back
    // twice, a message sent to the application window...).
    const std::vector<std::string>& faults() const { return faults_; }

private:
    struct Window {
        TarversWindow base;  // first member: the window handle is its address
        ReferenceHost* host;
        bool main;
    };
    static intptr_t Send(TarversWindow* self, uint32_t msg, uintptr_t wparam, intptr_t lparam);
    intptr_t Serve(uint32_t msg, uintptr_t wparam);
    intptr_t Alloc(uintptr_t bytes);
    void Free(void* block);
    intptr_t Reserve(uintptr_t nPlusOne);
    void BuildModuleTable();

    Manifest manifest_;
    PartCatalog parts_;
    std::vector<std::unique_ptr<ReferenceModule>> modules_;
    PartBank partBank_;

    Window app_{};
    Window main_{};
    TCircuitDoc doc_{};
    THostView view_{};
    TGridInfo grid_{};
    TModuleTable table_{};
    THostInfo info_{};
    TCircuitDoc* docPtr_ = &doc_;
    THostView* viewPtr_ = &view_;
    TGridInfo* gridPtr_ = &grid_;
    TModuleTable* tablePtr_ = &table_;
    THostInfo* infoPtr_ = &info_;

    std::u16string fileName_;
    std::unique_ptr<uint64_t[]> moduleStorage_;  // entry count, then the entries
    size_t moduleCount_ = 0;
    size_t capacity_ = 0;
    std::unordered_map<void*, size_t> blocks_;  // blocks handed out with HM_ALLOC
    std::vector<std::string> shown_;
    std::vector<std::string> faults_;
};

}  // namespace tarvers::host
