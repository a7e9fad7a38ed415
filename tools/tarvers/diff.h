// Comparing two circuit documents field by field, as `tarvers diff` prints it
// and as `upgrade` checks each file it saved: the components matched by label
// (Prefix and Number) and TypeId, their fields compared by name, byte blocks by
// their bytes.  A field that a conversion changes by rule (the format, the save
// date, the modes that a save takes from the settings) differs as expected and
// counts only when the comparison is strict.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "diff_snapshot.h"

namespace tarvers::host {

struct FieldDifference {
    std::string component;  // the component's label; empty for a field of the document
    uint32_t typeId = 0;
    std::string field;
    SnapshotValue a;  // null where that side has no such field
    SnapshotValue b;
    std::string shownA;
    std::string shownB;
    bool expected = false;
    std::optional<size_t> firstDifference;  // for a data block: the first byte that differs
};

struct ComponentRef {
    size_t index = 0;
    std::string label;
    uint32_t typeId = 0;
};

struct DocumentDiff {
    bool strict = false;
    std::vector<FieldDifference> fields;
    std::vector<ComponentRef> onlyInA;
    std::vector<ComponentRef> onlyInB;

    bool Counts(const FieldDifference& d) const { return strict || !d.expected; }
    // The differences that count: fields, and components on one side only.
    size_t Counted() const;
    size_t ExpectedCount() const;
    bool Equal() const { return Counted() == 0; }
};

// Fields that a conversion to format 7 changes by rule, whatever the document.
bool ExpectedToDiffer(const std::string& field, bool ofComponent, int32_t formatA, int32_t formatB);

DocumentDiff CompareDocuments(const DocumentSnapshot& a, const DocumentSnapshot& b, bool strict = false);

// The comparison as `tarvers diff` prints it: a line a difference, then a line
// that says whether the documents are the same.
std::string DiffText(const DocumentSnapshot& a, const DocumentSnapshot& b, const DocumentDiff& diff);
SnapshotValue DiffJson(const DocumentSnapshot& a, const DocumentSnapshot& b, const DocumentDiff& diff);

// What `upgrade` records of a saved file opened again and compared with the
// document read from its source: "result" ("same" or "differs"), the counts,
// "summary" and the first `most` differences as DiffJson lists them.
SnapshotValue VerificationJson(const DocumentDiff& diff, size_t most = 20);

// The differences that count, in one line of at most `most` items, for the
// summary and the report of `upgrade`.
std::string DiffSummary(const DocumentDiff& diff, size_t most = 5);

}  // namespace tarvers::host
