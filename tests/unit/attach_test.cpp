// The steps that every reader of formats 3 to 7 shares: the frame of an open
// (HM_RESERVE, UseCount, Count and LastIndex) and the attach sequence on each
// record (module lookup, numbering, module data, ChangeCompo, side blocks).
#include <functional>

#include "open_fixture.h"

namespace tarvers::test {
namespace {

constexpr uint32_t kTypeA = 0x0A0A0A0A;
constexpr uint32_t kTypeB = 0x0B0B0B0B;
constexpr uint32_t kSide = 0x5E5E5E5E;
// No test here installs a module of this type, and kUnknown + 1 appears only in an entry without a
// handle.
constexpr uint32_t kUnknown = 0x0D0D0D0D;

using Attach = EachFormat;

// --- frame ------------------------------------------------------------------

TEST_P(Attach, PlainOpenCountsRecordsAndReservesRoomFirst) {
    Module(kTypeA);
    Install();
    build::Circuit c;
    c.docMode = 3;
    c.components = {Comp(kTypeA, 1), Comp(kTypeA, 2), Comp(kTypeA, 3)};
    ASSERT_EQ(Open(c), 0);
    EXPECT_EQ(host.doc.Count, 3);
    EXPECT_EQ(host.doc.LastIndex, 2);
    EXPECT_EQ(host.doc.DocMode, OpenedDocMode(3));
    ASSERT_FALSE(host.Messages().empty());
    EXPECT_EQ(host.Messages()[0].msg, static_cast<uint32_t>(HM_RESERVE));
    // Three records are announced as 4, because the message carries the number of records plus
    // one. It has to be the first message, since the records are read into the room it makes.
    EXPECT_EQ(host.Messages()[0].wparam, 4u);
    EXPECT_EQ(host.CountMessages(HM_RESERVE), 1u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(host.Record(i).Number, i + 1);
    ExpectHostClean();
}

TEST_P(Attach, EmptyCircuitGivesCountZeroAndLastIndexMinusOne) {
    build::Circuit c;
    c.sheetWidth = 1111;
    c.sheetHeight = 2222;
    // A value other than -1 is set first, so the check below proves that the open itself writes
    // LastIndex.
    host.doc.LastIndex = 5;
    ASSERT_EQ(Open(c), 0);
    EXPECT_EQ(host.doc.Count, 0);
    EXPECT_EQ(host.doc.LastIndex, -1);
    EXPECT_EQ(host.doc.SheetWidth, 1111);  // the trailer is taken
    EXPECT_EQ(host.doc.SheetHeight, 2222);
    ASSERT_EQ(host.CountMessages(HM_RESERVE), 1u);
    // The reservation is sent even for no records, and its value is then 0 + 1.
    EXPECT_EQ(host.Messages()[0].wparam, 1u);
}

TEST_P(Attach, MergeOfAnEmptyCircuitKeepsTheCount) {
    Module(kTypeA);
    Install();
    host.AddRecord(WithoutBlocks(Comp(kTypeA, 1).rec));
    host.AddRecord(WithoutBlocks(Comp(kTypeA, 2).rec));
    // Nothing is added, so Count stays 2 and LastIndex stays on the last record already there,
    // index 1, instead of dropping to -1 as in a plain open of an empty circuit into an empty
    // document.
    ASSERT_EQ(Open(build::Circuit{}, true), 0);
    EXPECT_EQ(host.doc.Count, 2);
    EXPECT_EQ(host.doc.LastIndex, 1);
}

TEST_P(Attach, RefusedReserveFailsBeforeAnyRecord) {
    FakeModule& a = Module(kTypeA);
    Install();
    host.failReserve = true;
    // 9 differs from the header's 4, so the check of DocMode shows that the header is taken before
    // the reservation is refused, and that the failure does not put the old value back.
    host.doc.DocMode = 9;
    build::Circuit c;
    c.docMode = 4;
    c.components = {Comp(kTypeA, 1)};
    EXPECT_EQ(Open(c), 1);
    EXPECT_TRUE(a.Calls().empty());
    EXPECT_EQ(host.doc.Count, 0);
    EXPECT_EQ(host.doc.LastIndex, -1);
    EXPECT_EQ(host.doc.DocMode, OpenedDocMode(4));  // the header value stays
    EXPECT_EQ(host.CountMessages(HM_ALLOC), 0u);
}

TEST_P(Attach, CountBeyondTheFileFailsBeforeReserving) {
    Module(kTypeA);
    Install();
    build::Circuit c;
    c.components = {Comp(kTypeA, 1)};
    // The count is compared with the file's size before any message is sent, so a false count
    // cannot make the host allocate for records that do not exist.
    c.countOverride = 40;  // 40 records cannot be in a file of this size
    EXPECT_EQ(Open(c), 1);
    EXPECT_EQ(host.CountMessages(HM_RESERVE), 0u);
    EXPECT_EQ(host.doc.Count, 0);
}

TEST_P(Attach, PlainOpenIntoADocumentWithRecordsAppendsBehindThem) {
    FakeModule& a = Module(kTypeA);
    Install();
    // The 7 must not leak into the result: the count restarts at 0 and comes to 2 kept + 2 read =
    // 4, not 9 or 11.
    host.Module(0).UseCount = 7;
    TCompoRec r0 = WithoutBlocks(Comp(kTypeA, 50).rec), r1 = WithoutBlocks(Comp(kTypeA, 51).rec);
    host.AddRecord(r0);
    host.AddRecord(r1);
    build::Circuit c;
    c.components = {Comp(kTypeA, 1), Comp(kTypeA, 2)};
    ASSERT_EQ(Open(c), 0);
    EXPECT_EQ(host.doc.Count, 4);
    EXPECT_EQ(host.doc.LastIndex, 3);
    // The reservation moves the component array, so this also shows that the earlier records come
    // through the move unchanged.
    EXPECT_TRUE(SameRecord(host.Record(0), r0));
    EXPECT_TRUE(SameRecord(host.Record(1), r1));
    EXPECT_EQ(host.Record(2).Number, 1);
    EXPECT_EQ(host.Record(3).Number, 2);
    EXPECT_EQ(host.Module(0).UseCount, 4);  // counted anew: the two records kept and the two read
    (void)a;
}

// --- module lookup ------------------------------------------------------------

struct LookupCase {
    const char* what;
    // Entries of the module array: A and B are fake modules; 'x' an entry of
    // type A without handle, 'y' an entry of another type without handle.
    std::string layout;
    uint8_t result;
};

// Each of the five formats is paired with each of the six layouts, which gives 30 runs.
class AttachLookup : public OpenFixture, public ::testing::WithParamInterface<std::tuple<int, LookupCase>> {};

TEST_P(AttachLookup, RecordNeedsAnEntryOfItsTypeBeforeTheFirstEntryWithoutHandle) {
    const auto& [version, lc] = GetParam();
    FakeModule a(kTypeA, &host), b(kTypeB, &host);
    std::vector<TModuleEntry> entries;
    // Letters become entries in the order written. For "ByA" the record of type B matches entry 0,
    // while the search for type A stops at entry 1, which has no handle, and never gets to the
    // module in entry 2.
    for (char e : lc.layout) {
        if (e == 'A') entries.push_back(a.Entry());
        if (e == 'B') entries.push_back(b.Entry());
        if (e == 'x') entries.push_back(MakeModuleEntry(u"gone.dll", nullptr, kTypeA));
        if (e == 'y') entries.push_back(MakeModuleEntry(u"gone.dll", nullptr, 0x99));
    }
    host.SetModules(entries);
    build::Circuit c;
    // Every layout starts with B, so the first record always attaches and a failure can come only
    // from the second.
    c.components = {Comp(kTypeB, 1), Comp(kTypeA, 2)};
    EXPECT_EQ(OpenCircuit(version, c), lc.result) << lc.what;
    if (lc.result == 1) {
        // A failed open leaves Count at 0 although a record was already attached, so the document
        // never shows a half-read circuit.
        EXPECT_EQ(host.doc.Count, 0);
        EXPECT_EQ(host.doc.LastIndex, -1);
        // The first record was attached and stays behind Count.
        EXPECT_EQ(host.Record(0).TypeId, kTypeB);
        EXPECT_EQ(b.CallCount(EntryPoint::MemDonDll), 1u);
        EXPECT_EQ(a.CallCount(EntryPoint::MemDonDll), 0u);
    } else {
        EXPECT_EQ(host.doc.Count, 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, AttachLookup,
                         ::testing::Combine(::testing::Values(7, 6, 5, 4, 3),
                                            ::testing::Values(LookupCase{"both in use", "BA", 0},
                                                              LookupCase{"both in use, then unused", "BAy", 0},
                                                              LookupCase{"type behind an unused entry", "ByA", 1},
                                                              LookupCase{"type only in an unused entry", "Bx", 1},
                                                              LookupCase{"unused entry of the type before the module",
                                                                         "BxA", 1},
                                                              LookupCase{"type in no entry", "B", 1})),
                         VersionAndCase());

// The part database's entry has type 0 and a handle; a module entry of type 0
// serves nothing, neither a record nor a side block.
TEST_P(Attach, RecordOfTypeZeroIsServedByNoModule) {
    // This entry has a handle and the very type that the second record asks for, so only the rule
    // about type 0 can turn the record away.
    FakeModule& zero = Module(0);
    FakeModule& a = Module(kTypeA);
    Install();
    build::Circuit c;
    c.components = {Comp(kTypeA, 1), Comp(0, 2), Comp(kTypeA, 3)};
    EXPECT_EQ(Open(c), 1);
    EXPECT_EQ(host.doc.Count, 0);
    EXPECT_EQ(host.doc.LastIndex, -1);
    EXPECT_TRUE(zero.Calls().empty());
    EXPECT_EQ(host.Module(0).UseCount, 0);
    EXPECT_EQ(a.CallCount(EntryPoint::MemDonDll), 1u);  // the record before it was attached
    ExpectHostClean();
}

TEST_P(Attach, SideBlockOfTypeZeroIsDropped) {
    Module(0);
    Module(kTypeA);
    Install();
    build::Component comp = Comp(kTypeA, 1);
    // The unserved block comes first, so its 3 bytes have to be skipped in the file before the 2
    // bytes of the next block can be read correctly.
    AddSide(comp, 0, Filled(3, 0x10));
    AddSide(comp, kTypeA, Filled(2, 0x20));
    build::Circuit c;
    c.components = {comp, Comp(kTypeA, 2)};
    ASSERT_EQ(Open(c), 0);
    const TCompoRec& r = host.Record(0);
    EXPECT_EQ(r.SideBlocks[0].TypeId, kTypeA);
    ASSERT_EQ(r.SideBlocks[0].Size, 2);
    EXPECT_EQ(BlockBytes(r.SideBlocks[0].Data, 2), Filled(2, 0x20));
    EXPECT_EQ(r.SideBlocks[1].Size, 0);
    // The single allocation belongs to the kept block; the dropped one never gets host memory.
    EXPECT_EQ(host.CountMessages(HM_ALLOC), 1u);
    ExpectHostClean();
}

TEST_P(Attach, EmptyModuleArrayFailsTheFirstRecord) {
    build::Circuit c;
    // No module is installed, so the lookup finds no entry and the open has to return 1 instead of
    // reading through an empty array.
    c.components = {Comp(kTypeA, 1)};
    EXPECT_EQ(Open(c), 1);
    EXPECT_EQ(host.doc.Count, 0);
}

// --- numbering ----------------------------------------------------------------

TEST_P(Attach, PlainOpenRaisesSlotMaximaAndCountsUse) {
    Module(kTypeA, TARVERS_FLAG_OWN_SLOT, 4);  // slot 5
    Module(kTypeB, 0, 9);                      // no own slot: slot 81
    Install({MakeModuleEntry(u"gone.dll", nullptr, 0x99), MakeModuleEntry(u"late.dll", nullptr, 0x98)});
    host.Module(0).UseCount = 40;
    host.Module(2).UseCount = 41;  // entries not in use are reset too
    host.Module(3).UseCount = 42;
    // Type A numbers in slot 5, where 7, 3 and 6 raise the maximum from 5 to 7. Type B numbers in
    // the shared slot 81, where 12 and 2 stay below 20. Slot 10 is where B's slot field of 9 would
    // lead if its flag asked for an own slot.
    host.doc.SlotMax[5] = 5;
    host.doc.SlotMax[81] = 20;
    host.doc.SlotMax[10] = 33;
    build::Circuit c;
    c.components = {Comp(kTypeA, 7), Comp(kTypeA, 3), Comp(kTypeB, 12), Comp(kTypeB, 2), Comp(kTypeA, 6)};
    ASSERT_EQ(Open(c), 0);
    EXPECT_EQ(host.doc.SlotMax[5], 7);
    EXPECT_EQ(host.doc.SlotMax[81], 20);  // 12 is below the maximum in use
    EXPECT_EQ(host.doc.SlotMax[10], 33);
    EXPECT_EQ(host.doc.SlotMax[1], 0);
    EXPECT_EQ(host.Module(0).UseCount, 3);
    EXPECT_EQ(host.Module(1).UseCount, 2);
    EXPECT_EQ(host.Module(2).UseCount, 0);
    EXPECT_EQ(host.Module(3).UseCount, 0);
    // A plain open keeps the stored numbers, even those below a slot's maximum; only the maxima
    // follow them.
    const uint16_t numbers[] = {7, 3, 12, 2, 6};
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(host.Record(i).Number, numbers[i]) << "record " << i;
}

TEST_P(Attach, HighNumberRaisesTheSharedSlot) {
    Module(kTypeB);
    Install();
    host.doc.SlotMax[81] = 20;
    build::Circuit c;
    // The largest 16-bit number has to pass through unchanged: read as a signed value it would be
    // -1 and would leave the maximum at 20.
    c.components = {Comp(kTypeB, 65535)};
    ASSERT_EQ(Open(c), 0);
    EXPECT_EQ(host.doc.SlotMax[81], 65535);
}

TEST_P(Attach, ModuleWithASlotBeyondTheLastFails) {
    Module(kTypeA, TARVERS_FLAG_OWN_SLOT, 81);  // would number in slot 82
    Install();
    build::Circuit c;
    c.components = {Comp(kTypeA, 1)};
    // An own slot is the module's slot field plus one, and 81 is the last, so the open is refused
    // before a maximum is kept outside the table.
    EXPECT_EQ(Open(c), 1);
}

// --- module data ----------------------------------------------------------------

struct ModDataCase {
    bool hasMemDonDll;
    // What MemDonDll returns: a positive value is the size of the block in bytes, while 0 or less
    // means that the module wants none.
    int32_t reply;
    // Holds only the low 16 bits of the reply: for 70000 it is 70000 - 65536 = 4464, while the
    // block still has the full 70000 bytes.
    uint16_t size;      // ModDataSize
    size_t blockBytes;  // 0: no block
};

class AttachModData : public OpenFixture, public ::testing::WithParamInterface<std::tuple<int, ModDataCase>> {};

TEST_P(AttachModData, MemDonDllSizesTheModuleDataBlock) {
    const auto& [version, mc] = GetParam();
    FakeModule& a = Module(kTypeA);
    // The reply of 99 is still set in this case, so a size of 0 shows that a missing entry point
    // counts as no module data.
    if (!mc.hasMemDonDll) a.Without(EntryPoint::MemDonDll);
    a.memDonDll = mc.reply;
    Install();
    build::Circuit c;
    c.components = {Comp(kTypeA, 1)};
    ASSERT_EQ(OpenCircuit(version, c), 0);
    const TCompoRec& r = host.Record(0);
    EXPECT_EQ(r.ModDataSize, mc.size);
    if (mc.blockBytes == 0) {
        EXPECT_EQ(r.ModData, nullptr);
        // A size of 0 must lead to no request at all, because the host reports an HM_ALLOC of 0
        // bytes as a problem.
        EXPECT_EQ(host.CountMessages(HM_ALLOC), 0u);
    } else {
        ASSERT_TRUE(host.IsLiveBlock(r.ModData));
        EXPECT_EQ(host.BlockSize(r.ModData), mc.blockBytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, AttachModData,
                         ::testing::Combine(::testing::Values(7, 6, 5, 4, 3),
                                            ::testing::Values(ModDataCase{true, 24, 24, 24}, ModDataCase{true, 0, 0, 0},
                                                              ModDataCase{true, -3, 0, 0}, ModDataCase{false, 99, 0, 0},
                                                              ModDataCase{true, 70000, 70000 & 0xFFFF, 70000})));

// --- no area: ChangeCompo -------------------------------------------------------

struct ChangeCase {
    const char* what;
    bool hasAreaCompo;
    // A reply of 0 or less means no area, and so does a module without AreaCompo; only then is
    // ChangeCompo considered.
    int32_t area;  // AreaCompo's reply
    bool hasChangeCompo;
    uint16_t flags;
    uint8_t reply;
    bool called;
    uint8_t result;
};

class AttachChange : public OpenFixture, public ::testing::WithParamInterface<std::tuple<int, ChangeCase>> {};

TEST_P(AttachChange, ChangeCompoOnlyForModulesWithTheirOwnSlotAndNoArea) {
    const auto& [version, cc] = GetParam();
    FakeModule& a = Module(kTypeA, cc.flags, 2);
    if (!cc.hasAreaCompo) a.Without(EntryPoint::AreaCompo);
    if (!cc.hasChangeCompo) a.Without(EntryPoint::ChangeCompo);
    a.areaCompo = cc.area;
    a.changeCompoResult = cc.reply;
    Install();
    host.view.ViewCode = 0x1234;
    build::Circuit c;
    build::Component first = Comp(kTypeA, 1), second = Comp(kTypeA, 2);
    first.storedAreaLength = 500;  // format 5: an area length that must not be read without an area
    // The first record has no data that should be read, so this block comes out right only if the
    // reader did not move on for an area that is not there.
    AddSide(second, kTypeA, Filled(6, 1));
    c.components = {first, second};

    EXPECT_EQ(OpenCircuit(version, c), cc.result) << cc.what;
    auto calls = a.CallsOf(EntryPoint::ChangeCompo);
    if (!cc.called) {
        EXPECT_TRUE(calls.empty()) << cc.what;
        EXPECT_EQ(host.Record(0).AreaData, nullptr);
        EXPECT_EQ(host.Record(0).AreaSize, 0);
    } else {
        // Success calls ChangeCompo once for each of the two records. A failing reply ends the
        // open at the first, so the second is never reached.
        ASSERT_EQ(calls.size(), cc.result == 0 ? 2u : 1u) << cc.what;
        for (size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].index, static_cast<int>(i));
            EXPECT_EQ(calls[i].sameIndex, static_cast<int>(i));
            EXPECT_EQ(calls[i].app, host.AppWindow());
            EXPECT_EQ(calls[i].viewCode, 0x1234);
            EXPECT_TRUE(calls[i].composRefIsHosts);
            EXPECT_TRUE(calls[i].moduleRefIsHosts);
            EXPECT_TRUE(calls[i].hostCtxIsHosts);
        }
    }
    if (cc.result == 0) {
        EXPECT_EQ(BlockBytes(host.Record(1).SideBlocks[0].Data, 6), Filled(6, 1));  // nothing was read in between
        EXPECT_EQ(a.CallCount(EntryPoint::OpenCompo), 0u);
    }
}

// Five formats with eight cases give 40 runs. 0xFFFF & ~1u is 0xFFFE, which still holds the slot
// bit, so the call is made; 0xFFFD lacks the bit of value 2, and there the call must stay away.
// Together they show that this bit alone decides.
INSTANTIATE_TEST_SUITE_P(
    Cases, AttachChange,
    ::testing::Combine(
        ::testing::Values(7, 6, 5, 4, 3),
        ::testing::Values(ChangeCase{"area 0, own slot", true, 0, true, TARVERS_FLAG_OWN_SLOT, 0, true, 0},
                          ChangeCase{"negative area, own slot", true, -8, true, TARVERS_FLAG_OWN_SLOT, 0, true, 0},
                          ChangeCase{"no AreaCompo, own slot", false, 0, true, TARVERS_FLAG_OWN_SLOT, 0, true, 0},
                          ChangeCase{"other flag bits with the slot bit", true, 0, true, 0xFFFF & ~1u, 0, true, 0},
                          ChangeCase{"area 0, shared slot", true, 0, true, 0, 0, false, 0},
                          ChangeCase{"other flag bits only", true, 0, true, 0xFFFD, 0, false, 0},
                          ChangeCase{"no ChangeCompo", true, 0, false, TARVERS_FLAG_OWN_SLOT, 0, false, 0},
                          ChangeCase{"ChangeCompo fails", true, 0, true, TARVERS_FLAG_OWN_SLOT, 1, true, 1})),
    VersionAndCase());

// --- side blocks ------------------------------------------------------------------

TEST_P(Attach, SideBlocksWithoutModuleAreDroppedAndTheRestMoveDown) {
    Module(kTypeA);
    Module(kSide);
    Install({MakeModuleEntry(u"gone.dll", nullptr, 0x99), MakeModuleEntry(u"late.dll", nullptr, kUnknown + 1)});
    build::Component first = Comp(kTypeA, 1);
    AddSide(first, kUnknown, Filled(3, 0x10));
    AddSide(first, kUnknown + 1, Filled(2, 0x20));  // its module entry sits behind an unused one
    AddSide(first, kSide, Filled(4, 0x30));
    AddSide(first, kUnknown, Filled(5, 0x40));
    AddSide(first, kTypeA, Filled(1, 0x50));
    // The second record shows that the bytes of the dropped blocks, 3 + 2 + 5 = 10, were skipped
    // in the file: otherwise its own 7 bytes would be read from the wrong place.
    build::Component second = Comp(kTypeA, 2);
    AddSide(second, kSide, Filled(7, 0x60));
    build::Circuit c;
    c.components = {first, second};
    ASSERT_EQ(Open(c), 0);

    const TCompoRec& r = host.Record(0);
    // Blocks 2 and 4 of the file are the ones with a module. They become blocks 0 and 1, in their
    // old order and with type, size and data moved together.
    EXPECT_EQ(r.SideBlocks[0].TypeId, kSide);
    ASSERT_EQ(r.SideBlocks[0].Size, 4);
    EXPECT_EQ(BlockBytes(r.SideBlocks[0].Data, 4), Filled(4, 0x30));
    EXPECT_EQ(host.BlockSize(r.SideBlocks[0].Data), 4u);
    EXPECT_EQ(r.SideBlocks[1].TypeId, kTypeA);
    ASSERT_EQ(r.SideBlocks[1].Size, 1);
    EXPECT_EQ(BlockBytes(r.SideBlocks[1].Data, 1), Filled(1, 0x50));
    // The places left free at the end must be emptied, or two records of the same data would
    // remain after the move.
    for (size_t k = 2; k < TARVERS_SIDE_BLOCKS; ++k) {
        EXPECT_EQ(r.SideBlocks[k].Size, 0) << "block " << k;
        EXPECT_EQ(r.SideBlocks[k].Data, nullptr) << "block " << k;
    }
    EXPECT_EQ(BlockBytes(host.Record(1).SideBlocks[0].Data, 7), Filled(7, 0x60));
    // Two kept blocks in the first record and one in the second make three; dropped blocks are not
    // allocated and freed again.
    EXPECT_EQ(host.CountMessages(HM_ALLOC), 3u);
    ExpectHostClean();
}

TEST_P(Attach, TwoLeadingBlocksWithoutModuleLeaveTheThirdAsBlockZero) {
    Module(kTypeA);
    Install();
    build::Component comp = Comp(kTypeA, 1);
    // Two unserved blocks in a row test the step after a removal: the second slides into place 0,
    // so that place has to be looked at again before the reader goes on.
    AddSide(comp, kUnknown, Filled(3, 0x10));
    AddSide(comp, kUnknown, Filled(3, 0x20));
    AddSide(comp, kTypeA, Filled(2, 0x30));
    build::Circuit c;
    c.components = {comp};
    ASSERT_EQ(Open(c), 0);
    const TCompoRec& r = host.Record(0);
    EXPECT_EQ(r.SideBlocks[0].TypeId, kTypeA);
    ASSERT_EQ(r.SideBlocks[0].Size, 2);
    EXPECT_EQ(BlockBytes(r.SideBlocks[0].Data, 2), Filled(2, 0x30));
    EXPECT_EQ(r.SideBlocks[1].Size, 0);
    EXPECT_EQ(r.SideBlocks[2].Size, 0);
}

TEST_P(Attach, BlocksBehindTheFirstUnusedOneHoldNothing) {
    Module(kTypeA);
    Install();
    build::Component first = Comp(kTypeA, 1);
    AddSide(first, kTypeA, Filled(3, 0x10));
    // The size of 5 promises bytes that the file does not hold. The reader has to stop at block 1
    // and clear this one, or it would take 5 bytes from the second record's data.
    first.rec.SideBlocks[2] = {kTypeA, 5, {}, nullptr};  // behind the unused block 1: no data stored
    // Block 1 has a type but no size, so it is the size that marks a block as unused.
    first.rec.SideBlocks[1].TypeId = kTypeA;
    build::Component second = Comp(kTypeA, 2);
    AddSide(second, kTypeA, Filled(2, 0x70));
    build::Circuit c;
    c.components = {first, second};
    ASSERT_EQ(Open(c), 0);
    const TCompoRec& r = host.Record(0);
    EXPECT_EQ(BlockBytes(r.SideBlocks[0].Data, 3), Filled(3, 0x10));
    EXPECT_EQ(r.SideBlocks[2].Size, 0);
    EXPECT_EQ(r.SideBlocks[2].Data, nullptr);
    EXPECT_EQ(BlockBytes(host.Record(1).SideBlocks[0].Data, 2), Filled(2, 0x70));
}

TEST_P(Attach, TwentyUsedSideBlocksAreAllRead) {
    Module(kTypeA);
    Install();
    build::Component comp = Comp(kTypeA, 1);
    // Block k gets k + 1 bytes that start from k, so a swapped or shifted block would show. With
    // all places taken no unused block ends the list, and the reader must stop at the end of the
    // array.
    for (uint8_t k = 0; k < TARVERS_SIDE_BLOCKS; ++k) AddSide(comp, kTypeA, Filled(k + 1u, k));
    build::Circuit c;
    c.components = {comp, Comp(kTypeA, 2)};
    ASSERT_EQ(Open(c), 0);
    for (uint8_t k = 0; k < TARVERS_SIDE_BLOCKS; ++k)
        EXPECT_EQ(BlockBytes(host.Record(0).SideBlocks[k].Data, k + 1u), Filled(k + 1u, k)) << "block " << int(k);
    // The right number here shows that the reader stood exactly behind the last side block when it
    // began the next record.
    EXPECT_EQ(host.Record(1).Number, 2);
}

// --- the order of the steps ---------------------------------------------------

TEST_P(Attach, ModuleCallsComeInTheOrderOfTheSequence) {
    FakeModule& a = Module(kTypeA);
    a.memDonDll = 8;
    // Without AreaCompo there is no area, and with the own-slot flag below the sequence then ends
    // in ChangeCompo.
    a.Without(EntryPoint::AreaCompo);
    a.flags = TARVERS_FLAG_OWN_SLOT;
    Install();
    build::Circuit c;
    c.components = {Comp(kTypeA, 1)};
    ASSERT_EQ(Open(c), 0);
    std::vector<std::string> want = {"MemDonDll", "ChangeCompo"};
    // Formats 3 and 4 call PointCompo as well, and before the module data is sized; for formats 5
    // to 7 the list stays at two calls.
    if (Version() <= 4) want.insert(want.begin(), "PointCompo");
    EXPECT_EQ(a.CallNames(), want);
}

INSTANTIATE_TEST_SUITE_P(Formats, Attach, ::testing::Values(7, 6, 5, 4, 3), FormatName);

}  // namespace
}  // namespace tarvers::test
