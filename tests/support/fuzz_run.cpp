#include "fuzz_run.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>

#include "fake_module.h"
#include "formats/v2/curves.h"
#include "fuzz_circuit.h"
#include "tarvers/posix_binding.h"
#include "test_host.h"

namespace tarvers::fuzz {

namespace {

using test::EntryPoint;
using test::FakeModule;
using test::TestHost;
using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------------------
// The modules of the fuzz host

// One component module of the fuzz host: its module-table values, its answers,
// the entry points it lacks and the arrays it moves in its calls.
struct ModuleSetup {
    uint32_t type;
    int32_t memDonDll;
    int32_t areaCompo;
    uint16_t flags;
    uint16_t slot;
    std::vector<EntryPoint> missing;
    bool moveCompos;
    bool moveModules;
};

// In the order of the module table.  Every kind that the attach sequence and the
// version-2 hand-over tell apart: area data read from the file or filled by
// OpenCompo, ChangeCompo for modules without area, own numbering slots, missing
// optional entry points, and the eleven types of version 2.
const std::vector<ModuleSetup>& Setups() {
    using E = EntryPoint;
    static const std::vector<ModuleSetup> setups = {
        {kTypePlain, kPlainModData, kPlainArea, 0, 0, {}, true, false},
        {kTypeCurveA, 0, kCurveArea, 0, 0, {E::OpenCompo}, false, false},
        {kTypeCurveB, 0, kCurveArea, 0, 0, {}, false, true},
        {kTypeText, 0, 0, TARVERS_FLAG_OWN_SLOT, 0, {E::AreaCompo}, false, false},
        {kTypeSwitch, kSwitchModData, -1, TARVERS_FLAG_OWN_SLOT, kSwitchSlot, {}, true, false},
        {kTypeBare,
         0,
         0,
         0,
         0,
         {E::PointCompo, E::MemDonDll, E::AreaCompo, E::OpenCompo, E::ChangeCompo, E::GetValCompo, E::CtlValCompo,
          E::MakeCompo},
         false,
         false},
        {kTypeKind2, 16, 12, 0, 0, {}, false, false},
        {kTypeKind3, 0, 0, 0, 0, {E::CtlValCompo}, false, false},
        {kTypeDiode, 0, 0, TARVERS_FLAG_OWN_SLOT, 3, {}, false, false},
        {kTypeTransistor, 4, 20, 0, 0, {}, true, false},
        {kTypeSource, kSourceModData, kSourceArea, 0, 0, {}, false, true},
        {kTypeTec, 0, 6, 0, 0, {E::GetValCompo, E::OpenCompo}, false, false},
        {kTypeMos, 0, 8, TARVERS_FLAG_OWN_SLOT, 80, {}, false, false},
        {kTypeKind13, 0, 0, 0, 0, {E::MemDonDll}, false, false},
    };
    return setups;
}

// What CtlValCompo leaves in the buffer (Control::ctlReply); 0 leaves the list.
void CtlReply(uint8_t variant, char16_t* buffer, int32_t capacity) {
    if (capacity <= 0) return;
    const auto cap = static_cast<size_t>(capacity);
    std::u16string reply;
    switch (variant) {
        case 1: {  // every character twice: texts longer than a text holds
            size_t n = 0;
            while (n < cap && buffer[n] != u'\0') ++n;
            for (size_t i = 0; i < n; ++i) reply.append(2, buffer[i]);
            break;
        }
        case 2:  // the whole buffer, no terminating zero
            std::fill(buffer, buffer + cap, u'x');
            return;
        case 3:
            break;
        case 4:
            reply = u"a;b";
            break;
        case 5:
            reply = std::u16string(100, u'y');
            break;
        case 6:
            for (int k = 0; k < 30; ++k) reply += u"f" + std::u16string(1, static_cast<char16_t>(u'A' + k)) + u";";
            break;
        case 7:
            for (int k = 0; k < 20; ++k) reply += std::u16string(40, static_cast<char16_t>(u'a' + k)) + u";";
            break;
        default:
            return;
    }
    size_t n = std::min(reply.size(), cap - 1);
    std::copy_n(reply.data(), n, buffer);
    buffer[n] = u'\0';
}

// The value list that GetValCompo gives (Control::getReply): a leading field,
// then groups of three whose first field, from its third character on, is a text.
std::u16string ValueList(uint8_t variant) {
    std::u16string list;
    switch (variant) {
        case 0:
            return u"lead;V=1;a;b;W=22;c;d;X=333;e;f;";
        case 1:
            list = u"lead;";
            for (int k = 0; k < 25; ++k)
                list += u"G=" + std::u16string(static_cast<size_t>(k % 17 + 1), u'7') + u";a;b;";
            return list;
        case 4:
            return u"lead";
        case 5:
            return u"lead;1;a;b;;c;d;22;e;f;";
        case 6:
            while (list.size() < 6000) list += u"G=123456789;a;b;";
            return list;
        case 7:
            return u"lead;V=1";
        default:
            return std::u16string();
    }
}

// The host of one run and its modules.
class FuzzHost {
public:
    // `inject`: the failures that the control bytes choose; without it the host and
    // its modules behave (the host that opens a saved file again).
    FuzzHost(const Control& c, test::FakePartBank& bank, bool inject) {
        host.moveComposOnEveryMessage = true;
        host.moveModulesOnEveryMessage = true;
        host.recycleMovedArrays = true;
        const std::vector<ModuleSetup>& setups = Setups();
        for (size_t k = 0; k < setups.size(); ++k) {
            const ModuleSetup& s = setups[k];
            auto m = std::make_unique<FakeModule>(s.type, &host);
            m->journal = false;
            m->memDonDll = s.memDonDll;
            m->areaCompo = s.areaCompo;
            m->flags = s.flags;
            m->slot = s.slot;
            for (EntryPoint e : s.missing) m->Without(e);
            m->moveComposInCalls = s.moveCompos || c.movingModules;
            m->moveModulesInCalls = s.moveModules || c.movingModules;
            const uint8_t ctl = c.ctlReply;
            if (ctl != 0) m->onCtlValCompo = [ctl](char16_t* b, int32_t cap) { CtlReply(ctl, b, cap); };
            m->valueList = ValueList(c.getReply);
            if (c.getReply == 3)
                m->onGetValCompo = [](char16_t* b, int32_t cap) {
                    if (cap > 0) std::fill(b, b + cap, u'z');
                };
            if (inject && (c.failingModule == k || c.failingModule >= kEveryModule)) {
                if ((c.failingEntries & kFailOpenCompo) != 0) m->openCompoResult = 1;
                if ((c.failingEntries & kFailChangeCompo) != 0) m->changeCompoResult = 1;
                if ((c.failingEntries & kFailMakeCompo) != 0) m->makeCompoResult = 0;
            }
            if (c.table == Table::Kind13WithoutMakeCompo && s.type == kTypeKind13) m->Without(EntryPoint::MakeCompo);
            modules.push_back(std::move(m));
        }
        if (c.table == Table::Kind2Twice) {
            modules.push_back(std::make_unique<FakeModule>(kTypeKind2, &host));
            modules.back()->journal = false;
        }

        std::vector<TModuleEntry> entries;
        const TModuleEntry bankEntry = test::MakeModuleEntry(u"partbank.dll", bank.Handle(), 0);
        if (c.bank == BankPlace::First) entries.push_back(bankEntry);
        const auto unused = [&](const FakeModule& m) {
            return c.table == Table::Kind13Unused && m.typeId == kTypeKind13;
        };
        for (const auto& m : modules)
            if (!unused(*m)) entries.push_back(m->Entry());
        if (c.bank == BankPlace::Middle) entries.push_back(bankEntry);
        entries.push_back(test::MakeModuleEntry(u"unloaded.dll", nullptr, kTypeUnloaded));
        for (const auto& m : modules)
            if (unused(*m)) entries.push_back(m->Entry());
        if (c.bank == BankPlace::Unused) entries.push_back(bankEntry);
        host.SetModules(entries);

        if (c.zeroSlots) {
            TCompoRec slot;
            std::memset(&slot, test::kSlotFill, sizeof slot);
            slot.Width = 0;
            slot.Height = 0;
            host.newSlot = slot;
        }
        host.grid.GridOn = (c.grid & 1u) != 0 ? 1 : 0;
        host.grid.SnapOn = (c.grid & 2u) != 0 ? 1 : 0;
        host.grid.CoarseGrid = (c.grid & 4u) != 0 ? 1 : 0;
    }

