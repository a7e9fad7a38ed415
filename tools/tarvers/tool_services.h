// What the commands of the archive (render, save-selection, upgrade and its
// worker) take from the tool's own commands: the library and manifest chosen on
// the command line, and the open of `show` and `convert`, so that every command
// opens a circuit the same way and explains a failed open alike.
#pragma once

#include <cstdint>
#include <string>

#include "manifest.h"
#include "part_database.h"
#include "plugin_library.h"
#include "reference_host.h"

namespace tarvers::host {

struct ToolServices {
    std::string library;  // --library, empty for the default
    std::string modules;  // --modules, empty for the built-in manifest
    // Opens `path` into the host's document (merge: as a merge); returns the
    // format version of its head.  Throws std::runtime_error with the file's
    // name and why it failed.
    int32_t (*open)(PluginLibrary& plugin, ReferenceHost& host, const std::string& path, bool merge);
    // Throws when the plug-in broke the host protocol during the last calls.
    void (*checkFaults)(const ReferenceHost& host);
    std::string parts;  // --parts, empty for the built-in databases

    Manifest ChosenManifest() const { return modules.empty() ? DefaultManifest() : LoadManifest(modules); }
    std::string ChosenLibrary() const { return ChooseLibraryPath(library); }
    PartCatalog ChosenParts() const { return parts.empty() ? DefaultPartCatalog() : LoadPartCatalog(parts); }
};

}  // namespace tarvers::host
