// Benchmarks of the plug-in: opens and saves of large circuits timed against a
// plain sequential read or write of the same number of bytes, the growth of the
// selection save with the document, and the plug-in's own heap use during opens.
// One run prints every figure and ratio; each time is the median of several runs.
//
//   tarvers_bench [--quick] [--dir <folder>] [--only open7|open7-texts|...|open3-texts|save|selection|heap|open2]
//                 [--runs N]
//
// The folder (default: a new one in TMPDIR, removed at the end) should be on the
// disk that circuits live on: fsync on a memory file system costs nothing.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "bench_host.h"
#include "bench_util.h"
#include "bench_v2.h"
#include "builders.h"
#include "heap_meter.h"

namespace {

using namespace tarvers;
using namespace tarvers::bench;
namespace fs = std::filesystem;

struct Options {
    int openRuns = 9;
    int saveRuns = 9;
    std::string dir;
    // Set only when ParseOptions made the folder itself. main deletes the folder on this flag
    // alone, so one given with --dir keeps its other contents.
    bool ownDir = false;
    std::string only;  // one benchmark by name, empty for all

    bool Runs(const char* name) const { return only.empty() || only == name; }
};

// Reads the file in 64 KiB pieces and copies each into memory of the file's
// size, touched before: the least that a reader which places every byte into
// the host's records has to do.  (Reading straight into the large memory is
// slower still on some machines.)
uint64_t PlainReadAndPlace(const std::string& path, std::vector<uint8_t>& memory) {
    // Static, so the allocation falls into the first, untimed call and the timed ones reuse warm
    // memory.
    static std::vector<uint8_t> buffer(kChunk);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) Die("cannot open " + path);
    uint64_t total = 0;
    ssize_t r;
    while ((r = ::read(fd, buffer.data(), buffer.size())) > 0) {
        auto n = static_cast<size_t>(r);
        // Stops before a piece that would run past the end of the memory, as when the file has
        // grown since it was measured. The total then leaves that piece out.
        if (total + n > memory.size()) break;
        std::memcpy(memory.data() + total, buffer.data(), n);
        total += n;
    }
    ::close(fd);
    return total;
}

// Flushes the folder that holds `path`, as a save does after its rename so that
// the new name survives a power cut.
void SyncFolderOf(const std::string& path) {
    const std::string folder = fs::path(path).parent_path().string();
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) Die("cannot open the folder of " + path);
    ::fsync(fd);
    ::close(fd);
}

// The durable write that a save is measured against: `bytes` bytes written to a
// new file beside `target` in pieces of `piece` bytes, flushed (fsync, unless
// switched off), renamed over the target, and the folder flushed.  The bytes
// come from one buffer of the piece's size, or from `source`, memory of the
// file's size, as a save takes them from the records.
void PlainWrite(const std::string& target, uint64_t bytes, const uint8_t* source = nullptr, size_t piece = kChunk) {
    static std::vector<uint8_t> buffer;
    buffer.assign(piece, 0x5A);
    std::string temp = target + ".plain";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) Die("cannot create " + temp);
    uint64_t done = 0;
    while (done < bytes) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(bytes - done, buffer.size()));
        const uint8_t* from = source != nullptr ? source + done : buffer.data();
        if (::write(fd, from, n) != static_cast<ssize_t>(n)) Die("cannot write " + temp);
        done += n;
    }
    if (::fsync(fd) != 0) Die("cannot flush " + temp);
    ::close(fd);
    if (::rename(temp.c_str(), target.c_str()) != 0) Die("cannot rename " + temp);
    SyncFolderOf(target);
}

uint64_t FileSize(const std::string& path) {
    return fs::file_size(path);
}

// The component count N that a saved file's header announces.
uint16_t StoredCount(const std::string& path) {
    uint8_t header[8];
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // The read is tried only on an open descriptor, and the file is closed before the failure is
    // reported. A file shorter than 8 bytes counts as having no header.
    bool ok = fd >= 0 && ::read(fd, header, sizeof header) == static_cast<ssize_t>(sizeof header);
    if (fd >= 0) ::close(fd);
    if (!ok) Die(path + " holds no header");
    // The count is stored low byte first in bytes 6 and 7: 0x10 and 0x27 give 0x2710, which is
    // 10000.
    return static_cast<uint16_t>(header[6] | (header[7] << 8));
}

