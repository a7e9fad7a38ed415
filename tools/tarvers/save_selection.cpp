/*
 * Saves the host's document through the plug-in and then checks the written file, not just the
 * plug-in's answer. SaveDocument hands the path to the host, calls the save for the requested
 * kind, and reads back the version and component count. SaveSelectionCommand opens the input,
 * optionally replaces the stored selection by label, saves to the output target's path and
 * compares the count in the file with the Selected flags. Deliver is called last, so a failed save
 * or a wrong count throws before it.
 */
#include "save_selection.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <stdexcept>

#include "output_target.h"
#include "wide_text.h"

namespace tarvers::host {

namespace {

// The format version and component count at the head of a saved file.
bool ReadSavedHead(const std::string& path, int32_t& version, uint16_t& count) {
    // A file that cannot be opened needs no test of its own: the read then yields 0 bytes, which
    // the length check below rejects.
    std::ifstream in(path, std::ios::binary);
    unsigned char b[8] = {};
    in.read(reinterpret_cast<char*>(b), sizeof b);
    if (in.gcount() < 8) return false;
    // The version is in bytes 0 to 3 and the count in bytes 6 and 7, lowest byte first; bytes 4
    // and 5 are not used. Putting them together by shifts works on a machine of either byte order.
    // A head of 07 00 00 00, two other bytes, then 03 00 gives version 7 and count 3.
    version = static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                                   static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
    count = static_cast<uint16_t>(b[6] | b[7] << 8);
    return true;
}

std::string Reason() {
    const char* on = std::getenv("TARVERS_DIAGNOSTICS");
    // Unset, empty, or starting with 0 counts as off, and the message then tells how to turn the
    // reasons on.
    return on != nullptr && *on != '\0' && *on != '0' ? "its reason is above"
                                                      : "set TARVERS_DIAGNOSTICS=1 for its reason";
}

}  // namespace

SavedFile SaveDocument(PluginLibrary& plugin, ReferenceHost& host, const ToolServices& services,
                       const std::string& path, SaveKind kind) {
    // Neither save call takes the path as an argument, so the host must have it before the call.
    host.SetFileName(path);
    const bool whole = kind == SaveKind::Whole;
    const char* name = whole ? "EnregistrerAct" : "EnregistrerSelAct";
    const uint8_t result =
        whole ? plugin.EnregistrerAct(host.appWindow(), host.docRef(), host.viewRef(), nullptr, host.tableRef())
              : plugin.EnregistrerSelAct(host.appWindow(), host.docRef(), host.viewRef(), nullptr, host.tableRef());
    services.checkFaults(host);
    if (result != 0) {
        std::string why = "the plug-in could not save it (" + std::string(name) + " returned " +
                          std::to_string(result) + "; " + Reason() + ")";
        const TCircuitDoc& doc = host.doc();
        // For a whole save, the first component whose module lacks PointCompo gives a more precise
        // message than the bare result code. For a selection, the condition ends the loop at once
        // and the general message stays.
        for (size_t i = 0; whole && i < doc.Count; ++i) {
            const ModuleConfig* config = host.manifest().Find(doc.Compos[i].TypeId);
            if (config != nullptr && !config->pointCompo) {
                why = "component " + std::to_string(i) + " is of module " + config->name +
                      ", which exports no PointCompo (" + name + " returned " + std::to_string(result) + ")";
                break;
            }
        }
        throw std::runtime_error(path + ": " + why);
    }
    SavedFile saved;
    int32_t version = 0;
    // A result of 0 is not taken as proof: a file that is missing, shorter than 8 bytes or of
    // another version is still an error.
    if (!ReadSavedHead(path, version, saved.count) || version != 7)
        throw std::runtime_error(path + ": the saved file does not start with format version 7");
    struct stat st {};
    // A failed stat is not an error; the size then stays 0.
    if (::stat(path.c_str(), &st) == 0) saved.bytes = static_cast<uint64_t>(st.st_size);
    return saved;
}

std::vector<std::string> SplitLabels(const std::vector<std::string>& given) {
    std::vector<std::string> labels;
    for (const std::string& list : given) {
        size_t start = 0;
        for (;;) {
            const size_t comma = list.find(',', start);
            const std::string label =
                list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            // Empty pieces are dropped, so "R1,,C2," gives R1 and C2. Blanks are not trimmed and
            // stay part of a label.
            if (!label.empty()) labels.push_back(label);
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
    return labels;
}

int SaveSelectionCommand(const ToolServices& services, const std::string& in, const std::string& out,
                         const std::vector<std::string>& labels) {
    PluginLibrary plugin(services.ChosenLibrary());
    ReferenceHost host(services.ChosenManifest());
    const int32_t format = services.open(plugin, host, in, false);
    TCircuitDoc& doc = host.doc();
    if (!labels.empty()) {
        // The set removes repeated labels, so a missing one is reported once, in sorted order.
        const std::set<std::string> wanted(labels.begin(), labels.end());
        std::set<std::string> found;
        for (size_t i = 0; i < doc.Count; ++i) {
            TCompoRec& rec = doc.Compos[i];
            const std::string label = Utf8FromWide(rec.Prefix, TARVERS_PREFIX_UNITS) + std::to_string(rec.Number);
            const bool chosen = wanted.count(label) != 0;
            // Every component's flag is overwritten, which clears the selection stored in the
            // input. A label shared by several components selects them all.
            rec.Selected = chosen ? 1 : 0;
            if (chosen) found.insert(label);
        }
        std::string missing;
        for (const std::string& label : wanted)
            if (found.count(label) == 0) missing += (missing.empty() ? "" : ", ") + label;
        // All missing labels are gathered into one message, and it is thrown before anything is
        // saved.
        if (!missing.empty()) throw std::runtime_error(in + ": no component is labelled " + missing);
    }
    size_t selected = 0;
    // Only the value 1 counts as selected, and this total must match the count in the saved file.
    for (size_t i = 0; i < doc.Count; ++i) selected += doc.Compos[i].Selected == 1 ? 1 : 0;

    OutputTarget target(out, "selection.cir");
    const SavedFile saved = SaveDocument(plugin, host, services, target.path(), SaveKind::Selection);
    if (saved.count != selected)
        throw std::runtime_error(target.shown() + ": the saved file holds " + std::to_string(saved.count) +
                                 " components, not the " + std::to_string(selected) + " selected");
    target.Deliver();
    // The report moves to standard error when the saved file itself goes to standard output.
    std::fprintf(target.toStandardOutput() ? stderr : stdout,
                 "%s (format %d, %u components, %zu selected) -> %s (format 7, %u components, %llu bytes)\n",
                 in.c_str(), format, static_cast<unsigned>(doc.Count), selected, target.shown().c_str(),
                 static_cast<unsigned>(saved.count), static_cast<unsigned long long>(saved.bytes));
    return 0;
}

}  // namespace tarvers::host
