// The module manifest: which reference component modules the host loads, and
// what each of them exports and answers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarvers::host {

// The most modules one host loads: each has its own set of entry points.
constexpr size_t kMaxModules = 64;

// What MakeCompo writes into a record: its label prefix, its size and the
// offsets of its connection points (LinkCount is their number).
struct ComponentShape {
    std::string prefix;
    uint16_t width = 0;
    uint16_t height = 0;
    std::vector<std::array<int16_t, 2>> pins;
};

// The value list that GetValCompo answers: the values of the part at the
// record's SubType in a part database, or a list of the module's own.
struct ValueListConfig {
    std::string database;  // a database of the part bank; empty: the fixed list below
    std::string leading;   // fixed list: the leading field
    struct Value {
        std::string value;
        std::string name;
        std::string unit;
    };
    std::vector<Value> values;
};

struct ModuleConfig {
    std::string name;       // file name in the module table, at most 17 UTF-16 units
    uint32_t typeId = 0;    // the component type it serves
    bool ownSlot = false;   // numbers its components in a slot of its own (Flags bit value 2)
    uint16_t slot = 0;      // its own slot, counted from 0
    int32_t memDonDll = 0;  // module data block size; 0: the module exports no MemDonDll
    int32_t areaCompo = 0;  // area data size; 0: the module exports no AreaCompo
    bool openCompo = false;
    bool pointCompo = true;
    // The area data is a curve block (TCurveBlock), which the module keeps.
    bool curve = false;
    // CtlValCompo: the texts that an empty text of the list takes, by index.
    std::optional<std::vector<std::string>> textDefaults;
    // MakeCompo: the shape of every record, and what differs for some SubTypes.
    std::optional<ComponentShape> shape;
    std::map<uint16_t, ComponentShape> shapeBySubType;
    // GetValCompo.
    std::optional<ValueListConfig> valueList;
    // InitFlag, which a save calls on its copy of each record: the texts it
    // empties there, as a module that loses a field on save would.
    std::vector<size_t> initFlagClears;

    // The shape of a record of this SubType (only with `shape`).
    const ComponentShape& ShapeOf(uint16_t subType) const;
    // The entry points the module exports, by name, for listings.
    std::string ExportsText() const;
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
