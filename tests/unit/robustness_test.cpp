// Opens under pressure: a host and modules that move the arrays at every chance,
// a host that refuses each block in turn, every truncation of a valid file, and
// a file the system fails to read.
#include <unistd.h>

#include <algorithm>
#include <cfenv>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "base/failure.h"
#include "io/file_reader.h"
#include "open_fixture.h"

namespace tarvers::test {
namespace {

constexpr uint32_t kTypeA = 0x0A0A0A0A;  // area data filled by OpenCompo
constexpr uint32_t kTypeB = 0x0B0B0B0B;  // area data read from the file
constexpr uint32_t kTypeC = 0x0C0C0C0C;  // no area, ChangeCompo
constexpr size_t kAreaBytes = 24;

// A host with its three modules, made afresh for every open.
struct Scenario {
    explicit Scenario(const std::string& path, bool restless = false)
        : a(kTypeA, &host), b(kTypeB, &host), c(kTypeC, &host) {
        host.SetFileName(path);
        a.areaCompo = b.areaCompo = static_cast<int32_t>(kAreaBytes);
        a.memDonDll = 16;
        b.Without(EntryPoint::OpenCompo);
        c.Without(EntryPoint::AreaCompo);
        c.flags = TARVERS_FLAG_OWN_SLOT;
        c.slot = 2;
        c.memDonDll = 4;
        for (FakeModule* m : {&a, &b, &c}) {
            m->onPointCompo = [](TCompoRec& r) {
                r.Width = 30;
                r.Height = 10;
            };
            m->moveComposInCalls = m->moveModulesInCalls = restless;
        }
        host.moveComposOnEveryMessage = host.moveModulesOnEveryMessage = restless;
        host.SetModules({a.Entry(), b.Entry(), c.Entry()});
        host.doc.SheetWidth = host.doc.SheetHeight = 4000;
        host.doc.PasteX = 300;
        host.doc.PasteY = 200;
    }
    TestHost host;
    FakeModule a, b, c;
};

build::Circuit Sample() {
    build::Circuit c;
    build::Component c0 = Comp(kTypeA, 1, 100, 100), c1 = Comp(kTypeB, 2, 50, 400), c2 = Comp(kTypeC, 3, 300, 60);
    c0.area = Filled(kAreaBytes, 0x11);
    c1.area = Filled(kAreaBytes, 0x22);
    AddSide(c0, kTypeB, Filled(5, 0x33));
    AddSide(c1, kTypeC, Filled(2, 0x44));
    AddSide(c1, kTypeA, Filled(3, 0x55));
    AddSide(c2, kTypeA, Filled(4, 0x66));
    c0.rec.LinkCount = 1;
    c0.rec.Links[0] = Link(kTypeB, 2, 0);
    c1.rec.LinkCount = 2;
    c1.rec.Links[1] = Link(kTypeA, 1, 0);
    c2.rec.LinkCount = 1;
    c2.rec.Links[0] = Link(kTypeC, 3, 0);
    c.components = {c0, c1, c2};
    c.sheetWidth = 3000;
    c.sheetHeight = 2000;
    c.title8 = "Sample";
    c.title = build::Title(u"Sample");
    return c;
}

size_t TrailerBytes(int version) {
    return version == 7 ? 76 : version == 6 ? 68 : 43;
}

// The shortest cut of a file that still opens.  Formats 6 and 7 give the trailer
// groups that a file does not hold their defaults.  The trailer of formats 3 to 5
// is the file's last 43 bytes: cut anywhere, they would overlap the data, unless
// bytes to spare (a gap) lie between the data and the trailer.
size_t ShortestOpenable(int version, size_t size, size_t gap) {
    return version >= 6 ? size - TrailerBytes(version) : size - gap;
}

// The gaps that each format's files are tried with: formats 6 and 7 have none.
std::vector<size_t> GapsOf(int version) {
    return version >= 6 ? std::vector<size_t>{0} : std::vector<size_t>{0, 10};
}

build::Circuit SampleWithGap(size_t gap) {
    build::Circuit c = Sample();
    c.gap = Filled(gap, 0x77);
    return c;
}

// The result of an open that the comparisons look at: records without their
// block pointers, with the contents of the blocks.
struct Outcome {
    std::vector<TCompoRec> records;
    std::vector<Bytes> blocks;
    TCircuitDoc doc;
};

Outcome Capture(TestHost& h) {
    Outcome o;
    o.doc = h.doc;
    o.doc.Compos = nullptr;
    o.doc.FileName = nullptr;
    for (size_t i = 0; i < h.doc.Count; ++i) {
        const TCompoRec& r = h.Record(i);
        o.records.push_back(WithoutBlocks(r));
        o.blocks.push_back(r.ModData ? BlockBytes(r.ModData, r.ModDataSize) : Bytes{});
        o.blocks.push_back(r.AreaData ? BlockBytes(r.AreaData, r.AreaSize) : Bytes{});
        for (const TSideBlock& s : r.SideBlocks) o.blocks.push_back(s.Data ? BlockBytes(s.Data, s.Size) : Bytes{});
    }
    return o;
}

class Robustness : public EachFormat {};

TEST_P(Robustness, ArraysMovingAtEveryMessageAndModuleCallChangeNothing) {
    WriteBytes(path, build::Build(Version(), Sample()));
    for (bool merge : {false, true}) {
        Scenario calm(path), restless(path, true);
        for (Scenario* s : {&calm, &restless}) {
            s->host.AddRecord(WithoutBlocks(Comp(kTypeC, 1).rec));
            s->host.doc.SlotMax[3] = 1;
            ASSERT_EQ(s->host.Open(merge), 0) << (s == &calm ? "calm" : "restless") << " merge " << merge;
            EXPECT_TRUE(s->host.CheckGuards());
            EXPECT_TRUE(s->host.Problems().empty());
        }
        Outcome want = Capture(calm.host), got = Capture(restless.host);
        ASSERT_EQ(got.records.size(), 4u);
        for (size_t i = 0; i < got.records.size(); ++i)
            EXPECT_TRUE(SameRecord(got.records[i], want.records[i])) << "record " << i << " merge " << merge;
        EXPECT_EQ(got.blocks, want.blocks) << "merge " << merge;
        EXPECT_EQ(std::memcmp(&got.doc, &want.doc, sizeof got.doc), 0) << "merge " << merge;
        // The calm open did read what the file holds.
        EXPECT_EQ(BlockBytes(calm.host.Record(2).AreaData, kAreaBytes), Filled(kAreaBytes, 0x22));
        EXPECT_TRUE(AllBytes(calm.host.Record(1).AreaData, kAreaBytes, kOpenFill) ||
                    Version() <= 4);  // formats 3 and 4 read the area section over it
        EXPECT_EQ(BlockBytes(calm.host.Record(3).SideBlocks[0].Data, 4), Filled(4, 0x66));
    }
}

TEST_P(Robustness, EveryRefusedBlockFailsTheOpenAndLeavesTheHostIntact) {
    WriteBytes(path, build::Build(Version(), Sample()));
    int needed;
    {
        Scenario s(path);
        ASSERT_EQ(s.host.Open(), 0);
        needed = s.host.AllocCalls();
    }
    ASSERT_EQ(needed, 8);  // 2 module data, 2 area data, 4 side blocks
    for (bool merge : {false, true}) {
        for (int k = 1; k <= needed + 1; ++k) {
            Scenario s(path, k % 2 == 0);
            s.host.failAllocAt = k;
            s.host.AddRecord(WithoutBlocks(Comp(kTypeA, 1).rec));
            const uint8_t want = k <= needed ? 1 : 0;
            ASSERT_EQ(s.host.Open(merge), want) << "HM_ALLOC " << k << " refused, merge " << merge;
            EXPECT_EQ(s.host.doc.Count, want == 1 ? 1 : 4) << k;
            EXPECT_EQ(s.host.doc.LastIndex, want == 1 ? 0 : 3) << k;
            EXPECT_EQ(s.host.AllocCalls(), std::min(k, needed)) << "the open went on after a refused block";
            EXPECT_TRUE(s.host.CheckGuards()) << k;
            EXPECT_TRUE(s.host.Problems().empty()) << k;
        }
    }
}

// A plain open and a merge alike; every third cut with arrays that move at every
// message and module call.
TEST_P(Robustness, EveryTruncationFailsUnlessOnlyWhatTheFileCanMissIsCut) {
    for (bool merge : {false, true}) {
        for (size_t gap : GapsOf(Version())) {
            const Bytes file = build::Build(Version(), SampleWithGap(gap));
            WriteBytes(path, file);
            const size_t shortest = ShortestOpenable(Version(), file.size(), gap);
            for (size_t length = file.size(); length-- > 0;) {
                ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(length)), 0);
                Scenario s(path, length % 3 == 0);
                const uint8_t want = length >= shortest ? 0 : 1;
                ASSERT_EQ(s.host.Open(merge), want) << "file cut to " << length << " of " << file.size()
                                                    << " bytes, gap " << gap << (merge ? ", merge" : "");
                if (want == 0) {
                    ASSERT_EQ(s.host.doc.Count, 3);
                }
                ASSERT_TRUE(s.host.CheckGuards()) << length;
                ASSERT_TRUE(s.host.Problems().empty()) << length;
            }
        }
    }
}

