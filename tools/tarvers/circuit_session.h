// The plug-in loaded and bound to a reference host, as every command that reads
// or writes a circuit uses it: the open of a file (or a merge), the saves, the
// check that the plug-in kept to the host protocol, and the explanation of a
// failed open or save, all in this one place.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "plugin_library.h"
#include "reference_host.h"
#include "tool_services.h"

namespace tarvers::host {

enum class SaveKind { Whole, Selection };

struct SavedFile {
    uint16_t count = 0;  // the number of components that its header announces
    uint64_t bytes = 0;
};

// Where a merge goes, and what it found and did.
struct MergeRequest {
    std::string base;  // the circuit opened first
    int32_t x = 0;     // the merge position in view units (Zoom 100)
    int32_t y = 0;
};
struct MergeResult {
    int32_t baseFormat = 0;
    uint16_t baseCount = 0;  // the components of the base before the merge
    int32_t offsetX = 0;     // PasteX and PasteY after the merge: the offset it applied
    int32_t offsetY = 0;
};

class CircuitSession {
public:
    // Loads the plug-in and builds a host over the services' manifest and part
    // database; `withheld`: part-database entry points to leave out.  Throws
    // std::runtime_error when the plug-in cannot be loaded.
    explicit CircuitSession(const ToolServices& services, std::set<std::string> withheld = {});
    CircuitSession(const CircuitSession&) = delete;
    CircuitSession& operator=(const CircuitSession&) = delete;

    PluginLibrary& plugin() { return plugin_; }
    ReferenceHost& host() { return *host_; }
    const ReferenceHost& host() const { return *host_; }

    // Binds the plug-in to the host's part database (Tarvel), as a host does
    // before it opens anything; returns what the plug-in reported, empty when
    // the binding is whole.
    std::vector<std::string> Bind();

    // Opens `path` into the document through AncVersions (as a merge into what
    // it holds when `merge`); returns the format version of its head.  Throws
    // ToolError naming the file and why the open failed.
    int32_t Open(const std::string& path, bool merge = false);
    // Opens request.base, then merges `path` into it at the position asked;
    // returns the format version of `path`.
    int32_t OpenMerged(const std::string& path, const MergeRequest& request, MergeResult& result);

    // Saves the document to `path` in format 7 (EnregistrerAct, or
    // EnregistrerSelAct for the selection) and checks the head of what was
    // written.  Throws ToolError naming the path (or `shown`, as the messages
    // name the target) and why the save failed.
    SavedFile Save(const std::string& path, SaveKind kind, const std::string& shown = "");

    // Throws ToolError when the plug-in broke the host protocol during the last calls.
    void CheckFaults() const;

    // A fresh host for the same plug-in: the reference modules answer from
    // process-wide slots, so only one host may be in use at a time.
    void RenewHost();

private:
    const ToolServices& services_;
    std::set<std::string> withheld_;
    PluginLibrary plugin_;
    std::unique_ptr<ReferenceHost> host_;
};

}  // namespace tarvers::host
