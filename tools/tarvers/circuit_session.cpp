#include "circuit_session.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <utility>

#include "reference_v2_modules.h"
#include "standard_input.h"

namespace tarvers::host {

namespace {

uint32_t LoadU32(const unsigned char* b) {
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
           static_cast<uint32_t>(b[3]) << 24;
}

// The version word at the head of a file, as AncVersions reads it.  Also checks
// that the file can be read at all, so that the message (naming it `shown`)
// says why not.
std::optional<int32_t> ReadHead(const std::string& path, const std::string& shown) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) throw ToolError(shown + ": cannot be read: " + std::strerror(errno));
    if (!S_ISREG(st.st_mode)) throw ToolError(shown + ": cannot be read: not a regular file");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ToolError(shown + ": cannot be read: " + std::strerror(errno));
    unsigned char b[4] = {};
    in.read(reinterpret_cast<char*>(b), sizeof b);
    if (in.gcount() < 4) return std::nullopt;
    return static_cast<int32_t>(LoadU32(b));
}

// The format version and component count at the head of a saved file.
bool ReadSavedHead(const std::string& path, int32_t& version, uint16_t& count) {
    std::ifstream in(path, std::ios::binary);
    unsigned char b[8] = {};
    in.read(reinterpret_cast<char*>(b), sizeof b);
    if (in.gcount() < 8) return false;
    version = static_cast<int32_t>(LoadU32(b));
    count = static_cast<uint16_t>(b[6] | b[7] << 8);
    return true;
}

std::string Hex32(uint32_t v) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", v);
    return hex;
}

// The plug-in prints its own reason for a failed open or save when
// TARVERS_DIAGNOSTICS is on, which PluginLibrary makes the default.
std::string WhereTheReasonIs() {
    const char* on = std::getenv("TARVERS_DIAGNOSTICS");
    const bool explains = on != nullptr && *on != '\0' && *on != '0';
    return explains ? "its reason is above" : "set TARVERS_DIAGNOSTICS=1 for its reason";
}

// What the host can tell of a failed open from its own side: the manifest, and
// the records that the open left behind Count.  Empty when it can tell nothing.
std::string TypeWithoutModule(const ReferenceHost& host) {
    const TCircuitDoc& doc = host.doc();
    for (size_t i = doc.Count; i < host.capacity(); ++i) {
        const TCompoRec& rec = doc.Compos[i];
        if (rec.TypeId != 0 && host.manifest().Find(rec.TypeId) == nullptr)
            return "component type " + Hex32(rec.TypeId) + " (component " + std::to_string(i - doc.Count) +
                   " of the file) has no module in " + host.manifest().source;
    }
    return {};
}

std::string Version2TypesWithoutModule(const ReferenceHost& host) {
    std::string missing;
    for (uint32_t t : kVersion2Types)
        if (host.manifest().Find(t) == nullptr) missing += " " + Hex32(t);
    if (missing.empty()) return {};
    return "a version-2 circuit needs a module of each of its eleven component types; " + host.manifest().source +
           " has none for" + missing;
}

std::string ModuleWithoutPointCompo(const ReferenceHost& host, int32_t format) {
    const TCircuitDoc& doc = host.doc();
    for (size_t i = doc.Count; i < host.capacity(); ++i) {
        const ModuleConfig* config = host.manifest().Find(doc.Compos[i].TypeId);
        if (config != nullptr && !config->pointCompo)
            return "component " + std::to_string(i - doc.Count) + " of the file is of module " + config->name +
                   ", which exports no PointCompo, needed to open format " + std::to_string(format);
    }
    return {};
}

std::string MergedLinkWithoutModule(const ReferenceHost& host) {
    const TCircuitDoc& doc = host.doc();
    for (size_t i = doc.Count; i < host.capacity(); ++i) {
        const TCompoRec& rec = doc.Compos[i];
        for (size_t k = 0; k < rec.LinkCount && k < TARVERS_LINK_COUNT; ++k) {
            const uint32_t t = rec.Links[k].TypeId;
            if (t != 0 && host.manifest().Find(t) == nullptr)
                return "a link reaches component type " + Hex32(t) + ", which has no module in " +
                       host.manifest().source;
        }
    }
    return {};
}

// Why an open failed.  The plug-in gives its reason, whatever the format; the
// host adds what it can tell from its own side.
std::string ExplainFailedOpen(const ReferenceHost& host, const std::string& path, std::optional<int32_t> head,
                              bool merge) {
    std::string why = TypeWithoutModule(host);
    if (why.empty() && head && *head == 2) why = Version2TypesWithoutModule(host);
    if (why.empty() && head && (*head == 3 || *head == 4)) why = ModuleWithoutPointCompo(host, *head);
    if (why.empty() && merge) why = MergedLinkWithoutModule(host);
    if (why.empty()) why = "the plug-in could not open it (AncVersions returned 1; " + WhereTheReasonIs() + ")";
    return path + ": " + why;
}

