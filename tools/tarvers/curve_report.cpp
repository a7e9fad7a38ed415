/*
 * Reduces a curve block to JSON and that JSON to a few short phrases: DescribeCurve walks the
 * samples once, copying them while it gathers counts and the finite range, and CurveItems picks
 * its phrases from the result.
 */
#include "curve_report.h"

#include <cmath>
#include <cstdio>

namespace tarvers::host {

namespace {

// The JSON library would write null for these values, and NaN could then not be told from an
// infinity.
Report NumberOrText(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    return v;
}

std::string Short(const Report& v) {
    if (v.is_string()) return v.get<std::string>();
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v.get<double>());
    return buf;
}

}  // namespace

Report DescribeCurve(const TCurveBlock& block) {
    Report samples = Report::array();
    size_t set = 0;
    size_t notFinite = 0;
    double low = 0;
    double high = 0;
    size_t finite = 0;
    for (double v : block.Samples) {
        samples.push_back(NumberOrText(v));
        // An unset slot stays in the sample list but counts neither as set nor toward the range.
        if (v == kNoSample) continue;
        ++set;
        if (!std::isfinite(v)) {
            ++notFinite;
            continue;
        }
        // The first finite value seeds both ends; starting from 0 would give samples 5 and 7 a
        // minimum of 0.
        low = finite == 0 ? v : std::fmin(low, v);
        high = finite == 0 ? v : std::fmax(high, v);
        ++finite;
    }
    Report c;
    c["setSlots"] = set;
    c["notFinite"] = notFinite;
    // Null means that no finite sample was found, and CurveItems then leaves out both ends.
    c["min"] = finite > 0 ? Report(low) : Report(nullptr);
    c["max"] = finite > 0 ? Report(high) : Report(nullptr);
    c["valueCount"] = block.ValueCount;
    c["mode"] = block.Codes[TARVERS_CURVE_CODE_MODE];
    c["stepIndex"] = block.Codes[TARVERS_CURVE_CODE_STEP];
    c["sign"] = block.Codes[TARVERS_CURVE_CODE_SIGN];
    c["aux"] = block.Aux;
    c["limit"] = NumberOrText(block.Limit);
    c["samples"] = samples;
    return c;
}

std::vector<std::string> CurveItems(const Report& curve) {
    std::vector<std::string> items{curve["setSlots"].dump() + " of " + std::to_string(TARVERS_CURVE_SAMPLES) + " set"};
    if (!curve["min"].is_null()) {
        items.push_back("min " + Short(curve["min"]));
        items.push_back("max " + Short(curve["max"]));
    }
    if (curve["notFinite"].get<size_t>() > 0) items.push_back(curve["notFinite"].dump() + " not finite");
    items.push_back("mode " + curve["mode"].dump());
    items.push_back("limit " + Short(curve["limit"]));
    return items;
}

}  // namespace tarvers::host
