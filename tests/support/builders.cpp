/*
 * Turns component and circuit values into the bytes of circuit files in formats 2 to 7. Fixed-size
 * structures are filled field by field in a zeroed Image and taken as bytes; a Stream strings
 * these together with the variable-length data, so the order of the appends is the order in the
 * file. Formats 3 to 5 share BuildOld, formats 6 and 7 have their own records and trailer, and
 * format 2 has its own circuit type and path. Counts, lengths and pointers can be overridden or
 * hold junk, so the output need not be a consistent file.
 */
#include "builders.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "base/bytes.h"
#include "layout/circuit.h"

namespace tarvers::build {

namespace {

// A stored structure of `Layout` built field by field, then taken as bytes.
template <typename Layout>
class Image : public Stored<Layout> {
public:
    // Fields that are never put, and any gaps between them, must come out as zero; PutCounted
    // relies on this for the padding behind a text.
    Image() { std::memset(this->bytes, 0, sizeof this->bytes); }
    Bytes Take() const { return Bytes(this->bytes, this->bytes + sizeof this->bytes); }
};

class Stream {
public:
    // The type of v decides how many bytes are written, so callers name it where the width
    // matters: Put<uint16_t> adds two bytes, Put<int32_t> four. The bytes go out in memory order,
    // without alignment.
    template <typename T>
    void Put(T v) {
        const auto* p = reinterpret_cast<const uint8_t*>(&v);
        bytes.insert(bytes.end(), p, p + sizeof v);
    }
    void Append(const Bytes& b) { bytes.insert(bytes.end(), b.begin(), b.end()); }
    Bytes bytes;
};

// Counted string k of a Counted field: a length byte, then the text cut to the
// capacity and zero-padded.
template <typename F, typename Layout>
void PutCounted(Image<Layout>& img, const std::string& text, std::optional<uint8_t> length, size_t k = 0) {
    // The text is cut before its size is taken: a 12-character prefix in a field of capacity 9
    // stores length 9. An override is stored as given and does not affect the copied text, so a
    // length of 200 can stand before three characters.
    std::string t = text.substr(0, F::kCapacity);
    uint8_t* at = img.template At<F>(k);
    at[0] = length ? *length : static_cast<uint8_t>(t.size());
    std::memcpy(at + 1, t.data(), t.size());
}

void PutOldSideTable(uint8_t* table, const TCompoRec& r) {
    using E = layout::OldSideEntry;
    for (size_t k = 0; k < TARVERS_SIDE_BLOCKS; ++k) {
        uint8_t* e = table + E::kSize * k;
        StoreLE<E::TypeId::Type>(e, E::TypeId::kOffset, r.SideBlocks[k].TypeId);
        StoreLE<E::Size::Type>(e, E::Size::kOffset, r.SideBlocks[k].Size);
        // The six bytes behind Size carry nothing a reader takes.
        std::memset(e + E::Size::kEnd, 0x6B, E::kSize - E::Size::kEnd);
    }
}

// Fields of V4CompoRec and V3CompoRec at the same offsets.
template <typename Layout>
void PutOldCommon(Image<Layout>& img, const Component& c) {
    using R = Layout;
    const TCompoRec& r = c.rec;
    img.template Put<typename R::TypeId>(r.TypeId);
    img.template Put<typename R::SubType>(r.SubType);
    PutCounted<typename R::Prefix>(img, c.prefix8, c.prefixLength);
    img.template Put<typename R::PosX>(r.PosX);
    img.template Put<typename R::PosY>(r.PosY);
    img.template Put<typename R::Width>(r.Width);
    img.template Put<typename R::Height>(r.Height);
    // Non-zero filler, so a reader that took this field by mistake would not get a harmless zero.
    img.template Put<typename R::Unused28>(0x5A5A5A5A);
    img.template Put<typename R::Number>(r.Number);
    img.template Put<typename R::Angle>(r.Angle);
    img.template Put<typename R::Style>(r.Style);
    img.template Put<typename R::LinkCount>(r.LinkCount);
    for (size_t k = 0; k < TARVERS_LINK_COUNT; ++k) {
        const TCompoLink& l = r.Links[k];
        img.template Put<typename R::LinkOffsetX>(k, l.OffsetX);
        img.template Put<typename R::LinkOffsetY>(k, l.OffsetY);
        img.template Put<typename R::LinkTypeId>(k, l.TypeId);
        img.template Put<typename R::LinkNumber>(k, l.Number);
        img.template Put<typename R::LinkPeerSlot>(k, l.PeerSlot);
        img.template Put<typename R::LinkAux>(k, l.LinkAux);
    }
    for (size_t k = 0; k < TARVERS_TEXT_COUNT; ++k)
        PutCounted<typename R::Texts>(img, c.texts8[k], c.textLengths[k], k);
    PutOldSideTable(img.template At<typename R::SideTable>(), r);
    img.template Put<typename R::Aspect>(r.Aspect);
    img.template Put<typename R::TextsMode>(r.TextsMode);
}

// Area data comes first, then the side blocks in table order, with no length or separator between
// them. Formats 3 and 4 pass false because their area data goes into the section that AreaSection
// builds.
void PutEntryData(Stream& s, const Component& c, bool withArea) {
    if (withArea) s.Append(c.area);
    for (const Bytes& b : c.sideData) s.Append(b);
}

// The stored count has 16 bits: without an override, 65536 components would be stored as 0.
uint16_t StoredCount(const Circuit& c) {
    return c.countOverride ? *c.countOverride : static_cast<uint16_t>(c.components.size());
}

// The trailer of formats 6 and 7: 68 or 76 bytes, cut to trailerBytes.
Bytes NewTrailer(const Circuit& c, bool withInts) {
    using T = layout::Trailer;
    Image<T> t;
    t.Put<T::TrackMode>(c.trackMode);
    t.Put<T::DistanceMode>(c.distanceMode);
    std::memcpy(t.At<T::CreateDate>(), c.createDate.data(), T::CreateDate::kLength);
    t.Put<T::SaveDate>(c.saveDate);
    std::memcpy(t.At<T::Title>(), c.title.data(), T::Title::kLength);
    t.Put<T::SheetWidth>(c.sheetWidth);
    t.Put<T::SheetHeight>(c.sheetHeight);
    t.Put<T::SheetKind>(c.sheetKind);
    t.Put<T::TrailerInt1>(c.trailerInt1);
    t.Put<T::TrailerInt2>(c.trailerInt2);
    Bytes b = t.Take();
    // The image is built at full size first. Format 6 ends after SheetKind, so cutting 76 bytes to
    // 68 drops the two TrailerInt fields.
    b.resize(withInts ? T::kSize : T::kV6Size);
    // The minimum keeps trailerBytes from lengthening the trailer: 10 leaves 10 bytes, while 100
    // leaves a format 7 trailer at 76.
    if (c.trailerBytes) b.resize(std::min(b.size(), *c.trailerBytes));
    return b;
}

// The 43-byte trailer of formats 3 to 5.
Bytes OldTrailer(const Circuit& c) {
    using T = layout::OldTrailer;
    Image<T> t;
    t.Put<T::TrackMode>(c.trackMode);
    t.Put<T::DistanceMode>(c.distanceMode);
    std::memcpy(t.At<T::CreateDate>(), c.createDate.data(), T::CreateDate::kLength);
    t.Put<T::SaveDate>(c.saveDate);
    PutCounted<T::Title>(t, c.title8, c.title8Length);
    t.Put<T::SheetWidth>(c.sheetWidth);
    t.Put<T::SheetHeight>(c.sheetHeight);
    return t.Take();
}

// Explicit blocks win over the components' area data. A list that is set but empty differs from an
// unset one: it yields just a count of 0, even when components have area data.
Bytes AreaSection(const Circuit& c) {
    std::vector<AreaBlock> blocks;
    if (c.areaBlocks) {
        blocks = *c.areaBlocks;
    } else {
        // The index is the component's place in the full list, not among the blocks: if component
        // 0 has no area and component 1 has 10 bytes, the single block has CompoIndex 1 and
        // DataLength 10.
        for (size_t i = 0; i < c.components.size(); ++i) {
            const Component& comp = c.components[i];
            if (comp.area.empty()) continue;
            blocks.push_back(AreaBlock{comp.rec.TypeId, static_cast<int32_t>(i), static_cast<int32_t>(comp.area.size()),
                                       1, comp.area});
        }
    }
    using H = layout::V4AreaHeader;
    Stream s;
    s.Put<uint16_t>(static_cast<uint16_t>(blocks.size()));
    for (const AreaBlock& b : blocks) {
        Image<H> h;
        h.Put<H::TypeId>(b.typeId);
        h.Put<H::Unused4>(0x3C3C3C3C);
        h.Put<H::CompoIndex>(b.compoIndex);
        h.Put<H::DataLength>(b.dataLength);
        h.Put<H::HasData>(b.hasData);
        s.Append(h.Take());
        // With hasData 0 the header stands alone and the next header follows at once, even if
        // DataLength is not 0.
        if (b.hasData != 0) s.Append(b.data);
    }
    return s.bytes;
}

// The header of a format: the version, DocMode where the format stores it, N.
Bytes Header(const Circuit& c, int version) {
    if (version == 3 || version == 4) {
        using H = layout::HeaderWithoutDocMode;
        Image<H> h;
        h.Put<H::Version>(version);
        h.Put<H::Count>(StoredCount(c));
        return h.Take();
    }
    using H = layout::HeaderWithDocMode;
    Image<H> h;
    h.Put<H::Version>(version);
    h.Put<H::DocMode>(c.docMode);
    h.Put<H::Count>(StoredCount(c));
    return h.Take();
}

// Format 5 uses the record of format 4 but puts each component's area data right behind its
// record; formats 3 and 4 collect it in a section after the last entry.
Bytes BuildOld(const Circuit& c, int version) {
    Stream s;
    s.Append(Header(c, version));
    for (const Component& comp : c.components) {
        s.Append(version == 3 ? RecordV3(comp) : RecordV4(comp));
        PutEntryData(s, comp, version == 5);
    }
    if (version != 5) s.Append(AreaSection(c));
    s.Append(c.gap);
    s.Append(OldTrailer(c));
    return s.bytes;
}

}  // namespace

Bytes RecordV7(const Component& c) {
    TCompoRec r = c.rec;
    // Stored pointers mean nothing in a file; the builder writes junk into them, and
    // only where a block exists when the record is stored as a save leaves it.
    const auto address = [&c](bool exists) { return !c.storedAsSaved || exists ? c.junk : uint64_t{0}; };
    // While storedAsSaved is false, address returns the junk whatever its argument; otherwise a
    // missing block gets 0.
    const uint64_t modData = address(r.ModDataSize != 0);
    const uint64_t areaData = address(!c.area.empty());
    // memcpy puts the raw 8 bytes into the pointer fields without forming a pointer value; it
    // relies on 64-bit pointers.
    std::memcpy(&r.ModData, &modData, 8);
    std::memcpy(&r.AreaData, &areaData, 8);
    for (TSideBlock& b : r.SideBlocks) {
        const uint64_t data = address(b.Size != 0);
        std::memcpy(&b.Data, &data, 8);
    }
    if (!c.storedAsSaved) {
        // The default junk 0xDEADBEEFCAFEF00D gives ModDataSize 0xF00D and AreaSize 0xCAFE.
        r.ModDataSize = static_cast<uint16_t>(c.junk);
        r.AreaSize = static_cast<uint16_t>(c.junk >> 16);
    } else {
        r.AreaSize = static_cast<uint16_t>(c.area.size());
    }
    Bytes b(sizeof r);
    std::memcpy(b.data(), &r, sizeof r);
    return b;
}

Bytes RecordV6(const Component& c) {
    using R = layout::V6CompoRec;
    const TCompoRec& r = c.rec;
    Image<R> img;
    // Up to the end of the texts the layout is that of the current record.
    std::memcpy(img.bytes, &r, R::kSameAsCurrentEnd);
    // From the side table on, this layout departs from the current record, so the rest is put
    // field by field.
    PutOldSideTable(img.At<R::SideTable>(), r);
    img.Put<R::Aspect>(r.Aspect);
    img.Put<R::TextsMode>(r.TextsMode);
    img.Put<R::Selected>(r.Selected);
    if (c.storedAsSaved) {
        img.Put<R::StoredModData>(r.ModDataSize != 0 ? static_cast<uint32_t>(c.junk) : 0);
        img.Put<R::StoredModDataSize>(r.ModDataSize);
        img.Put<R::StoredAreaSize>(static_cast<uint16_t>(c.area.size()));
        img.Put<R::StoredAreaData>(c.area.empty() ? 0 : static_cast<uint32_t>(c.junk >> 8));
    } else {
        // The default junk gives 0xCAFEF00D, 0xBEEF, 0xDEAD and 0xEFCAFEF0, in the order of these
        // four lines.
        img.Put<R::StoredModData>(static_cast<uint32_t>(c.junk));
        img.Put<R::StoredModDataSize>(static_cast<uint16_t>(c.junk >> 32));
        img.Put<R::StoredAreaSize>(static_cast<uint16_t>(c.junk >> 48));
        img.Put<R::StoredAreaData>(static_cast<uint32_t>(c.junk >> 8));
    }
    return img.Take();
}

Bytes RecordV4(const Component& c) {
    using R = layout::V4CompoRec;
    Image<R> img;
    PutOldCommon(img, c);
    std::memcpy(img.At<R::Points>(), c.rec.Points, sizeof c.rec.Points);
    img.Put<R::StoredAreaSize>(c.storedAreaLength ? *c.storedAreaLength : static_cast<uint16_t>(c.area.size()));
    return img.Take();
}

Bytes RecordV3(const Component& c) {
    Image<layout::V3CompoRec> img;
    PutOldCommon(img, c);
    return img.Take();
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

// Both tables have a fixed number of entries and are padded with default ones. The counts, unless
// overridden, and the embedded files still follow the full lists: with 251 components N is 251 and
// the table holds the first 250, but the last one's part is embedded like the others.
Bytes BuildV2(const V2Circuit& c) {
    using namespace v2;
    Stream s;
    s.Put<int32_t>(2);
    s.Put<uint16_t>(c.countOverride ? *c.countOverride : static_cast<uint16_t>(c.components.size()));
    std::vector<V2CompoEntry> table(kCompoEntries);
    for (size_t i = 0; i < c.components.size() && i < kCompoEntries; ++i) table[i] = c.components[i].entry;
    for (const V2CompoEntry& e : table) s.Append(BytesOfStruct(e));
    s.Put<uint16_t>(c.equationCountOverride ? *c.equationCountOverride : static_cast<uint16_t>(c.equations.size()));
    std::vector<V2EquationEntry> equations(kEquationEntries);
    for (size_t j = 0; j < c.equations.size() && j < kEquationEntries; ++j) equations[j] = c.equations[j].entry;
    for (const V2EquationEntry& e : equations) s.Append(BytesOfStruct(e));
    // Everything before the embedded files has a fixed size, so a mismatch means that a table
    // entry or the number of entries no longer fits the layout.
    if (s.bytes.size() != kEmbeddedFilesOffset) throw std::logic_error("version-2 head of the wrong size");
    for (const V2Component& comp : c.components) {
        if (comp.entry.Letter == kNoPartFile) continue;
        // An override changes only the length field; the part is still written whole.
        s.Put<int32_t>(comp.storedLength ? *comp.storedLength : static_cast<int32_t>(comp.part.size()));
        s.Append(comp.part);
    }
    for (const V2Equation& eq : c.equations) {
        if (eq.entry.Letter == kNoPartFile) continue;
        s.Put<int32_t>(static_cast<int32_t>(eq.file.size()));
        s.Append(eq.file);
    }
    s.bytes.insert(s.bytes.end(), c.createDate.begin(), c.createDate.end());
    s.Put<double>(c.saveDate);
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

// Format 2 cannot be built here, since BuildV2 takes a V2Circuit; it ends in the exception like an
// unknown version.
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

// Text that fills the field leaves no terminator: in 22 units, 22 characters are stored without a
// NUL, while 5 characters are followed by 17 zero units.
void SetWide(char16_t* field, size_t units, const std::u16string& text) {
    std::fill(field, field + units, u'\0');
    std::copy_n(text.begin(), std::min(units, text.size()), field);
}

std::array<char16_t, 22> Title(const std::u16string& text) {
    std::array<char16_t, 22> t{};
    SetWide(t.data(), t.size(), text);
    return t;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in the failed state, so this check reports it too.
    if (!out) throw std::runtime_error("cannot write " + path);
}

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace tarvers::build
