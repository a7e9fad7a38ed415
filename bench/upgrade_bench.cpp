// The speed of `tarvers upgrade` against its floors, on a memory file system
// (/dev/shm) with the machine's processors:
//   - a mixed folder of every version, 2 to 7, at 1, 4 and all processors: files
//     a second, the speed-up against one job (goal: at least 0.75 x the
//     processors), the processor time of the upgrade process itself a file
//     (goal: at most 0.05 ms), and the floor measured in the same run, the same
//     jobs reading each source and writing and flushing its target (goal: the
//     upgrade within 1.5 x the floor's time a file);
//   - a folder of version-2 circuits alone, whose workers load the plug-in
//     afresh before each version-2 file after the first;
//   - copies of one format-7 circuit at 1,000, 10,000 and 100,000 files: files a
//     second (goal: within 10 % of 1,000's), the peak memory of the upgrade
//     process and its start-up (to the first file handed out);
//   - the mixed folder on the disk of TMPDIR, where each flush to disk bounds it.
// Every figure is the median of --runs runs; the load of the machine is printed
// before and after, since other work on it moves every figure.
//
//   tarvers_upgrade_bench [--quick] [--files N] [--runs N] [--scale N,N,...] [--dir <folder>]
//                         [--part mixed|version2|scale|disk] [--tool PATH]
//
// --dir: the disk folder (default: a new one in TMPDIR); the memory folders are
// made in /dev/shm; --part: that part alone; --tool: another build of the tool
// (the one before a change, to compare).  Everything made is removed at the end.
#include <fcntl.h>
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
#include <sstream>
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
    size_t files = 2000;
    int runs = 3;
    std::vector<size_t> scale = {1000, 10000, 100000};
    std::string dir;
    std::string part;  // --part: only the mixed folder, version 2, the scale or the disk; empty for all
};

// --tool: another build of the tool to measure, such as the one before a change.
std::string gTool = TARVERS_TOOL;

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

// The mixed folder: a hundred files a subfolder, the formats by turns; or
// version 2 alone.
uint64_t WriteArchive(const std::string& src, size_t files, bool version2Only) {
    const std::vector<int> versions = {7, 6, 5, 4, 3, 2};
    uint64_t bytes = 0;
    for (size_t i = 0; i < files; ++i) {
        const int version = version2Only ? 2 : versions[i % versions.size()];
        char name[64];
        std::snprintf(name, sizeof name, "folder-%03zu/circuit-%06zu-v%d.cir", i / 100, i, version);
        const fs::path path = fs::path(src) / name;
        fs::create_directories(path.parent_path());
        const build::Bytes file = version == 2 ? MixedV2(i) : build::Build(version, MixedCircuit(i));
        build::WriteFile(path.string(), file);
        bytes += file.size();
    }
    return bytes;
}

// The circuit of the copies: two components, so that 100,000 converted copies
// take a few hundred megabytes of memory.
build::Bytes CopiedCircuit() {
    return build::Build(7, MixedCircuit(0));
}

// `files` names of one format-7 circuit, a hundred a folder: second names of
// one file, so that the source takes the room of one.
void WriteCopies(const std::string& src, size_t files) {
    const std::string one = src + "/one.cir";
    fs::create_directories(src);
    build::WriteFile(one, CopiedCircuit());
    for (size_t i = 0; i < files; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "/folder-%04zu/copy-%06zu.cir", i / 100, i);
        fs::create_directories(fs::path(src + name).parent_path());
        if (::link(one.c_str(), (src + name).c_str()) != 0) Die("cannot link " + src + name);
    }
    fs::remove(one);
}

// ---------------------------------------------------------------------------
// Running the tool

int Spawn(std::vector<std::string> args) {
    args.insert(args.begin(), gTool);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) Die("cannot start the tool");
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Figures {
    unsigned jobs = 0;
    size_t files = 0;    // converted
    double seconds = 0;  // of the run, as its report says
    double parentCpu = 0;
    double workersCpu = 0;
    double peakMiB = 0;
    double startup = 0;
    double rate() const { return seconds > 0 ? static_cast<double>(files) / seconds : 0; }
};

