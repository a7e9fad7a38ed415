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

// The plug-in's reason for the call that failed last, as TarversDiagnostics
// received it; empty when it gave none.
std::string& PluginReason() {
    static std::string reason;
    return reason;
}

// What the host can tell of a failed open from its own side: the manifest, and
// the records that the open left behind Count.  Empty when it can tell nothing.
std::string TypeWithoutModule(const ReferenceHost& host) {
    const TCircuitDoc& doc = host.doc();
    for (size_t i = doc.Count; i < host.capacity(); ++i) {
        const TCompoRec& rec = doc.Compos[i];
        if (rec.TypeId != 0 && host.manifest().Find(rec.TypeId) == nullptr)
            return host.manifest().source + " has no module of component type " + Hex32(rec.TypeId) + " (component " +
                   std::to_string(i - doc.Count) + " of the file)";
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

std::string HostObservation(const ReferenceHost& host, std::optional<int32_t> head, bool merge) {
    std::string seen = TypeWithoutModule(host);
    if (seen.empty() && head && *head == 2) seen = Version2TypesWithoutModule(host);
    if (seen.empty() && head && (*head == 3 || *head == 4)) seen = ModuleWithoutPointCompo(host, *head);
    if (seen.empty() && merge) seen = MergedLinkWithoutModule(host);
    return seen;
}

// " (AncVersions returned 1)", for -v.
std::string Returned(const ToolServices& services, const char* exportName, uint8_t result) {
    if (!services.options().verbose()) return {};
    return " (" + std::string(exportName) + " returned " + std::to_string(result) + ")";
}

// Why an open failed, in one line: the plug-in's reason, then what the host
// can tell from its own side.
std::string ExplainFailedOpen(const ToolServices& services, const ReferenceHost& host, const std::string& shown,
                              std::optional<int32_t> head, bool merge) {
    std::string why = PluginReason();
    const std::string seen = HostObservation(host, head, merge);
    if (why.empty())
        why = seen.empty() ? "the plug-in could not open it and gave no reason" : seen;
    else if (!seen.empty())
        why += "; " + seen;
    return shown + ": " + why + Returned(services, "AncVersions", 1);
}

// A module that the whole save needs and cannot call, for a plug-in that
// gives no reason.
std::string SaveObservation(const ReferenceHost& host, SaveKind kind) {
    const TCircuitDoc& doc = host.doc();
    for (size_t i = 0; kind == SaveKind::Whole && i < doc.Count; ++i) {
        const ModuleConfig* config = host.manifest().Find(doc.Compos[i].TypeId);
        if (config != nullptr && !config->pointCompo)
            return "component " + std::to_string(i) + " is of module " + config->name + ", which exports no PointCompo";
    }
    return "the plug-in could not save it and gave no reason";
}

// Why a save failed, in one line.  The plug-in names the path in its reason
// ("cannot save PATH: ..."): the line names it once.
std::string ExplainFailedSave(const ToolServices& services, const ReferenceHost& host, const std::string& path,
                              const std::string& shown, const char* exportName, uint8_t result, SaveKind kind) {
    std::string why = PluginReason();
    const std::string named = "cannot save " + path + ": ";
    if (why.rfind(named, 0) == 0) why = "cannot be saved: " + why.substr(named.size());
    if (why.empty()) why = SaveObservation(host, kind);
    return shown + ": " + why + Returned(services, exportName, result);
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
    PluginReason().clear();
    const uint8_t result = plugin_.AncVersions(h.appWindow(), h.docRef(), h.viewRef(), h.gridRef(), h.tableRef(),
                                               h.infoRef(), merge ? 1 : 0);
    CheckFaults();
    if (result == 1) throw ToolError(ExplainFailedOpen(services_, h, shown, head, merge));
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

SavedFile CircuitSession::Save(const std::string& path, SaveKind kind, const std::string& shown) {
    ReferenceHost& h = *host_;
    h.SetFileName(path);
    const bool whole = kind == SaveKind::Whole;
    const char* name = whole ? "EnregistrerAct" : "EnregistrerSelAct";
    PluginReason().clear();
    const uint8_t result =
        whole ? plugin_.EnregistrerAct(h.appWindow(), h.docRef(), h.viewRef(), nullptr, h.tableRef())
              : plugin_.EnregistrerSelAct(h.appWindow(), h.docRef(), h.viewRef(), nullptr, h.tableRef());
    CheckFaults();
    if (result != 0)
        throw ToolError(ExplainFailedSave(services_, h, path, shown.empty() ? path : shown, name, result, kind));
    SavedFile saved;
    int32_t version = 0;
    if (!ReadSavedHead(path, version, saved.count) || version != 7)
        throw ToolError((shown.empty() ? path : shown) + ": the saved file does not start with format version 7");
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) saved.bytes = static_cast<uint64_t>(st.st_size);
    return saved;
}

}  // namespace tarvers::host

// The Linux binding hands the plug-in's reason for a failed call here, where
// the Windows build hands it to the debugger: the tool joins it to its own
// line.  The program exports it (tarvers_cli's dynamic list).
extern "C" __attribute__((visibility("default"))) void TarversDiagnostics(const char* text) {
    tarvers::host::PluginReason() = text != nullptr ? text : "";
}