    // The fake module behind a module handle; null for the part database.
    FakeModule* ModuleOf(TModuleHandle handle) const {
        for (const auto& m : modules)
            if (m->Handle() == handle) return m.get();
        return nullptr;
    }
    // The module that an open finds for a type: the first entry of the type among
    // the entries in use.
    FakeModule* InUse(uint32_t type) {
        for (size_t i = 0; i < host.ModuleCount() && host.Module(i).Handle != nullptr; ++i)
            if (host.Module(i).TypeId == type) return ModuleOf(host.Module(i).Handle);
        return nullptr;
    }
    // Whether a whole save finds PointCompo for a type: the module of the first
    // entry of the type anywhere in the table.
    bool SavesWhole(uint32_t type) {
        for (size_t i = 0; i < host.ModuleCount(); ++i) {
            if (host.Module(i).TypeId != type) continue;
            FakeModule* m = host.Module(i).Handle != nullptr ? ModuleOf(host.Module(i).Handle) : nullptr;
            return m != nullptr && m->Has(EntryPoint::PointCompo);
        }
        return false;
    }

    // The calls made so far of the entry points that were told to fail.
    size_t FailingCalls() const {
        size_t n = 0;
        for (const auto& m : modules) {
            if (m->openCompoResult != 0) n += m->CallCount(EntryPoint::OpenCompo);
            if (m->changeCompoResult != 0) n += m->CallCount(EntryPoint::ChangeCompo);
            if (m->makeCompoResult == 0) n += m->CallCount(EntryPoint::MakeCompo);
        }
        return n;
    }

