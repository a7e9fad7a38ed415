// The reference component modules that the host puts in its module table.  Each
// module is a TarversModule whose find_entry hands out the entry points that its
// manifest entry names.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "manifest.h"
#include "part_database.h"
#include "tarvers/posix_binding.h"

namespace tarvers::host {

// A module that a manifest describes.  Its entry points are functions of its
// own (a pool of trampolines, one set per module), so that entry points without
// arguments, such as MemDonDll, still know which module answers.
class ReferenceModule {
public:
    // `catalog`: the part databases that GetValCompo answers from.
    ReferenceModule(const ModuleConfig& config, size_t poolIndex, const PartCatalog* catalog = nullptr);
    ~ReferenceModule();
    ReferenceModule(const ReferenceModule&) = delete;
    ReferenceModule& operator=(const ReferenceModule&) = delete;

    TarversModule* handle() { return &base_; }
    const ModuleConfig& config() const { return config_; }
    const PartCatalog* catalog() const { return catalog_; }

private:
    static void* FindEntry(TarversModule* self, const char* name);

    TarversModule base_;  // first member: the handle is the object's address
    ModuleConfig config_;
    size_t poolIndex_;
    const PartCatalog* catalog_;
};

// Builds one module per manifest entry.  Only one set of modules exists at a
// time, since the trampolines answer from process-wide slots.
std::vector<std::unique_ptr<ReferenceModule>> LoadReferenceModules(const Manifest& manifest,
                                                                   const PartCatalog* catalog = nullptr);

}  // namespace tarvers::host
