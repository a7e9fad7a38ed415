// The version-2 benchmark: the three circuits of bench_v2_circuit.h, whose open
// times tell where the time goes, each against its floor, and the full circuit
// against the open that kept its part files on disk.
#include "bench_v2.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "bench_host.h"
#include "bench_util.h"
#include "bench_v2_circuit.h"
#include "builders.h"

namespace tarvers::bench {

namespace {

namespace fs = std::filesystem;
using namespace tarvers::v2;

// Modules that answer and do nothing else: a small data block for every record,
// an area block for some, a value list for the database kinds.
template <size_t K>
struct V2Entries {
    static int32_t MemDonDll() { return 16; }
    // Six of the eleven modules, those with an even K, ask for an area block of 32 bytes; the
    // other five return 0, so the open meets both cases.
    static int32_t AreaCompo(TWindowHandle, TCompoRec*, TModuleEntry**, void*) { return K % 2 == 0 ? 32 : 0; }
    static uint8_t MakeCompo(TWindowHandle, uint16_t, TCompoRec**, TModuleEntry**, void*, void*, uint16_t) { return 1; }
    static void CtlValCompo(TWideChar*, int32_t, uint16_t, uint16_t, TCompoRec**, uint16_t, uint16_t) {}
    static void GetValCompo(TWideChar* buffer, int32_t capacity, uint16_t, uint16_t) {
        static const char16_t kList[] = u"H;v=10;a;b;v=22;c;d;v=4k7;e;f;";
        // The test counts units, not bytes: the list is 31 units long with its NUL, so a capacity
        // of 32 or more gets it whole, while one of 31 or less leaves the buffer untouched.
        if (capacity > static_cast<int32_t>(sizeof kList / sizeof kList[0])) std::memcpy(buffer, kList, sizeof kList);
    }
    static void* Find(TarversModule*, const char* name) {
        auto is = [name](const char* n) { return std::strcmp(name, n) == 0; };
        // The inner static_cast makes the compiler check each function against its declared
        // plug-in type; the reinterpret_cast alone would accept a signature that had drifted from
        // it.
        if (is("MemDonDll")) return reinterpret_cast<void*>(static_cast<TMemDonDllFn>(&MemDonDll));
        if (is("AreaCompo")) return reinterpret_cast<void*>(static_cast<TAreaCompoFn>(&AreaCompo));
        if (is("MakeCompo")) return reinterpret_cast<void*>(static_cast<TMakeCompoFn>(&MakeCompo));
        if (is("CtlValCompo")) return reinterpret_cast<void*>(static_cast<TCtlValCompoFn>(&CtlValCompo));
        if (is("GetValCompo")) return reinterpret_cast<void*>(static_cast<TGetValCompoFn>(&GetValCompo));
        return nullptr;
    }
};

template <size_t... K>
std::array<TarversModule, sizeof...(K)> MakeModules(std::index_sequence<K...>) {
    // The pack expands to one module for each K, every one pointing at the Find of its own
    // instantiation, which is how the modules can answer AreaCompo differently.
    return {TarversModule{&V2Entries<K>::Find}...};
}
// Static storage matters here: V2Modules hands out pointers into this array, so it has to outlive
// every host built from those entries.
std::array<TarversModule, 11> gV2Modules = MakeModules(std::make_index_sequence<11>{});

// The part database: part j numbered j.
int32_t LoadDB(const TWideChar*, int32_t* fields) {
    *fields = kDatabaseFields;
    return kDatabaseParts;
}
void ReadNumDB(int32_t record, double* values, int64_t highest) {
    // `highest` is the last index, not a count: 24 fills 25 values. The record number goes into
    // values[0] and zeros follow; a negative `highest` writes nothing.
    for (int64_t k = 0; k <= highest; ++k) values[k] = k == 0 ? record : 0;
}
void ReadPCharDB(int32_t, int32_t, TWideChar* buffer, int64_t) {
    buffer[0] = 0;
}
void CloseDB() {}
void* FindDatabaseEntry(TarversModule*, const char* name) {
    if (std::strcmp(name, "LoadDB") == 0) return reinterpret_cast<void*>(&LoadDB);
    if (std::strcmp(name, "ReadNumDB") == 0) return reinterpret_cast<void*>(&ReadNumDB);
    if (std::strcmp(name, "ReadPCharDB") == 0) return reinterpret_cast<void*>(&ReadPCharDB);
    if (std::strcmp(name, "CloseDB") == 0) return reinterpret_cast<void*>(&CloseDB);
    return nullptr;
}
TarversModule gPartBank{&FindDatabaseEntry};

// Builds the module table for a host: eleven component modules, then the part database as the
// twelfth entry. Position k ties together the module, its type in kV2Types and its slot, so the
// array and the type list must stay in step.
std::vector<TModuleEntry> V2Modules() {
    std::vector<TModuleEntry> entries;
    for (size_t k = 0; k < 11; ++k) {
        TModuleEntry e{};
        const char16_t name[] = u"v2bench.dll";
        // std::end of the array lies past the terminator, so the NUL is copied along with the
        // name.
        std::copy(std::begin(name), std::end(name), e.Name);
        e.Handle = &gV2Modules[k];
        e.TypeId = kV2Types[k];
        // Entries 0, 3, 6 and 9 carry the own-slot flag and the other seven do not, so both
        // settings occur in one table.
        e.Flags = k % 3 == 0 ? TARVERS_FLAG_OWN_SLOT : 0;
        e.Slot = static_cast<uint16_t>(k);
        entries.push_back(e);
    }
    // Only the name and the handle are set; type, flags and slot stay zero from the initializer.
    TModuleEntry bank{};
    const char16_t name[] = u"partbank.dll";
    std::copy(std::begin(name), std::end(name), bank.Name);
    bank.Handle = &gPartBank;
    entries.push_back(bank);
    return entries;
}

// What the part files cost when an open kept them on disk: every embedded file
// written into a fresh folder, each part file read back, all of them removed
// with the folder.  The open does none of it now; the figure says what that saves.
void PartFilesOnDisk(const build::V2Circuit& c, const std::string& dir) {
    // mkdtemp overwrites the six X characters in place, so `folder` holds the real name afterwards
    // and the paths below can be built from it.
    std::string folder = dir + "/plain-parts-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) Die("cannot make " + folder);
    std::vector<uint8_t> back(4096);
    auto writeFile = [&](const std::string& name, const build::Bytes& bytes) {
        int fd = ::open((folder + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        // A short write counts as a failure just like an error, since a truncated file would make
        // the figure too small.
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            Die("cannot write a part file");
        ::close(fd);
    };
    // Equation files are written and removed one by one without being read, whereas the component
    // files below all stay in the folder until the last has been read back.
    for (size_t j = 0; j < c.equations.size(); ++j) {
        if (c.equations[j].entry.Letter == kNoPartFile) continue;
        std::string name = "Q" + std::to_string(j) + ".equ";
        writeFile(name, c.equations[j].file);
        ::unlink((folder + "/" + name).c_str());
    }
    // Keeps the names of the files really written, so that reading and removing skip the entries
    // without a part file. In the full circuit kind 10 has none, which leaves 231 of the 250.
    std::vector<std::string> names;
    for (size_t i = 0; i < c.components.size(); ++i) {
        if (c.components[i].entry.Letter == kNoPartFile) continue;
        names.push_back("P" + std::to_string(i) + ".cpt");
        writeFile(names.back(), c.components[i].part);
    }
    for (const std::string& name : names) {
        int fd = ::open((folder + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::read(fd, back.data(), back.size()) < 0) Die("cannot read a part file back");
        ::close(fd);
    }
    // Every file has to go first, because rmdir fails on a folder that is not empty.
    for (const std::string& name : names) ::unlink((folder + "/" + name).c_str());
    ::rmdir(folder.c_str());
}

// The open of the full circuit took this long on this machine when it kept its
// part files on disk; the open in memory is to be at least five times faster.
constexpr double kOpenWithPartFilesOnDisk = 17.0e-3;
// With 17 ms as the old time, an open of 3.4 ms or less meets this goal.
constexpr double kSpeedUpGoal = 5;

}  // namespace

void BenchOpenV2(const std::string& dir, int runs) {
    struct Result {
        const char* what;
        double open;
        double floor;
        size_t messages;
        uint64_t bytes;
    };
    std::vector<Result> results;
    double onDisk = 0;
    // The order is relied on below, where results[0], [1] and [2] are taken as bare, parts without
    // curves, and full.
    for (Mix mix : {Mix::Bare, Mix::PartsNoCurves, Mix::Full}) {
        build::V2Circuit circuit = MakeV2Circuit(mix);
        std::string path = dir + "/open-v2-" + std::to_string(static_cast<int>(mix)) + ".cir";
        build::WriteFile(path, build::BuildV2(circuit));
        BenchHost host(V2Modules());
        host.Bind();
        host.SetFileName(path);
        host.Prepare(kEntries + 1);
        host.Reset();
        // Messages are kept for this one untimed open only; the timed opens run with the flag off
        // so that recording does not add to their time.
        host.keepMessages = true;
        if (host.Open() != 0) Die("AncVersions failed on " + path);
        host.keepMessages = false;
        // Moved out of the host, so the resets and opens that follow cannot change the list the
        // floor sends again.
        const std::vector<BenchHost::Message> sent = std::move(host.messages);
        auto reset = [&] { host.Reset(); };
        auto open = [&] {
            // The count is checked as well as the return code, so an open that reports success
            // with fewer than 250 entries stops the benchmark.
            if (host.Open() != 0 || host.doc.Count != kEntries) Die("AncVersions failed on " + path);
        };
        auto floor = [&] {
            PlainRead(path, kFloorBlock);
            host.Send(sent);
        };
        auto [tOpen, tFloor] = Compare(runs, reset, open, reset, floor);
        const char* what = mix == Mix::Bare   ? "frame, hand-over and links (kind 10, no part files)"
                           : mix == Mix::Full ? "every kind, curves included (the full circuit)"
                                              : "part files and their translation, no curves";
        // The size has to be read before the file is removed at the end of this pass.
        results.push_back({what, tOpen, tFloor, sent.size(), fs::file_size(path)});
        // Only the full circuit is timed on disk. The second side of the comparison is empty, and
        // just the first time is used.
        if (mix == Mix::Full)
            onDisk = Compare(
                         runs, Nothing, [&] { PartFilesOnDisk(circuit, dir); }, Nothing, Nothing)
                         .first;
        fs::remove(path);
    }
    std::printf(
        "open format 2, %zu entries, %zu equations; floor: the file read in 1 MiB blocks and the open's "
        "host messages sent\n",
        kEntries, kEquations);
    for (const Result& r : results)
        std::printf("  %-52s %8s  floor %8s (%zu messages)  ratio %6.2fx  (%s)\n", r.what, Ms(r.open).c_str(),
                    Ms(r.floor).c_str(), r.messages, r.open / r.floor, MB(static_cast<double>(r.bytes)).c_str());
    const Result& full = results[2];
    // The old time is a fixed figure from one machine, so the factor means little elsewhere. As an
    // example, 17 ms against an open of 2 ms gives 8.5.
    const double speedUp = kOpenWithPartFilesOnDisk / full.open;
    std::printf("  the full circuit against the %s it took with its part files on disk: %.1fx faster  %s\n",
                Ms(kOpenWithPartFilesOnDisk).c_str(), speedUp,
                speedUp >= kSpeedUpGoal ? "within the goal of 5x" : "BELOW the goal of 5x");
    // The disk time was measured apart and is simply added to the open: 2 ms for the open and 6 ms
    // on disk would print 8 ms and 4.0x.
    std::printf(
        "  the part files on disk alone (written, read back and removed, as the open did): %s; the open with\n"
        "  them takes about %s in this run: %.1fx the time it takes now\n",
        Ms(onDisk).c_str(), Ms(full.open + onDisk).c_str(), (full.open + onDisk) / full.open);
    // Each share is the difference between neighbouring circuits: opens of 1, 2.5 and 4 ms would
    // print 1, 1.5 and 1.5 ms. The medley of kinds also shifts between circuits, so the shares are
    // estimates.
    std::printf(
        "  where the time goes: frame, hand-over, links %s; part files and translation %s; "
        "curves %s\n\n",
        Ms(results[0].open).c_str(), Ms(results[1].open - results[0].open).c_str(),
        Ms(results[2].open - results[1].open).c_str());
}

}  // namespace tarvers::bench