    TestHost host;
    std::vector<std::unique_ptr<FakeModule>> modules;
};

// ---------------------------------------------------------------------------
// Checks

class Checks {
public:
    explicit Checks(std::vector<std::string>& problems) : problems_(problems) {}
    void Fault(const std::string& what) { problems_.push_back(what); }
    bool Clean() const { return problems_.empty(); }

private:
    std::vector<std::string>& problems_;
};

Bytes BlockBytes(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    return p == nullptr ? Bytes() : Bytes(b, b + n);
}

Bytes RecordBytes(const TCompoRec& r) {
    return BlockBytes(&r, sizeof r);
}

// The record without the fields that an open sets itself: the block pointers and
// the sizes of the module data and the area.
TCompoRec WithoutBlocks(TCompoRec r) {
    r.ModData = nullptr;
    r.ModDataSize = 0;
    r.AreaSize = 0;
    r.AreaData = nullptr;
    for (TSideBlock& b : r.SideBlocks) b.Data = nullptr;
    return r;
}

// The bytes of every block a record holds, one after another.
Bytes BlocksOf(const TCompoRec& r) {
    Bytes all = BlockBytes(r.ModData, r.ModDataSize);
    Bytes area = BlockBytes(r.AreaData, r.AreaSize);
    all.insert(all.end(), area.begin(), area.end());
    for (const TSideBlock& b : r.SideBlocks) {
        Bytes side = BlockBytes(b.Data, b.Size);
        all.insert(all.end(), side.begin(), side.end());
    }
    return all;
}

// A block pointer of a counted record must be one that the host handed out, large
// enough for the size beside it.
void CheckBlock(Checks& checks, TestHost& host, const void* block, size_t size, const std::string& what) {
    if ((block == nullptr) != (size == 0)) return checks.Fault(what + ": pointer and size disagree");
    if (block == nullptr) return;
    if (!host.IsLiveBlock(block)) return checks.Fault(what + ": not a live host block");
    if (host.BlockSize(block) < size) checks.Fault(what + ": the host block is smaller than its size");
}

// What the host can see after a call: no misuse of host memory, intact guard
// bytes, and a document whose counted records hold only blocks that the host
// handed out, with no side block used behind an unused one.
void CheckDocument(Checks& checks, TestHost& host, const std::string& call) {
    const std::string where = call + ": ";
    host.CheckGuards();
    for (const std::string& p : host.Problems()) checks.Fault(where + "the host saw misuse: " + p);
    const TCircuitDoc& doc = host.doc;
    if (doc.LastIndex != static_cast<int32_t>(doc.Count) - 1) checks.Fault(where + "LastIndex is not Count - 1");
    if (doc.Count > host.ComposCapacity()) return checks.Fault(where + "Count exceeds the room the host made");
    for (size_t i = 0; i < doc.Count; ++i) {
        const TCompoRec& r = doc.Compos[i];
        const std::string rec = where + "record " + std::to_string(i);
        CheckBlock(checks, host, r.ModData, r.ModDataSize, rec + " ModData");
        CheckBlock(checks, host, r.AreaData, r.AreaSize, rec + " AreaData");
        bool ended = false;
        for (size_t k = 0; k < TARVERS_SIDE_BLOCKS; ++k) {
            const TSideBlock& b = r.SideBlocks[k];
            const std::string side = rec + " side block " + std::to_string(k);
            if (ended) {
                if (b.Size != 0 || b.Data != nullptr) checks.Fault(side + ": used behind an unused block");
                continue;
            }
            if (b.Size == 0) {
                ended = true;
                if (b.Data != nullptr) checks.Fault(side + ": unused but holds data");
                continue;
            }
            CheckBlock(checks, host, b.Data, b.Size, side);
        }
    }
}

// The state of the document and of the failures that matter around one open.
struct BeforeOpen {
    explicit BeforeOpen(FuzzHost& h)
        : count(h.host.doc.Count),
          allocCalls(h.host.AllocCalls()),
          reserves(h.host.CountMessages(HM_RESERVE)),
          messages(h.host.Messages().size()),
          failingCalls(h.FailingCalls()) {
        for (size_t i = 0; i < count; ++i) {
            kept.push_back(RecordBytes(h.host.Record(i)));
            keptBlocks.push_back(BlocksOf(h.host.Record(i)));
        }
        const std::vector<const void*> live = h.host.LiveBlockList();
        blocks.insert(live.begin(), live.end());
    }

