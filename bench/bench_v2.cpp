// The version-2 benchmark: three circuits of 250 entries that differ only in what
// their entries are, so that the differences of their open times tell where the
// time goes: the frame, hand-over and links alone (kind 10, no part files), the
// part files with their translation (kinds 1 to 5 and 8 to 13), and the curves.
#include "bench_v2.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "bench_host.h"
#include "bench_util.h"
#include "builders.h"
#include "layout/v2.h"

namespace tarvers::bench {

namespace {

namespace fs = std::filesystem;
using namespace tarvers::v2;

// The position in this table is also the module's index: V2Modules pairs entry k with
// gV2Modules[k], so a new type needs the array sizes and the loop bound raised together.
constexpr uint32_t kV2Types[11] = {0x0AC1C8B3, 0x0AC1A5C4, 0x0AC18C30, 0x0AC1912F, 0x0AC1D241, 0x275395C9,
                                   0x2E808424, 0x275395C5, 0x0AC1D0A3, 0x0AC1B5F3, 0x0AC185F0};
constexpr size_t kEntries = 250;
constexpr size_t kEquations = 50;

// Modules that answer and do nothing else: a small data block for every record,
// an area block for some, a value list for the database kinds.
template <size_t K>
struct V2Entries {
    static int32_t MemDonDll() { return 16; }
    // Even indexes ask for 32 bytes of area and odd ones for none, so both cases occur within one
    // circuit.
    static int32_t AreaCompo(TWindowHandle, TCompoRec*, TModuleEntry**, void*) { return K % 2 == 0 ? 32 : 0; }
    static uint8_t MakeCompo(TWindowHandle, uint16_t, TCompoRec**, TModuleEntry**, void*, void*, uint16_t) {
        return 1;
    }
    static void CtlValCompo(TWideChar*, int32_t, uint16_t, uint16_t, TCompoRec**, uint16_t, uint16_t) {}
    static void GetValCompo(TWideChar* buffer, int32_t capacity, uint16_t, uint16_t) {
        static const char16_t kList[] = u"H;v=10;a;b;v=22;c;d;v=4k7;e;f;";
        // The element count includes the closing zero, 31 units here, and the capacity must be
        // larger than that. A smaller buffer is left untouched, without even a terminator.
        if (capacity > static_cast<int32_t>(sizeof kList / sizeof kList[0])) std::memcpy(buffer, kList, sizeof kList);
    }
    // Names that are not listed get null, so these modules offer five entry points and no more.
    static void* Find(TarversModule*, const char* name) {
        auto is = [name](const char* n) { return std::strcmp(name, n) == 0; };
        if (is("MemDonDll")) return reinterpret_cast<void*>(static_cast<TMemDonDllFn>(&MemDonDll));
        if (is("AreaCompo")) return reinterpret_cast<void*>(static_cast<TAreaCompoFn>(&AreaCompo));
        if (is("MakeCompo")) return reinterpret_cast<void*>(static_cast<TMakeCompoFn>(&MakeCompo));
        if (is("CtlValCompo")) return reinterpret_cast<void*>(static_cast<TCtlValCompoFn>(&CtlValCompo));
        if (is("GetValCompo")) return reinterpret_cast<void*>(static_cast<TGetValCompoFn>(&GetValCompo));
        return nullptr;
    }
};

// The index is a template argument, which a loop cannot supply. The pack expands to one module for
// each K, each with its own Find and therefore its own answers.
template <size_t... K>
std::array<TarversModule, sizeof...(K)> MakeModules(std::index_sequence<K...>) {
    return {TarversModule{&V2Entries<K>::Find}...};
}
std::array<TarversModule, 11> gV2Modules = MakeModules(std::make_index_sequence<11>{});

// A part database of 40 parts of 25 numbers each, part j numbered j.
int32_t LoadDB(const TWideChar*, int32_t* fields) {
    *fields = 25;
    return 40;
}
void ReadNumDB(int32_t record, double* values, int64_t highest) {
    // `highest` is an index, not a count: 24 fills 25 values. Part 7 reads as 7 followed by zeros.
    for (int64_t k = 0; k <= highest; ++k) values[k] = k == 0 ? record : 0;
}
// Every text of the database is empty, but it is still terminated.
void ReadPCharDB(int32_t, int32_t, TWideChar* buffer, int64_t) { buffer[0] = 0; }
void CloseDB() {}
void* FindDatabaseEntry(TarversModule*, const char* name) {
    if (std::strcmp(name, "LoadDB") == 0) return reinterpret_cast<void*>(&LoadDB);
    if (std::strcmp(name, "ReadNumDB") == 0) return reinterpret_cast<void*>(&ReadNumDB);
    if (std::strcmp(name, "ReadPCharDB") == 0) return reinterpret_cast<void*>(&ReadPCharDB);
    if (std::strcmp(name, "CloseDB") == 0) return reinterpret_cast<void*>(&CloseDB);
    return nullptr;
}
TarversModule gPartBank{&FindDatabaseEntry};

std::vector<TModuleEntry> V2Modules() {
    std::vector<TModuleEntry> entries;
    for (size_t k = 0; k < 11; ++k) {
        TModuleEntry e{};
        const char16_t name[] = u"v2bench.dll";
        std::copy(std::begin(name), std::end(name), e.Name);
        e.Handle = &gV2Modules[k];
        e.TypeId = kV2Types[k];
        // Indexes 0, 3, 6 and 9 get the flag. The slot equals the index, so no two of these
        // modules share one.
        e.Flags = k % 3 == 0 ? TARVERS_FLAG_OWN_SLOT : 0;
        e.Slot = static_cast<uint16_t>(k);
        entries.push_back(e);
    }
    // The part database is an ordinary entry at the end of the table. Its type and flags stay
    // zero, and what sets it apart is its own lookup function.
    TModuleEntry bank{};
    const char16_t name[] = u"partbank.dll";
    std::copy(std::begin(name), std::end(name), bank.Name);
    bank.Handle = &gPartBank;
    entries.push_back(bank);
    return entries;
}

// What the entries of a circuit are.
enum class Mix { Bare, PartsNoCurves, Full };

// A curve part: three formula segments of a damped sine, or a table.
build::Bytes CurvePartFile(int32_t mode, int32_t stepIndex) {
    CurvePart part{};
    part.ValueCount = 30;
    for (size_t s = 0; s < 3; ++s) {
        // Each segment owns ten consecutive values and three consecutive codes, so segment 2
        // starts at value 20 and code 6.
        double* c = part.Values + 10 * s;
        c[0] = 2 * 3.14159 * static_cast<double>(s + 1);
        c[1] = 0.1;
        c[2] = 1;
        c[3] = 0;
        c[4] = 1;
        c[5] = 1;
        c[6] = 5;
        c[7] = 0.5;
        // The last two values of neighbouring segments join up: 0 to 0.6, 0.6 to 1.2 and 1.2 to
        // 1.8.
        c[8] = 0.2 * static_cast<double>(s) * 3;
        c[9] = 0.2 * static_cast<double>(s + 1) * 3;
        part.Codes[3 * s] = 4;      // sine
        part.Codes[3 * s + 1] = 0;  // numerator as it is
        part.Codes[3 * s + 2] = 1;  // denominator e^x
    }
    // A table overwrites the values the loop has just stored, so it must come after the loop.
    if (mode == kModeTable)
        for (size_t v = 0; v < kCurveValues; ++v) part.Values[v] = std::sin(static_cast<double>(v) / 20);
    part.Codes[TARVERS_CURVE_CODE_MODE] = mode;
    part.Codes[TARVERS_CURVE_CODE_STEP] = stepIndex;
    part.Codes[TARVERS_CURVE_CODE_SIGN] = 1;
    return build::BytesOfStruct(part);
}

// The part file of an entry of `kind`: its record with values in every field.
build::Bytes PartFileOf(uint8_t kind, size_t i) {
    // The value changes with the index, so parts of one kind differ: entry 0 gets 1.5 and entry 14
    // gets 3.5.
    const auto f = static_cast<float>(1.5 + static_cast<double>(i) / 7);
    build::Bytes b;
    switch (kind) {
        case 1: case 2: case 3: {
            b.assign(48, 0);
            // The record is first filled with twelve copies of the float, then five of the
            // four-byte fields are overwritten with an integer. The order matters, as the other
            // way round would lose the integers.
            for (size_t off = 0; off + 4 <= 48; off += 4) std::memcpy(b.data() + off, &f, 4);
            int32_t n = static_cast<int32_t>(i);
            for (size_t off : {8, 12, 16, 20, 28}) std::memcpy(b.data() + off, &n, 4);
            // Kind 3 keeps the first 32 bytes of the same layout, and all five integers lie within
            // them.
            if (kind == 3) b.resize(32);
            return b;
        }
        // Entry 18 becomes a table, since 18 is divisible by 3, while entry 5 becomes a formula
        // with step index 5.
        case 6: return CurvePartFile(i % 3 == 0 ? kModeTable : kModeFormula, static_cast<int32_t>(i % 18));
        case 7: return CurvePartFile(kModeFormula, static_cast<int32_t>(i % 18));
        case 8: case 9: {
            double d[2] = {1.5 + static_cast<double>(i), 1e-6 * static_cast<double>(i)};
            // The two doubles are stored as raw bytes in the machine's own order, 16 in all.
            b.assign(reinterpret_cast<uint8_t*>(d), reinterpret_cast<uint8_t*>(d) + sizeof d);
            return b;
        }
        default: return build::Bytes(4, 0);
    }
}

build::V2Circuit MakeV2Circuit(Mix mix) {
    static const uint8_t kFullKinds[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    // The same list with kind 8 in place of 6 and 7, the two that PartFileOf turns into curves.
    // Both lists need 13 elements because the index is taken modulo 13.
    static const uint8_t kNoCurveKinds[] = {1, 2, 3, 4, 5, 8, 8, 8, 9, 10, 11, 12, 13};
    build::V2Circuit c;
    for (size_t i = 0; i < kEntries; ++i) {
        build::V2Component comp;
        V2CompoEntry& e = comp.entry;
        e.Kind = mix == Mix::Bare ? 10 : (mix == Mix::Full ? kFullKinds : kNoCurveKinds)[i % 13];
        // Goes up by one after each round of 13 entries, from 1 to 20 for the 250 entries.
        e.Serial = static_cast<uint8_t>(i / 13 + 1);
        e.Letter = e.Kind == 10 ? kNoPartFile : static_cast<uint8_t>("ABCDEFGHJKLNP"[i % 13]);  // 77 ("M"): no file
        e.Variant = static_cast<int32_t>(i % 7);
        // Lays the entries out in rows of 25 at a distance of 40: entry 30 stands at 200, 40.
        e.EntryX = static_cast<int32_t>(40 * (i % 25));
        e.EntryY = static_cast<int32_t>(40 * (i / 25));
        // Equation numbers start at 1, so entry 49 uses equation 50 and entry 50 begins again with
        // 1.
        e.EquationIndex = static_cast<int32_t>(i % kEquations + 1);
        // Two pins: back to the entry before and on to the one after.
        e.PinCount = 2;
        // The new entry has not been appended yet, so back() is still its predecessor. The first
        // entry has none and keeps its default pin.
        if (i > 0) e.Pins[0] = V2Pin{c.components.back().entry.Kind, c.components.back().entry.Serial, 1, 0, 0};
        if (e.Letter != kNoPartFile) comp.part = PartFileOf(e.Kind, i);
        c.components.push_back(comp);
        if (i > 0) {
            // The forward pin can be set only now, when the next entry's kind and serial are
            // known. The reference is taken after push_back, which may move the vector's elements.
            // The last entry's second pin stays at its default.
            V2CompoEntry& prev = c.components[i - 1].entry;
            prev.Pins[1] = V2Pin{e.Kind, e.Serial, 0, 0, prev.Pins[1].Mark};
        }
    }
    for (size_t j = 0; j < kEquations; ++j) {
        build::V2Equation eq;
        // In the bare mix the equations carry the no-file mark too, so PlainV2Work skips them
        // along with the parts.
        eq.entry.Letter = mix == Mix::Bare ? kNoPartFile : 'Q';
        eq.entry.Serial = static_cast<uint8_t>(j + 1);
        eq.entry.Negate = static_cast<uint8_t>(j % 2);
        eq.file = build::Bytes(64, 0x45);
        c.equations.push_back(eq);
    }
    return c;
}

// The least any reader of the circuit does with the file system: read the file,
// write every embedded file into a fresh folder, read each part file back, and
// remove them all with the folder.
void PlainV2Work(const std::string& path, const build::V2Circuit& c, const std::string& dir) {
    // The return value is not needed here; the read counts for its time alone.
    PlainRead(path);
    std::string folder = dir + "/plain-parts-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) Die("cannot make " + folder);
    std::vector<uint8_t> back(4096);
    auto writeFile = [&](const std::string& name, const build::Bytes& bytes) {
        int fd = ::open((folder + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            Die("cannot write a part file");
        ::close(fd);
    };
    for (size_t j = 0; j < c.equations.size(); ++j) {
        // Each equation file is removed as soon as it is written, while the part files below stay
        // until all of them have been written and read back.
        if (c.equations[j].entry.Letter == kNoPartFile) continue;
        std::string name = "Q" + std::to_string(j) + ".equ";
        writeFile(name, c.equations[j].file);
        ::unlink((folder + "/" + name).c_str());
    }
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
    // The files go first, because rmdir removes only an empty folder.
    for (const std::string& name : names) ::unlink((folder + "/" + name).c_str());
    ::rmdir(folder.c_str());
}

}  // namespace

void BenchOpenV2(const std::string& dir, int runs) {
    // The private folders of the opens go to the benchmark's folder.
    ::setenv("TMPDIR", dir.c_str(), 1);
    struct Result {
        const char* what;
        double open;
        double plain;
        uint64_t bytes;
    };
    std::vector<Result> results;
    // The order is relied on further down, where the results are picked by position and subtracted
    // from each other.
    for (Mix mix : {Mix::Bare, Mix::PartsNoCurves, Mix::Full}) {
        build::V2Circuit circuit = MakeV2Circuit(mix);
        std::string path = dir + "/open-v2-" + std::to_string(static_cast<int>(mix)) + ".cir";
        build::WriteFile(path, build::BuildV2(circuit));
        // A fresh host for each mix, so no blocks or records carry over. Binding happens once,
        // outside the timed opens.
        BenchHost host(V2Modules());
        host.Bind();
        host.SetFileName(path);
        host.Prepare(kEntries + 1);
        auto reset = [&] { host.Reset(); };
        auto open = [&] {
            // The record count is checked within the timed body, so an open that places too few
            // entries ends the program.
            if (host.Open() != 0 || host.doc.Count != kEntries) Die("AncVersions failed on " + path);
        };
        auto plain = [&] { PlainV2Work(path, circuit, dir); };
        auto [tOpen, tPlain] = Compare(runs, reset, open, Nothing, plain);
        const char* what = mix == Mix::Bare   ? "frame, hand-over and links (kind 10, no part files)"
                           : mix == Mix::Full ? "every kind, curves included (the full circuit)"
                                              : "part files and their translation, no curves";
        // The size is read here because the file is deleted on the next line.
        results.push_back({what, tOpen, tPlain, fs::file_size(path)});
        fs::remove(path);
    }
    std::printf("open format 2, %zu entries, %zu equations\n", kEntries, kEquations);
    for (const Result& r : results)
        std::printf("  %-56s %9s  plain work %9s  ratio %5.2fx  (%s)\n", r.what, Ms(r.open).c_str(),
                    Ms(r.plain).c_str(), r.open / r.plain, MB(static_cast<double>(r.bytes)).c_str());
    // Position 2 is the full mix, the last one of the loop above.
    const Result& full = results[2];
    std::printf("  full circuit against its plain file work: %.2fx  %s\n", full.open / full.plain,
                Verdict(full.open / full.plain));
    // The shares are differences of medians: opens of 10, 25 and 40 ms would print as 10, 15 and
    // 15 ms. Noise can make a small share come out negative.
    std::printf("  where the time goes: frame, hand-over, links %s; part files and translation %s; "
                "curves %s\n\n",
                Ms(results[0].open).c_str(), Ms(results[1].open - results[0].open).c_str(),
                Ms(results[2].open - results[1].open).c_str());
}

}  // namespace tarvers::bench
