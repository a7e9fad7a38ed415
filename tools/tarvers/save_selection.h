// The selection that `tarvers save-selection` saves: the labels of --select,
// and the components of the document that they name.
#pragma once

#include <string>
#include <vector>

#include "tarvers/host.h"

namespace tarvers::host {

// The labels of --select, "R1,C2" (or "R1, C2") given once or more, as a list.
std::vector<std::string> SplitLabels(const std::vector<std::string>& given);

// Selects exactly the components 0 .. Count - 1 whose label (Prefix and
// Number) is one of `labels`; returns the labels that name no component, apart
// by ", ", or an empty text when each names at least one.
std::string SelectLabelled(TCircuitDoc& doc, const std::vector<std::string>& labels);

// The components 0 .. Count - 1 whose Selected is 1.
size_t SelectedCount(const TCircuitDoc& doc);

}  // namespace tarvers::host
