/*
 * Builds the bytes of stored circuit files in formats 2 to 7 from in-memory descriptions, and adds
 * small helpers for wide text, dates and whole-file input and output. Build dispatches formats 3
 * to 7, while format 2 has its own input type and is reached through BuildV2. Each builder appends
 * its pieces in file order: the header, the components' entries or tables, the data that belongs
 * to them, then the trailer. Optional overrides in the description replace a derived count or
 * length without changing the data written, so a file can be made to contradict itself.
 */
#include "builders.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "layout/circuit.h"

namespace tarvers::build {

namespace {

// Bytes are added only at the end, so the order of the calls is the order in the file.
class Stream {
public:
    template <typename T>
    void Put(const T& v) {
        const StoredBytes<T> b = Encode(v);
        bytes.insert(bytes.end(), b.begin(), b.end());
    }
    void Append(const Bytes& b) { bytes.insert(bytes.end(), b.begin(), b.end()); }
    Bytes bytes;
};

// A counted string: a length byte, then the text cut to the capacity and
// zero-padded.
template <size_t Capacity>
layout::CountedText<Capacity> Counted(const std::string& text, std::optional<uint8_t> length) {
    layout::CountedText<Capacity> counted{};
    const std::string t = text.substr(0, Capacity);
    // An explicit length is stored as given, even beyond the capacity or the text. With a capacity
    // of 9, an 11-character text stores Length 9 and its first nine characters; an override of 200
    // stores Length 200 with the same nine.
    counted.Length = length ? *length : static_cast<uint8_t>(t.size());
    std::memcpy(counted.Text, t.data(), t.size());
    return counted;
}

// Serves the records of formats 3 to 6. The Data pointer of a side block has no place in this
// table, so only its type and size are carried over.
void PutOldSideTable(layout::TOldSideBlock (&table)[TARVERS_SIDE_BLOCKS], const TCompoRec& r) {
    for (size_t k = 0; k < TARVERS_SIDE_BLOCKS; ++k) {
        table[k].TypeId = r.SideBlocks[k].TypeId;
        table[k].Size = r.SideBlocks[k].Size;
        // The six bytes behind Size carry nothing a reader takes.
        std::memset(table[k].Unused6, 0x6B, sizeof table[k].Unused6);
    }
}

// The head and the tail that the records of formats 3 to 5 share.
void PutOldCommon(layout::OldCompoHead& head, layout::OldCompoTail& tail, const Component& c) {
    const TCompoRec& r = c.rec;
    head.TypeId = r.TypeId;
    head.SubType = r.SubType;
    head.Prefix = Counted<9>(c.prefix8, c.prefixLength);
    head.PosX = r.PosX;
    head.PosY = r.PosY;
    head.Width = r.Width;
    head.Height = r.Height;
    head.Unused28 = 0x5A5A5A5A;
    head.Number = r.Number;
    head.Angle = r.Angle;
    head.Style = r.Style;
    head.LinkCount = r.LinkCount;
    // The stored array sets how many bytes are copied, so r.Links must be at least that long and
    // laid out alike. LinkCount is copied as it stands and is not limited to that array.
    std::memcpy(head.Links, r.Links, sizeof head.Links);
    for (size_t k = 0; k < TARVERS_TEXT_COUNT; ++k) tail.Texts[k] = Counted<15>(c.texts8[k], c.textLengths[k]);
    PutOldSideTable(tail.SideTable, r);
    tail.Aspect = r.Aspect;
    tail.TextsMode = r.TextsMode;
}

// The side data comes last whether or not the area is written here. No length is put in front of
// either, and sideData is not compared with the Size fields in the record.
void PutEntryData(Stream& s, const Component& c, bool withArea) {
    if (withArea) s.Append(c.area);
    for (const Bytes& b : c.sideData) s.Append(b);
}

// The result changes the header alone: every component is still written when the override says
// fewer or more. Without an override the number is cut to 16 bits, so 65536 components would be
// stored as 0.
uint16_t StoredCount(const Circuit& c) {
    return c.countOverride ? *c.countOverride : static_cast<uint16_t>(c.components.size());
}

// The trailer of formats 6 and 7: 68 or 76 bytes, cut to trailerBytes.
Bytes NewTrailer(const Circuit& c, bool withInts) {
    layout::Trailer t{};
    t.Head.TrackMode = c.trackMode;
    t.Head.DistanceMode = c.distanceMode;
    std::memcpy(t.Head.CreateDate, c.createDate.data(), sizeof t.Head.CreateDate);
    t.Head.SaveDate = c.saveDate;
    std::memcpy(t.Head.Title, c.title.data(), sizeof t.Head.Title);
    t.Sheet = {.SheetWidth = c.sheetWidth, .SheetHeight = c.sheetHeight};
    t.Kind = {.SheetKind = c.sheetKind};
    t.Ints = {.TrailerInt1 = c.trailerInt1, .TrailerInt2 = c.trailerInt2};
    Bytes b = BytesOf(t);
    // The two trailer integers are the last 8 bytes of the layout, so shortening 76 bytes to 68
    // removes just them.
    b.resize(withInts ? b.size() : layout::kV6TrailerSize);
    // The minimum keeps trailerBytes from lengthening the trailer with zeros: 10 leaves the first
    // 10 bytes, 100 leaves a 68-byte trailer as it is.
    if (c.trailerBytes) b.resize(std::min(b.size(), *c.trailerBytes));
    return b;
}

// The 43-byte trailer of formats 3 to 5.
Bytes OldTrailer(const Circuit& c) {
    layout::OldTrailer t{};
    t.TrackMode = c.trackMode;
    t.DistanceMode = c.distanceMode;
    std::memcpy(t.CreateDate, c.createDate.data(), sizeof t.CreateDate);
    t.SaveDate = c.saveDate;
    t.Title = Counted<20>(c.title8, c.title8Length);
    t.SheetWidth = c.sheetWidth;
    t.SheetHeight = c.sheetHeight;
    return BytesOf(t);
}

// An explicit block list replaces the derived one entirely; an empty list still writes a count of
// 0. Otherwise components with areas of 0, 16 and 4 bytes give two blocks, with CompoIndex 1 and 2
// and DataLength 16 and 4.
Bytes AreaSection(const Circuit& c) {
    std::vector<AreaBlock> blocks;
    if (c.areaBlocks) {
        blocks = *c.areaBlocks;
    } else {
        for (size_t i = 0; i < c.components.size(); ++i) {
            const Component& comp = c.components[i];
            if (comp.area.empty()) continue;
            blocks.push_back(AreaBlock{comp.rec.TypeId, static_cast<int32_t>(i), static_cast<int32_t>(comp.area.size()),
                                       1, comp.area});
        }
    }
    Stream s;
    s.Put<uint16_t>(static_cast<uint16_t>(blocks.size()));
    for (const AreaBlock& b : blocks) {
        s.Put(layout::V4AreaHeader{.TypeId = b.typeId,
                                   .Unused4 = 0x3C3C3C3C,
                                   .CompoIndex = b.compoIndex,
                                   .DataLength = b.dataLength,
                                   .HasData = b.hasData});
        // The flag alone decides whether data follows. DataLength is not consulted, so an explicit
        // block may announce another length than it carries.
        if (b.hasData != 0) s.Append(b.data);
    }
    return s.bytes;
}

// The header of a format: the version, DocMode where the format stores it, N.
Bytes Header(const Circuit& c, int version) {
    Stream s;
    s.Put(layout::FormatVersion{.Version = version});
    if (version == 3 || version == 4)
        s.Put(layout::HeaderWithoutDocMode{.Count = StoredCount(c)});
    else
        s.Put(layout::HeaderWithDocMode{.DocMode = c.docMode, .Count = StoredCount(c)});
    return s.bytes;
}

Bytes BuildOld(const Circuit& c, int version) {
    Stream s;
    s.Append(Header(c, version));
    for (const Component& comp : c.components) {
        // Format 5 shares the record of format 4; what differs is that its area data follows each
        // record instead of being gathered in a section.
        s.Append(version == 3 ? RecordV3(comp) : RecordV4(comp));
        PutEntryData(s, comp, version == 5);
    }
    // In formats 3 and 4 the section is present even when no component has an area; it is then
    // just the two-byte count.
    if (version != 5) s.Append(AreaSection(c));
    s.Append(c.gap);
    s.Append(OldTrailer(c));
    return s.bytes;
}

}  // namespace

Bytes RecordV7(const Component& c) {
    // The pointers and sizes are overwritten below, so the work is done on a copy and the caller's
    // component stays unchanged.
    TCompoRec r = c.rec;
    // Stored pointers mean nothing in a file; the builder writes junk into them, and
    // only where a block exists when the record is stored as a save leaves it.
    const auto address = [&c](bool exists) { return !c.storedAsSaved || exists ? c.junk : uint64_t{0}; };
    const uint64_t modData = address(r.ModDataSize != 0);
    const uint64_t areaData = address(!c.area.empty());
    // Copying the bytes places an arbitrary 64-bit value in the pointer field. The fixed 8
    // requires 8-byte pointers; with shorter ones it would run over the neighbouring field.
    std::memcpy(&r.ModData, &modData, 8);
    std::memcpy(&r.AreaData, &areaData, 8);
    for (TSideBlock& b : r.SideBlocks) {
        const uint64_t data = address(b.Size != 0);
        std::memcpy(&b.Data, &data, 8);
    }
    if (!c.storedAsSaved) {
        r.ModDataSize = static_cast<uint16_t>(c.junk);
        r.AreaSize = static_cast<uint16_t>(c.junk >> 16);
    } else {
        // The size comes from the bytes that PutEntryData will append, not from the AreaSize in
        // c.rec, so record and data agree.
        r.AreaSize = static_cast<uint16_t>(c.area.size());
    }
    return BytesOf(r);
}

Bytes RecordV6(const Component& c) {
    const TCompoRec& r = c.rec;
    // make_unique zeroes the record, so a field that is not assigned below is stored as 0.
    auto stored = std::make_unique<layout::V6CompoRec>();
    layout::V6CompoRec& s = *stored;
    s.TypeId = r.TypeId;
    s.SubType = r.SubType;
    std::memcpy(s.Prefix, r.Prefix, sizeof s.Prefix);
    s.PosX = r.PosX;
    s.PosY = r.PosY;
    s.Width = r.Width;
    s.Height = r.Height;
    s.HostWord40 = r.HostWord40;
    s.HostWord42 = r.HostWord42;
    s.Number = r.Number;
    s.Angle = r.Angle;
    s.Style = r.Style;
    s.LinkCount = r.LinkCount;
    std::memcpy(s.Links, r.Links, sizeof s.Links);
    std::memcpy(s.Points, r.Points, sizeof s.Points);
    s.HostWord5664 = r.HostWord5664;
    std::memcpy(s.Texts, r.Texts, sizeof s.Texts);
    PutOldSideTable(s.SideTable, r);
    s.Aspect = r.Aspect;
    s.TextsMode = r.TextsMode;
    s.Selected = r.Selected;
    if (c.storedAsSaved) {
        // Pointers are 32 bits wide in this format. The junk needs a nonzero bit in the part
        // taken, or an existing block would be stored as null.
        s.StoredModData = r.ModDataSize != 0 ? static_cast<uint32_t>(c.junk) : 0;
        s.StoredModDataSize = r.ModDataSize;
        s.StoredAreaSize = static_cast<uint16_t>(c.area.size());
        s.StoredAreaData = c.area.empty() ? 0 : static_cast<uint32_t>(c.junk >> 8);
    } else {
        // With junk 0x1122334455667788 the four fields become 0x55667788, 0x3344, 0x1122 and
        // 0x44556677.
        s.StoredModData = static_cast<uint32_t>(c.junk);
        s.StoredModDataSize = static_cast<uint16_t>(c.junk >> 32);
        s.StoredAreaSize = static_cast<uint16_t>(c.junk >> 48);
        s.StoredAreaData = static_cast<uint32_t>(c.junk >> 8);
    }
    return BytesOf(s);
}

Bytes RecordV4(const Component& c) {
    auto stored = std::make_unique<layout::V4CompoRec>();
    PutOldCommon(stored->Head, stored->Tail, c);
    std::memcpy(stored->Points, c.rec.Points, sizeof stored->Points);
    // Also used for format 5. The override changes only this field, never the area bytes written
    // elsewhere.
    stored->StoredAreaSize = c.storedAreaLength ? *c.storedAreaLength : static_cast<uint16_t>(c.area.size());
    return BytesOf(*stored);
}

Bytes RecordV3(const Component& c) {
    auto stored = std::make_unique<layout::V3CompoRec>();
    PutOldCommon(stored->Head, stored->Tail, c);
    return BytesOf(*stored);
}

Bytes BuildV7(const Circuit& c) {
    Stream s;
    s.Append(Header(c, 7));
    for (const Component& comp : c.components) {
        s.Append(RecordV7(comp));
        PutEntryData(s, comp, true);
    }
    s.Append(NewTrailer(c, true));
    return s.bytes;
}

Bytes BuildV6(const Circuit& c) {
    Stream s;
    s.Append(Header(c, 6));
    for (const Component& comp : c.components) {
        s.Append(RecordV6(comp));
        PutEntryData(s, comp, true);
    }
    s.Append(NewTrailer(c, false));
    return s.bytes;
}

Bytes BuildV2(const V2Circuit& c) {
    using namespace v2;
    auto tables = std::make_unique<V2Tables>();
    tables->CompoCount = c.countOverride ? *c.countOverride : static_cast<uint16_t>(c.components.size());
    // The table has a fixed number of entries. Components beyond it get no entry, yet they still
    // count in CompoCount and their parts are still appended below.
    for (size_t i = 0; i < c.components.size() && i < kCompoEntries; ++i) tables->Compos[i] = c.components[i].entry;
    tables->EquationCount =
        c.equationCountOverride ? *c.equationCountOverride : static_cast<uint16_t>(c.equations.size());
    for (size_t j = 0; j < c.equations.size() && j < kEquationEntries; ++j) tables->Equations[j] = c.equations[j].entry;
    Stream s;
    s.Put<int32_t>(2);
    s.Append(BytesOf(*tables));
    // The embedded files start at a fixed offset, so the 4-byte version and the tables must fill
    // the space before it exactly.
    if (s.bytes.size() != kEmbeddedFilesOffset) throw std::logic_error("version-2 head of the wrong size");
    for (const V2Component& comp : c.components) {
        // Such a component keeps its table entry but adds nothing here, not even a zero length.
        if (comp.entry.Letter == kNoPartFile) continue;
        s.Put<int32_t>(comp.storedLength ? *comp.storedLength : static_cast<int32_t>(comp.part.size()));
        s.Append(comp.part);
    }
    // Equation files come after all component parts, in table order, with the same 32-bit length
    // in front.
    for (const V2Equation& eq : c.equations) {
        if (eq.entry.Letter == kNoPartFile) continue;
        s.Put<int32_t>(static_cast<int32_t>(eq.file.size()));
        s.Append(eq.file);
    }
    V2Dates dates{};
    std::memcpy(dates.CreateDate, c.createDate.data(), sizeof dates.CreateDate);
    dates.SaveDate = c.saveDate;
    s.Put(dates);
    s.Append(c.trailer);
    return s.bytes;
}

Bytes BuildV5(const Circuit& c) {
    return BuildOld(c, 5);
}
Bytes BuildV4(const Circuit& c) {
    return BuildOld(c, 4);
}
Bytes BuildV3(const Circuit& c) {
    return BuildOld(c, 3);
}

// Version 2 is rejected like an unknown one, since its builder takes a V2Circuit.
Bytes Build(int version, const Circuit& c) {
    switch (version) {
        case 7:
            return BuildV7(c);
        case 6:
            return BuildV6(c);
        case 5:
            return BuildV5(c);
        case 4:
            return BuildV4(c);
        case 3:
            return BuildV3(c);
        default:
            throw std::invalid_argument("no builder for format " + std::to_string(version));
    }
}

void SetWide(char16_t* field, size_t units, const std::u16string& text) {
    // Clearing first leaves no remains of an older, longer text. With 4 units, "AB" becomes A, B,
    // 0, 0; a text of 4 or more units fills the field and leaves no terminator.
    std::fill(field, field + units, u'\0');
    std::copy_n(text.begin(), std::min(units, text.size()), field);
}

// The eight bytes are the double's memory image, in the byte order of the machine.
std::array<uint8_t, 8> HostDate(double day) {
    std::array<uint8_t, 8> b{};
    std::memcpy(b.data(), &day, sizeof day);
    return b;
}

std::array<char16_t, 22> Title(const std::u16string& text) {
    std::array<char16_t, 22> t{};
    SetWide(t.data(), t.size(), text);
    return t;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
    // Binary mode keeps a 0x0A byte from being expanded to two bytes on Windows; truncation drops
    // any previous content.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    // The stream-buffer iterators skip no whitespace, so every byte arrives; an empty file gives
    // an empty result rather than an error.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace tarvers::build
