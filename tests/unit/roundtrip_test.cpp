// Opening a circuit of any format, saving it and opening the saved file again
// gives the same document: every record field, its area data and its side
// blocks, and the document fields that the file carries.  The second open runs
// in a new host whose arrays move on every message.
#include <cstddef>
#include <functional>

#include "open_fixture.h"

namespace tarvers::test {
namespace {

// Sample deals these three types out in turn by k % 3: plain at records 0 and 3, numbered at 1 and
// 4, side at 2 and 5.
constexpr uint32_t kPlain = 0x0B000001;     // module data, area data read from the file
constexpr uint32_t kNumbered = 0x0B000002;  // own numbering slot, no area
constexpr uint32_t kSide = 0x0B000003;      // owns the side blocks

// Runs before the module entries are handed to the host, so that what each module offers is
// settled by then.
void ConfigureModules(FakeModule& plain, FakeModule& numbered, FakeModule& side) {
    plain.memDonDll = 24;
    plain.areaCompo = 48;
    plain.Without(EntryPoint::OpenCompo);
    numbered.flags = TARVERS_FLAG_OWN_SLOT;
    numbered.slot = 4;
    numbered.Without(EntryPoint::AreaCompo).Without(EntryPoint::ChangeCompo);
    side.Only({EntryPoint::PointCompo, EntryPoint::InitFlag});
}

// Six components numbered 1 to 6, built to differ in blocks: records 0 and 3 have 48 area bytes,
// records 0, 2 and 4 a side block of 5, 7 and 9 bytes, and record 4 a second one of 3 bytes. The
// checks on records 3 and 4 in the round trip rely on this layout.
build::Circuit Sample() {
    build::Circuit c;
    c.docMode = 3;
    for (uint16_t k = 0; k < 6; ++k) {
        uint32_t type = k % 3 == 0 ? kPlain : (k % 3 == 1 ? kNumbered : kSide);
        build::Component comp = Comp(type, static_cast<uint16_t>(k + 1), 100 + 50 * k, 300 - 20 * k);
        comp.rec.LinkCount = 2;
        comp.rec.Links[0] = Link(k % 3 == 0 ? kNumbered : kPlain, 1, 1);
        comp.rec.Selected = k == 2 ? 1 : 0;
        SetWideUnits(comp.rec.Prefix, u"P" + std::u16string(1, static_cast<char16_t>(u'A' + k)));
        SetWideUnits(comp.rec.Texts[0], u"10k");
        SetWideUnits(comp.rec.Texts[19], u"last");
        // The same texts as 8-bit strings. Change them together with the UTF-16 ones above, so
        // that the sample describes one component in either form.
        comp.prefix8 = "P" + std::string(1, static_cast<char>('A' + k));
        comp.texts8[0] = "10k";
        comp.texts8[19] = "last";
        if (type == kPlain) comp.area = Filled(48, static_cast<uint8_t>(k));
        if (k % 2 == 0) AddSide(comp, kSide, Filled(5 + k, 0x40));
        if (k == 4) AddSide(comp, kSide, Filled(3, 0x90));
        c.components.push_back(comp);
    }
    // Both modes differ from the settings of the round trip (5 and -7), so a value left over from
    // the sample cannot pass there.
    c.trackMode = 2;
    c.distanceMode = 0;
    c.createDate = {1, 2, 3, 4, 5, 6, 7, 8};
    c.saveDate = 40000;
    c.title = build::Title(u"Round trip");
    c.title8 = "Round trip";
    c.sheetWidth = 3000;
    c.sheetHeight = 2000;
    c.sheetKind = 4;
    c.trailerInt1 = 11;
    c.trailerInt2 = -12;
    return c;
}

// One host with its own three modules. The host is declared first because the modules take its
// address, and it outlives them on destruction. The constructor only prepares: the caller still
// calls Open(), and may set the moving flags before that.
struct OpenedCircuit {
    TestHost host;
    FakeModule plain{kPlain, &host};
    FakeModule numbered{kNumbered, &host};
    FakeModule side{kSide, &host};

