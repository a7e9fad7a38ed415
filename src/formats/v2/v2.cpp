// Format 2, the oldest: no stored records but a fixed table of 250 short
// component entries and one of 500 equation entries, then one embedded part file
// per component.  The part files are held in memory for the open, every entry is
// translated into a current record and handed to its module, and the connections
// are rebuilt from the entries' pin lists.
#include <cstring>
#include <string>

#include "base/failure.h"
#include "formats/readers.h"
#include "formats/v2/handover.h"
#include "formats/v2/links.h"
#include "formats/v2/part_files.h"
#include "formats/v2/translate.h"
#include "formats/v2/v2_open.h"
#include "io/stored_io.h"
#include "layout/circuit.h"

namespace tarvers {

namespace v2 {

namespace {

bool IsRequiredType(uint32_t typeId) {
    for (uint32_t t : kRequiredTypes)
        if (t == typeId) return true;
    return false;
}

// The entries in use of the module table (up to the first without a handle)
// must hold the eleven types exactly once each, as far as a count can tell.
void CheckModuleTypes(const V2Open& v) {
    ModuleArray modules = v.session.host.modules();
    size_t count = 0;
    for (size_t m = 0; m < modules.count && modules[m].Handle != nullptr; ++m)
        if (IsRequiredType(modules[m].TypeId)) ++count;
    if (count != kRequiredTypes.size())
        Fail("the module table holds " + CountOf(count, "module", "modules") +
             " of the eleven component types that a version-2 circuit needs, not 11");
}

// A fresh open starts the numbering and the sheet anew.
void ResetForFreshOpen(const V2Open& v) {
    v.session.RecountKeptRecords(true);
    TCircuitDoc& doc = v.session.host.doc();
    doc.SheetWidth = layout::kDefaultSheetSide;
    doc.SheetHeight = layout::kDefaultSheetSide;
    doc.SheetKind = layout::kDefaultSheetKind;
}

// The part of the head where the file ends, so that the reason names what it lacks.
void CheckHeadInFile(const FileReader& file) {
    const struct {
        const char* what;
        uint64_t from;
        uint64_t to;
    } parts[] = {{"the number of components", kTablesOffset, kCompoTableOffset},
                 {"the component table", kCompoTableOffset, kEquationCountOffset},
                 {"the number of equations", kEquationCountOffset, kEquationTableOffset},
                 {"the equation table", kEquationTableOffset, kEmbeddedFilesOffset}};
    for (const auto& p : parts)
        if (file.Size() < p.to) Fail(BeyondTheEnd(file.Size(), p.what, p.from, p.to - p.from));
}

void ReadTables(V2Open& v) {
    CheckHeadInFile(v.session.file());
    ReadStoredInto(v.session.file(), v.tables, "the tables of the circuit");
    const uint16_t n = v.tables.CompoCount;
    if (n > kCompoEntries)
        Fail("the file announces " + CountOf(n, "component", "components") + "; its table holds " +
             std::to_string(kCompoEntries));
    const uint16_t m = v.tables.EquationCount;
    if (m > kEquationEntries)
        Fail("the file announces " + CountOf(m, "equation", "equations") + "; its table holds " +
             std::to_string(kEquationEntries));
    v.compoCount = n;
    v.equationCount = m;
}

// MinX and MinY: the smallest EntryX and EntryY of the used entries.
void FindSmallestPosition(const V2Open& v) {
    for (size_t i = 1; i <= v.compoCount; ++i)
        v.session.NoteNewPosition(v.recordOf(i), v.entry(i).EntryX, v.entry(i).EntryY);
}

// Rounds toward minus infinity to a multiple of g.
int32_t SnapDown(int32_t x, int32_t g) {
    int32_t q = x / g;
    if (x % g != 0 && x < 0) --q;
    return q * g;
}

// TextsMode: the low byte of the setting "Textes", read afresh for every record;
// 0 when the key or the value is missing.
uint8_t TextsModeSetting() {
    int32_t value = 0;
    switch (platform::ReadCircuitSetting("Textes", value)) {
        case platform::SettingStatus::Found:
            return static_cast<uint8_t>(static_cast<uint32_t>(value) & 0xFFu);
        case platform::SettingStatus::Missing:
        case platform::SettingStatus::NoKey:
            return 0;
        case platform::SettingStatus::WrongType:
            break;
    }
    Fail("the circuit setting \"Textes\" holds a value that is not an integer");
}

// Steps 1 to 8 of a record: what every entry gets before its translation.
void PrepareRecord(const V2Open& v, size_t i, uint8_t textsMode) {
    const OpenSession& s = v.session;
    const V2CompoEntry& e = v.entry(i);
    const TGridInfo& grid = s.grid();
    const TCircuitDoc& doc = s.host.doc();
    int32_t x = e.EntryX;
    int32_t y = e.EntryY;
    if (s.merge) {
        x = AddWrap(x, doc.PasteX);
        y = AddWrap(y, doc.PasteY);
    }
    if (grid.GridOn != 0 && grid.SnapOn != 0) {
        int32_t g = grid.CoarseGrid != 0 ? 16 : 8;
        x = SnapDown(x, g);
        y = SnapDown(y, g);
    }

    // No host message or module call happens while the record is prepared.
    TCompoRec& r = s.host.record(v.recordOf(i));
    for (TCompoLink& link : r.Links) {
        link.OffsetX = 0;
        link.OffsetY = 0;
        link.TypeId = 0;
        link.Number = 0;
        link.PeerSlot = 0;
    }
    r.Selected = 0;
    std::memset(r.Points, 0, sizeof r.Points);
    r.PosX = x;
    r.PosY = y;
    KeepOnSheet(r, doc);
    r.Angle = e.Pins[0].Mark == kReversedMark ? 180 : 0;
    r.Aspect = 1;
    r.Style = 1;
    r.TextsMode = textsMode;
    r.ModDataSize = 0;
    r.ModData = nullptr;
    r.AreaSize = 0;
    r.AreaData = nullptr;
    for (TSideBlock& b : r.SideBlocks) {
        b.TypeId = 0;
        b.Size = 0;
        b.Data = nullptr;
    }
    std::memset(r.Texts, 0, sizeof r.Texts);
}

void ClearTrailerFields(const OpenSession& s) {
    TCircuitDoc& doc = s.host.doc();
    doc.TrackMode = 0;
    doc.DistanceMode = 0;
    std::memset(doc.Title, 0, sizeof doc.Title);
    doc.TrailerInt1 = 0;
    doc.TrailerInt2 = 0;
}

void Read(V2Open& v) {
    OpenSession& s = v.session;
    CheckModuleTypes(v);
    s.Begin();
    if (!s.merge) ResetForFreshOpen(v);
    s.host.doc().DocMode = 1;

    ReadTables(v);
    FindSmallestPosition(v);
    CheckLetters(v);
    TakeEmbeddedFiles(v);
    if (!s.merge) {
        const auto dates = ReadStored<V2Dates>(s.file(), "the block of the circuit's dates");
        TCircuitDoc& doc = s.host.doc();
        std::memcpy(doc.CreateDate, dates.CreateDate, sizeof doc.CreateDate);
        doc.SaveDate = dates.SaveDate;
    }
    s.CloseFile();

    s.Reserve(v.compoCount);
    if (s.merge) s.ApplyMergeOffsets();
    v.separator = platform::DecimalSeparator();

    for (size_t i = 1; i <= v.compoCount; ++i) {
        try {
            PrepareRecord(v, i, TextsModeSetting());
            TranslateEntry(v, i);
            HandOver(v, i);
        } catch (const Failure& f) {
            // Every reason of the component pass names the entry it ended at.
            Fail("component " + EntryName(v, i) + ", record " + std::to_string(v.recordOf(i)) + ": " + f.what());
        }
    }

    RebuildLinks(v);
    if (s.merge)
        s.host.doc().DocMode = s.rememberedDocMode;
    else
        ClearTrailerFields(s);
    s.Finish();
}

}  // namespace

}  // namespace v2

void ReadVersion2(OpenSession& s) {
    // The reader keeps process-wide state (the curve step): one version-2 open at
    // a time in the process.
    platform::RunUnderReaderLock(
        [](void* session) {
            v2::V2Open v(*static_cast<OpenSession*>(session));
            v2::Read(v);
        },
        &s);
}

}  // namespace tarvers