    uint16_t count;
    int allocCalls;
    size_t reserves;
    size_t messages;
    size_t failingCalls;
    std::vector<Bytes> kept;
    std::vector<Bytes> keptBlocks;
    std::set<const void*> blocks;
};

// After an open: the records that the document held are as they were; a failed
// open keeps Count; a successful one leaves no block that no record holds; an
// injected failure that the open met makes it fail; a version that no reader
// takes fails before anything reaches the host.
void CheckOpen(Checks& checks, FuzzHost& h, const BeforeOpen& before, const std::string& call, uint8_t result,
               bool versionKnown, bool reserveRefused) {
    TestHost& host = h.host;
    CheckDocument(checks, host, call);
    const std::string where = call + ": ";
    const TCircuitDoc& doc = host.doc;
    if (result != 0 && doc.Count != before.count) checks.Fault(where + "a failed open changed Count");
    if (result == 0 && doc.Count < before.count) checks.Fault(where + "a successful open lost records");
    for (size_t i = 0; i < before.count && i < doc.Count; ++i) {
        if (RecordBytes(host.Record(i)) != before.kept[i])
            checks.Fault(where + "record " + std::to_string(i) + " that the document held has changed");
        else if (BlocksOf(host.Record(i)) != before.keptBlocks[i])
            checks.Fault(where + "the blocks of record " + std::to_string(i) + " that the document held changed");
    }
    if (result == 0) {
        std::set<const void*> held;
        for (size_t i = 0; i < doc.Count; ++i) {
            const TCompoRec& r = host.Record(i);
            held.insert({r.ModData, r.AreaData});
            for (const TSideBlock& b : r.SideBlocks) held.insert(b.Data);
        }
        for (const void* b : host.LiveBlockList())
            if (before.blocks.count(b) == 0 && held.count(b) == 0)
                checks.Fault(where + "a block of " + std::to_string(host.BlockSize(b)) +
                             " bytes that the open asked for is held by no record");
    }

    const bool allocRefused = host.failAllocAt > before.allocCalls && host.failAllocAt <= host.AllocCalls();
    const bool reserveMet = reserveRefused && host.CountMessages(HM_RESERVE) > before.reserves;
    const bool moduleFailed = h.FailingCalls() > before.failingCalls;
    if (result == 0 && allocRefused) checks.Fault(where + "succeeded although the host refused an HM_ALLOC");
    if (result == 0 && reserveMet) checks.Fault(where + "succeeded although the host refused HM_RESERVE");
    if (result == 0 && moduleFailed) checks.Fault(where + "succeeded although a module call failed");
    if (!versionKnown) {
        if (result == 0) checks.Fault(where + "a version outside 2..7 opened");
        if (host.Messages().size() != before.messages)
            checks.Fault(where + "a version outside 2..7 sent messages to the host");
    }
}

// ---------------------------------------------------------------------------
// Saves and the round trip

// The records that a save of `scope` writes, as a saved file gives them back: the
// whole document, or the selected records with their links to unselected
// components cut (the first component of a link's type and number decides).
std::vector<TCompoRec> SavedRecords(TestHost& host, bool selection) {
    std::vector<TCompoRec> out;
    const uint16_t count = host.doc.Count;
    for (uint16_t i = 0; i < count; ++i) {
        TCompoRec r = host.Record(i);
        if (selection) {
            if (r.Selected != 1) continue;
            const size_t links = std::min<size_t>(r.LinkCount, TARVERS_LINK_COUNT);
            for (size_t k = 0; k < links; ++k) {
                TCompoLink& link = r.Links[k];
                if (link.TypeId == 0) continue;
                for (uint16_t j = 0; j < count; ++j) {
                    const TCompoRec& target = host.Record(j);
                    if (target.TypeId != link.TypeId || target.Number != link.Number) continue;
                    if (target.Selected != 1) {
                        link.TypeId = 0;
                        link.Number = 0;
                        link.PeerSlot = 0;
                        std::memset(r.Points[k], 0, sizeof r.Points[k]);
                    }
                    break;
                }
            }
        }
        out.push_back(r);
    }
    return out;
}

std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool Exists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

// Opens the saved file in a new host of the same modules and compares what it
// holds with what was saved: every record field but the block pointers, the block
// sizes, the area data where the module reads it from the file, the side blocks,
// and the document fields that the file carries.
void CheckRoundTrip(Checks& checks, const Control& c, Workspace& ws, FuzzHost& a, const std::string& path,
                    bool selection) {
    const std::string where = std::string(selection ? "selection save" : "whole save") + ", opened again: ";
    const std::vector<TCompoRec> want = SavedRecords(a.host, selection);
    FuzzHost b(c, ws.bank, false);
    b.host.SetFileName(path);
    const uint8_t result = b.host.Open(false);
    CheckDocument(checks, b.host, where);
    if (result != 0) return checks.Fault(where + "the saved file does not open");
    const TCircuitDoc& da = a.host.doc;
    const TCircuitDoc& db = b.host.doc;
    if (db.Count != want.size())
        return checks.Fault(where + std::to_string(db.Count) + " records instead of " + std::to_string(want.size()));
    for (size_t i = 0; i < want.size(); ++i) {
        const std::string rec = where + "record " + std::to_string(i);
        const TCompoRec& w = want[i];
        const TCompoRec& g = b.host.Record(i);
        const Bytes wantBytes = RecordBytes(WithoutBlocks(w));
        const Bytes gotBytes = RecordBytes(WithoutBlocks(g));
        if (gotBytes != wantBytes) {
            size_t at = 0;
            while (gotBytes[at] == wantBytes[at]) ++at;
            checks.Fault(rec + " differs first at offset " + std::to_string(at));
            continue;
        }
        if (g.ModDataSize != w.ModDataSize) checks.Fault(rec + ": ModDataSize differs");
        if (g.AreaSize != w.AreaSize) {
            checks.Fault(rec + ": AreaSize " + std::to_string(g.AreaSize) + " instead of " +
                         std::to_string(w.AreaSize));
            continue;
        }
        FakeModule* m = b.InUse(g.TypeId);
        if (m != nullptr && !m->Has(EntryPoint::OpenCompo) &&
            BlockBytes(g.AreaData, g.AreaSize) != BlockBytes(w.AreaData, w.AreaSize))
            checks.Fault(rec + ": the area data differ");
        for (size_t k = 0; k < TARVERS_SIDE_BLOCKS; ++k)
            if (BlockBytes(g.SideBlocks[k].Data, g.SideBlocks[k].Size) !=
                BlockBytes(w.SideBlocks[k].Data, w.SideBlocks[k].Size))
                checks.Fault(rec + ": side block " + std::to_string(k) + " differs");
    }
    TWideChar title[TARVERS_TITLE_UNITS];
    std::memcpy(title, da.Title, sizeof title);
    // An open closes a title that fills all of its units.
    if (std::find(std::begin(title), std::end(title), u'\0') == std::end(title)) title[TARVERS_TITLE_UNITS - 1] = u'\0';
    if (db.DocMode != da.DocMode) checks.Fault(where + "DocMode differs");
    if (db.TrackMode != da.TrackMode || db.DistanceMode != da.DistanceMode)
        checks.Fault(where + "TrackMode or DistanceMode differs");
    if (std::memcmp(db.CreateDate, da.CreateDate, sizeof da.CreateDate) != 0 ||
        std::memcmp(&db.SaveDate, &da.SaveDate, sizeof da.SaveDate) != 0)
        checks.Fault(where + "the dates differ");
    for (size_t k = 0; k < TARVERS_TITLE_UNITS; ++k)
        if (db.Title[k] != title[k]) {
            checks.Fault(where + "the title differs at unit " + std::to_string(k) + ": " + std::to_string(db.Title[k]) +
                         " instead of " + std::to_string(title[k]));
            break;
        }
    if (db.SheetWidth != da.SheetWidth || db.SheetHeight != da.SheetHeight || db.SheetKind != da.SheetKind)
        checks.Fault(where + "the sheet differs");
    if (db.TrailerInt1 != da.TrailerInt1 || db.TrailerInt2 != da.TrailerInt2)
        checks.Fault(where + "the trailer integers differ");
}

// A save must succeed where every record has what its scope needs (a whole save:
// the PointCompo of the first module entry of the record's type) and the settings
// hold integers; it leaves the records as they were, and nothing beside its target.
int Save(Checks& checks, const Control& c, Workspace& ws, FuzzHost& a, bool selection) {
    const std::string path = selection ? ws.SelectionSave() : ws.WholeSave();
    const std::string where = selection ? "selection save" : "whole save";
    bool canSave = !kSettings[c.settings].saveFails;
    for (size_t i = 0; i < a.host.doc.Count && !selection; ++i)
        canSave = canSave && a.SavesWhole(a.host.Record(i).TypeId);

    std::vector<Bytes> records;
    for (size_t i = 0; i < a.host.doc.Count; ++i) records.push_back(RecordBytes(a.host.Record(i)));
    const uint16_t count = a.host.doc.Count;
    a.host.SetFileName(path);
    const uint8_t result = selection ? a.host.SaveSelection() : a.host.Save();
    CheckDocument(checks, a.host, where);
    if (a.host.doc.Count != count) checks.Fault(where + ": Count changed");
    for (size_t i = 0; i < count && i < a.host.doc.Count; ++i)
        if (RecordBytes(a.host.Record(i)) != records[i])
            checks.Fault(where + ": record " + std::to_string(i) + " changed");
    if (result == 0 && !canSave) checks.Fault(where + ": succeeded where it cannot");
    if (result != 0 && canSave) checks.Fault(where + ": failed");
    if (result != 0 && Exists(path)) checks.Fault(where + ": a failed save left its target");
    if (result == 0) CheckRoundTrip(checks, c, ws, a, path, selection);
    return result;
}

// ---------------------------------------------------------------------------
// The run

// Three records that a plain open must leave as they are: blocks, side blocks,
// links between them, two of them selected.
void AddKeptRecords(FuzzHost& h) {
    TestHost& host = h.host;
    auto base = [](uint32_t type, uint16_t number, int32_t x, int32_t y) {
        TCompoRec r{};
        r.TypeId = type;
        r.SubType = 2;
        r.Prefix[0] = u'K';
        r.PosX = x;
        r.PosY = y;
        r.Width = 40;
        r.Height = 20;
        r.Number = number;
        r.Style = 1;
        r.Aspect = 1;
        r.Texts[0][0] = u'k';
        r.Texts[19][0] = u'z';
        return r;
    };
    auto link = [](TCompoRec& r, size_t k, uint32_t type, uint16_t number, uint8_t peer) {
        r.LinkCount = static_cast<uint16_t>(std::max<size_t>(r.LinkCount, k + 1));
        r.Links[k] = TCompoLink{4, -4, type, number, peer, 0x77};
        for (size_t j = 0; j < TARVERS_POINTS_PER_LINK; ++j)
            r.Points[k][j] = TPointPair{static_cast<int16_t>(j), static_cast<int16_t>(-static_cast<int>(k))};
    };
    auto filled = [](size_t n, uint8_t first) {
        Bytes b(n);
        for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(first + i);
        return b;
    };

    TCompoRec plain = base(kTypePlain, 1, 100, 100);
    plain.ModData = host.BlockWith(filled(kPlainModData, 1));
    plain.ModDataSize = kPlainModData;
    plain.AreaData = host.BlockWith(filled(kPlainArea, 2));
    plain.AreaSize = kPlainArea;
    plain.SideBlocks[0] = TSideBlock{kTypeText, 6, {}, host.BlockWith(filled(6, 3))};
    plain.Selected = 1;
    link(plain, 0, kTypeSwitch, 2, 0);
    link(plain, 1, kTypeSource, 1, 1);

    TCompoRec sw = base(kTypeSwitch, 2, 300, 40);
    sw.ModData = host.BlockWith(filled(kSwitchModData, 4));
    sw.ModDataSize = kSwitchModData;
    link(sw, 0, kTypePlain, 1, 0);

    TCompoRec source = base(kTypeSource, 1, 3000, 3000);
    source.ModData = host.BlockWith(filled(kSourceModData, 5));
    source.ModDataSize = kSourceModData;
    source.AreaData = host.BlockWith(filled(kSourceArea, 6));
    source.AreaSize = kSourceArea;
    source.Selected = 1;
    link(source, 0, kTypeSwitch, 2, 0);
    link(source, 1, kTypePlain, 1, 1);

    host.AddRecord(plain);
    host.AddRecord(sw);
    host.AddRecord(source);
    host.doc.SlotMax[TARVERS_SHARED_SLOT] = 1;
    host.doc.SlotMax[kSwitchSlot + 1] = 2;
    host.doc.DocMode = 4;
    host.doc.SheetWidth = 3745;
    host.doc.SheetHeight = 3745;
    const char16_t title[] = u"kept records";
    std::copy(std::begin(title), std::end(title), host.doc.Title);
}

// The circuit file of an input: the bytes behind the control bytes, with a version
// word outside 2..7 folded onto 2..7 unless the input keeps it.
Bytes CircuitOf(const Control& c, const uint8_t* data, size_t size, int& version) {
    Bytes file;
    if (size > kControlBytes) file.assign(data + kControlBytes, data + size);
    version = -1;
    if (file.size() < 4) return file;
    int32_t word;
    std::memcpy(&word, file.data(), 4);
    if (!c.rawVersion && (word < 2 || word > 7)) {
        word = static_cast<int32_t>(2 + static_cast<uint32_t>(word) % 6);
        std::memcpy(file.data(), &word, 4);
    }
    version = word;
    return file;
}

void WriteWhole(const std::string& path, const Bytes& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) throw std::runtime_error("cannot write " + path);
    const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (std::fclose(f) != 0 || !ok) throw std::runtime_error("cannot write " + path);
}

bool Refused(Refuse r, bool merge) {
    return r == Refuse::Both || r == (merge ? Refuse::Merge : Refuse::Plain);
}

}  // namespace