// The median of `runs` upgrades of `src` into a fresh `dest`, by the figures of
// their reports.
Figures Upgrade(const std::string& src, const std::string& dest, unsigned jobs, int runs) {
    std::vector<double> seconds, parent, workers, peak, startup;
    Figures f;
    f.jobs = jobs;
    const std::string report = dest + ".json";
    for (int r = 0; r < runs; ++r) {
        fs::remove_all(dest);
        const int status = Spawn({"upgrade", src, dest, "--jobs", std::to_string(jobs), "--report", report, "-q"});
        if (status != 0) Die("the upgrade of " + src + " failed (status " + std::to_string(status) + ")");
        const nlohmann::json j = nlohmann::json::parse(std::ifstream(report));
        seconds.push_back(j.at("seconds").get<double>());
        parent.push_back(j.at("cpuSeconds").at("upgrade").get<double>());
        workers.push_back(j.at("cpuSeconds").at("workers").get<double>());
        peak.push_back(j.at("peakMemoryKiB").get<double>() / 1024);
        startup.push_back(j.at("startupSeconds").get<double>());
        f.files = j.at("counts").at("converted").get<size_t>();
    }
    fs::remove_all(dest);
    fs::remove(report);
    f.seconds = Median(seconds);
    f.parentCpu = Median(parent);
    f.workersCpu = Median(workers);
    f.peakMiB = Median(peak);
    f.startup = Median(startup);
    return f;
}

// ---------------------------------------------------------------------------
// The floor: the same jobs, each reading its share of the sources whole and
// writing and flushing each target, as the save does it (a temporary file
// beside the target, flushed, then renamed into place).

std::vector<std::string> FilesBelow(const std::string& root) {
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) files.push_back(fs::relative(e.path(), root).string());
    std::sort(files.begin(), files.end());
    return files;
}

void CopyDurably(const std::string& from, const std::string& to, std::vector<char>& buffer) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) Die("cannot read " + from);
    size_t got = 0;
    for (ssize_t r; (r = ::read(in, buffer.data() + got, buffer.size() - got)) > 0;) {
        got += static_cast<size_t>(r);
        if (got == buffer.size()) buffer.resize(buffer.size() * 2);
    }
    ::close(in);
    const std::string temp = to + ".~floor";
    const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0 || ::write(out, buffer.data(), got) != static_cast<ssize_t>(got) || ::fsync(out) != 0)
        Die("cannot write " + temp);
    ::close(out);
    if (::rename(temp.c_str(), to.c_str()) != 0) Die("cannot rename " + temp);
}

double FloorOnce(const std::string& src, const std::string& dest, const std::vector<std::string>& files,
                 unsigned jobs) {
    fs::remove_all(dest);
    for (const std::string& f : files) fs::create_directories(fs::path(dest + "/" + f).parent_path());
    const auto t0 = Clock::now();
    std::vector<pid_t> children;
    for (unsigned j = 0; j < jobs; ++j) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            std::vector<char> buffer(1 << 20);
            for (size_t i = j; i < files.size(); i += jobs)
                CopyDurably(src + "/" + files[i], dest + "/" + files[i], buffer);
            ::_exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0) {
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Die("the floor's copy failed");
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    fs::remove_all(dest);
    return seconds;
}

double Floor(const std::string& src, const std::string& dest, unsigned jobs, int runs) {
    const std::vector<std::string> files = FilesBelow(src);
    std::vector<double> seconds;
    for (int r = 0; r < runs; ++r) seconds.push_back(FloorOnce(src, dest, files, jobs));
    return static_cast<double>(files.size()) / Median(seconds);
}

// ---------------------------------------------------------------------------
// Printing

std::string Load() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

const char* Mark(bool met) {
    return met ? "met" : "NOT met";
}

void PrintRuns(const std::vector<Figures>& rows) {
    std::printf("  %5s  %8s  %9s  %9s  %13s  %12s\n", "jobs", "seconds", "files/s", "speed-up", "upgrade CPU",
                "workers CPU");
    for (const Figures& f : rows)
        std::printf("  %5u  %8.3f  %9.1f  %8.2fx  %8.4f ms/f  %7.3f ms/f\n", f.jobs, f.seconds, f.rate(),
                    f.rate() / rows.front().rate(), f.parentCpu / static_cast<double>(f.files) * 1e3,
                    f.workersCpu / static_cast<double>(f.files) * 1e3);
}

