/*
 * Builds circuit files in memory from field values, writes them to disk as a mixed archive, and
 * reads folders back for comparison. WriteMixedArchive gives each index a kind through KindOf,
 * then takes the bytes from the builders above it or from a sample file. Everything follows from
 * the index, with no random choice or state kept between calls, so a file's name, kind and
 * expected count can be worked out by hand. Snapshot goes the other way: it walks a tree into a
 * sorted map, so two trees can be compared as values.
 */
#include "archive_fixtures.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "layout/v2.h"
#include "tool_runner.h"

namespace tarvers::host::test {

build::Circuit Parts(size_t n) {
    build::Circuit c;
    c.docMode = 1;
    c.title = build::Title(u"fixture");
    c.title8 = "fixture";
    c.sheetWidth = 1200;
    c.sheetHeight = 800;
    for (size_t i = 0; i < n; ++i) {
        build::Component comp;
        TCompoRec& r = comp.rec;
        const bool resistor = i % 2 == 0;
        r.TypeId = resistor ? kResistor : kCapacitor;
        // The prefix is held twice, wide in the record and 8-bit beside it, as are the title and
        // the text. Change both together or the two spellings part.
        build::SetWide(r.Prefix, TARVERS_PREFIX_UNITS, resistor ? u"R" : u"C");
        comp.prefix8 = resistor ? "R" : "C";
        // A resistor and the capacitor after it share a number: i = 4 gives R3 and i = 5 gives C3.
        r.Number = static_cast<uint16_t>(i / 2 + 1);
        r.PosX = static_cast<int32_t>(100 + 80 * i);
        r.PosY = 200;
        r.Width = 60;
        r.Height = 20;
        r.LinkCount = 2;
        r.Links[1].OffsetX = 60;
        build::SetWide(r.Texts[0], TARVERS_TEXT_UNITS, u"1k");
        comp.texts8[0] = "1k";
        c.components.push_back(comp);
    }
    return c;
}

build::Bytes PartsFile(int version, size_t n) {
    return build::Build(version, Parts(n));
}

build::Bytes TwoSourcesV2() {
    build::V2Circuit c;
    for (uint8_t serial = 1; serial <= 2; ++serial) {
        build::V2Component s;
        s.entry.Kind = 10;
        s.entry.Letter = v2::kNoPartFile;
        s.entry.Serial = serial;
        s.entry.EntryX = 100 * serial;
        s.entry.EntryY = 200;
        s.entry.PinCount = 2;
        c.components.push_back(s);
    }
    // The connection is entered at both ends: pin 1 of serial 1 names serial 2, pin 0, and pin 0
    // of serial 2 names serial 1, pin 1.
    c.components[0].entry.Pins[1] = {10, 2, 0, 0, 0};
    c.components[1].entry.Pins[0] = {10, 1, 1, 0, 0};
    return build::BuildV2(c);
}

build::Bytes CurveV2(int32_t stepIndex) {
    // The braces zero every field not set below, so the part's bytes are the same on each call.
    v2::CurvePart part{};
    part.ValueCount = 10;
    const double segment[10] = {1, 0, 1, 0, 1, 1, 1, 0, 0, 1};
    for (size_t v = 0; v < 10; ++v) part.Values[v] = segment[v];
    part.Codes[TARVERS_CURVE_CODE_STEP] = stepIndex;
    part.Codes[TARVERS_CURVE_CODE_MODE] = v2::kModeFormula;
    build::V2Circuit c;
    build::V2Component curve;
    curve.entry.Kind = 7;
    curve.entry.Letter = 'V';
    curve.entry.Serial = 1;
    curve.entry.EntryX = 100;
    curve.entry.EntryY = 200;
    curve.entry.EquationIndex = 1;
    curve.part = build::BytesOf(part);
    c.components.push_back(curve);
    build::V2Equation equation;
    equation.entry.Letter = v2::kNoPartFile;
    c.equations.push_back(equation);
    return build::BuildV2(c);
}

namespace {

// What file i of a mixed archive is.
enum class MixedKind { Circuit, Sample, Truncated, UnknownType, Other };

// Each hundred files hold 5 truncated, 5 other, 5 of unknown type, 2 samples and 83 plain
// circuits. Multiples of 50 leave 0 or 10 modulo 20, so no index meets two tests and their order
// does not matter.
MixedKind KindOf(size_t i) {
    if (i % 20 == 7) return MixedKind::Truncated;
    if (i % 20 == 13) return MixedKind::Other;
    if (i % 20 == 17) return MixedKind::UnknownType;
    if (i % 50 == 0) return MixedKind::Sample;
    return MixedKind::Circuit;
}

build::Bytes MixedCircuit(size_t i) {
    static const int kVersions[] = {7, 6, 5, 4, 3, 2};
    // Version and size cycle separately: i = 10 gives version 3 with 3 components. Version 2
    // ignores the size.
    const int version = kVersions[i % 6];
    if (version == 2) return TwoSourcesV2();
    return PartsFile(version, 2 + i % 9);
}

std::string SampleOf(size_t i) {
    static const char* const kSamples[] = {"amplifier-v7.cir",  "filter-v6.cir", "divider-v5.cir",
                                           "oscillator-v4.cir", "bridge-v3.cir", "first-steps-v2.cir",
                                           "every-kind-v2.cir"};
    // Reached only for multiples of 50, so the list advances by one each time: 0 takes the first,
    // 300 the seventh, 350 the first again.
    return kSamples[(i / 50) % 7];
}

uint32_t Word(const std::string& bytes, size_t at, size_t n) {
    uint32_t v = 0;
    // Little-endian; bytes past the end count as zero. n must not exceed 4, the width of the
    // result.
    for (size_t k = 0; k < n && at + k < bytes.size(); ++k)
        v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + k])) << (8 * k);
    return v;
}