// ---------------------------------------------------------------------------
// Workspace

Workspace::Workspace() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tarvers-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make the fuzz folder " + pattern);
    folder_ = pattern;
    std::filesystem::create_directory(Temp());
    Set("TMPDIR", Temp().c_str());
    Set(TARVERS_SETTINGS_ENV, Settings().c_str());
    Set(TARVERS_CODEPAGE_ENV, nullptr);
    FillDatabases();
}

Workspace::~Workspace() {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->had)
            ::setenv(it->name.c_str(), it->value.c_str(), 1);
        else
            ::unsetenv(it->name.c_str());
    }
}

void Workspace::Set(const char* name, const char* value) {
    auto known = std::find_if(saved_.begin(), saved_.end(), [&](const SavedEnv& s) { return s.name == name; });
    if (known == saved_.end()) {
        SavedEnv s;
        s.name = name;
        if (const char* old = std::getenv(name)) {
            s.had = true;
            s.value = old;
        }
        saved_.push_back(s);
    }
    if (value != nullptr)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
}

void Workspace::UseCodePage(const char* codePage) {
    if (codePage_ == codePage) return;
    codePage_ = codePage;
    Set(TARVERS_CODEPAGE_ENV, *codePage != '\0' ? codePage : nullptr);
}

void Workspace::UseSettings(int variant) {
    if (settings_ == variant) return;
    settings_ = variant;
    const char* content = kSettings[variant].content;
    if (content == nullptr) {
        std::remove(Settings().c_str());
        return;
    }
    const std::string text = content;
    WriteWhole(Settings(), Bytes(text.begin(), text.end()));
}

