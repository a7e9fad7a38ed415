/*
 * Turns a record that holds only stored values into a live one, with a module, a number and
 * host-allocated blocks. AttachRecord clears the stored pointers, finds the serving module,
 * numbers the record, then attaches module data, area data and side blocks. The last two move
 * through the file in that order, so each must leave the position exactly behind its own bytes.
 * Records and module entries are fetched again by index after calls into the host or a module,
 * since such calls may move the arrays. A failure ends the sequence with the blocks attached so
 * far still in the record.
 */
#include "open/attach.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/blocks.h"
#include "platform/platform.h"

namespace tarvers {

namespace {

// The module entry of record i, found again after every call that may move the
// module array, and the entry points of its library.
struct ModuleOf {
    const HostRefs& host;
    size_t index;
    ModuleEntryPoints& known;

    // The index is what lasts; the returned reference should not be kept across a call into the
    // host or a module. The range check catches a table that shrank in between.
    TModuleEntry& entry() const {
        ModuleArray modules = host.modules();
        if (index >= modules.count) Fail("the module table lost the record's module");
        return modules[index];
    }
    const ModuleEntryPoints::Of& entryPoints() const { return known.For(entry().Handle); }
};

// Every stored pointer is replaced by an open: a record starts without blocks.
void ClearBlocks(TCompoRec& rec) {
    rec.ModData = nullptr;
    rec.ModDataSize = 0;
    rec.AreaData = nullptr;
    rec.AreaSize = 0;
    // TypeId and Size stay, because AttachSideBlocks needs them to know which data follow in the
    // file.
    for (TSideBlock& b : rec.SideBlocks) b.Data = nullptr;
}

void Number(OpenSession& session, uint16_t i, TModuleEntry& entry) {
    unsigned s = NumberingSlot(entry);
    ++entry.UseCount;
    TCompoRec& rec = session.host.record(i);
    if (session.merge) {
        rec.Selected = 0;
        // The shift uses the maximum saved before the merge, not the growing one, so new records
        // of a slot keep their distances: with a saved maximum of 5, numbers 1 and 3 become 6 and
        // 8, and SlotMax ends at 8.
        rec.Number = static_cast<uint16_t>(rec.Number + session.savedSlotMax[s]);
        session.NoteNewPosition(i, rec.PosX, rec.PosY);
    }
    TCircuitDoc& doc = session.host.doc();
    if (rec.Number > doc.SlotMax[s]) doc.SlotMax[s] = rec.Number;
}

void AttachModuleData(OpenSession& session, uint16_t i, const ModuleOf& module) {
    auto memDonDll = module.entryPoints().memDonDll;
    int32_t r = memDonDll != nullptr ? memDonDll() : 0;
    if (r <= 0) return;  // ModData stays null, ModDataSize 0
    void* block = AllocFromHost(session.host, static_cast<uint32_t>(r), "the module data");
    // Taken only after the allocation, so that the reference does not span a call into the host.
    TCompoRec& rec = session.host.record(i);
    rec.ModData = block;
    rec.ModDataSize = static_cast<uint16_t>(r);
}

// Reads `stored` bytes of area data into a block of `capacity` bytes; what does
// not fit is skipped, so that the file position stays right.
void ReadStoredArea(OpenSession& session, void* block, uint32_t capacity, uint32_t stored) {
    // With capacity 100 and 120 stored, 100 bytes are read and 20 skipped; with 80 stored, 80 are
    // read and the last 20 bytes of the block are not written here.
    uint32_t take = std::min(capacity, stored);
    session.file().ReadExact(block, take, "the area data");
    if (stored > take) session.file().SkipExact(stored - take, "the area data");
}

void AttachArea(OpenSession& session, uint16_t i, const ModuleOf& module, const AttachOptions& options) {
    const HostRefs& h = session.host;
    auto areaCompo = module.entryPoints().areaCompo;
    int32_t a = areaCompo != nullptr ? areaCompo(session.app, &h.record(i), h.moduleArrayRef(), h.hostCtx()) : 0;
    if (a > 0) {
        void* block = AllocFromHost(session.host, static_cast<uint32_t>(a), "the area data");
        TCompoRec& rec = h.record(i);
        rec.AreaData = block;
        rec.AreaSize = static_cast<uint16_t>(a);
        // A length of 0 is a real length and reads nothing; only a negative one falls back to
        // AreaSize, which therefore has to be set first.
        uint32_t stored =
            options.storedAreaLength >= 0 ? static_cast<uint32_t>(options.storedAreaLength) : rec.AreaSize;
        bool inFile = options.area == AreaData::FollowRecord;
        if (auto openCompo = module.entryPoints().openCompo) {
            if (openCompo(session.app, i, h.composRef(), h.moduleArrayRef(), h.hostCtx(), h.viewCode()) != 0)
                Fail(RecordName(i) + ": the module's OpenCompo failed");
            // OpenCompo is given no file, so the stored bytes are stepped over here to reach the
            // side blocks.
            if (inFile) session.file().SkipExact(stored, "the area data");
        } else if (inFile) {
            ReadStoredArea(session, block, static_cast<uint32_t>(a), stored);
        }
        return;
    }
    auto changeCompo = module.entryPoints().changeCompo;
    if (changeCompo != nullptr && (module.entry().Flags & TARVERS_FLAG_OWN_SLOT) != 0) {
        if (changeCompo(session.app, i, i, h.composRef(), h.moduleArrayRef(), h.hostCtx(), h.viewCode()) != 0)
            Fail(RecordName(i) + ": the module's ChangeCompo failed");
    }
}

void AttachSideBlocks(OpenSession& session, uint16_t i) {
    const HostRefs& h = session.host;
    size_t k = 0;
    while (k < TARVERS_SIDE_BLOCKS) {
        // A copy, because the allocation below may move the record while the size is still needed.
        TSideBlock block = h.record(i).SideBlocks[k];
        if (block.Size == 0) break;
        if (ServingModule(h.modules(), block.TypeId) != kNoModule) {
            void* data = AllocFromHost(session.host, block.Size, "a side block");
            // The block stays with the record even when the file ends before its data.
            h.record(i).SideBlocks[k].Data = data;
            session.file().ReadExact(data, block.Size, "the side-block data");
            ++k;
        } else {
            // A block that no loaded module owns is dropped; the next one moves into its place.
            session.file().SkipExact(block.Size, "the side-block data");
            TSideBlock* blocks = h.record(i).SideBlocks;
            // k stays put, so the block that moved in is examined next: if B of A, B, C is dropped
            // at k = 1, C is handled at k = 1 too. The emptied last entry has Size 0, which lets
            // the loop end even when every block is dropped.
            std::memmove(blocks + k, blocks + k + 1, (TARVERS_SIDE_BLOCKS - 1 - k) * sizeof(TSideBlock));
            blocks[TARVERS_SIDE_BLOCKS - 1] = TSideBlock{};
        }
    }
    // Blocks behind the first unused one hold nothing: the file stores no data for them.
    TSideBlock* blocks = h.record(i).SideBlocks;
    for (; k < TARVERS_SIDE_BLOCKS; ++k) {
        blocks[k].Size = 0;
        blocks[k].Data = nullptr;
    }
}

}  // namespace

const ModuleEntryPoints::Of& ModuleEntryPoints::For(TModuleHandle handle) {
    for (const Of& of : known_)
        if (of.handle == handle) return of;
    // Entry points that come back null are kept as well, so callers test a pointer before using
    // it.
    known_.push_back({handle, platform::FindEntryAs<TMemDonDllFn>(handle, "MemDonDll"),
                      platform::FindEntryAs<TAreaCompoFn>(handle, "AreaCompo"),
                      platform::FindEntryAs<TOpenCompoFn>(handle, "OpenCompo"),
                      platform::FindEntryAs<TChangeCompoFn>(handle, "ChangeCompo"),
                      platform::FindEntryAs<TPointCompoFn>(handle, "PointCompo")});
    return known_.back();
}

void AttachRecord(OpenSession& session, uint16_t i, const AttachOptions& options, ModuleEntryPoints& entryPoints) {
    const HostRefs& h = session.host;
    // Comes before anything that can fail, so that a failed open leaves no pointer from the file
    // in this record.
    ClearBlocks(h.record(i));
    uint32_t typeId = h.record(i).TypeId;
    size_t index = ServingModule(h.modules(), typeId);
    // Unlike a side block of an unknown type, which is dropped, a record without a module ends the
    // whole open.
    if (index == kNoModule)
        Fail(RecordName(i) + ": no module serves component type " + Hex(typeId) +
             (typeId == 0 ? " (type 0 is no component type)" : ""));
    ModuleOf module{h, index, entryPoints};

    Number(session, i, module.entry());
    if (options.callPointCompo) {
        auto pointCompo = module.entryPoints().pointCompo;
        if (pointCompo == nullptr) Fail(RecordName(i) + ": the module of type " + Hex(typeId) + " has no PointCompo");
        pointCompo(&h.record(i));
    }
    AttachModuleData(session, i, module);
    AttachArea(session, i, module, options);
    AttachSideBlocks(session, i);
}

}  // namespace tarvers