// ---------------------------------------------------------------------------
// Circuits

std::string WriteCircuit(const Options& o, int version, size_t n, Texts texts = Texts::Few) {
    // Version, count and text mode all go into the name, as in open-v4-10000-texts.cir, so
    // different circuits do not overwrite each other.
    std::string path = o.dir + "/open-v" + std::to_string(version) + "-" + std::to_string(n) +
                       (texts == Texts::All ? "-texts" : "") + ".cir";
    build::WriteFile(path, build::Build(version, MakeCircuit(n, texts)));
    return path;
}

// Fills the host's document with n components in memory, with their blocks.
void FillDocument(BenchHost& host, size_t n) {
    // Reset must come before the first Alloc, because it rewinds the arena that the blocks below
    // are cut from. Prepare then clears the array, so it has to run before records are stored.
    host.Reset();
    host.Prepare(n + 1);
    for (size_t i = 0; i < n; ++i) {
        TCompoRec r = RecordFor(i, n);
        const KindTraits& traits = Traits(KindOf(i));
        if (traits.modData > 0) {
            r.ModData = host.Alloc(static_cast<size_t>(traits.modData));
            // The size is recorded beside the pointer, while the block itself is left as the arena
            // gives it. Kinds without module data keep the null pointer and zero size of the fresh
            // record.
            r.ModDataSize = static_cast<uint16_t>(traits.modData);
        }
        if (traits.area > 0) {
            r.AreaData = host.Alloc(static_cast<size_t>(traits.area));
            std::memset(r.AreaData, 0x44, static_cast<size_t>(traits.area));
            r.AreaSize = static_cast<uint16_t>(traits.area);
        }
        // The length must agree with the Size that RecordFor has already put into this side block.
        r.SideBlocks[0].Data = host.Alloc(kSideBytes);
        std::memset(r.SideBlocks[0].Data, 0x33, kSideBytes);
        host.doc.Compos[i] = r;
    }
    // The document counts in 16 bits, so n may not exceed 65535; the largest circuit built here
    // has 50000 components. LastIndex is one less than the count, which gives -1 for an empty
    // document, as Reset does.
    host.doc.Count = static_cast<uint16_t>(n);
    host.doc.LastIndex = static_cast<int32_t>(n) - 1;
}

// Brings the host to a known state with n records placed, and ends the program otherwise, so that
// later figures never describe a failed open.
void OpenOrDie(BenchHost& host, size_t n) {
    host.Reset();
    if (host.Open() != 0 || host.doc.Count != n) Die("the benchmark circuit did not open");
}

// ---------------------------------------------------------------------------
// The benchmarks

void BenchOpen(const Options& o, int version, size_t n, Texts texts = Texts::Few) {
    std::string path = WriteCircuit(o, version, n, texts);
    uint64_t bytes = FileSize(path);
    BenchHost host;
    host.SetFileName(path);
    host.Prepare(n + 1);
    auto reset = [&] { host.Reset(); };
    auto open = [&] {
        if (host.Open() != 0) Die("AncVersions failed on " + path);
    };
    auto read = [&] {
        if (PlainRead(path) != bytes) Die("short read of " + path);
    };
    auto [tOpen, tRead] = Compare(o.openRuns, reset, open, Nothing, read);
    if (host.doc.Count != n) Die("the open placed the wrong number of records");
    std::vector<uint8_t> memory(bytes, 1);
    auto readAndPlace = [&] {
        if (PlainReadAndPlace(path, memory) != bytes) Die("short read of " + path);
    };
    double tPlace = Compare(o.openRuns, Nothing, readAndPlace, Nothing, Nothing).first;
    host.Reset();
    host.keepMessages = true;
    open();
    host.keepMessages = false;
    const std::vector<BenchHost::Message> sent = std::move(host.messages);
    auto floor = [&] {
        if (PlainRead(path, kFloorBlock) != bytes) Die("short read of " + path);
        host.Send(sent);
    };
    double tFloor = Compare(o.openRuns, reset, floor, Nothing, Nothing).first;
    double ratio = tOpen / tRead;
    std::printf("open format %d, %zu components, %s%s\n", version, n, MB(static_cast<double>(bytes)).c_str(),
                texts == Texts::All ? ", every text of every record used" : "");
    std::printf("  AncVersions           %10s   (%.2f us a component, %.0f MB/s)\n", Ms(tOpen).c_str(),
                tOpen / static_cast<double>(n) * 1e6, static_cast<double>(bytes) / tOpen / 1e6);
    std::printf("  plain read, 64 KiB    %10s   (%.0f MB/s)\n", Ms(tRead).c_str(),
                static_cast<double>(bytes) / tRead / 1e6);
    std::printf("  ratio                 %10.2fx  %s\n", ratio, Verdict(ratio));
    std::printf("  plain read + copy into memory of the file's size %s: ratio %.2fx\n", Ms(tPlace).c_str(),
                tOpen / tPlace);
    std::printf("  the floor of the Windows timing: 1 MiB reads + the open's %zu host messages %s: ratio %.2fx\n\n",
                sent.size(), Ms(tFloor).c_str(), tOpen / tFloor);
    fs::remove(path);
}