// The figures of one folder against their goals.
void PrintGoals(const Figures& one, const Figures& all, double floorRate, unsigned cores) {
    const double speedUp = all.rate() / one.rate();
    const double parentMs = all.parentCpu / static_cast<double>(all.files) * 1e3;
    const double ratio = floorRate / all.rate();
    std::printf("  speed-up at %u jobs: %.2fx; goal 0.75 x %u = %.2fx; ratio %.2f: %s\n", all.jobs, speedUp, cores,
                0.75 * cores, speedUp / (0.75 * cores), Mark(speedUp >= 0.75 * cores));
    std::printf("  upgrade process: %.4f ms of processor time a file; goal 0.05 ms; ratio %.2f: %s\n", parentMs,
                parentMs / 0.05, Mark(parentMs <= 0.05));
    std::printf(
        "  floor (read, write, flush, rename; %u jobs): %.1f files/s; upgrade %.1f files/s; %.2fx the floor's "
        "time a file; goal 1.5x: %s\n",
        all.jobs, floorRate, all.rate(), ratio, Mark(ratio <= 1.5));
}

std::string MemoryFolder() {
    struct statfs st {};
    if (::statfs("/dev/shm", &st) == 0 && st.f_type == 0x01021994 && ::access("/dev/shm", W_OK) == 0) {
        std::string pattern = "/dev/shm/tarvers-upgrade-bench-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) return pattern;
    }
    Die("no memory file system at /dev/shm to measure on");
}

// The memory the machine has free now, for what the benchmark writes to /dev/shm.
uint64_t AvailableBytes() {
    std::ifstream in("/proc/meminfo");
    std::string key;
    uint64_t kib = 0;
    std::string unit;
    while (in >> key >> kib >> unit)
        if (key == "MemAvailable:") return kib * 1024;
    return 0;
}

// A folder whose files would take more than a quarter of the free memory is
// not written: the machine is shared.
bool FitsInMemory(uint64_t bytes) {
    if (bytes <= AvailableBytes() / 4) return true;
    std::printf("  (%.0f MB would take more than a quarter of the free memory: left out)\n",
                static_cast<double>(bytes) / 1e6);
    return false;
}

// ---------------------------------------------------------------------------
// The parts of the benchmark

void MixedOnMemory(const Options& o, const std::string& memory, unsigned cores) {
    if (!FitsInMemory(3 * o.files * 200000)) return;
    const std::string src = memory + "/mixed";
    const uint64_t bytes = WriteArchive(src, o.files, false);
    std::printf("\na mixed folder on /dev/shm: %zu circuits of formats 2 to 7 (%.1f MB), 2 to 60 components\n", o.files,
                static_cast<double>(bytes) / 1e6);
    std::vector<unsigned> jobs = {1, 4, cores};
    jobs.erase(std::unique(jobs.begin(), jobs.end()), jobs.end());
    std::vector<Figures> rows;
    for (unsigned j : jobs) rows.push_back(Upgrade(src, memory + "/out", j, o.runs));
    PrintRuns(rows);
    PrintGoals(rows.front(), rows.back(), Floor(src, memory + "/out", cores, o.runs), cores);
    fs::remove_all(src);
}

void Version2OnMemory(const Options& o, const std::string& memory, unsigned cores) {
    const std::string src = memory + "/version2";
    const size_t files = std::max<size_t>(o.files / 4, 60);
    if (!FitsInMemory(3 * files * 100000)) return;
    WriteArchive(src, files, true);
    std::printf(
        "\nversion 2 alone on /dev/shm: %zu circuits (the plug-in loaded afresh before each but a worker's first)\n",
        files);
    std::vector<Figures> rows = {Upgrade(src, memory + "/out", 1, o.runs),
                                 Upgrade(src, memory + "/out", cores, o.runs)};
    PrintRuns(rows);
    PrintGoals(rows.front(), rows.back(), Floor(src, memory + "/out", cores, o.runs), cores);
    fs::remove_all(src);
}

