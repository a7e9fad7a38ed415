// The reference component modules and the reference part database that the host
// puts in its module table.  Each module is a TarversModule whose find_entry
// hands out the entry points that its manifest entry names.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "manifest.h"
#include "tarvers/posix_binding.h"

namespace tarvers::host {

// A module that a manifest describes.  Its entry points are functions of its
// own (a pool of trampolines, one set per module), so that entry points without
// arguments, such as MemDonDll, still know which module answers.
class ReferenceModule {
public:
    ReferenceModule(const ModuleConfig& config, size_t poolIndex);
    ~ReferenceModule();
    ReferenceModule(const ReferenceModule&) = delete;
    ReferenceModule& operator=(const ReferenceModule&) = delete;

    TarversModule* handle() { return &base_; }
    const ModuleConfig& config() const { return config_; }

private:
    static void* FindEntry(TarversModule* self, const char* name);

    TarversModule base_;  // first member: the handle is the object's address
    ModuleConfig config_;
    size_t poolIndex_;
};

// Builds one module per manifest entry.  Only one set of modules exists at a
// time, since the trampolines answer from process-wide slots.
std::vector<std::unique_ptr<ReferenceModule>> LoadReferenceModules(const Manifest& manifest);

// The part-database library "partbank.dll": LoadDB, ReadPCharDB, CloseDB and
// ReadNumDB over a small table of parts.  Entry points named in `withheld` are
// not found, as if the library lacked them.
class PartBank {
public:
    explicit PartBank(std::set<std::string> withheld = {});
    PartBank(const PartBank&) = delete;
    PartBank& operator=(const PartBank&) = delete;

    TarversModule* handle() { return &base_; }
    static const char* const kEntryNames[4];

private:
    static void* FindEntry(TarversModule* self, const char* name);

    TarversModule base_;
    std::set<std::string> withheld_;
};

}  // namespace tarvers::host
