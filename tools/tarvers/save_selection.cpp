/*
 * Turns the texts of --select into labels and marks the matching components in the document
 * itself. SelectLabelled looks for exact matches, so it depends on SplitLabels having trimmed the
 * blanks.
 */
#include "save_selection.h"

#include <set>

#include "wide_text.h"

namespace tarvers::host {

std::vector<std::string> SplitLabels(const std::vector<std::string>& given) {
    std::vector<std::string> labels;
    for (const std::string& list : given) {
        size_t start = 0;
        for (;;) {
            const size_t comma = list.find(',', start);
            std::string label = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            // "R1, C2" as "R1,C2": a label ends in its Number, and none starts with a space.
            label.erase(0, label.find_first_not_of(" \t"));
            // On a label of blanks only, the line before leaves nothing; npos + 1 then wraps to 0
            // and this erase does no harm. The empty label is dropped below, so "R1,,C2," gives R1
            // and C2.
            label.erase(label.find_last_not_of(" \t") + 1);
            if (!label.empty()) labels.push_back(label);
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
    return labels;
}

// Components outside the list are set to 0, so no earlier selection survives, and components
// sharing a label are all selected. The set sorts the missing labels and names each once:
// "R9,C7,R9" gives "C7, R9".
std::string SelectLabelled(TCircuitDoc& doc, const std::vector<std::string>& labels) {
    const std::set<std::string> wanted(labels.begin(), labels.end());
    std::set<std::string> found;
    for (size_t i = 0; i < doc.Count; ++i) {
        TCompoRec& rec = doc.Compos[i];
        const std::string label = Utf8FromWide(rec.Prefix, TARVERS_PREFIX_UNITS) + std::to_string(rec.Number);
        const bool chosen = wanted.count(label) != 0;
        rec.Selected = chosen ? 1 : 0;
        if (chosen) found.insert(label);
    }
    std::string missing;
    for (const std::string& label : wanted)
        if (found.count(label) == 0) missing += (missing.empty() ? "" : ", ") + label;
    return missing;
}

size_t SelectedCount(const TCircuitDoc& doc) {
    size_t selected = 0;
    for (size_t i = 0; i < doc.Count; ++i) selected += doc.Compos[i].Selected == 1 ? 1 : 0;
    return selected;
}

}  // namespace tarvers::host