// Why a save failed: a module that the whole save needs and cannot call, or
// the plug-in's own reason.
std::string ExplainFailedSave(const ReferenceHost& host, const char* exportName, uint8_t result, SaveKind kind) {
    const std::string returned = std::string(exportName) + " returned " + std::to_string(result);
    const TCircuitDoc& doc = host.doc();
    for (size_t i = 0; kind == SaveKind::Whole && i < doc.Count; ++i) {
        const ModuleConfig* config = host.manifest().Find(doc.Compos[i].TypeId);
        if (config != nullptr && !config->pointCompo)
            return "component " + std::to_string(i) + " is of module " + config->name +
                   ", which exports no PointCompo (" + returned + ")";
    }
    return "the plug-in could not save it (" + returned + "; " + WhereTheReasonIs() + ")";
}

}  // namespace

CircuitSession::CircuitSession(const ToolServices& services, std::set<std::string> withheld)
    : services_(services), withheld_(std::move(withheld)), plugin_(services.LibraryPath()) {
    RenewHost();
}

void CircuitSession::RenewHost() {
    host_.reset();
    host_ = std::make_unique<ReferenceHost>(services_.manifest(), withheld_, services_.parts());
}

void CircuitSession::CheckFaults() const {
    if (host_->faults().empty()) return;
    std::string text = "the plug-in broke the host protocol:";
    for (const std::string& f : host_->faults()) text += "\n  " + f;
    throw ToolError(text);
}

std::vector<std::string> CircuitSession::Bind() {
    ReferenceHost& h = *host_;
    plugin_.Tarvel(h.appWindow(), h.hostWindow(), 0, h.moduleArrayRef());
    CheckFaults();
    return h.TakeShownTexts();
}

int32_t CircuitSession::Open(const std::string& path, bool merge) {
    const std::string shown = ShownName(path);
    const std::string opened = OpenedPath(path);
    const std::optional<int32_t> head = ReadHead(opened, shown);
    // Version-2 opens look parts up in the part database the binding names.
    for (const std::string& report : Bind())
        throw ToolError("the plug-in did not bind to the part database: " + report);
    ReferenceHost& h = *host_;
    h.SetFileName(opened);
    const uint8_t result = plugin_.AncVersions(h.appWindow(), h.docRef(), h.viewRef(), h.gridRef(), h.tableRef(),
                                               h.infoRef(), merge ? 1 : 0);
    CheckFaults();
    if (result == 1) throw ToolError(ExplainFailedOpen(h, shown, head, merge));
    if (result != 0) throw ToolError(shown + ": AncVersions returned " + std::to_string(result) + ", neither 0 nor 1");
    if (!head) throw ToolError(shown + ": the plug-in opened a file too short to hold a format version");
    return *head;
}

int32_t CircuitSession::OpenMerged(const std::string& path, const MergeRequest& request, MergeResult& result) {
    result.baseFormat = Open(request.base);
    TCircuitDoc& doc = host_->doc();
    result.baseCount = doc.Count;
    doc.PasteX = request.x;
    doc.PasteY = request.y;
    const int32_t format = Open(path, true);
    result.offsetX = host_->doc().PasteX;
    result.offsetY = host_->doc().PasteY;
    return format;
}

SavedFile CircuitSession::Save(const std::string& path, SaveKind kind) {
    ReferenceHost& h = *host_;
    h.SetFileName(path);
    const bool whole = kind == SaveKind::Whole;
    const char* name = whole ? "EnregistrerAct" : "EnregistrerSelAct";
    const uint8_t result = whole
                               ? plugin_.EnregistrerAct(h.appWindow(), h.docRef(), h.viewRef(), nullptr, h.tableRef())
                               : plugin_.EnregistrerSelAct(h.appWindow(), h.docRef(), h.viewRef(), nullptr, h.tableRef());
    CheckFaults();
    if (result != 0) throw ToolError(path + ": " + ExplainFailedSave(h, name, result, kind));
    SavedFile saved;
    int32_t version = 0;
    if (!ReadSavedHead(path, version, saved.count) || version != 7)
        throw ToolError(path + ": the saved file does not start with format version 7");
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) saved.bytes = static_cast<uint64_t>(st.st_size);
    return saved;
}

}  // namespace tarvers::host
