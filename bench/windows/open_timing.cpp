// Times AncVersions of the real Tarvers.dll as a Windows host loads it, against
// the floor of each open in the same program: the same file read in 1 MiB
// blocks, and the host messages that the open sends (the HM_ALLOC of every
// block it must ask for) sent to the same host.  The circuits are those of
// bench/: formats 7 to 3, each with few texts and with every text used, and the
// full version-2 circuit.  The modules are the Windows suite's fake component
// modules and part database, so the program runs from the suite's folder.
// Then EnregistrerAct and EnregistrerSelAct against the durable write of their
// bytes.  Under wine the times only indicate; the ratios to the floors are what
// compares.
//
//   tarvers_win_timing [--components N] [--runs N] [--only openN (N = 2 to 7)|saves]
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "bench_circuit.h"
#include "bench_v2_circuit.h"
#include "builders.h"
#include "fake_bank.h"
#include "fake_compo.h"
#include "tarvers/host.h"

namespace {

using namespace tarvers;
using namespace tarvers::bench;

constexpr size_t kFloorBlock = 1024 * 1024;

[[noreturn]] void Die(const std::string& what) {
    std::fprintf(stderr, "tarvers_win_timing: %s\n", what.c_str());
    std::exit(1);
}

// Keeps the trailing separator, so a file name can be appended directly. A path without a
// separator gives an empty string, because npos + 1 wraps to 0.
std::wstring ProgramDir() {
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring p(path, n);
    return p.substr(0, p.find_last_of(L"\\/") + 1);
}

// Loads by full path, so the current directory does not matter. The handle is not released: entry
// points and the module table use it until the program ends.
HMODULE Load(const std::wstring& name) {
    HMODULE m = LoadLibraryW((ProgramDir() + name).c_str());
    if (m == nullptr) Die("cannot load the suite's DLL");
    return m;
}

template <typename Fn>
Fn Entry(HMODULE m, const char* name) {
    // The step through void (*)() avoids the compiler warning about a cast between unrelated
    // function types.
    auto fn = reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(m, name)));
    if (fn == nullptr) Die(std::string("an entry point is missing: ") + name);
    return fn;
}

// The host's answers: a message and its wparam.
struct Message {
    UINT msg;
    WPARAM wparam;
};