    explicit OpenedCircuit(const std::string& path) {
        ConfigureModules(plain, numbered, side);
        host.SetModules({plain.Entry(), numbered.Entry(), side.Entry()});
        host.SetFileName(path);
    }
};

// Every record of `b` as in `a`: its fields, its area data and its side blocks.
void ExpectSameRecords(TestHost& a, TestHost& b) {
    // An ASSERT here leaves only this function, not the calling test. It keeps the loop from
    // asking `b` for records that it does not have.
    ASSERT_EQ(b.doc.Count, a.doc.Count);
    for (size_t i = 0; i < a.doc.Count; ++i) {
        SCOPED_TRACE("record " + std::to_string(i));
        const TCompoRec& ra = a.Record(i);
        const TCompoRec& rb = b.Record(i);
        // The two hosts keep their blocks at different addresses, so the blocks are compared by
        // content below. Of the module data only the size is compared.
        EXPECT_TRUE(SameRecord(WithoutBlocks(rb), WithoutBlocks(ra)));
        EXPECT_EQ(rb.ModDataSize, ra.ModDataSize);
        // Stops on a difference, since each size is then used to read its own block.
        ASSERT_EQ(rb.AreaSize, ra.AreaSize);
        if (ra.AreaSize > 0) {
            EXPECT_EQ(BlockBytes(rb.AreaData, rb.AreaSize), BlockBytes(ra.AreaData, ra.AreaSize));
        }
        for (size_t k = 0; k < TARVERS_SIDE_BLOCKS; ++k) {
            ASSERT_EQ(rb.SideBlocks[k].Size, ra.SideBlocks[k].Size) << "side block " << k;
            if (ra.SideBlocks[k].Size == 0) continue;
            EXPECT_TRUE(b.IsLiveBlock(rb.SideBlocks[k].Data));
            EXPECT_EQ(BlockBytes(rb.SideBlocks[k].Data, rb.SideBlocks[k].Size),
                      BlockBytes(ra.SideBlocks[k].Data, ra.SideBlocks[k].Size));
        }
    }
}

// The parameter is the format in which the original file is built.
class RoundTrip : public ::testing::TestWithParam<int> {};

TEST_P(RoundTrip, SavedCircuitOpensAsTheDocumentItWasSavedFrom) {
    TempDir dir;
    // The save takes its track and distance modes from here and stores their absolute values, so
    // the reopened document must show 5 and 7.
    ScopedSettings settings({"Pistes=5", "Distance=-7"});
    const std::string original = dir.File("original.cir");
    const std::string saved = dir.File("saved.cir");
    WriteBytes(original, build::Build(GetParam(), Sample()));

    OpenedCircuit first(original);
    ASSERT_EQ(first.host.Open(), 0);
    // Redirects the save to a new file. It is written in format 7 whatever the original was, so
    // formats 6 to 3 are also checked for their conversion.
    first.host.SetFileName(saved);
    ASSERT_EQ(first.host.Save(), 0);

    OpenedCircuit second(saved);
    // Set before Open(), so that a record pointer kept across a message or a module call would go
    // stale during the open.
    second.host.moveComposOnEveryMessage = true;
    second.plain.moveComposInCalls = true;
    ASSERT_EQ(second.host.Open(), 0);

    const TCircuitDoc& a = first.host.doc;
    const TCircuitDoc& b = second.host.doc;
    ASSERT_EQ(b.Count, a.Count);
    EXPECT_EQ(b.LastIndex, a.LastIndex);
    EXPECT_EQ(b.DocMode, a.DocMode);
    EXPECT_EQ(b.TrackMode, 5);
    EXPECT_EQ(b.DistanceMode, 7);
    EXPECT_EQ(0, std::memcmp(b.CreateDate, a.CreateDate, sizeof a.CreateDate));
    // Save() has already put its own date into the first document, so this compares the day of the
    // save, not the sample's 40000.
    EXPECT_EQ(b.SaveDate, a.SaveDate);
    EXPECT_EQ(0, std::memcmp(b.Title, a.Title, sizeof a.Title));
    EXPECT_EQ(b.SheetWidth, a.SheetWidth);
    EXPECT_EQ(b.SheetHeight, a.SheetHeight);
    EXPECT_EQ(b.SheetKind, a.SheetKind);
    EXPECT_EQ(b.TrailerInt1, a.TrailerInt1);
    EXPECT_EQ(b.TrailerInt2, a.TrailerInt2);
    // Slots count from 1, hence the inclusive bound; entry 0 is not compared. The numbered module
    // uses slot 4.
    for (unsigned s = 1; s <= TARVERS_SLOT_COUNT; ++s) EXPECT_EQ(b.SlotMax[s], a.SlotMax[s]) << "slot " << s;

    ExpectSameRecords(first.host, second.host);
    // The first document carries what its own format stores into the saved file.
    EXPECT_EQ(BlockBytes(first.host.Record(4).SideBlocks[1].Data, 3), Filled(3, 0x90));
    // Pinned to the sample's bytes, because the comparison of the two documents would also pass if
    // both had lost the data. Area bytes hold k, so record 3 has 48 bytes of 3.
    EXPECT_EQ(BlockBytes(first.host.Record(3).AreaData, 48), Filled(48, 3));
    for (TestHost* h : {&first.host, &second.host}) {
        EXPECT_TRUE(h->CheckGuards());
        for (const std::string& p : h->Problems()) ADD_FAILURE() << p;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, RoundTrip, ::testing::Values(7, 6, 5, 4, 3), FormatName);

// A save stores each block pointer as 0 or 1; the open must take nothing from
// those values.  The saved file opens alike with every pointer field of every
// record set to 0, to all ones, or to values like addresses of another process.
TEST(StoredPointers, TheOpenTakesNothingFromTheStoredBlockPointers) {
    TempDir dir;
    ScopedSettings settings;
    const std::string original = dir.File("original.cir");
    const std::string saved = dir.File("saved.cir");
    WriteBytes(original, build::BuildV7(Sample()));
    OpenedCircuit first(original);
    ASSERT_EQ(first.host.Open(), 0);
    first.host.SetFileName(saved);
    ASSERT_EQ(first.host.Save(), 0);
    const Bytes file = ReadBytes(saved);

    // The offsets of the pointer fields, found by walking the entries as stored.
    std::vector<size_t> fields;
    // The first entry follows the 8-byte header: a 4-byte format, a 2-byte document mode and a
    // 2-byte count.
    size_t at = 8;
    for (size_t i = 0; i < first.host.doc.Count; ++i) {
        ASSERT_LE(at + sizeof(TCompoRec), file.size());
        TCompoRec stored;
        // Copied out because an entry may start at any offset, after area and side data of odd
        // length.
        std::memcpy(&stored, file.data() + at, sizeof stored);
        EXPECT_TRUE(stored.ModData == nullptr || reinterpret_cast<uintptr_t>(stored.ModData) == 1);
        EXPECT_TRUE(stored.AreaData == nullptr || reinterpret_cast<uintptr_t>(stored.AreaData) == 1);
        fields.push_back(at + offsetof(TCompoRec, ModData));
        fields.push_back(at + offsetof(TCompoRec, AreaData));
        for (size_t k = 0; k < TARVERS_SIDE_BLOCKS; ++k)
            fields.push_back(at + offsetof(TCompoRec, SideBlocks) + k * sizeof(TSideBlock) +
                             offsetof(TSideBlock, Data));
        // An entry is the record image, then its area bytes if the stored mark is not 0, then its
        // side data. Record 0 is followed by 48 + 5 bytes.
        at += sizeof stored + (stored.AreaData != nullptr ? stored.AreaSize : 0u);
        for (const TSideBlock& b : stored.SideBlocks) at += b.Size;
    }
    // Only the 76-byte trailer may remain. This shows that the walk kept step with the entries, so
    // the changes below land on pointer fields and not on other data.
    ASSERT_EQ(at + 76, file.size());

    struct Variant {
        const char* what;
        // Empty for the variant that leaves the file as it is. The value is 64 bits wide and is
        // written whole, so the test expects 8-byte pointers.
        std::function<uint64_t(size_t)> value;  // of the n-th pointer field
    };
    // "As saved" must stay first, as it becomes the reference for the rest. With all zeros, an
    // open that judged by the pointer would skip record 0's 48 area bytes and misread what
    // follows. The last variant mixes both within a record: record 0 gets 0 for ModData (n = 0)
    // and a non-zero AreaData (n = 1).
    const Variant variants[] = {
        {"as saved", nullptr},
        {"all zero", [](size_t) { return uint64_t{0}; }},
        {"all ones", [](size_t) { return ~uint64_t{0}; }},
        {"addresses of another process", [](size_t n) { return uint64_t{0x00007F3A12340000} + 0x1000 * n; }},
        {"zero and not in turn", [](size_t n) { return n % 2 == 0 ? uint64_t{0} : uint64_t{0x5A5A5A5A5A5A5A5A}; }},
    };
    // Held by pointer so that the reference outlives its round of the loop without moving: its
    // modules keep the address of its host.
    std::unique_ptr<OpenedCircuit> reference;
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.what);
        Bytes changed = file;
        if (v.value)
            for (size_t n = 0; n < fields.size(); ++n) {
                const uint64_t value = v.value(n);
                std::memcpy(changed.data() + fields[n], &value, sizeof value);
            }
        // The variant's index in the array, which works because `v` is a reference into it.
        const std::string path = dir.File(std::string("variant-") + std::to_string(&v - variants) + ".cir");
        WriteBytes(path, changed);
        auto opened = std::make_unique<OpenedCircuit>(path);
        ASSERT_EQ(opened->host.Open(), 0);
        // The unchanged file is checked against the document it was saved from; the later variants
        // are then checked against this opening.
        if (!reference) {
            ExpectSameRecords(first.host, opened->host);
            reference = std::move(opened);
            continue;
        }
        ExpectSameRecords(reference->host, opened->host);
        for (size_t i = 0; i < opened->host.doc.Count; ++i) {
            const TCompoRec& r = opened->host.Record(i);
            // A pointer taken over from the file would be neither null nor a block of this host.
            EXPECT_TRUE(r.ModData == nullptr || opened->host.IsLiveBlock(r.ModData)) << "record " << i;
            EXPECT_TRUE(r.AreaData == nullptr || opened->host.IsLiveBlock(r.AreaData)) << "record " << i;
            for (const TSideBlock& b : r.SideBlocks)
                EXPECT_TRUE(b.Data == nullptr ? b.Size == 0 : opened->host.IsLiveBlock(b.Data)) << "record " << i;
        }
        for (const std::string& p : opened->host.Problems()) ADD_FAILURE() << p;
    }
}

}  // namespace
}  // namespace tarvers::test