// One save timed in turn with its floors, with fsync and with fsync switched
// off (what the processor does alone): each time the median of the runs, each
// ratio the median of the runs' own ratios.
struct SaveFigures {
    double save[2], floor[2], floorLarge[2], fromMemory[2];
    double ratio[2], ratioLarge[2], ratioFromMemory[2];
};

SaveFigures TimeSave(const Options& o, const std::function<void()>& save, const std::string& target) {
    save();
    const uint64_t bytes = FileSize(target);
    const std::string plainTarget = target + ".floor";
    std::vector<uint8_t> memory(bytes, 0x5A);
    SaveFigures f{};
    for (int on = 0; on < 2; ++on) {
        SetFsyncEnabled(on == 0);
        const Timings t = TimeInTurn(o.saveRuns, {save, [&] { PlainWrite(plainTarget, bytes); },
                                                  [&] { PlainWrite(plainTarget, bytes, nullptr, kLargePiece); },
                                                  [&] { PlainWrite(plainTarget, bytes, memory.data()); }});
        f.save[on] = t.median(0);
        f.floor[on] = t.median(1);
        f.floorLarge[on] = t.median(2);
        f.fromMemory[on] = t.median(3);
        f.ratio[on] = t.ratio(0, 1);
        f.ratioLarge[on] = t.ratio(0, 2);
        f.ratioFromMemory[on] = t.ratio(0, 3);
    }
    SetFsyncEnabled(true);
    fs::remove(plainTarget);
    return f;
}

void PrintSave(const char* what, size_t n, uint64_t bytes, const SaveFigures& f) {
    std::printf("%s, %zu components, %s\n", what, n, MB(static_cast<double>(bytes)).c_str());
    std::printf("                                                               with fsync    fsync off\n");
    auto row = [](const char* label, const double* t) {
        std::printf("  %-58s %10s   %10s\n", label, Ms(t[0]).c_str(), Ms(t[1]).c_str());
    };
    auto ratio = [](const char* label, const double* r) {
        std::printf("  %-58s %9.2fx   %9.2fx\n", label, r[0], r[1]);
    };
    row(what, f.save);
    row("floor: write 64 KiB pieces, fsync, rename, fsync folder", f.floor);
    row("the same in 1 MiB pieces", f.floorLarge);
    row("the same in 64 KiB pieces taken from memory", f.fromMemory);
    std::printf("  %-58s %9.2fx   %9.2fx  %s\n", "ratio to the floor", f.ratio[0], f.ratio[1], SaveVerdict(f.ratio[0]));
    ratio("ratio to the floor in 1 MiB pieces", f.ratioLarge);
    ratio("ratio to the floor from memory", f.ratioFromMemory);
    std::printf("\n");
}