// A host that costs as little as it can: the component array keeps its room,
// blocks come from one committed arena, nothing is checked.
class TimingHost {
public:
    // Builds everything an open needs before any timing starts: the window that answers messages,
    // zeroed host structures, the module table and the arena. Any failure ends the program.
    TimingHost() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &TimingHost::Proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"TarversTimingHost";
        RegisterClassW(&wc);
        // A message-only window: it is not shown and gets no broadcasts. The last argument hands
        // this object to Proc through WM_NCCREATE.
        window_ = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, this);
        if (window_ == nullptr) Die("cannot create the host window");
        std::memset(&doc_, 0, sizeof doc_);
        std::memset(&view_, 0, sizeof view_);
        std::memset(&grid_, 0, sizeof grid_);
        std::memset(&table_, 0, sizeof table_);
        std::memset(&info_, 0, sizeof info_);
        view_.Zoom = 100;
        doc_.SheetWidth = doc_.SheetHeight = 3745;
        info_.HostWindow = window_;

        const wchar_t* dlls[kKinds] = {L"fakecompo.dll", L"fakecompo_noopen.dll", L"fakecompo_noarea.dll"};
        // One buffer holds an 8-byte count followed directly by the entries.
        modules_.assign(8 + kKinds * sizeof(TModuleEntry), 0);
        int64_t count = kKinds;
        std::memcpy(modules_.data(), &count, sizeof count);
        auto* entries = reinterpret_cast<TModuleEntry*>(modules_.data() + 8);
        for (size_t k = 0; k < kKinds; ++k) {
            HMODULE m = Load(dlls[k]);
            FakeCompoConfig config{};
            config.MemDonDll = kTraits[k].modData;
            config.AreaSize = kTraits[k].area;
            // Each module is configured from the same kTraits row that fills its table entry, so
            // the two agree on the kind.
            Entry<FakeConfigureFn>(m, "FakeConfigure")(&config);
            TModuleEntry& e = entries[k];
            const char16_t name[] = u"module.dll";
            std::copy(std::begin(name), std::end(name), e.Name);
            e.Handle = m;
            e.TypeId = kTraits[k].typeId;
            e.Flags = kTraits[k].flags;
            e.Slot = kTraits[k].slot;
        }
        // Points past the count, at the first entry. The buffer must not be resized after this, or
        // the pointer would dangle.
        table_.Modules = entries;
        // 64 MiB; resize writes zeros to all of it, so the first touch of its pages is not part of
        // a timed open.
        arena_.resize(size_t{64} << 20);
    }

    // The module table of a version-2 circuit: the part database and the eleven
    // types, all served by one module.
    void UseVersion2Modules(HMODULE bank, HMODULE module) {
        modules_.assign(8 + 12 * sizeof(TModuleEntry), 0);
        int64_t count = 12;
        std::memcpy(modules_.data(), &count, sizeof count);
        auto* entries = reinterpret_cast<TModuleEntry*>(modules_.data() + 8);
        for (size_t k = 0; k < 12; ++k) {
            TModuleEntry& e = entries[k];
            const std::u16string name = k == 0 ? u"partbank.dll" : u"module.dll";
            std::copy(name.begin(), name.end(), e.Name);
            e.Handle = k == 0 ? bank : module;
            e.TypeId = k == 0 ? 0 : kV2Types[k - 1];
            e.Flags = k % 3 == 0 ? TARVERS_FLAG_OWN_SLOT : 0;
            e.Slot = static_cast<uint16_t>(k);
        }
        table_.Modules = entries;
    }
    void Bind(TTarvelFn tarvel) { tarvel(window_, window_, 0, &table_.Modules); }

    void SetFileName(const std::wstring& path) {
        fileName_.assign(path.begin(), path.end());
        fileName_.push_back(u'\0');
        doc_.FileName = fileName_.data();
    }
    // Room for `records` records, every page touched, as in a host that has used its array.
    void Prepare(size_t records) {
        if (records > compos_.size()) compos_.resize(records);
        std::memset(static_cast<void*>(compos_.data()), 0, compos_.size() * sizeof(TCompoRec));
        doc_.Compos = compos_.data();
    }
    void Reset() {
        doc_.Count = 0;
        doc_.LastIndex = -1;
        std::fill(std::begin(doc_.SlotMax), std::end(doc_.SlotMax), uint16_t{0});
        used_ = 0;
    }
    uint8_t Open(TAncVersionsFn ancVersions) {
        return ancVersions(window_, &docVar_, &viewVar_, &gridVar_, &tableVar_, &infoVar_, 0);
    }
    uint8_t Save(TSaveFn save) { return save(window_, &docVar_, &viewVar_, nullptr, &tableVar_); }
    const TCircuitDoc& doc() const { return doc_; }
    HWND window() const { return window_; }
    // Host messages answered since the last call.
    uint64_t TakeMessages() { return std::exchange(messages_, 0); }
    // The messages of the calls made while `keep` is set, and the same messages
    // sent again: what the floor of an open sends.
    void Keep(bool keep) {
        keep_ = keep;
        if (keep) kept_.clear();
    }
    const std::vector<Message>& Kept() const { return kept_; }
    void Send(const std::vector<Message>& messages) {
        for (const Message& m : messages) SendMessageW(window_, m.msg, m.wparam, 0);
    }

