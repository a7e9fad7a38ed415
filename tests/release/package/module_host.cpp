// A host of the installed plug-in, built against the installed package: it links
// the plug-in through the package's imported target, loads the component module
// given on its command line (dlopen, or LoadLibrary on Windows), saves a circuit
// of one component of the module's type and opens it again.  The plug-in finds
// the module's entry points by name: the save calls PointCompo and InitFlag, the
// open MemDonDll, AreaCompo and OpenCompo, and what they did shows in the circuit.
//
//   module_host MODULE CIRCUIT     (CIRCUIT: the file to write, ASCII)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tarvers/exports.h"
#include "tarvers/version.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>

#include "tarvers/posix_binding.h"
#endif

namespace {

constexpr uint32_t kDemoType = 0x0A1D0001;
constexpr uint16_t kDemoWidth = 120, kDemoDataBytes = 24, kDemoAreaBytes = 16;
constexpr uint8_t kDemoAreaFill = 0x50;

int failures = 0;

void Expect(bool ok, const std::string& what) {
    if (!ok) {
        std::fprintf(stderr, "module_host: %s\n", what.c_str());
        ++failures;
    }
}

// The host's side of its window: blocks from the C heap, the component array
// grown on HM_RESERVE.
struct Blocks {
    TCircuitDoc* doc = nullptr;

    intptr_t Serve(uint32_t msg, uintptr_t wparam) {
        switch (msg) {
            case HM_ALLOC:
                return reinterpret_cast<intptr_t>(std::calloc(wparam, 1));
            case HM_FREE:
                std::free(reinterpret_cast<void*>(wparam));
                return 0;
            case HM_RESERVE:
                return Reserve(doc->Count + wparam - 1);
            default:
                return 0;
        }
    }

    intptr_t Reserve(size_t records) {
        void* grown = std::realloc(doc->Compos, records * sizeof(TCompoRec));
        if (grown == nullptr) return 0;
        doc->Compos = static_cast<TCompoRec*>(grown);
        std::memset(doc->Compos + doc->Count, 0, (records - doc->Count) * sizeof(TCompoRec));
        return 1;
    }
};
Blocks blocks;

#ifdef _WIN32
LRESULT CALLBACK HostWindowProc(HWND window, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == HM_ALLOC || msg == HM_FREE || msg == HM_RESERVE) return blocks.Serve(msg, wparam);
    return DefWindowProcW(window, msg, wparam, lparam);
}

// A message-only window: it needs no display.
TWindowHandle MakeHostWindow() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = HostWindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"module_host";
    RegisterClassW(&wc);
    return CreateWindowExW(0, L"module_host", L"host", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
}

TModuleHandle LoadModule(const char* path) {
    return LoadLibraryA(path);
}
#else
TarversWindow window{
    [](TarversWindow*, uint32_t msg, uintptr_t wparam, intptr_t) { return blocks.Serve(msg, wparam); }};

TWindowHandle MakeHostWindow() {
    return &window;
}

// The module as the plug-in reaches it: entry points looked up with dlsym.
struct Module {
    TarversModule base{
        [](TarversModule* self, const char* name) { return dlsym(reinterpret_cast<Module*>(self)->library, name); }};
    void* library = nullptr;
};
Module module;

TModuleHandle LoadModule(const char* path) {
    module.library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (module.library == nullptr) std::fprintf(stderr, "module_host: %s\n", dlerror());
    return module.library != nullptr ? &module.base : nullptr;
}
#endif

