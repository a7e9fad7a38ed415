/*
 * Turns outcomes into the report's words and back, tallies finished records by class, and picks
 * the plug-in's reasons out of a worker's log. The words and the tally both follow the Outcome
 * enum, so a new class needs a change in each.
 */
#include "upgrade_record.h"

#include <iterator>

namespace tarvers::host {

namespace {

// Indexed by the enum's value: the order must be that of Outcome.
constexpr const char* kOutcomeNames[] = {"converted", "failed", "skipped", "not-a-circuit", "not-started"};

}  // namespace

const char* OutcomeName(Outcome outcome) {
    return kOutcomeNames[static_cast<size_t>(outcome)];
}

std::optional<Outcome> OutcomeNamed(const std::string& name) {
    for (size_t i = 0; i < std::size(kOutcomeNames); ++i)
        if (name == kOutcomeNames[i]) return static_cast<Outcome>(i);
    return std::nullopt;
}

void Counts::Add(const FileRecord& r) {
    switch (r.outcome) {
        case Outcome::Converted:
            ++converted;
            break;
        case Outcome::Failed:
            ++failed;
            break;
        case Outcome::Skipped:
            ++skipped;
            // Counted on top of `skipped`, so files() leaves badNames out of its sum.
            if (r.skip == kSkipNameNotUtf8) ++badNames;
            break;
        case Outcome::NotACircuit:
            ++notACircuit;
            break;
        case Outcome::NotStarted:
            ++notStarted;
            break;
    }
}

// Only a line that starts with the nine characters "Tarvers: " counts: "x\nTarvers: a\nTarvers: b"
// gives "a; b". A last line without a line end is taken as well.
std::string PluginReasonIn(const std::string& log) {
    std::string reason;
    for (size_t at = 0; at < log.size();) {
        size_t end = log.find('\n', at);
        if (end == std::string::npos) end = log.size();
        if (log.compare(at, 9, "Tarvers: ") == 0) {
            if (!reason.empty()) reason += "; ";
            reason += log.substr(at + 9, end - at - 9);
        }
        at = end + 1;
    }
    return reason;
}

}  // namespace tarvers::host