private:
    static LRESULT CALLBACK Proc(HWND window, UINT msg, WPARAM wparam, LPARAM lparam) {
        if (msg == WM_NCCREATE) {
            auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* self = reinterpret_cast<TimingHost*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self == nullptr || msg < WM_USER) return DefWindowProcW(window, msg, wparam, lparam);
        return self->Answer(msg, wparam);
    }
    LRESULT Answer(UINT msg, WPARAM wparam) {
        ++messages_;
        if (keep_) kept_.push_back({msg, wparam});
        switch (msg) {
            case HM_ALLOC: {
                size_t at = (used_ + 15) & ~size_t{15};
                if (at + wparam > arena_.size()) return 0;
                used_ = at + wparam;
                return reinterpret_cast<LRESULT>(arena_.data() + at);
            }
            case HM_RESERVE:
                if (doc_.Count + wparam > compos_.size()) Die("the component array was not prepared");
                return 1;
            default:
                return 0;
        }
    }

    HWND window_ = nullptr;
    TCircuitDoc doc_;
    THostView view_;
    TGridInfo grid_;
    TModuleTable table_;
    THostInfo info_;
    TCircuitDoc* docVar_ = &doc_;
    THostView* viewVar_ = &view_;
    TGridInfo* gridVar_ = &grid_;
    TModuleTable* tableVar_ = &table_;
    THostInfo* infoVar_ = &info_;
    std::u16string fileName_;
    std::vector<uint8_t> modules_;
    std::vector<TCompoRec> compos_;
    std::vector<uint8_t> arena_;
    size_t used_ = 0;
    uint64_t messages_ = 0;
    bool keep_ = false;
    std::vector<Message> kept_;
};

double Now() {
    // Read once, since the counter's frequency is fixed while the system runs.
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    // An even count takes the mean of the two middle values: 1, 2, 3, 10 gives 2.5.
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Runs the bodies in turn, `runs` times each, after one untimed run of each;
// returns their medians.
std::vector<double> Compare(int runs, const std::vector<std::function<void()>>& bodies) {
    std::vector<std::vector<double>> times(bodies.size());
    // This first round takes the one-time costs, such as filling the file cache, out of the
    // figures.
    for (const auto& body : bodies) body();
    for (int r = 0; r < runs; ++r) {
        // Taking turns spreads a slow phase of the machine over all bodies, which keeps their
        // ratios comparable.
        for (size_t b = 0; b < bodies.size(); ++b) {
            double t0 = Now();
            bodies[b]();
            times[b].push_back(Now() - t0);
        }
    }
    std::vector<double> medians;
    for (auto& t : times) medians.push_back(Median(t));
    return medians;
}

// Reads the file in 1 MiB blocks into one buffer, and copies each block into
// `memory` when it is given.
uint64_t PlainRead(const std::wstring& path, std::vector<uint8_t>* memory) {
    static std::vector<uint8_t> buffer(kFloorBlock);
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) Die("cannot open the benchmark circuit");
    uint64_t total = 0;
    DWORD got = 0;
    while (ReadFile(h, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) && got > 0) {
        if (memory != nullptr && total + got <= memory->size()) std::memcpy(memory->data() + total, buffer.data(), got);
        total += got;
    }
    CloseHandle(h);
    return total;
}

std::wstring TempPath(const std::wstring& name) {
    wchar_t dir[MAX_PATH + 1];
    DWORD n = GetTempPathW(MAX_PATH + 1, dir);
    // A result above MAX_PATH is the size needed, not a length written. On success the path ends
    // in a backslash, so the name follows directly.
    if (n == 0 || n > MAX_PATH) Die("no temporary folder");
    return std::wstring(dir, n) + name;
}

void WriteCircuit(const std::wstring& path, const build::Bytes& bytes) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    if (h == INVALID_HANDLE_VALUE || !WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size())
        Die("cannot write the benchmark circuit");
    CloseHandle(h);
}

// How close to its floor an open of each format is to come.
double GoalOf(int version) {
    switch (version) {
        case 7:
            return 1.15;
        case 4:
            return 1.3;
        default:
            return 1.25;
    }
}

struct OpenTimes {
    double open;
    double floor;
    double readAndPlace;  // the floor's read with every block also copied into memory of the file's size
    double withMandated;  // the floor and what else the open must do (0 when nothing else)
    size_t messages;
};