std::u16string Wide(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

std::string VersionText() {
    uint8_t texts[5][256] = {};
    Identity(texts[0], 255, texts[1], 255, texts[2], 255, texts[3], 255, texts[4], 255);
    return std::string(reinterpret_cast<const char*>(texts[2] + 1), texts[2][0]);
}

// The module array: the number of entries in the 8 bytes in front of entry 0.
struct ModuleArray {
    std::vector<uint64_t> storage = std::vector<uint64_t>(1 + sizeof(TModuleEntry) / 8);
    TModuleEntry* entries() { return reinterpret_cast<TModuleEntry*>(storage.data() + 1); }
};

// What the open made of the saved component: each entry point left its mark.
void CheckOpened(const TCircuitDoc& opened, const TModuleEntry& entry) {
    Expect(opened.Count == 1, "the open made " + std::to_string(opened.Count) + " components, not 1");
    Expect(entry.UseCount == 1, "the module's use count is " + std::to_string(entry.UseCount) + ", not 1");
    if (opened.Count != 1) return;
    const TCompoRec& back = opened.Compos[0];
    Expect(back.TypeId == kDemoType, "the component lost its type");
    Expect(back.Width == kDemoWidth, "PointCompo of the module did not size the saved component");
    Expect(back.Selected == 0, "InitFlag of the module did not see the saved component");
    Expect(back.ModData != nullptr && back.ModDataSize == kDemoDataBytes, "MemDonDll did not size the data block");
    const auto* area = static_cast<const uint8_t*>(back.AreaData);
    Expect(area != nullptr && back.AreaSize == kDemoAreaBytes && area[0] == kDemoAreaFill &&
               area[kDemoAreaBytes - 1] == kDemoAreaFill,
           "AreaCompo and OpenCompo did not make and fill the area block");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: module_host MODULE CIRCUIT\n");
        return 2;
    }
    Expect(VersionText() == std::string("V") + TARVERS_VERSION,
           "the library's version text " + VersionText() + " is not that of the installed headers, " TARVERS_VERSION);
    TWindowHandle window = MakeHostWindow();
    TModuleHandle handle = LoadModule(argv[1]);
    if (window == nullptr || handle == nullptr) {
        std::fprintf(stderr, "module_host: no host window, or %s does not load\n", argv[1]);
        return 1;
    }
    ModuleArray array;
    array.storage[0] = 1;
    TModuleEntry& entry = array.entries()[0];
    std::memcpy(entry.Name, u"demo.dll", sizeof u"demo.dll");
    entry.Handle = handle;
    entry.TypeId = kDemoType;
    entry.Flags = TARVERS_FLAG_OWN_SLOT;
    TModuleTable table{};
    table.Modules = array.entries();

    // A circuit of one component, with the area data that its module gave it.
    const std::u16string path = Wide(argv[2]);
    TCircuitDoc doc{};
    blocks.doc = &doc;
    doc.FileName = path.c_str();
    blocks.Reserve(1);
    doc.Count = 1;
    TCompoRec& rec = doc.Compos[0];
    rec.TypeId = kDemoType;
    rec.Number = 1;
    rec.Selected = 1;
    std::memcpy(rec.Prefix, u"D", sizeof u"D");
    std::vector<uint8_t> area(kDemoAreaBytes, 0x11);
    rec.AreaData = area.data();
    rec.AreaSize = kDemoAreaBytes;
    THostView view{};
    view.Zoom = 100;
    TCircuitDoc* docRef = &doc;
    THostView* viewRef = &view;
    TModuleTable* tableRef = &table;
    Expect(EnregistrerAct(window, &docRef, &viewRef, nullptr, &tableRef) == 0, "EnregistrerAct failed");

    TCircuitDoc opened{};
    opened.FileName = path.c_str();
    blocks.doc = &opened;
    TGridInfo grid{};
    THostInfo info{};
    info.HostWindow = window;
    TCircuitDoc* openedRef = &opened;
    TGridInfo* gridRef = &grid;
    THostInfo* infoRef = &info;
    Expect(AncVersions(window, &openedRef, &viewRef, &gridRef, &tableRef, &infoRef, 0) == 0, "AncVersions failed");
    CheckOpened(opened, entry);
    for (uint16_t i = 0; i < opened.Count; ++i) {
        std::free(opened.Compos[i].ModData);
        std::free(opened.Compos[i].AreaData);
    }
    std::free(opened.Compos);
    std::free(doc.Compos);
    if (failures == 0) std::printf("module_host: %s saved and opened through %s\n", argv[1], VersionText().c_str());
    return failures == 0 ? 0 : 1;
}
