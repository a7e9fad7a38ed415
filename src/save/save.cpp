#include "save/save.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "base/utf.h"
#include "host/host_refs.h"
#include "io/file_writer.h"
#include "io/stored_io.h"
#include "layout/circuit.h"
#include "platform/platform.h"
#include "platform/quiet_float.h"

namespace tarvers {

namespace {

constexpr int32_t kFormatVersion = 7;

// What a record's block pointer (ModData, AreaData, a side block's Data) is stored
// as when it is not null.  Only null or not null means anything in a file, and an
// address would make two saves of one document differ and hand the host's memory
// layout to whoever gets the file.
constexpr uintptr_t kStoredBlock = 1;

void* StoredPointer(const void* p) {
    return p != nullptr ? reinterpret_cast<void*>(kStoredBlock) : nullptr;
}

uint64_t LinkKey(uint32_t typeId, uint16_t number) {
    return (static_cast<uint64_t>(typeId) << 16) | number;
}

// What the selection save takes from the document before it writes anything, in
// one pass over the records: the selected components, in document order, which
// are the N that the header announces and the entries that follow it; and an
// index of every component by (TypeId, Number), one sorted array, so that the
// links to unselected components are cut in a time linear in the circuit's
// size.  The first component with a link's (TypeId, Number) decides, as a
// search from index 0 would.
class Selection {
public:
    Selection(const HostRefs& h, uint16_t count) {
        targets_.reserve(count);
        for (uint16_t j = 0; j < count; ++j) {
            const TCompoRec& r = h.record(j);
            const bool selected = r.Selected == 1;
            targets_.push_back({LinkKey(r.TypeId, r.Number), j, selected});
            if (selected) indices_.push_back(j);
        }
        std::sort(targets_.begin(), targets_.end());
    }
    const std::vector<uint16_t>& indices() const { return indices_; }
    // Cuts the links of `copy` whose component is in the document and not selected.
    void Cut(TCompoRec& copy) const {
        for (size_t k = 0; k < UsedLinks(copy); ++k) {
            TCompoLink& link = copy.Links[k];
            if (link.TypeId == 0) continue;
            uint64_t key = LinkKey(link.TypeId, link.Number);
            auto it = std::lower_bound(targets_.begin(), targets_.end(), Target{key, 0, false});
            if (it == targets_.end() || it->key != key || it->selected) continue;
            link.TypeId = 0;
            link.Number = 0;
            link.PeerSlot = 0;
            std::memset(copy.Points[k], 0, sizeof copy.Points[k]);
        }
    }

private:
    struct Target {
        uint64_t key;
        uint16_t index;
        bool selected;
        bool operator<(const Target& o) const { return key != o.key ? key < o.key : index < o.index; }
    };
    std::vector<Target> targets_;
    std::vector<uint16_t> indices_;
};

// The entry points that a save calls, looked up once a module: a module's
// exports stay what they are, while the table that names the module is read
// afresh for every record.
class SaveEntries {
public:
    struct Entries {
        TPointCompoFn pointCompo;
        TInitFlagFn initFlag;
    };
    const Entries& Of(TModuleHandle module) {
        for (const auto& [handle, entries] : seen_)
            if (handle == module) return entries;
        seen_.push_back({module,
                         {platform::FindEntryAs<TPointCompoFn>(module, "PointCompo"),
                          platform::FindEntryAs<TInitFlagFn>(module, "InitFlag")}});
        return seen_.back().second;
    }

private:
    std::vector<std::pair<TModuleHandle, Entries>> seen_;
};

// "Pistes" and "Distance": the low byte of the value's absolute value; 1 when the
// value or the key is missing.  A value of another type fails the save.
uint8_t SettingByte(const char* name) {
    int32_t v = 0;
    switch (platform::ReadCircuitSetting(name, v)) {
        case platform::SettingStatus::Found: {
            uint32_t magnitude = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
            return static_cast<uint8_t>(magnitude & 0xFFu);
        }
        case platform::SettingStatus::Missing:
        case platform::SettingStatus::NoKey:
            return 1;
        case platform::SettingStatus::WrongType:
            break;
    }
    Fail("the setting " + platform::CircuitSettingPlace(name) + " holds a value that is not an integer");
}

// Days since 30 December 1899 of a civil date (an OLE Automation date, whole days).
double OleDate(const platform::CivilDate& d) {
    // Days from 1970-01-01 by the proleptic Gregorian calendar.
    int y = d.year - (d.month <= 2 ? 1 : 0);
    int era = (y >= 0 ? y : y - 399) / 400;
    unsigned yoe = static_cast<unsigned>(y - era * 400);
    unsigned mp = d.month > 2 ? d.month - 3 : d.month + 9;
    unsigned doy = (153 * mp + 2) / 5 + d.day - 1;
    unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    long days1970 = static_cast<long>(era) * 146097 + static_cast<long>(doe) - 719468;
    // The save's one piece of floating-point arithmetic.
    platform::QuietFloatingPoint quiet;
    return static_cast<double>(days1970 + 25569);
}

struct TrailerValues {
    uint8_t trackMode;
    uint8_t distanceMode;
    double saveDate;
};

void WriteTrailer(FileWriter& out, const TCircuitDoc& doc, const TrailerValues& v) {
    layout::Trailer t{};
    t.Head.TrackMode = v.trackMode;
    t.Head.DistanceMode = v.distanceMode;
    std::memcpy(t.Head.CreateDate, doc.CreateDate, sizeof t.Head.CreateDate);
    t.Head.SaveDate = v.saveDate;
    std::memcpy(t.Head.Title, doc.Title, sizeof t.Head.Title);
    t.Sheet = {.SheetWidth = doc.SheetWidth, .SheetHeight = doc.SheetHeight};
    t.Kind = {.SheetKind = doc.SheetKind};
    t.Ints = {.TrailerInt1 = doc.TrailerInt1, .TrailerInt2 = doc.TrailerInt2};
    WriteStored(out, t);
}

void WriteHeader(FileWriter& out, int16_t docMode, uint16_t n) {
    WriteStored(out, layout::FormatVersion{.Version = kFormatVersion});
    WriteStored(out, layout::HeaderWithDocMode{.DocMode = docMode, .Count = n});
}

// Writes the rest of the component entry of record i behind its scratch copy,
// which the writer holds at its place in the file: the block pointers of the
// copy are stored as 0 or kStoredBlock, then its area data and side-block data
// follow.  A size without its data cannot be stored: every later entry would
// shift.
void WriteEntry(FileWriter& out, uint16_t i, TCompoRec& copy) {
    if (copy.AreaData == nullptr && copy.AreaSize != 0)
        Fail(RecordName(i) + ": its AreaSize is " + std::to_string(copy.AreaSize) + " but it has no area data");
    platform::WritePiece blocks[1 + TARVERS_SIDE_BLOCKS];
    size_t count = 0;
    if (copy.AreaData != nullptr) blocks[count++] = {copy.AreaData, copy.AreaSize};
    for (size_t k = 0; k < TARVERS_SIDE_BLOCKS; ++k) {
        TSideBlock& b = copy.SideBlocks[k];
        if (b.Size != 0 && b.Data == nullptr)
            Fail(RecordName(i) + ": its side block " + std::to_string(k) + " has a Size of " + std::to_string(b.Size) +
                 " but no data");
        if (b.Size != 0) blocks[count++] = {b.Data, b.Size};
        b.Data = StoredPointer(b.Data);
    }
    copy.AreaData = StoredPointer(copy.AreaData);
    copy.ModData = StoredPointer(copy.ModData);
    // The copy is final: the writes below may send it out.
    for (size_t b = 0; b < count; ++b) out.Write(blocks[b].data, blocks[b].size);
}

// The module name of an entry, for a message.
std::string ModuleName(const TModuleEntry& entry) {
    std::u16string name;
    for (size_t k = 0; k < TARVERS_MODULE_NAME_UNITS && entry.Name[k] != u'\0'; ++k) name += entry.Name[k];
    return Utf8FromUtf16(name);
}

// Writes the entry of record i: its scratch copy, with the links to unselected
// components cut in a selection save, completed by its module (PointCompo in a
// whole save, then InitFlag), and its blocks.
void SaveRecord(FileWriter& out, const HostRefs& h, uint16_t i, const Selection* selection, SaveEntries& entries) {
    // The scratch copy that the module completes is the one written.
    TCompoRec& copy = PlaceStored(out, h.record(i));
    if (selection != nullptr) selection->Cut(copy);
    const size_t m = FindModuleAnywhere(h.modules(), copy.TypeId);
    const SaveEntries::Entries& module = entries.Of(m != kNoModule ? h.modules()[m].Handle : nullptr);
    if (selection == nullptr) {
        if (module.pointCompo == nullptr) {
            if (m == kNoModule) Fail(RecordName(i) + ": no module serves its component type " + Hex(copy.TypeId));
            Fail(RecordName(i) + ": its module " + ModuleName(h.modules()[m]) + " has no PointCompo");
        }
        module.pointCompo(&copy);
    }
    if (module.initFlag != nullptr) module.initFlag(&copy);
    WriteEntry(out, i, copy);
}

uint8_t SaveDocument(TCircuitDoc** docRef, THostView** viewRef, TModuleTable** tableRef, SaveScope scope) {
    HostRefs h(docRef, viewRef, tableRef, nullptr);
    h.view();  // a save that cannot mark the view fails before it writes anything
    const uint16_t count = h.doc().Count;
    std::unique_ptr<Selection> selection;
    if (scope == SaveScope::Selection) selection = std::make_unique<Selection>(h, count);
    const auto n = selection != nullptr ? static_cast<uint16_t>(selection->indices().size()) : count;

    FileWriter out(h.doc().FileName);
    WriteHeader(out, h.doc().DocMode, n);
    SaveEntries entries;
    if (selection != nullptr) {
        for (uint16_t i : selection->indices()) SaveRecord(out, h, i, selection.get(), entries);
    } else {
        for (uint16_t i = 0; i < count; ++i) SaveRecord(out, h, i, nullptr, entries);
    }

    TrailerValues values{};
    values.trackMode = SettingByte("Pistes");
    values.distanceMode = SettingByte("Distance");
    values.saveDate = OleDate(platform::Today());
    WriteTrailer(out, h.doc(), values);
    out.Commit();

    TCircuitDoc& doc = h.doc();
    doc.TrackMode = values.trackMode;
    doc.DistanceMode = values.distanceMode;
    doc.SaveDate = values.saveDate;
    doc.Saved = 1;
    h.view().SavedMark = 1;
    return 0;
}

}  // namespace

uint8_t SaveCircuit(TWindowHandle, TCircuitDoc** docRef, THostView** viewRef, TModuleTable** tableRef,
                    SaveScope scope) {
    try {
        return SaveDocument(docRef, viewRef, tableRef, scope);
    } catch (const Failure& f) {
        // Named by the path the host gave, so that the reason says which save failed.
        const TCircuitDoc* doc = docRef != nullptr ? *docRef : nullptr;
        const char16_t* name = doc != nullptr ? doc->FileName : nullptr;
        Fail("cannot save " + (name != nullptr ? Utf8FromUtf16(name) : std::string("(no file name)")) + ": " +
             f.what());
    }
}

}  // namespace tarvers