// Both saves of one opened circuit, half of its components selected.
void BenchSave(const Options& o, size_t n) {
    std::string path = WriteCircuit(o, 7, n);
    BenchHost host;
    host.SetFileName(path);
    host.Prepare(n + 1);
    OpenOrDie(host, n);
    std::string target = o.dir + "/save-" + std::to_string(n) + ".cir";
    host.SetFileName(target);
    if (host.Save() != 0 || StoredCount(target) != n) Die("EnregistrerAct failed");
    const SaveFigures whole = TimeSave(
        o,
        [&] {
            if (host.Save() != 0) Die("EnregistrerAct failed");
        },
        target);
    PrintSave("EnregistrerAct", n, FileSize(target), whole);
    const SaveFigures selection = TimeSave(
        o,
        [&] {
            if (host.SaveSelection() != 0) Die("EnregistrerSelAct failed");
        },
        target);
    if (StoredCount(target) != n / 2) Die("the selection save did not write the selected half");
    PrintSave("EnregistrerSelAct", n / 2, FileSize(target), selection);
    fs::remove(path);
    fs::remove(target);
}

void BenchSelectionSave(const Options& o) {
    const size_t sizes[2] = {5000, 50000};
    BenchHost host;
    std::printf("selection save (EnregistrerSelAct), half of the components selected, links to both neighbours\n");
    for (bool withFsync : {false, true}) {
        SetFsyncEnabled(withFsync);
        double perComponent[2] = {};
        for (size_t s = 0; s < 2; ++s) {
            size_t n = sizes[s];
            // The document is built anew for each size and each fsync setting, which also gives
            // back the blocks of the circuit before.
            FillDocument(host, n);
            std::string target = o.dir + "/selection-" + std::to_string(n) + ".cir";
            host.SetFileName(target);
            auto save = [&] { host.SaveSelection(); };
            double t = Compare(o.saveRuns, Nothing, save, Nothing, Nothing).first;
            perComponent[s] = t / static_cast<double>(n);
            // RecordFor selects the odd indexes, so exactly half is expected: 2500 of 5000. The
            // header of the last file written is what proves that the saves worked.
            if (StoredCount(target) != n / 2) Die("the selection save did not write the selected half");
            uint64_t bytes = FileSize(target);
            std::printf("  %s  %6zu components   %10s   %.2f us a component   (%s written)\n",
                        withFsync ? "with fsync" : "fsync off ", n, Ms(t).c_str(), perComponent[s] * 1e6,
                        MB(static_cast<double>(bytes)).c_str());
            fs::remove(target);
        }
        // Equal cost per component gives 1.00. A save whose whole time grew with the square of the
        // count would show about 10 here, since the circuits differ tenfold.
        std::printf("  %s  per-component time, 50000 / 5000: %.2f (1.00 = linear)\n",
                    withFsync ? "with fsync" : "fsync off ", perComponent[1] / perComponent[0]);
    }
    SetFsyncEnabled(true);
    std::printf("\n");
}

void ReportHeap(const char* what, size_t n, uint64_t fileBytes, const HeapFigures& h, size_t hostBytes) {
    std::printf("  %-16s %6zu   %9s   %9s   %9s   %9.1f KiB  %7llu   %6lld\n", what, n,
                MB(static_cast<double>(fileBytes)).c_str(), MB(static_cast<double>(n * sizeof(TCompoRec))).c_str(),
                MB(static_cast<double>(hostBytes)).c_str(), static_cast<double>(h.peakBytes) / 1024.0,
                static_cast<unsigned long long>(h.allocations), static_cast<long long>(h.endBytes));
}

