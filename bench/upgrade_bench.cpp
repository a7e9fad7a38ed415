// The speed of `tarvers upgrade`: a folder of circuits of every version, 2 to 7,
// upgraded with 1, 2, 4, 8 and all processors.
// For each job count: the time, files a second, the speed-up over one job and
// the CPU time that the workers took; then the costs that bound the speed-up:
// the start of a worker process, a worker's save with its flush to disk, and the
// same runs with DEST on a memory file system.
//
//   tarvers_upgrade_bench [--quick] [--dir <folder>] [--files N] [--runs N]
//
// The folder (default: a new one in TMPDIR, removed at the end) should be on the
// disk that circuits live on: every save is flushed to disk.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "builders.h"
#include "layout/v2.h"

extern char** environ;

namespace {

using namespace tarvers;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Options {
    size_t files = 1000;
    int runs = 3;
    std::string dir;
    bool ownDir = false;
};

[[noreturn]] void Die(const std::string& what) {
    std::fprintf(stderr, "tarvers_upgrade_bench: %s\n", what.c_str());
    std::exit(1);
}

// ---------------------------------------------------------------------------
// The circuits: the component types of the reference host's built-in manifest.

constexpr uint32_t kResistor = 0x0A100001;
constexpr uint32_t kCapacitor = 0x0A100002;
constexpr uint32_t kSource = 0x0A100010;  // 64 bytes of area data
constexpr uint32_t kGround = 0x0A100011;
constexpr uint32_t kNote = 0x0A100030;   // owns side blocks
constexpr uint32_t kCurve = 0x275395C5;  // a curve block (TCurveBlock) as area data

struct Kind {
    uint32_t type;
    const char16_t* prefix;
    const char* prefix8;
    size_t area;
};
constexpr Kind kKinds[] = {{kResistor, u"R", "R", 0},
                           {kCapacitor, u"C", "C", 0},
                           {kResistor, u"R", "R", 0},
                           {kSource, u"V", "V", 64},
                           {kGround, u"GND", "GND", 0},
                           {kCapacitor, u"C", "C", 0},
                           {kCurve, u"CV", "CV", sizeof(TCurveBlock)},
                           {kNote, u"N", "N", 0}};

// Circuit i of the folder: 2 to 60 components in a chain, each linked to its
// neighbours, with texts, area data by type and a side block on every fifth.
build::Circuit MixedCircuit(size_t i) {
    const size_t n = 2 + (i * 37) % 59;
    build::Circuit c;
    c.docMode = 1;
    c.title = build::Title(u"archive");
    c.title8 = "archive";
    c.sheetWidth = 3745;
    c.sheetHeight = 2650;
    c.saveDate = 38000 + static_cast<double>(i);
    std::vector<uint16_t> numbers(std::size(kKinds), 0);
    std::vector<uint16_t> numberOf(n);
    std::vector<size_t> kindOf(n);
    for (size_t k = 0; k < n; ++k) {
        kindOf[k] = (i + k * 3) % std::size(kKinds);
        // Kinds of one type share its numbering.
        uint16_t& next = numbers[std::find_if(std::begin(kKinds), std::end(kKinds),
                                              [&](const Kind& x) { return x.type == kKinds[kindOf[k]].type; }) -
                                 std::begin(kKinds)];
        numberOf[k] = ++next;
    }
    for (size_t k = 0; k < n; ++k) {
        const Kind& kind = kKinds[kindOf[k]];
        build::Component comp;
        TCompoRec& r = comp.rec;
        r.TypeId = kind.type;
        build::SetWide(r.Prefix, TARVERS_PREFIX_UNITS, kind.prefix);
        comp.prefix8 = kind.prefix8;
        r.Number = numberOf[k];
        r.PosX = static_cast<int32_t>(100 + (k % 10) * 120);
        r.PosY = static_cast<int32_t>(100 + (k / 10) * 100);
        r.Width = 60;
        r.Height = 30;
        r.LinkCount = 2;
        r.Links[1].OffsetX = 60;
        for (size_t side = 0; side < 2; ++side) {
            const size_t peer = side == 0 ? k - 1 : k + 1;
            if (peer >= n) continue;  // k - 1 wraps for k = 0
            TCompoLink& l = r.Links[side];
            l.TypeId = kKinds[kindOf[peer]].type;
            l.Number = numberOf[peer];
            l.PeerSlot = static_cast<uint8_t>(side == 0 ? 1 : 0);
        }
        build::SetWide(r.Texts[0], TARVERS_TEXT_UNITS, u"4k7");
        comp.texts8[0] = "4k7";
        comp.area.assign(kind.area, static_cast<uint8_t>(k));
        if (k % 5 == 0) {
            r.SideBlocks[0].TypeId = kNote;
            r.SideBlocks[0].Size = 24;
            comp.sideData.push_back(build::Bytes(24, 0x33));
        }
        c.components.push_back(std::move(comp));
    }
    return c;
}

// A version-2 circuit of sources connected in a chain, which needs no part files.
build::Bytes MixedV2(size_t i) {
    build::V2Circuit c;
    const size_t n = 2 + i % 20;
    for (size_t k = 0; k < n; ++k) {
        build::V2Component s;
        s.entry.Kind = 10;
        s.entry.Letter = v2::kNoPartFile;
        s.entry.Serial = static_cast<uint8_t>(k + 1);
        s.entry.EntryX = static_cast<int32_t>(100 + 50 * k);
        s.entry.EntryY = 200;
        s.entry.PinCount = 2;
        if (k + 1 < n) s.entry.Pins[1] = {10, static_cast<uint8_t>(k + 2), 0, 0, 0};
        if (k > 0) s.entry.Pins[0] = {10, static_cast<uint8_t>(k), 1, 0, 0};
        c.components.push_back(s);
    }
    return build::BuildV2(c);
}

// The folder: a hundred files a subfolder, the formats by turns.
uint64_t WriteArchive(const Options& o, const std::string& src) {
    const std::vector<int> versions = {7, 6, 5, 4, 3, 2};
    uint64_t bytes = 0;
    for (size_t i = 0; i < o.files; ++i) {
        const int version = versions[i % versions.size()];
        char name[64];
        std::snprintf(name, sizeof name, "folder-%02zu/circuit-%04zu-v%d.cir", i / 100, i, version);
        const fs::path path = fs::path(src) / name;
        fs::create_directories(path.parent_path());
        const build::Bytes file = version == 2 ? MixedV2(i) : build::Build(version, MixedCircuit(i));
        build::WriteFile(path.string(), file);
        bytes += file.size();
    }
    return bytes;
}

// ---------------------------------------------------------------------------
// Running the tool

struct Measure {
    double seconds = 0;
    double cpu = 0;  // user and system time of the tool and its workers
    int status = -1;
};

double ChildrenCpu() {
    rusage u{};
    ::getrusage(RUSAGE_CHILDREN, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

Measure RunTool(std::vector<std::string> args) {
    args.insert(args.begin(), TARVERS_TOOL);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    Measure m;
    const double cpu0 = ChildrenCpu();
    const auto t0 = Clock::now();
    pid_t pid = 0;
    if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) Die("cannot start the tool");
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    m.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    m.cpu = ChildrenCpu() - cpu0;
    m.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return m;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Figures {
    unsigned jobs;
    double seconds;
    double cpu;        // the upgrade process and its workers
    double parentCpu;  // the upgrade process alone, which starts and follows every worker
    size_t converted;
};

// The median of `runs` upgrades of the folder into a fresh DEST.
Figures Upgrade(const Options& o, const std::string& src, const std::string& dest, unsigned jobs,
                const std::string& workers = "fork") {
    std::vector<double> times;
    std::vector<double> cpus;
    std::vector<double> parent;
    size_t converted = 0;
    const std::string report = dest + ".json";
    for (int r = 0; r < o.runs; ++r) {
        fs::remove_all(dest);
        const Measure m =
            RunTool({"upgrade", src, dest, "--jobs", std::to_string(jobs), "--workers", workers, "--report", report});
        if (m.status != 0) Die("the upgrade failed (status " + std::to_string(m.status) + ")");
        const nlohmann::json j = nlohmann::json::parse(std::ifstream(report));
        times.push_back(m.seconds);
        cpus.push_back(m.cpu);
        parent.push_back(j.at("cpuSeconds").at("upgrade").get<double>());
        converted = j.at("counts").at("converted").get<size_t>();
    }
    fs::remove_all(dest);
    fs::remove(report);
    return {jobs, Median(times), Median(cpus), Median(parent), converted};
}

// The median time of `runs` runs of one command.
double TimeOf(const std::vector<std::string>& args, int runs) {
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) times.push_back(RunTool(args).seconds);
    return Median(times);
}

const char* FolderKind(const std::string& dir) {
    struct statfs st {};
    if (::statfs(dir.c_str(), &st) != 0) return "an unknown file system";
    switch (st.f_type) {
        case 0x01021994:
            return "tmpfs, a memory file system: flushing costs nothing there";
        case 0xEF53:
            return "ext4";
        case 0x9123683E:
            return "btrfs";
        case 0x58465342:
            return "xfs";
        case 0x794C7630:
            return "overlayfs";
        default:
            return "a disk file system";
    }
}

std::string MemoryFolder() {
    struct statfs st {};
    if (::statfs("/dev/shm", &st) == 0 && st.f_type == 0x01021994 && ::access("/dev/shm", W_OK) == 0) {
        std::string pattern = "/dev/shm/tarvers-upgrade-bench-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) return pattern;
    }
    return {};
}

void PrintTable(const std::vector<Figures>& rows, size_t files) {
    const double one = rows.front().seconds;
    std::printf("  %5s  %8s  %8s  %9s  %8s  %10s  %11s  %14s\n", "jobs", "seconds", "files/s", "speed-up", "per job",
                "CPU busy", "CPU a file", "of it upgrade");
    const double n = static_cast<double>(files);
    for (const Figures& f : rows) {
        const double speedUp = one / f.seconds;
        std::printf("  %5u  %8.2f  %8.1f  %8.2fx  %7.0f%%  %5.1f CPUs  %8.2f ms  %11.2f ms\n", f.jobs, f.seconds,
                    n / f.seconds, speedUp, 100 * speedUp / f.jobs, f.cpu / f.seconds, f.cpu / n * 1e3,
                    f.parentCpu / n * 1e3);
    }
}

Options ParseOptions(int argc, char** argv) {
    Options o;
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        if (arg == "--quick") {
            o.files = 300;
            o.runs = 1;
        } else if (arg == "--dir" && a + 1 < argc) {
            o.dir = argv[++a];
        } else if (arg == "--files" && a + 1 < argc) {
            o.files = static_cast<size_t>(std::max(10, std::atoi(argv[++a])));
        } else if (arg == "--runs" && a + 1 < argc) {
            o.runs = std::max(1, std::atoi(argv[++a]));
        } else if (arg == "--only" && a + 1 < argc && std::string(argv[a + 1]) == "upgrade") {
            ++a;  // what bench/run.sh passes on
        } else {
            std::fprintf(stderr, "usage: %s [--quick] [--dir <folder>] [--files N] [--runs N]\n", argv[0]);
            std::exit(2);
        }
    }
    if (o.dir.empty()) {
        std::string pattern = (fs::temp_directory_path() / "tarvers-upgrade-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) Die("cannot create a folder for the benchmark files");
        o.dir = pattern;
        o.ownDir = true;
    }
    fs::create_directories(o.dir);
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = ParseOptions(argc, argv);
    // Saves read their two settings; keep the user's own settings file out of it.
    const std::string settings = o.dir + "/no-settings.ini";
    ::setenv("TARVERS_SETTINGS", settings.c_str(), 1);
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const std::string src = o.dir + "/archive";
    const std::string dest = o.dir + "/upgraded";
    fs::remove_all(src);
    const uint64_t bytes = WriteArchive(o, src);

    std::printf("upgrade of %zu circuits (formats %s, 2 to 60 components, %.1f MB) in %s\n", o.files, "2 to 7",
                static_cast<double>(bytes) / 1e6, o.dir.c_str());
    std::printf("  the folder is on %s; %u processors; every time is the median of %d runs\n", FolderKind(o.dir), cores,
                o.runs);
    std::vector<unsigned> jobs = {1, 2, 4, 8, cores};
    jobs.erase(std::remove_if(jobs.begin(), jobs.end(), [&](unsigned j) { return j > cores; }), jobs.end());
    std::sort(jobs.begin(), jobs.end());
    jobs.erase(std::unique(jobs.begin(), jobs.end()), jobs.end());

    std::vector<Figures> rows;
    for (unsigned j : jobs) rows.push_back(Upgrade(o, src, dest, j));
    std::printf(
        "  %zu of %zu files converted; \"of it upgrade\": the processor time of the upgrade process itself,\n"
        "  which starts and follows every worker\n",
        rows.front().converted, o.files);
    PrintTable(rows, o.files);

    // Where the speed-up stops: the largest job count that still gains at
    // least half of what the added jobs could give.
    size_t last = 0;
    for (size_t k = 1; k < rows.size(); ++k) {
        const double gained = rows[k - 1].seconds / rows[k].seconds;
        const double possible = static_cast<double>(rows[k].jobs) / rows[k - 1].jobs;
        if (gained - 1 >= (possible - 1) / 2) last = k;
    }
    std::printf("  the speed-up grows until %u jobs (%.2fx)", rows[last].jobs,
                rows.front().seconds / rows[last].seconds);
    if (last + 1 < rows.size())
        std::printf("; from %u to %u jobs it gains %.2fx more", rows[last].jobs, rows.back().jobs,
                    rows[last].seconds / rows.back().seconds);
    std::printf("\n\n");

    // What a file costs that is not the plug-in's conversion.
    const std::string empty = o.dir + "/empty.cir";
    build::Circuit nothing;
    build::WriteFile(empty, build::BuildV7(nothing));
    const int runs = std::max(9, o.runs * 5);
    const double start = TimeOf({"about"}, runs);
    const double worker = TimeOf({"upgrade-worker", empty, o.dir + "/empty-out.cir"}, runs);
    const double perFile = rows.front().seconds / static_cast<double>(o.files);
    std::printf("what one file costs with one job: %.2f ms\n", perFile * 1e3);
    std::vector<Figures> exec;
    for (unsigned j : {1u, jobs.back()}) exec.push_back(Upgrade(o, src, dest, j, "exec"));
    std::printf("  with --workers exec (each worker a new start of the tool):\n");
    PrintTable(exec, o.files);
    std::printf("  a process of the tool that loads and binds the plug-in (about)   %6.2f ms\n", start * 1e3);
    std::printf("  a worker that converts an empty circuit (start, open, save)      %6.2f ms\n", worker * 1e3);

    const std::string memory = MemoryFolder();
    if (!memory.empty()) {
        const std::string memSrc = memory + "/archive";
        const std::string memDest = memory + "/upgraded";
        fs::copy(src, memSrc, fs::copy_options::recursive);
        std::vector<Figures> mem;
        for (unsigned j : {1u, jobs.back()}) mem.push_back(Upgrade(o, memSrc, memDest, j));
        std::printf("\nthe same folder on a memory file system (no flush to disk):\n");
        PrintTable(mem, o.files);
        std::printf("  the disk's share of a file with one job: %.2f ms of %.2f ms\n",
                    (rows.front().seconds - mem.front().seconds) / static_cast<double>(o.files) * 1e3, perFile * 1e3);
        fs::remove_all(memory);
    }
    fs::remove(empty);
    fs::remove(o.dir + "/empty-out.cir");
    fs::remove_all(src);
    if (o.ownDir) fs::remove_all(o.dir);
    return 0;
}
