// Writes the seed corpus of fuzz_open: small circuits of formats 7 to 3, built
// field by field, whose component types are those the fuzz host serves, so that
// every seed runs the attach sequence, the area handling of its format, the side
// blocks, the trailer and, on the merge, the merge finish.
//
//   fuzz_make_corpus <folder>
#include <cstdio>
#include <string>
#include <vector>

#include "builders.h"
#include "fuzz_circuit.h"

namespace {

using namespace tarvers::build;
using namespace tarvers::fuzz;

Bytes Filled(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
    return b;
}

Component Compo(uint32_t typeId, uint16_t number, int32_t x, int32_t y) {
    Component c;
    TCompoRec& r = c.rec;
    r.TypeId = typeId;
    r.SubType = 1;
    SetWide(r.Prefix, TARVERS_PREFIX_UNITS, u"R");
    r.PosX = x;
    r.PosY = y;
    r.Width = 64;
    r.Height = 32;
    r.Number = number;
    r.Style = 3;
    SetWide(r.Texts[0], TARVERS_TEXT_UNITS, u"value");
    SetWide(r.Texts[1], TARVERS_TEXT_UNITS, u"10k");
    r.Aspect = 1;
    c.prefix8 = "R";
    c.texts8[0] = "value";
    c.texts8[1] = "10k";
    return c;
}

// Links entry k of `from` to entry `peer` of `to`.
void Link(Component& from, size_t k, const Component& to, uint8_t peer) {
    TCompoRec& r = from.rec;
    if (r.LinkCount < k + 1) r.LinkCount = static_cast<uint16_t>(k + 1);
    r.Links[k].OffsetX = static_cast<int16_t>(4 * k);
    r.Links[k].OffsetY = 16;
    r.Links[k].TypeId = to.rec.TypeId;
    r.Links[k].Number = to.rec.Number;
    r.Links[k].PeerSlot = peer;
    for (size_t j = 0; j < TARVERS_POINTS_PER_LINK; ++j)
        r.Points[k][j] = TPointPair{static_cast<int16_t>(j), static_cast<int16_t>(k)};
}

void Side(Component& c, uint32_t owner, uint16_t size) {
    size_t k = c.sideData.size();
    c.rec.SideBlocks[k].TypeId = owner;
    c.rec.SideBlocks[k].Size = size;
    c.sideData.push_back(Filled(size, static_cast<uint8_t>(0x40 + k)));
}

Circuit WithTrailer() {
    Circuit c;
    c.docMode = 3;
    c.trackMode = 1;
    c.distanceMode = 2;
    c.createDate = {1, 2, 3, 4, 5, 6, 7, 8};
    c.saveDate = 45000;
    c.title = Title(u"fuzz seed");
    c.title8 = "fuzz seed";
    c.sheetWidth = 3000;
    c.sheetHeight = 2000;
    c.sheetKind = 1;
    c.trailerInt1 = 11;
    c.trailerInt2 = 22;
    return c;
}

// A plain component and a curve linked to each other, with side blocks of a
// known owner, an unknown one (dropped) and a module without a handle in between.
Circuit LinkedPair(bool curveReadsArea) {
    Circuit c = WithTrailer();
    Component plain = Compo(kTypePlain, 1, 120, 80);
    Component curve = Compo(curveReadsArea ? kTypeCurveA : kTypeCurveB, 2, 400, 40);
    Link(plain, 0, curve, 0);
    Link(curve, 0, plain, 0);
    plain.area = Filled(kPlainArea, 0x10);
    curve.area = Filled(kCurveArea, 0x20);
    Side(plain, kTypePlain, 16);
    Side(plain, kTypeNobody, 8);
    Side(plain, kTypeCurveB, 4);
    c.components = {plain, curve};
    return c;
}

// Components numbered in slots of their own, a link to a type known only behind
// the first entry without a handle, and a trailer cut behind the title.
Circuit OwnSlots() {
    Circuit c = WithTrailer();
    Component sw = Compo(kTypeSwitch, 5, 3700, 10);
    Component text = Compo(kTypeText, 2, 20, 1990);
    Link(sw, 0, text, 1);
    Link(text, 1, sw, 0);
    sw.rec.Links[1].TypeId = kTypeUnloaded;
    sw.rec.Links[1].Number = 9;
    sw.rec.LinkCount = 2;
    Side(text, kTypeText, 12);
    sw.rec.Selected = 1;
    c.components = {sw, text};
    c.trailerBytes = 62;
    return c;
}

// Format 5: area data as long as the stored length, shorter than, equal to and
// for a module without area data.
Circuit StoredLengths() {
    Circuit c = WithTrailer();
    Component plain = Compo(kTypePlain, 1, 10, 10);
    plain.area = Filled(kPlainArea, 0x11);
    Component curve = Compo(kTypeCurveA, 3, 50, 60);
    curve.area = Filled(2000, 0x22);
    Component sw = Compo(kTypeSwitch, 1, 90, 90);
    sw.storedAreaLength = 77;
    Side(sw, kTypeSwitch, 6);
    Link(plain, 0, curve, 0);
    Link(curve, 0, plain, 0);
    c.components = {plain, curve, sw};
    c.gap = Filled(9, 0x99);
    return c;
}

// Formats 3 and 4: an area section with a block that fits, a curve block shorter
// than its component's area, a block without data and a block of another type
// whose length differs.
Circuit AreaSection() {
    Circuit c = WithTrailer();
    Component plain = Compo(kTypePlain, 4, 10, 10);
    Component curveA = Compo(kTypeCurveA, 5, 200, 10);
    Component text = Compo(kTypeText, 1, 300, 300);
    text.prefix8 = "LONGPREFIX12";
    text.prefixLength = 12;
    for (size_t k = 0; k < 20; ++k) text.texts8[k] = "text" + std::to_string(k);
    text.textLengths[3] = 16;
    Link(plain, 0, curveA, 0);
    Link(curveA, 0, plain, 0);
    Side(curveA, kTypeCurveA, 10);
    c.components = {plain, curveA, text};
    c.areaBlocks = std::vector<AreaBlock>{
        AreaBlock{kTypePlain, 0, kPlainArea, 1, Filled(kPlainArea, 0x31)},
        AreaBlock{kTypeCurveA, 1, 1000, 1, Filled(1000, 0x32)},
        AreaBlock{kTypeCurveB, 2, 500, 0, {}},
        AreaBlock{kTypeSwitch, 0, 12, 1, Filled(12, 0x33)},
    };
    c.title8 = "an old circuit title!";
    c.gap = Filled(5, 0x55);
    return c;
}

void Write(const std::string& dir, const std::string& name, const Bytes& bytes, int& written) {
    WriteFile(dir + "/" + name, bytes);
    std::printf("%-28s %6zu bytes\n", name.c_str(), bytes.size());
    ++written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    int written = 0;

    Write(dir, "seed-v7-linked", BuildV7(LinkedPair(true)), written);
    Write(dir, "seed-v7-own-slots", BuildV7(OwnSlots()), written);
    Write(dir, "seed-v7-empty", BuildV7(WithTrailer()), written);

    Write(dir, "seed-v6-linked", BuildV6(LinkedPair(false)), written);
    Circuit v6 = OwnSlots();
    v6.trailerBytes = 64;  // ends inside the sheet group
    Write(dir, "seed-v6-own-slots", BuildV6(v6), written);

    Write(dir, "seed-v5-stored-lengths", BuildV5(StoredLengths()), written);

    Write(dir, "seed-v4-area-section", BuildV4(AreaSection()), written);
    Circuit bare = WithTrailer();
    bare.components = {Compo(kTypeBare, 1, 0, 0)};
    Write(dir, "seed-v4-no-pointcompo", BuildV4(bare), written);

    Write(dir, "seed-v3-area-section", BuildV3(AreaSection()), written);
    Circuit v3empty = WithTrailer();
    Write(dir, "seed-v3-empty", BuildV3(v3empty), written);

    std::printf("%d seeds in %s\n", written, dir.c_str());
    return 0;
}