void Walk(const std::string& root, const std::string& rel, std::map<std::string, std::string>& files) {
    const std::string dir = rel.empty() ? root : root + "/" + rel;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return;
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
    // The folder is closed before the recursion, so a deep tree holds only one open at a time.
    for (const std::string& name : names) {
        const std::string r = rel.empty() ? name : rel + "/" + name;
        struct stat st {};
        // lstat does not follow links, so a link to a parent folder cannot make the walk endless.
        if (::lstat((root + "/" + r).c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            files[r + "/"] = "";
            Walk(root, r, files);
        } else if (S_ISLNK(st.st_mode)) {
            char target[4096];
            const ssize_t n = ::readlink((root + "/" + r).c_str(), target, sizeof target);
            files[r] = "-> " + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
        } else if (S_ISREG(st.st_mode)) {
            files[r] = ReadText(root + "/" + r);
        } else {
            files[r] = "(special)";
        }
    }
}

}  // namespace

std::map<std::string, size_t> WriteMixedArchive(const std::string& root, size_t n) {
    // All three keys exist from the start, so a kind that never occurs reads as 0.
    std::map<std::string, size_t> written{{"circuits", 0}, {"damaged", 0}, {"other", 0}};
    std::filesystem::create_directories(root);
    for (size_t i = 0; i < n; ++i) {
        char folder[32];
        char name[32];
        std::snprintf(folder, sizeof folder, "batch-%03zu", i / 100);
        const std::string dir = root + "/" + folder;
        if (i % 100 == 0) ::mkdir(dir.c_str(), 0755);
        const MixedKind kind = KindOf(i);
        std::snprintf(name, sizeof name, kind == MixedKind::Other ? "notes-%04zu.txt" : "circuit-%04zu.cir", i);
        const std::string path = dir + "/" + name;
        build::Bytes bytes;
        switch (kind) {
            case MixedKind::Circuit:
                bytes = MixedCircuit(i);
                break;
            case MixedKind::Sample:
                bytes = build::ReadFile(SamplesPath() + "/" + SampleOf(i));
                break;
            case MixedKind::Truncated:
                bytes = PartsFile(7, 3);
                // Cuts inside the second of three components. The built file must be longer than
                // this, since resize would otherwise pad it with zeros.
                bytes.resize(8 + sizeof(TCompoRec) + 100);
                break;
            case MixedKind::UnknownType: {
                build::Circuit c = Parts(2);
                c.components[1].rec.TypeId = 0x0BADBEEF;
                bytes = build::Build(6, c);
                break;
            }
            case MixedKind::Other:
                WriteText(path, "Notes on circuit " + std::to_string(i) + ".\n");
                ++written["other"];
                // Skips the circuit write and count below, as the text file is already written and
                // counted.
                continue;
        }
        build::WriteFile(path, bytes);
        ++written[kind == MixedKind::Truncated || kind == MixedKind::UnknownType ? "damaged" : "circuits"];
    }
    return written;
}

int32_t HeadVersion(const std::string& path) {
    return static_cast<int32_t>(Word(ReadText(path), 0, 4));
}

uint16_t HeadCount(const std::string& path) {
    return static_cast<uint16_t>(Word(ReadText(path), 6, 2));
}

std::map<std::string, std::string> Snapshot(const std::string& root) {
    std::map<std::string, std::string> files;
    Walk(root, "", files);
    return files;
}

void MakeFolder(const std::string& path, mode_t mode) {
    // mkdir's mode is reduced by the umask (0777 under 022 becomes 0755), so chmod sets it
    // exactly. An existing path throws.
    if (::mkdir(path.c_str(), mode) != 0) throw std::runtime_error("cannot make " + path);
    ::chmod(path.c_str(), mode);
}

}  // namespace tarvers::host::test
