// A circuit document as `tarvers diff` and the verification of `upgrade` compare
// it: every field that a file carries, taken from the host's document once an
// open has filled it, and kept whole (byte blocks included), so that the host
// can open the next file before the comparison.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "circuit_session.h"
#include "tarvers/layout.h"

namespace tarvers::host {

using SnapshotValue = nlohmann::ordered_json;

// One field of the document or of a component.  Two fields are equal when
// their values and their bytes are.  `bytes` keeps what the value cannot show
// exactly: a block's data, the bits of a floating-point date.
struct SnapshotField {
    std::string name;  // as `show --json` names it; "texts[3]" for one of a list
    SnapshotValue value;
    std::string shown;  // the value as the text output shows it
    std::vector<uint8_t> bytes;
    bool block = false;  // a data block: a difference tells its first differing byte
};

struct ComponentSnapshot {
    size_t index = 0;  // in the component array
    // What identifies the component: its label, Prefix followed by Number, and its type.
    std::string prefix;
    uint16_t number = 0;
    uint32_t typeId = 0;
    std::string label;
    // The record's fields; those of a list (texts, links, side blocks) only
    // where they hold something, so that a field missing on one side is empty.
    std::vector<SnapshotField> fields;
};

struct DocumentSnapshot {
    std::string file;
    int32_t format = 0;  // the version of the file's head
    std::vector<SnapshotField> fields;
    std::vector<ComponentSnapshot> components;
};

// The document's fields and its components 0 .. count - 1 (count at most the
// records that the component array holds).
DocumentSnapshot TakeSnapshot(const TCircuitDoc& doc, size_t count, const std::string& file, int32_t format);

// The snapshot of the document that the host's last open left.
DocumentSnapshot TakeSnapshot(const ReferenceHost& host, const std::string& file, int32_t format);

// Opens `path` through the plug-in into a fresh host of the session and takes
// its snapshot; throws ToolError, as the open does, when it fails.
DocumentSnapshot OpenSnapshot(CircuitSession& session, const std::string& path);

}  // namespace tarvers::host