// Times the open of the circuit in `path` (of `bytes` bytes, `n` components)
// against its floor: the file read in 1 MiB blocks and the messages that one
// open sent, sent again; and, when `mandated` is given, against the floor with
// what else the open must do.
OpenTimes TimeAgainstFloor(TAncVersionsFn ancVersions, TimingHost& host, const std::wstring& path, uint64_t bytes,
                           size_t n, int runs, const std::function<void()>& mandated = nullptr) {
    host.SetFileName(path);
    host.Prepare(n + 1);
    auto open = [&] {
        host.Reset();
        if (host.Open(ancVersions) != 0 || host.doc().Count != n) Die("AncVersions failed on the benchmark circuit");
    };
    host.Keep(true);
    open();
    host.Keep(false);
    const std::vector<Message> messages = host.Kept();
    std::vector<uint8_t> memory(bytes, 1);
    auto floor = [&] {
        host.Reset();
        if (PlainRead(path, nullptr) != bytes) Die("short read");
        host.Send(messages);
    };
    auto readAndPlace = [&] {
        host.Reset();
        if (PlainRead(path, &memory) != bytes) Die("short read");
        host.Send(messages);
    };
    std::vector<std::function<void()>> bodies = {open, floor, readAndPlace};
    if (mandated)
        bodies.push_back([&] {
            floor();
            mandated();
        });
    const std::vector<double> t = Compare(runs, bodies);
    host.TakeMessages();
    return {t[0], t[1], t[2], mandated ? t[3] : 0.0, messages.size()};
}

void PrintAgainstFloor(const OpenTimes& t, size_t n, double goal) {
    const double ratio = t.open / t.floor;
    std::printf("  AncVersions                  %9.1f ms   (%.2f us a component)\n", t.open * 1e3,
                t.open / static_cast<double>(n) * 1e6);
    std::printf("  floor: 1 MiB reads + %6zu host messages %8.1f ms   ratio %.2fx  %s the goal of %.2fx\n", t.messages,
                t.floor * 1e3, ratio, ratio <= goal ? "within" : "ABOVE", goal);
    std::printf("  the floor with every block copied into memory of the file's size %.1f ms: ratio %.2fx\n\n",
                t.readAndPlace * 1e3, t.open / t.readAndPlace);
}

void TimeOpen(TAncVersionsFn ancVersions, TimingHost& host, int version, size_t n, Texts texts, int runs) {
    const std::wstring path = TempPath(L"tarvers-timing-v" + std::to_wstring(version) + L".cir");
    const build::Bytes bytes = build::Build(version, MakeCircuit(n, texts));
    WriteCircuit(path, bytes);
    const OpenTimes t = TimeAgainstFloor(ancVersions, host, path, bytes.size(), n, runs);
    DeleteFileW(path.c_str());

    std::printf("open format %d, %zu components, %.1f MB%s\n", version, n, static_cast<double>(bytes.size()) / 1e6,
                texts == Texts::All ? ", every text of every record used" : "");
    PrintAgainstFloor(t, n, GoalOf(version));
}

// What a version-2 open must do for each record besides reading its file and
// sending its messages: open the key of the circuit settings, read "Textes" and
// close the key again.  Under wine each opening is a round trip to the wine
// server, whether the key exists or not.
void ReadTextsSettingFor(size_t records) {
    for (size_t k = 0; k < records; ++k) {
        HKEY key;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, L"SoftWare\\Tarvel\\Circuit", 0, KEY_READ, &key) != ERROR_SUCCESS)
            continue;
        DWORD value = 0;
        DWORD type = 0;
        DWORD size = sizeof value;
        RegQueryValueExW(key, L"Textes", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
        RegCloseKey(key);
    }
}