// A file cut by one byte, and a file whose trailer is missing, are cut short:
// what stands in the trailer's place is area, side or record data.
struct CutCase {
    const char* what;
    size_t cut;  // bytes cut from the end
};

class CutShort : public OpenFixture, public ::testing::WithParamInterface<std::tuple<int, CutCase>> {};

TEST_P(CutShort, OldFileWhoseTrailerOverlapsItsDataFails) {
    const auto& [version, cc] = GetParam();
    Bytes file = build::Build(version, Sample());
    file.resize(file.size() - cc.cut);
    for (bool merge : {false, true}) {
        WriteBytes(path, file);
        Scenario s(path);
        s.host.doc.SheetWidth = 1234;
        EXPECT_EQ(s.host.Open(merge), 1) << cc.what << ", merge " << merge;
        EXPECT_EQ(s.host.doc.Count, 0) << cc.what;
        EXPECT_EQ(s.host.doc.SheetWidth, 1234) << cc.what << ": no trailer is taken from the data";
        EXPECT_TRUE(s.host.CheckGuards());
        EXPECT_TRUE(s.host.Problems().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CutShort,
                         ::testing::Combine(::testing::Values(5, 4, 3),
                                            ::testing::Values(CutCase{"one byte cut", 1},
                                                              CutCase{"half the trailer cut", 21},
                                                              CutCase{"the trailer cut but its last byte", 42},
                                                              CutCase{"the whole trailer cut", 43},
                                                              CutCase{"the trailer and one byte of data cut", 44})),
                         VersionAndCase());

// Hosts of this kind often run with floating-point exceptions unmasked.  Opens
// and saves then trap nothing, give the host its control state back as it set
// it, and store a SaveDate that would raise in arithmetic (a signalling NaN, a
// denormal) as it is.
TEST_P(Robustness, OpensAndSavesWithExceptionsUnmaskedTrapNothingAndLeaveTheHostsState) {
    for (uint64_t date : {0x7FF0000000000001ull, 0xFFF4000000000123ull, 0x0000000000000001ull, 0x000FFFFFFFFFFFFFull}) {
        build::Circuit c = Sample();
        std::memcpy(&c.saveDate, &date, sizeof date);
        WriteBytes(path, build::Build(Version(), c));
        Scenario s(path);
        std::fenv_t mine;
        std::fegetenv(&mine);
        std::feclearexcept(FE_ALL_EXCEPT);
        feenableexcept(FE_ALL_EXCEPT);
        const uint8_t opened = s.host.Open();
        uint64_t openedDate = 0;
        std::memcpy(&openedDate, &s.host.doc.SaveDate, sizeof openedDate);
        const uint8_t merged = s.host.Open(true);
        s.host.SetFileName(dir.File("saved.trvc"));
        const uint8_t saved = s.host.Save();
        const int unmasked = fegetexcept();
        const int flags = std::fetestexcept(FE_ALL_EXCEPT);
        std::fesetenv(&mine);
        EXPECT_EQ(opened, 0);
        EXPECT_EQ(merged, 0);
        EXPECT_EQ(saved, 0);
        EXPECT_EQ(unmasked, FE_ALL_EXCEPT);
        EXPECT_EQ(flags, 0);
        EXPECT_EQ(s.host.doc.Count, 6);
        EXPECT_EQ(openedDate, date) << "the date is stored as it is";
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, Robustness, ::testing::Values(7, 6, 5, 4, 3), FormatName);

// A file of `size` bytes, byte k being k mod 251, whose reads fail after its
// first `good` bytes, as a disk or a network share that stops answering.
class FailingInput final : public platform::InputFile {
public:
    FailingInput(uint64_t size, uint64_t good) : size_(size), good_(good) {}
    size_t Read(void* dst, size_t n) override {
        const uint64_t left = at_ < good_ ? good_ - at_ : 0;
        const size_t got = static_cast<size_t>(std::min<uint64_t>(n, left));
        auto* out = static_cast<uint8_t*>(dst);
        for (size_t k = 0; k < got; ++k) out[k] = static_cast<uint8_t>((at_ + k) % 251);
        at_ += got;
        if (got < n) failed_ = true;
        return got;
    }
    bool Failed() const override { return failed_; }
    bool Seek(uint64_t pos) override {
        at_ = pos;
        return pos <= size_;
    }
    uint64_t Size() override { return size_; }

private:
    uint64_t size_;
    uint64_t good_;
    uint64_t at_ = 0;
    bool failed_ = false;
};

TEST(FileReaderErrors, AReadTheSystemFailsFailsTheCallInsteadOfEndingTheFile) {
    struct Case {
        const char* what;
        uint64_t good;
        std::function<void(FileReader&)> read;
        const char* reason;
    };
    // The reader reads a large file through a buffer of 1 MiB.
    constexpr uint64_t kBuffer = 1 << 20;
    std::vector<uint8_t> sink(2 * kBuffer);
    const Case cases[] = {
        {"within the first buffer", 8, [&](FileReader& f) { f.ReadExact(sink.data(), 16, "a record"); },
         "the system cannot read the file at byte 8"},
        {"at a refill", kBuffer + 1000,
         [&](FileReader& f) {
             f.ReadExact(sink.data(), kBuffer - 100, "a record");
             f.ReadExact(sink.data(), 2000, "a record");
         },
         "the system cannot read the file at byte 1,049,576"},
        {"in a read past the buffer", kBuffer + 1000,
         [&](FileReader& f) { f.ReadExact(sink.data(), 2 * kBuffer, "a record"); },
         "the system cannot read the file at byte 1,049,576"},
        {"in a group the file may miss", 8, [&](FileReader& f) { f.TryReadWhole(sink.data(), 16); },
         "the system cannot read the file at byte 8"},
        {"in a record taken across a refill", kBuffer + 1000,
         [&](FileReader& f) {
             f.ReadExact(sink.data(), kBuffer - 100, "a record");
             f.Take(6000, "a record");
         },
         "the system cannot read the file at byte 1,049,576"},
    };
    for (const Case& c : cases) {
        FileReader reader(std::make_unique<FailingInput>(3 * kBuffer, c.good));
        try {
            c.read(reader);
            ADD_FAILURE() << c.what << ": the read succeeded";
        } catch (const Failure& f) {
            EXPECT_STREQ(f.what(), c.reason) << c.what;
        }
    }
}

// Records taken where the reader holds them, mixed with plain reads and skips,
// are the file's bytes wherever the reader's buffer begins anew: within a
// record, at its first byte or at its last.
TEST(FileReaderTake, GivesTheFilesBytesAcrossEveryRefill) {
    constexpr uint64_t kSize = 3u << 20;
    FileReader reader(std::make_unique<FailingInput>(kSize, kSize));
    std::vector<uint8_t> sink(7000);
    uint64_t at = 0;
    for (size_t step = 0; reader.Remaining() > 7000; ++step) {
        const size_t n = 6000 + step % 997;
        if (step % 5 == 3) {
            reader.SkipExact(n / 3, "a gap");
            at += n / 3;
            continue;
        }
        std::span<const uint8_t> got;
        if (step % 2 == 0) {
            got = reader.Take(n, "a record");
        } else {
            reader.ReadExact(sink.data(), n, "a record");
            got = std::span<const uint8_t>(sink.data(), n);
        }
        ASSERT_EQ(got.size(), n);
        for (size_t k = 0; k < n; ++k)
            ASSERT_EQ(got[k], (at + k) % 251) << "byte " << k << " of the piece at offset " << at;
        at += n;
        ASSERT_EQ(reader.Position(), at);
    }
    EXPECT_THROW(reader.Take(static_cast<size_t>(reader.Remaining()) + 1, "a record"), Failure);
}

}  // namespace
}  // namespace tarvers::test
