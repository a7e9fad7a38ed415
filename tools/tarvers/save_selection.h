// Saving the host's document through the plug-in's two saves, and the command
// `tarvers save-selection`, which saves only the selected components.
#pragma once

#include <cstdint>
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

// Saves the document to `path` in format 7 (EnregistrerAct, or EnregistrerSelAct
// for the selection) and checks the head of what was written.  Throws
// std::runtime_error naming the path and why the save failed.
SavedFile SaveDocument(PluginLibrary& plugin, ReferenceHost& host, const ToolServices& services,
                       const std::string& path, SaveKind kind);

// The labels of --select, "R1,C2" given once or more, as a list.
std::vector<std::string> SplitLabels(const std::vector<std::string>& given);

// tarvers save-selection IN OUT [--select LABEL,...]: opens IN and saves the
// selected components to OUT ("-" for standard output).  Without labels the
// selection is the one stored in IN; with them it is exactly the components
// whose label (Prefix and Number) is listed, each label naming at least one.
int SaveSelectionCommand(const ToolServices& services, const std::string& in, const std::string& out,
                         const std::vector<std::string>& labels);

}  // namespace tarvers::host
