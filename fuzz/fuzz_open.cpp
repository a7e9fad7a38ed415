// libFuzzer target for AncVersions: the input becomes a circuit file, which is
// opened into an empty document and then merged into the result, under the test
// host that moves its arrays and guards its blocks.  The first four bytes choose
// the format: a version word of 3 to 7 is kept, any other is folded onto 3..7 so
// that every input reaches one of the readers.
//
// Besides the sanitizers, each call is checked for what the host can see: no
// misuse of host memory, intact guard bytes, and a document whose counted records
// hold only blocks that the host handed out.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fake_module.h"
#include "fuzz_circuit.h"
#include "test_host.h"

namespace {

using namespace tarvers::fuzz;
using tarvers::test::EntryPoint;
using tarvers::test::FakeModule;
using tarvers::test::TestHost;

[[noreturn]] void Fault(const std::string& what) {
    std::fprintf(stderr, "fuzz_open: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

// One scratch file per fuzzing process, in memory where the system offers it.
class ScratchFile {
public:
    ScratchFile() {
        std::string dir = "/dev/shm";
        if (::access(dir.c_str(), W_OK) != 0) {
            const char* tmp = std::getenv("TMPDIR");
            dir = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
        }
        std::string pattern = dir + "/tarvers-fuzz-XXXXXX";
        int fd = ::mkstemp(pattern.data());
        if (fd < 0) Fault("cannot create a scratch file in " + dir);
        ::close(fd);
        path_ = pattern;
    }
    ~ScratchFile() { ::unlink(path_.c_str()); }

    void Write(const uint8_t* data, size_t size) const {
        std::FILE* f = std::fopen(path_.c_str(), "wb");
        if (f == nullptr) Fault("cannot write the scratch file");
        if (size > 0 && std::fwrite(data, 1, size, f) != size) Fault("cannot write the scratch file");
        std::fclose(f);
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

const ScratchFile& Scratch() {
    static const ScratchFile file;
    return file;
}

// The input with its version word folded onto 3..7.
std::vector<uint8_t> AsCircuitFile(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    if (size < 4) return bytes;  // too short to hold a version: the open fails early
    uint32_t word;
    std::memcpy(&word, data, 4);
    if (word < 3 || word > 7) {
        uint32_t version = 3 + word % 5;
        std::memcpy(bytes.data(), &version, 4);
    }
    return bytes;
}

// The modules of the fuzz host, one of each kind that the attach sequence tells apart.
struct Modules {
    explicit Modules(TestHost& host)
        : plain(kTypePlain, &host),
          curveA(kTypeCurveA, &host),
          curveB(kTypeCurveB, &host),
          text(kTypeText, &host),
          sw(kTypeSwitch, &host),
          bare(kTypeBare, &host) {
        plain.memDonDll = kPlainModData;
        plain.areaCompo = kPlainArea;
        plain.moveComposInCalls = true;

        curveA.Without(EntryPoint::OpenCompo);
        curveA.areaCompo = kCurveArea;

        curveB.areaCompo = kCurveArea;
        curveB.moveModulesInCalls = true;

        text.Without(EntryPoint::AreaCompo);
        text.flags = TARVERS_FLAG_OWN_SLOT;
        text.slot = 0;

        sw.flags = TARVERS_FLAG_OWN_SLOT;
        sw.slot = kSwitchSlot;
        sw.areaCompo = -1;
        sw.memDonDll = kSwitchModData;
        sw.moveComposInCalls = true;

        bare.Only({EntryPoint::InitFlag});

        TModuleEntry unloaded = tarvers::test::MakeModuleEntry(u"unloaded.dll", nullptr, kTypeUnloaded);
        host.SetModules(
            {plain.Entry(), curveA.Entry(), curveB.Entry(), text.Entry(), sw.Entry(), bare.Entry(), unloaded});
    }

    FakeModule plain, curveA, curveB, text, sw, bare;
};

// A block pointer of a counted record must be one that the host handed out, large
// enough for the size beside it.
void CheckBlock(TestHost& host, const void* block, size_t size, const std::string& what) {
    if ((block == nullptr) != (size == 0)) Fault(what + ": pointer and size disagree");
    if (block == nullptr) return;
    if (!host.IsLiveBlock(block)) Fault(what + ": not a live host block");
    if (host.BlockSize(block) < size) Fault(what + ": the host block is smaller than its size");
}

void CheckDocument(TestHost& host, const char* call) {
    const std::string where = std::string(call) + ": ";
    if (!host.CheckGuards() || !host.Problems().empty()) {
        std::string all;
        for (const std::string& p : host.Problems()) all += "\n  " + p;
        Fault(where + "the host saw misuse:" + all);
    }
    const TCircuitDoc& doc = host.doc;
    if (doc.LastIndex != static_cast<int32_t>(doc.Count) - 1) Fault(where + "LastIndex is not Count - 1");
    if (doc.Count > host.ComposCapacity()) Fault(where + "Count exceeds the room the host made");
    for (size_t i = 0; i < doc.Count; ++i) {
        const TCompoRec& r = doc.Compos[i];
        const std::string rec = where + "record " + std::to_string(i);
        CheckBlock(host, r.ModData, r.ModDataSize, rec + " ModData");
        CheckBlock(host, r.AreaData, r.AreaSize, rec + " AreaData");
        bool ended = false;
        for (size_t k = 0; k < TARVERS_SIDE_BLOCKS; ++k) {
            const TSideBlock& b = r.SideBlocks[k];
            const std::string side = rec + " side block " + std::to_string(k);
            if (ended) {
                if (b.Size != 0 || b.Data != nullptr) Fault(side + ": used behind an unused block");
                continue;
            }
            if (b.Size == 0) {
                ended = true;
                if (b.Data != nullptr) Fault(side + ": unused but holds data");
                continue;
            }
            CheckBlock(host, b.Data, b.Size, side);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ScratchFile& file = Scratch();
    std::vector<uint8_t> bytes = AsCircuitFile(data, size);
    file.Write(bytes.data(), bytes.size());

    TestHost host;
    host.moveComposOnEveryMessage = true;
    host.moveModulesOnEveryMessage = true;
    Modules modules(host);
    host.SetFileName(file.Path());

    host.Open(false);
    CheckDocument(host, "plain open");

    // Merge the same file into what the plain open left, at a position and zoom
    // that make the merge finish scale, shift and fold positions.
    host.view.Zoom = 150;
    host.doc.PasteX = 600;
    host.doc.PasteY = -90;
    host.doc.SheetWidth = host.doc.SheetWidth == 0 ? 3745 : host.doc.SheetWidth;
    host.doc.SheetHeight = host.doc.SheetHeight == 0 ? 3745 : host.doc.SheetHeight;
    uint16_t before = host.doc.Count;
    uint8_t merged = host.Open(true);
    CheckDocument(host, "merge");
    if (merged == 0 && host.doc.Count < before) Fault("merge: a successful merge lost records");
    if (merged != 0 && host.doc.Count != before) Fault("merge: a failed merge changed Count");
    return 0;
}