void BenchHeap(const Options& o) {
    // Leaves before any circuit is written, so such a build prints one line in place of the table.
    if (!HeapMeterAvailable()) {
        std::printf("plug-in heap use: not measured in a build with AddressSanitizer\n\n");
        return;
    }
    std::printf(
        "plug-in heap use during one call: malloc and operator new, without the host's component array\n"
        "and blocks, which are listed beside it\n");
    std::printf("  %-16s %6s   %9s   %9s   %9s   %13s  %7s   %6s\n", "call", "compos", "file", "compos[]", "blocks",
                "heap peak", "allocs", "left");
    BenchHost host;
    for (int version : {7, 4}) {
        for (size_t n : {1000u, 10000u, 40000u}) {
            std::string path = WriteCircuit(o, version, n);
            host.SetFileName(path);
            host.Prepare(n + 1);
            OpenOrDie(host, n);  // the first open of a process sets up what later opens reuse
            // Gives back the blocks of the warm-up open, so that HostBytes below counts those of
            // the measured open alone.
            host.Reset();
            // Only the one call lies between start and stop. Strings, messages and file removal
            // stay outside, as their allocations would be counted too.
            StartHeapMeter();
            uint8_t result = host.Open();
            HeapFigures h = StopHeapMeter();
            if (result != 0) Die("AncVersions failed on " + path);
            std::string what = "open format " + std::to_string(version);
            ReportHeap(what.c_str(), n, FileSize(path), h, host.HostBytes());
            fs::remove(path);
        }
    }
    // No times are taken in this part, so waiting for the disk would only lengthen the run.
    SetFsyncEnabled(false);
    for (size_t n : {5000u, 50000u}) {
        FillDocument(host, n);
        std::string target = o.dir + "/heap-" + std::to_string(n) + ".cir";
        host.SetFileName(target);
        StartHeapMeter();
        host.Save();
        HeapFigures whole = StopHeapMeter();
        // Reported before the selection save starts, because that save writes to the same target
        // and the size is read from the file.
        ReportHeap("save", n, FileSize(target), whole, host.HostBytes());
        StartHeapMeter();
        host.SaveSelection();
        HeapFigures sel = StopHeapMeter();
        ReportHeap("selection save", n, FileSize(target), sel, host.HostBytes());
        fs::remove(target);
    }
    SetFsyncEnabled(true);
    std::printf("\n");
}

void DescribeFolder(const Options& o) {
    struct statfs st {};
    std::printf("files in %s", o.dir.c_str());
    // If the file system cannot be asked, the remark is left out and the run goes on.
    if (::statfs(o.dir.c_str(), &st) == 0 && st.f_type == 0x01021994)  // tmpfs
        std::printf(" (a memory file system: fsync costs nothing there)");
    std::printf("; every time is the median of %d runs (saves: %d)\n", o.openRuns, o.saveRuns);
    if (!HeapMeterAvailable())
        std::printf("a build with AddressSanitizer: the times are the sanitizer's as much as the plug-in's\n");
    std::printf("\n");
}

Options ParseOptions(int argc, char** argv) {
    Options o;
    for (int a = 1; a < argc; ++a) {
        std::string arg = argv[a];
        if (arg == "--quick") {
            o.openRuns = 3;
            o.saveRuns = 3;
        } else if (arg == "--dir" && a + 1 < argc) {
            o.dir = argv[++a];
        } else if (arg == "--only" && a + 1 < argc) {
            o.only = argv[++a];
        } else if (arg == "--runs" && a + 1 < argc) {
            o.openRuns = o.saveRuns = std::max(1, std::atoi(argv[++a]));
        } else {
            std::fprintf(stderr,
                         "usage: %s [--quick] [--dir <folder>] [--only openN|openN-texts (N = 3 to "
                         "7)|save|selection|heap|open2] "
                         "[--runs N]\n",
                         argv[0]);
            std::exit(2);
        }
    }
    if (o.dir.empty()) {
        std::string pattern = (fs::temp_directory_path() / "tarvers-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) Die("cannot create a folder for the benchmark files");
        o.dir = pattern;
        o.ownDir = true;
    }
    fs::create_directories(o.dir);
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    Options o = ParseOptions(argc, argv);
    // Saves read their two settings; keep the user's own settings file out of it.
    std::string settings = o.dir + "/no-settings.ini";
    ::setenv(TARVERS_SETTINGS_ENV, settings.c_str(), 1);
    DescribeFolder(o);
    try {
        for (int version : {7, 6, 5, 4, 3}) {
            const std::string name = "open" + std::to_string(version);
            if (o.Runs(name.c_str())) BenchOpen(o, version, 10000);
            if (o.Runs((name + "-texts").c_str())) BenchOpen(o, version, 10000, Texts::All);
        }
        if (o.Runs("save")) BenchSave(o, 10000);
        if (o.Runs("selection")) BenchSelectionSave(o);
        if (o.Runs("heap")) BenchHeap(o);
        if (o.Runs("open2")) BenchOpenV2(o.dir, o.openRuns);
    } catch (const std::exception& e) {
        Die(e.what());
    }
    if (o.ownDir) fs::remove_all(o.dir);
    return 0;
}