// What the part files cost when an open kept them on disk: a folder of their own
// in the temporary folder, every embedded file written into it, each part file
// read back, all of them removed with the folder.  The open does none of it now;
// the figure says what that saves.
void PartFilesOnDisk(const build::V2Circuit& c) {
    const std::wstring folder = TempPath(L"tarvers-timing-parts-" + std::to_wstring(GetCurrentProcessId()));
    if (!CreateDirectoryW(folder.c_str(), nullptr)) Die("cannot make the folder of the part files");
    auto in = [&](const std::wstring& name) { return folder + L"\\" + name; };
    for (size_t j = 0; j < c.equations.size(); ++j) {
        if (c.equations[j].entry.Letter == v2::kNoPartFile) continue;
        const std::wstring name = L"Q" + std::to_wstring(j) + L".equ";
        WriteCircuit(in(name), c.equations[j].file);
        DeleteFileW(in(name).c_str());
    }
    std::vector<std::wstring> names;
    for (size_t i = 0; i < c.components.size(); ++i) {
        if (c.components[i].entry.Letter == v2::kNoPartFile) continue;
        names.push_back(L"P" + std::to_wstring(i) + L".cpt");
        WriteCircuit(in(names.back()), c.components[i].part);
    }
    std::vector<uint8_t> back(4096);
    for (const std::wstring& name : names) {
        HANDLE h = CreateFileW(in(name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD got = 0;
        if (h == INVALID_HANDLE_VALUE || !ReadFile(h, back.data(), static_cast<DWORD>(back.size()), &got, nullptr))
            Die("cannot read a part file back");
        CloseHandle(h);
    }
    for (const std::wstring& name : names) DeleteFileW(in(name).c_str());
    RemoveDirectoryW(folder.c_str());
}

// The full version-2 circuit of bench/: 250 entries of every kind, curves
// included, with one module serving the eleven types and the suite's part
// database holding 40 parts of 25 numbers in each of its databases.
void TimeOpenVersion2(HMODULE plugin, int runs) {
    HMODULE bank = Load(L"partbank.dll");
    std::vector<double> values(static_cast<size_t>(kDatabaseParts * kDatabaseFields), 0.0);
    for (int32_t j = 0; j < kDatabaseParts; ++j) values[static_cast<size_t>(j * kDatabaseFields)] = j + 1;
    std::vector<FakeDatabase> databases;
    for (const char16_t* name : {u"DBDiode.xml", u"DBTrans.xml", u"DBTec.xml", u"DBMos.xml"}) {
        FakeDatabase d{};
        std::copy(name, name + std::char_traits<char16_t>::length(name), d.Name);
        d.Records = kDatabaseParts;
        d.ValuesPerRecord = kDatabaseFields;
        d.Values = values.data();
        databases.push_back(d);
    }
    Entry<FakeBankConfigureFn>(bank, "FakeBankConfigure")(databases.data(), static_cast<uint32_t>(databases.size()));

    // A copy of the suite's module of its own, so that its answers are the
    // version-2 ones whatever the other timings configure.
    const std::wstring copy = TempPath(L"tarvers-timing-v2-module.dll");
    if (!CopyFileW((ProgramDir() + L"fakecompo.dll").c_str(), copy.c_str(), FALSE)) Die("cannot copy the module");
    HMODULE module = LoadLibraryW(copy.c_str());
    if (module == nullptr) Die("cannot load the copy of the module");
    FakeCompoConfig config{};
    config.MemDonDll = 16;
    config.AreaSize = 32;
    config.MakeFill = 0x4D;
    const char16_t list[] = u"H;v=10;a;b;v=22;c;d;v=4k7;e;f;";
    config.ValueListUnits = static_cast<uint32_t>(std::char_traits<char16_t>::length(list));
    std::copy(std::begin(list), std::end(list), config.ValueList);
    Entry<FakeConfigureFn>(module, "FakeConfigure")(&config);

    TimingHost host;
    host.UseVersion2Modules(bank, module);
    host.Bind(Entry<TTarvelFn>(plugin, "Tarvel"));
    const std::wstring path = TempPath(L"tarvers-timing-v2.cir");
    const build::V2Circuit circuit = MakeV2Circuit(Mix::Full);
    const build::Bytes bytes = build::BuildV2(circuit);
    WriteCircuit(path, bytes);
    const OpenTimes t = TimeAgainstFloor(Entry<TAncVersionsFn>(plugin, "AncVersions"), host, path, bytes.size(),
                                         kEntries, runs, [] { ReadTextsSettingFor(kEntries); });
    DeleteFileW(path.c_str());
    const double onDisk = Compare(runs, {[&] { PartFilesOnDisk(circuit); }})[0];
    FreeLibrary(module);
    DeleteFileW(copy.c_str());

    std::printf("open format 2, the full circuit: %zu entries of every kind, curves included, %zu equations, %.1f MB\n",
                kEntries, kEquations, static_cast<double>(bytes.size()) / 1e6);
    std::printf("  AncVersions                  %9.2f ms   (%.2f us an entry)\n", t.open * 1e3,
                t.open / static_cast<double>(kEntries) * 1e6);
    std::printf("  floor: 1 MiB reads + %6zu host messages %8.2f ms   ratio %.2fx\n", t.messages, t.floor * 1e3,
                t.open / t.floor);
    std::printf(
        "  the floor and the settings key opened, read and closed for every record, as the open must:"
        " %.2f ms: ratio %.2fx\n",
        t.withMandated * 1e3, t.open / t.withMandated);
    std::printf(
        "  the part files on disk alone (written, read back and removed, as the open did): %.2f ms;\n"
        "  the open with them took about %.2f ms: %.1fx the time it takes now  %s the goal of 5x\n\n",
        onDisk * 1e3, (t.open + onDisk) * 1e3, (t.open + onDisk) / t.open,
        (t.open + onDisk) / t.open >= 5 ? "within" : "BELOW");
}

// What one host message costs the plug-in here: a round trip of SendMessageW to
// the host's window that the host answers at once.
void TimeMessages(TimingHost& host, int runs) {
    constexpr int kMessages = 100000;
    auto send = [&] {
        // The window belongs to this thread, so SendMessageW calls its procedure directly, without
        // a thread switch. The number is above WM_USER, so it passes through Answer.
        for (int i = 0; i < kMessages; ++i) SendMessageW(host.window(), WM_USER + 0x7F0, 0, 0);
    };
    const double t = Compare(runs, {send})[0];
    host.TakeMessages();
    // Seconds for the whole loop become microseconds a message: 0.02 s / 100000 * 1e6 = 0.2 us.
    std::printf("host message round trip      %9.3f us   (SendMessageW answered at once)\n\n", t / kMessages * 1e6);
}

// The pieces of the floor of a save: a common buffer size of plain file writing.
constexpr size_t kFloorPiece = 64 * 1024;

// How the durable write puts its file in the target's place: moved over it, or
// by the system's replace, which keeps the replaced file's attributes and
// security descriptor as a save must.
enum class PutBy { Move, Replace };

// The durable write that a save is measured against: `bytes` bytes written to a
// new file beside `target` in pieces of `piece` bytes, flushed, and put in the
// target's place.  The bytes come from one buffer of the piece's size, or from
// `source`, memory of the file's size, as a save takes them from the records.
void DurableWrite(const std::wstring& target, size_t bytes, size_t piece, const uint8_t* source,
                  PutBy put = PutBy::Move) {
    static std::vector<uint8_t> buffer;
    buffer.assign(piece, 0x5A);
    const std::wstring temp = target + L".floor";
    HANDLE h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) Die("cannot create the floor's file");
    for (size_t done = 0; done < bytes;) {
        const DWORD n = static_cast<DWORD>(std::min(bytes - done, piece));
        DWORD written = 0;
        if (!WriteFile(h, source != nullptr ? source + done : buffer.data(), n, &written, nullptr) || written != n)
            Die("cannot write the floor's file");
        done += n;
    }
    if (!FlushFileBuffers(h)) Die("cannot flush the floor's file");
    CloseHandle(h);
    const bool placed =
        put == PutBy::Replace && GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES
            ? ReplaceFileW(target.c_str(), temp.c_str(), nullptr,
                           REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr, nullptr) != 0
            : MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (!placed) Die("cannot put the floor's file in place");
}

size_t SizeOf(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) Die("no saved file");
    return (static_cast<size_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// EnregistrerAct and EnregistrerSelAct of the opened benchmark circuit (every
// other component selected), each beside the durable write of its bytes.
void TimeSaves(HMODULE plugin, TimingHost& host, size_t n, int runs) {
    const std::wstring source = TempPath(L"tarvers-timing-save-source.cir");
    const build::Bytes circuit = build::Build(7, MakeCircuit(n));
    DurableWrite(source, circuit.size(), circuit.size(), circuit.data());
    host.SetFileName(source);
    host.Prepare(n + 1);
    host.Reset();
    if (host.Open(Entry<TAncVersionsFn>(plugin, "AncVersions")) != 0 || host.doc().Count != n)
        Die("AncVersions failed on the benchmark circuit");
    DeleteFileW(source.c_str());
    const std::wstring target = TempPath(L"tarvers-timing-save.cir");
    host.SetFileName(target);
    const struct {
        const char* name;
        TSaveFn fn;
    } saves[] = {{"EnregistrerAct", Entry<TSaveFn>(plugin, "EnregistrerAct")},
                 {"EnregistrerSelAct", Entry<TSaveFn>(plugin, "EnregistrerSelAct")}};
    for (const auto& s : saves) {
        auto save = [&] {
            if (host.Save(s.fn) != 0) Die(std::string(s.name) + " failed on the benchmark circuit");
        };
        save();
        const size_t bytes = SizeOf(target);
        std::vector<uint8_t> memory(bytes, 0x5A);
        const std::vector<std::function<void()>> bodies = {
            save, [&] { DurableWrite(target, bytes, kFloorPiece, nullptr, PutBy::Replace); },
            [&] { DurableWrite(target, bytes, kFloorPiece, nullptr); },
            [&] { DurableWrite(target, bytes, size_t{1} << 20, nullptr, PutBy::Replace); },
            [&] { DurableWrite(target, bytes, kFloorPiece, memory.data(), PutBy::Replace); }};
        // Each time the median of the runs, each ratio the median of the runs'
        // own ratios: on a shared machine steadier than the ratio of the medians.
        std::vector<std::vector<double>> times(bodies.size());
        for (const auto& body : bodies) body();
        for (int r = 0; r < runs; ++r) {
            for (size_t b = 0; b < bodies.size(); ++b) {
                const double t0 = Now();
                bodies[b]();
                times[b].push_back(Now() - t0);
            }
        }
        auto ratio = [&](size_t b) {
            std::vector<double> r;
            for (int i = 0; i < runs; ++i) r.push_back(times[0][i] / times[b][i]);
            return Median(r);
        };
        auto row = [&](const char* label, size_t b) {
            std::printf("  %-48s %9.1f ms   ratio %.2fx", label, Median(times[b]) * 1e3, ratio(b));
        };
        std::printf("%s, %.1f MB\n", s.name, static_cast<double>(bytes) / 1e6);
        std::printf("  %-48s %9.1f ms\n", s.name, Median(times[0]) * 1e3);
        row("floor: write 64 KiB pieces, flush, replace", 1);
        std::printf("  %s\n", ratio(1) <= 1.05 ? "within the goal of 1.05x" : "ABOVE the goal of 1.05x");
        row("the same, moved over the target (no attributes)", 2);
        std::printf("\n");
        row("the same in 1 MiB pieces, replace", 3);
        std::printf("\n");
        row("64 KiB pieces taken from memory, replace", 4);
        std::printf("\n\n");
    }
    DeleteFileW(target.c_str());
}

// The parts that --only names.
bool Known(const std::string& part) {
    for (const char* p : {"open2", "open3", "open4", "open5", "open6", "open7", "saves"})
        if (part == p) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    size_t n = 10000;
    int runs = 9;
    std::string only;
    for (int a = 1; a < argc; ++a) {
        std::string arg = argv[a];
        if (arg == "--components" && a + 1 < argc) {
            n = static_cast<size_t>(std::max(1, std::atoi(argv[++a])));
        } else if (arg == "--runs" && a + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++a]));
        } else if (arg == "--only" && a + 1 < argc && Known(argv[a + 1])) {
            only = argv[++a];
        } else {
            std::fprintf(stderr, "usage: %s [--components N] [--runs N] [--only openN (N = 2 to 7)|saves]\n", argv[0]);
            return 2;
        }
    }
    auto wanted = [&](const std::string& part) { return only.empty() || only == part; };
    const HMODULE plugin = Load(L"Tarvers.dll");
    const auto ancVersions = Entry<TAncVersionsFn>(plugin, "AncVersions");
    TimingHost host;
    std::printf("code page %u; every time is the median of %d runs\n\n", GetACP(), runs);
    TimeMessages(host, runs);
    for (int version : {7, 6, 5, 4, 3})
        if (wanted("open" + std::to_string(version)))
            for (Texts texts : {Texts::Few, Texts::All}) TimeOpen(ancVersions, host, version, n, texts, runs);
    if (wanted("open2")) TimeOpenVersion2(plugin, runs);
    if (wanted("saves")) TimeSaves(plugin, host, n, runs);
    return 0;
}
