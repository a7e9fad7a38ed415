#include "builders.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace tarvers::build {

namespace {

// Writes little-endian values at fixed offsets of a record image.
class Image {
public:
    explicit Image(size_t size) : bytes_(size, 0) {}
    template <typename T>
    void Put(size_t offset, T v) {
        if (offset + sizeof(T) > bytes_.size()) throw std::logic_error("field outside the record image");
        std::memcpy(bytes_.data() + offset, &v, sizeof v);
    }
    void PutBytes(size_t offset, const void* src, size_t n) {
        if (offset + n > bytes_.size()) throw std::logic_error("field outside the record image");
        std::memcpy(bytes_.data() + offset, src, n);
    }
    Bytes Take() { return std::move(bytes_); }

private:
    Bytes bytes_;
};

class Stream {
public:
    template <typename T>
    void Put(T v) {
        const auto* p = reinterpret_cast<const uint8_t*>(&v);
        bytes.insert(bytes.end(), p, p + sizeof v);
    }
    void Append(const Bytes& b) { bytes.insert(bytes.end(), b.begin(), b.end()); }
    Bytes bytes;
};

// A counted string of `capacity` characters: a length byte, then the text,
// zero-padded to the capacity.
void PutCounted(Image& img, size_t offset, const std::string& text, std::optional<uint8_t> length, size_t capacity) {
    std::string t = text.substr(0, capacity);
    img.Put<uint8_t>(offset, length ? *length : static_cast<uint8_t>(t.size()));
    img.PutBytes(offset + 1, t.data(), t.size());
}

void PutOldSideTable(Image& img, size_t offset, const TCompoRec& r) {
    for (size_t k = 0; k < 20; ++k) {
        img.Put<uint32_t>(offset + 12 * k, r.SideBlocks[k].TypeId);
        img.Put<uint16_t>(offset + 12 * k + 4, r.SideBlocks[k].Size);
        // The six bytes behind Size carry nothing a reader takes.
        img.Put<uint16_t>(offset + 12 * k + 6, 0x6B6B);
        img.Put<uint32_t>(offset + 12 * k + 8, 0x6B6B6B6B);
    }
}

// Fields of V4CompoRec and V3CompoRec at the same offsets.
void PutOldCommon(Image& img, const Component& c) {
    const TCompoRec& r = c.rec;
    img.Put<uint32_t>(0, r.TypeId);
    img.Put<uint16_t>(4, r.SubType);
    PutCounted(img, 6, c.prefix8, c.prefixLength, 9);
    img.Put<int32_t>(16, r.PosX);
    img.Put<int32_t>(20, r.PosY);
    img.Put<uint16_t>(24, r.Width);
    img.Put<uint16_t>(26, r.Height);
    img.Put<uint32_t>(28, 0x5A5A5A5A);
    img.Put<uint16_t>(32, r.Number);
    img.Put<int16_t>(34, r.Angle);
    img.Put<uint16_t>(36, r.Style);
    img.Put<uint16_t>(38, r.LinkCount);
    for (size_t k = 0; k < 61; ++k) {
        const TCompoLink& l = r.Links[k];
        size_t o = 40 + 12 * k;
        img.Put<int16_t>(o, l.OffsetX);
        img.Put<int16_t>(o + 2, l.OffsetY);
        img.Put<uint32_t>(o + 4, l.TypeId);
        img.Put<uint16_t>(o + 8, l.Number);
        img.Put<uint8_t>(o + 10, l.PeerSlot);
        img.Put<uint8_t>(o + 11, l.LinkAux);
    }
    for (size_t k = 0; k < 20; ++k) PutCounted(img, 5654 + 16 * k, c.texts8[k], c.textLengths[k], 15);
    PutOldSideTable(img, 5976, r);
    img.Put<int16_t>(6216, r.Aspect);
    img.Put<uint8_t>(6218, r.TextsMode);
}

void PutEntryData(Stream& s, const Component& c, bool withArea) {
    if (withArea) s.Append(c.area);
    for (const Bytes& b : c.sideData) s.Append(b);
}

uint16_t StoredCount(const Circuit& c) {
    return c.countOverride ? *c.countOverride : static_cast<uint16_t>(c.components.size());
}

// The trailer of formats 6 and 7: 68 or 76 bytes, cut to trailerBytes.
Bytes NewTrailer(const Circuit& c, bool withInts) {
    Image t(withInts ? 76 : 68);
    t.Put<uint8_t>(0, c.trackMode);
    t.Put<uint8_t>(1, c.distanceMode);
    t.PutBytes(2, c.createDate.data(), 8);
    t.Put<double>(10, c.saveDate);
    t.PutBytes(18, c.title.data(), 44);
    t.Put<uint16_t>(62, c.sheetWidth);
    t.Put<uint16_t>(64, c.sheetHeight);
    t.Put<int16_t>(66, c.sheetKind);
    if (withInts) {
        t.Put<int32_t>(68, c.trailerInt1);
        t.Put<int32_t>(72, c.trailerInt2);
    }
    Bytes b = t.Take();
    if (c.trailerBytes) b.resize(std::min(b.size(), *c.trailerBytes));
    return b;
}

// The 43-byte trailer of formats 3 to 5.
Bytes OldTrailer(const Circuit& c) {
    Image t(43);
    t.Put<uint8_t>(0, c.trackMode);
    t.Put<uint8_t>(1, c.distanceMode);
    t.PutBytes(2, c.createDate.data(), 8);
    t.Put<double>(10, c.saveDate);
    PutCounted(t, 18, c.title8, c.title8Length, 20);
    t.Put<uint16_t>(39, c.sheetWidth);
    t.Put<uint16_t>(41, c.sheetHeight);
    return t.Take();
}

Bytes AreaSection(const Circuit& c) {
    std::vector<AreaBlock> blocks;
    if (c.areaBlocks) {
        blocks = *c.areaBlocks;
    } else {
        for (size_t i = 0; i < c.components.size(); ++i) {
            const Component& comp = c.components[i];
            if (comp.area.empty()) continue;
            blocks.push_back(AreaBlock{comp.rec.TypeId, static_cast<int32_t>(i),
                                       static_cast<int32_t>(comp.area.size()), 1, comp.area});
        }
    }
    Stream s;
    s.Put<uint16_t>(static_cast<uint16_t>(blocks.size()));
    for (const AreaBlock& b : blocks) {
        Image h(152);
        h.Put<uint32_t>(0, b.typeId);
        h.Put<uint32_t>(4, 0x3C3C3C3C);
        h.Put<int32_t>(8, b.compoIndex);
        h.Put<int32_t>(48, b.dataLength);
        h.Put<int32_t>(52, b.hasData);
        s.Append(h.Take());
        if (b.hasData != 0) s.Append(b.data);
    }
    return s.bytes;
}

Bytes BuildOld(const Circuit& c, int version) {
    Stream s;
    s.Put<int32_t>(version);
    if (version == 5) s.Put<int16_t>(c.docMode);
    s.Put<uint16_t>(StoredCount(c));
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
    // Stored pointers mean nothing in a file; the builder writes junk into them.
    std::memcpy(&r.ModData, &c.junk, 8);
    std::memcpy(&r.AreaData, &c.junk, 8);
    for (TSideBlock& b : r.SideBlocks) std::memcpy(&b.Data, &c.junk, 8);
    r.ModDataSize = static_cast<uint16_t>(c.junk);
    r.AreaSize = static_cast<uint16_t>(c.junk >> 16);
    Bytes b(sizeof r);
    std::memcpy(b.data(), &r, sizeof r);
    return b;
}

Bytes RecordV6(const Component& c) {
    const TCompoRec& r = c.rec;
    Image img(6584);
    // Up to the end of the texts the layout is that of the current record.
    img.PutBytes(0, &r, 6306);
    PutOldSideTable(img, 6308, r);
    img.Put<int16_t>(6548, r.Aspect);
    img.Put<uint8_t>(6550, r.TextsMode);
    img.Put<uint8_t>(6551, r.Selected);
    img.Put<uint32_t>(6552, static_cast<uint32_t>(c.junk));
    img.Put<uint16_t>(6576, static_cast<uint16_t>(c.junk >> 32));
    img.Put<uint16_t>(6578, static_cast<uint16_t>(c.junk >> 48));
    img.Put<uint32_t>(6580, static_cast<uint32_t>(c.junk >> 8));
    return img.Take();
}

Bytes RecordV4(const Component& c) {
    Image img(6248);
    PutOldCommon(img, c);
    img.PutBytes(772, c.rec.Points, sizeof c.rec.Points);
    img.Put<uint16_t>(6242, c.storedAreaLength ? *c.storedAreaLength : static_cast<uint16_t>(c.area.size()));
    return img.Take();
}

Bytes RecordV3(const Component& c) {
    Image img(6224);
    PutOldCommon(img, c);
    return img.Take();
}

Bytes BuildV7(const Circuit& c) {
    Stream s;
    s.Put<int32_t>(7);
    s.Put<int16_t>(c.docMode);
    s.Put<uint16_t>(StoredCount(c));
    for (const Component& comp : c.components) {
        s.Append(RecordV7(comp));
        PutEntryData(s, comp, true);
    }
    s.Append(NewTrailer(c, true));
    return s.bytes;
}

Bytes BuildV6(const Circuit& c) {
    Stream s;
    s.Put<int32_t>(6);
    s.Put<int16_t>(c.docMode);
    s.Put<uint16_t>(StoredCount(c));
    for (const Component& comp : c.components) {
        s.Append(RecordV6(comp));
        PutEntryData(s, comp, true);
    }
    s.Append(NewTrailer(c, false));
    return s.bytes;
}

Bytes BuildV5(const Circuit& c) { return BuildOld(c, 5); }
Bytes BuildV4(const Circuit& c) { return BuildOld(c, 4); }
Bytes BuildV3(const Circuit& c) { return BuildOld(c, 3); }

Bytes Build(int version, const Circuit& c) {
    switch (version) {
        case 7: return BuildV7(c);
        case 6: return BuildV6(c);
        case 5: return BuildV5(c);
        case 4: return BuildV4(c);
        case 3: return BuildV3(c);
        default: throw std::invalid_argument("no builder for format " + std::to_string(version));
    }
}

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
    if (!out) throw std::runtime_error("cannot write " + path);
}

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace tarvers::build