// Four small databases: a diode whose parts are numbered 1, 2 and 5, transistors,
// a database of one number a part, and MOS parts of 30 numbers, of which only
// those whose 25th number is 0 count.
void Workspace::FillDatabases() {
    bank.databases[u"DBDiode.xml"] = {{1, 0.6, 1e-14, 1}, {2, 0.7, 2e-14, 1.5}, {5, 0.3, 5e-9, 2}};
    bank.databases[u"DBTrans.xml"] = {{1, 100, 0.7, 1e-15, 5, 6}, {3, 250, 0.65, 2e-15, 7, 8}};
    bank.databases[u"DBTec.xml"] = {{1}, {2}};
    std::vector<double> mos(30, 0.5);
    std::vector<double> mos2 = mos;
    std::vector<double> mos3 = mos;
    mos[0] = 1;
    mos[24] = 0;
    mos2[0] = 2;
    mos2[24] = 1;  // not counted
    mos3[0] = 2;
    mos3[24] = 0;
    bank.databases[u"DBMos.xml"] = {mos, mos2, mos3};
}

// The databases and none change places, so that no input allocates what another
// frees: libFuzzer looks for leaks in every input whose counts differ.
void Workspace::UseDatabases(bool empty) {
    if (databasesEmpty_ == empty) return;
    databasesEmpty_ = empty;
    std::swap(bank.databases, spareDatabases_);
}