void Scale(const Options& o, const std::string& memory, unsigned cores) {
    const size_t size = CopiedCircuit().size();
    std::printf(
        "\ncopies of one format-7 circuit (%zu bytes) on /dev/shm, %u jobs: the cost of a file and the "
        "tool's memory against the archive's size\n",
        size, cores);
    std::printf("  %8s  %9s  %10s  %12s  %14s\n", "files", "files/s", "of first", "peak memory", "start-up");
    double first = 0;
    for (size_t n : o.scale) {
        if (!FitsInMemory(2 * n * size)) continue;
        const std::string src = memory + "/copies";
        WriteCopies(src, n);
        const Figures f = Upgrade(src, memory + "/out", cores, n >= 100000 ? 1 : o.runs);
        if (first == 0) first = f.rate();
        std::printf("  %8zu  %9.1f  %9.1f%%  %8.1f MiB  %11.2f ms\n", n, f.rate(), 100 * f.rate() / first, f.peakMiB,
                    f.startup * 1e3);
        fs::remove_all(src);
    }
    std::printf("  goal: files/s at the largest within 10%% of the first; memory and start-up flat\n");
}

void MixedOnDisk(const Options& o, unsigned cores) {
    const std::string src = o.dir + "/mixed";
    const size_t files = std::max<size_t>(o.files / 2, 60);
    WriteArchive(src, files, false);
    std::printf("\nthe mixed folder on disk (%s), %zu circuits: every save flushes its file to the disk\n",
                o.dir.c_str(), files);
    std::vector<Figures> rows = {Upgrade(src, o.dir + "/out", 1, o.runs), Upgrade(src, o.dir + "/out", cores, o.runs)};
    PrintRuns(rows);
    const double floorOne = Floor(src, o.dir + "/out", 1, o.runs);
    const double floorAll = Floor(src, o.dir + "/out", cores, o.runs);
    std::printf(
        "  floor (read, write, flush, rename): %.1f files/s at 1 job, %.1f at %u; the upgrade at %u jobs is "
        "%.2fx the floor's time a file: the flushes to disk bound it\n",
        floorOne, floorAll, cores, cores, floorAll / rows.back().rate());
    fs::remove_all(src);
}

Options ParseOptions(int argc, char** argv) {
    Options o;
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        const bool more = a + 1 < argc;
        if (arg == "--quick") {
            o.files = 600;
            o.runs = 1;
            o.scale = {1000, 10000};
        } else if (arg == "--files" && more) {
            o.files = static_cast<size_t>(std::max(60, std::atoi(argv[++a])));
        } else if (arg == "--runs" && more) {
            o.runs = std::max(1, std::atoi(argv[++a]));
        } else if (arg == "--scale" && more) {
            o.scale.clear();
            std::istringstream list(argv[++a]);
            for (std::string n; std::getline(list, n, ',');) o.scale.push_back(std::stoul(n));
        } else if (arg == "--dir" && more) {
            o.dir = argv[++a];
        } else if (arg == "--part" && more) {
            o.part = argv[++a];
        } else if (arg == "--tool" && more) {
            gTool = argv[++a];
        } else if (arg == "--only" && more && std::string(argv[a + 1]) == "upgrade") {
            ++a;  // what bench/run.sh passes on
        } else {
            std::fprintf(stderr,
                         "usage: %s [--quick] [--files N] [--runs N] [--scale N,N,...] [--dir <folder>] "
                         "[--part mixed|version2|scale|disk] [--tool PATH]\n",
                         argv[0]);
            std::exit(2);
        }
    }
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Options o = ParseOptions(argc, argv);
    const bool ownDir = o.dir.empty();
    if (ownDir) {
        std::string pattern = (fs::temp_directory_path() / "tarvers-upgrade-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) Die("cannot create a folder for the benchmark files");
        o.dir = pattern;
    }
    fs::create_directories(o.dir);
    const std::string memory = MemoryFolder();
    // Saves read their two settings; keep the user's own settings file out of it.
    const std::string settings = o.dir + "/no-settings.ini";
    ::setenv("TARVERS_SETTINGS", settings.c_str(), 1);
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::printf("tarvers upgrade: %u processors; each figure the median of %d runs; load average %s\n", cores, o.runs,
                Load().c_str());
    auto wanted = [&](const char* part) { return o.part.empty() || o.part == part; };
    if (wanted("mixed")) MixedOnMemory(o, memory, cores);
    if (wanted("version2")) Version2OnMemory(o, memory, cores);
    if (wanted("scale")) Scale(o, memory, cores);
    if (wanted("disk")) MixedOnDisk(o, cores);
    std::printf("\nload average at the end: %s\n", Load().c_str());
    fs::remove_all(memory);
    if (ownDir) fs::remove_all(o.dir);
    return 0;
}
