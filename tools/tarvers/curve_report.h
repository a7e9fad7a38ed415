// What `tarvers show` tells of a curve block, the area data of the curve types:
// its 300 samples in full for --json, and a line of the slots that hold a value.
#pragma once

#include <string>
#include <vector>

#include "circuit_report.h"
#include "tarvers/layout.h"

namespace tarvers::host {

// The value that marks a slot of the samples without a value.
constexpr double kNoSample = 10000;

// The block's fields and samples; a sample that is not finite is the text "NaN",
// "Infinity" or "-Infinity", so that the JSON stays valid and keeps it.
Report DescribeCurve(const TCurveBlock& block);

// "270 of 300 set", "min -1", "max 1" ...: the items of the text line.
std::vector<std::string> CurveItems(const Report& curve);

}  // namespace tarvers::host
