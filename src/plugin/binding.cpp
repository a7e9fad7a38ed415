/*
 * Finds the part-database library among the host's modules, stores its entry points in the shared
 * BindState, and shows texts through memory the host allocates. Bind only returns a report; its
 * caller passes that to ReportToHost once the bind lock is released. The module scan has to
 * precede the look-ups, which read BindState.DbModule.
 */
#include "plugin/binding.h"

#include <cstring>
#include <string_view>

#include "host/host_refs.h"
#include "host/text.h"
#include "platform/platform.h"
#include "plugin/state.h"

namespace tarvers {

namespace {

// Must stay lower case, since IsDatabaseModule folds only the entry's name.
constexpr std::u16string_view kDatabaseModule = u"partbank.dll";

bool IsDatabaseModule(const TModuleEntry& entry) {
    size_t n = WideLength(entry.Name, TARVERS_MODULE_NAME_UNITS);
    // Equal lengths keep the index below inside both strings.
    if (n != kDatabaseModule.size()) return false;
    for (size_t i = 0; i < n; ++i) {
        char16_t c = entry.Name[i];
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != kDatabaseModule[i]) return false;
    }
    return true;
}

template <typename Fn>
bool LookUp(Fn& slot, const char* name) {
    // The slot is overwritten even on failure, so a missing entry point leaves null there, not an
    // older pointer.
    slot = platform::FindEntryAs<Fn>(BindState.DbModule, name);
    return slot != nullptr;
}

}  // namespace

void ReportToHost(TWindowHandle hostWindow, const char16_t* text) {
    intptr_t block = platform::SendHostMessage(hostWindow, HM_ALLOC, TARVERS_REPORT_BLOCK_BYTES);
    if (block == 0) return;
    size_t units = std::char_traits<char16_t>::length(text);
    // One unit is kept back for the terminator: a 512-byte block would take 255 units of text.
    size_t maxUnits = TARVERS_REPORT_BLOCK_BYTES / sizeof(char16_t) - 1;
    if (units > maxUnits) units = maxUnits;
    auto* dst = reinterpret_cast<char16_t*>(block);
    std::memcpy(dst, text, units * sizeof(char16_t));
    dst[units] = u'\0';
    platform::SendHostMessage(hostWindow, HM_SHOWTEXT, static_cast<uintptr_t>(block));
    platform::SendHostMessage(hostWindow, HM_FREE, static_cast<uintptr_t>(block));
}

const char16_t* Bind(TWindowHandle app, TWindowHandle hostWindow, TModuleEntry** moduleArray) {
    ModuleArray modules = ModulesAt(moduleArray);
    // A null Handle ends the scan before the count does, and the last match wins.
    for (size_t i = 0; i < modules.count && modules[i].Handle != nullptr; ++i)
        if (IsDatabaseModule(modules[i])) BindState.DbModule = modules[i].Handle;

    AppWindow = app;
    BindState.HostWindow = hostWindow;

    // At the first entry point that is missing the look-ups end; the later ones keep their values.
    if (!LookUp(BindState.LoadDB, "LoadDB")) return u"0101;Tarvers.dll; LoadDB=nil, error = 50";
    if (!LookUp(BindState.ReadPCharDB, "ReadPCharDB")) return u"0101;Tarvers.dll; ReadPCharDB=nil, error = 51";
    if (!LookUp(BindState.CloseDB, "CloseDB")) return u"0101;Tarvers.dll; CloseDB=nil, error = 52";
    if (!LookUp(BindState.ReadNumDB, "ReadNumDB")) return u"0101;Tarvers.dll; ReadNumDB=nil, error = 53";
    return nullptr;
}

}  // namespace tarvers