// ---------------------------------------------------------------------------
// One input

Outcome RunInput(Workspace& ws, const uint8_t* data, size_t size) {
    Outcome out;
    Checks checks(out.problems);
    const Control c = DecodeControl(data, size);
    const Bytes file = CircuitOf(c, data, size, out.version);
    const bool versionKnown = out.version >= 2 && out.version <= 7;

    WriteWhole(ws.Circuit(), file);
    std::remove(ws.WholeSave().c_str());
    std::remove(ws.SelectionSave().c_str());
    ws.UseCodePage(kCodePages[c.codePage]);
    ws.UseSettings(c.settings);
    ws.UseDatabases(c.bankEmpty);
    ws.bank.has = {true, true, true, true};
    if (c.bankMissing == 1) ws.bank.Without(test::DbEntry::LoadDB);
    if (c.bankMissing == 2) ws.bank.Without(test::DbEntry::ReadNumDB);
    if (c.bankMissing == 3) ws.bank.Without(test::DbEntry::CloseDB);
    // The curve step is carried from one curve to the next for the process: every
    // input starts where a fresh process would.
    v2::ProcessCurveStep() = v2::CurveStep{};

    {
        FuzzHost a(c, ws.bank, true);
        TestHost& host = a.host;
        host.SetFileName(ws.Circuit());
        host.CallTarvel();
        if (c.keptRecords) AddKeptRecords(a);
        if (c.refuseAlloc != 0) host.failAllocAt = host.AllocCalls() + c.refuseAlloc;

        host.failReserve = Refused(c.refuseReserve, false);
        BeforeOpen beforePlain(a);
        const uint8_t plain = host.Open(false);
        out.plainOpen = plain;
        CheckOpen(checks, a, beforePlain, "plain open", plain, versionKnown, host.failReserve);

        if (!c.noMerge) {
            // Merge the same file into what the plain open left.
            host.view.Zoom = kZooms[c.zoom];
            host.doc.PasteX = kPastes[c.pasteX];
            host.doc.PasteY = kPastes[c.pasteY];
            if (c.sheet == 0) {
                if (host.doc.SheetWidth == 0) host.doc.SheetWidth = 3745;
                if (host.doc.SheetHeight == 0) host.doc.SheetHeight = 3745;
            } else {
                host.doc.SheetWidth = kSheets[c.sheet][0];
                host.doc.SheetHeight = kSheets[c.sheet][1];
            }
            host.failReserve = Refused(c.refuseReserve, true);
            BeforeOpen beforeMerge(a);
            const uint8_t merged = host.Open(true);
            out.merge = merged;
            CheckOpen(checks, a, beforeMerge, "merge", merged, versionKnown, host.failReserve);
        }

        const bool opened = out.plainOpen == 0 || out.merge == 0;
        if (opened && (c.save == SaveKind::Whole || c.save == SaveKind::Both))
            out.wholeSave = Save(checks, c, ws, a, false);
        if (opened && (c.save == SaveKind::Selection || c.save == SaveKind::Both))
            out.selectionSave = Save(checks, c, ws, a, true);
    }

    if (!FolderEntries(ws.Temp()).empty())
        checks.Fault("the temporary folder holds what an open left: " + FolderEntries(ws.Temp()).front());
    for (const std::string& name : FolderEntries(ws.Folder()))
        if (name != "circuit.trvc" && name != "whole.trvc" && name != "selection.trvc" && name != "settings.ini" &&
            name != "tmp")
            checks.Fault("a call left " + name + " beside the circuit");
    // Cleared here rather than by the next input, which would free what this one
    // allocated.
    ws.bank.ClearJournal();
    return out;
}

}  // namespace tarvers::fuzz
