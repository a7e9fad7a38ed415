// The module manifest: which reference component modules the host loads, and
// what each of them exports and answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarvers::host {

// The most modules one host loads: each has its own set of entry points.
constexpr size_t kMaxModules = 64;

struct ModuleConfig {
    std::string name;       // file name in the module table, at most 17 UTF-16 units
    uint32_t typeId = 0;    // the component type it serves
    bool ownSlot = false;   // numbers its components in a slot of its own (Flags bit value 2)
    uint16_t slot = 0;      // its own slot, counted from 0
    int32_t memDonDll = 0;  // module data block size; 0: the module exports no MemDonDll
    int32_t areaCompo = 0;  // area data size; 0: the module exports no AreaCompo
    bool openCompo = false;
    bool pointCompo = true;
};

struct Manifest {
    std::string source;  // where it came from, for messages
    std::vector<ModuleConfig> modules;

    const ModuleConfig* Find(uint32_t typeId) const;
};

// Reads a manifest from JSON text; throws std::runtime_error naming `source`.
Manifest ParseManifest(const std::string& json, const std::string& source);
Manifest LoadManifest(const std::string& path);
Manifest DefaultManifest();
const char* DefaultManifestText();

}  // namespace tarvers::host
