#include "formats/v2/translate.h"

#include <algorithm>
#include <string>
#include <vector>

#include "formats/v2/handover.h"
#include "formats/v2/number_text.h"
#include "formats/v2/part_files.h"
#include "host/text.h"
#include "platform/quiet_float.h"

namespace tarvers::v2 {

namespace {

// The texts of one record as the translation makes them, stored in one go.
class Texts {
public:
    explicit Texts(char16_t separator) : separator_(separator) {}
    void Set(size_t k, std::u16string text) { texts_[k] = std::move(text); }
    void G(size_t k, double v) { Set(k, TextG(v, separator_)); }
    void G(size_t k, float v) { Set(k, TextG(v, separator_)); }
    void E(size_t k, double v) { Set(k, TextE(v, separator_)); }
    void E(size_t k, float v) { E(k, static_cast<double>(v)); }
    void I(size_t k, int64_t n) { Set(k, TextI(n)); }
    // Every text is cut to 15 characters when it is stored.
    void StoreInto(TCompoRec& r) const {
        for (size_t k = 0; k < TARVERS_TEXT_COUNT; ++k) StoreWide(r.Texts[k], TARVERS_TEXT_UNITS, texts_[k]);
    }

private:
    char16_t separator_;
    std::u16string texts_[TARVERS_TEXT_COUNT];
};

TCompoRec& RecordOf(const V2Open& v, size_t i) {
    return v.session.host.record(v.recordOf(i));
}

void SetType(const V2Open& v, size_t i, uint32_t typeId, uint16_t subType) {
    TCompoRec& r = RecordOf(v, i);
    r.TypeId = typeId;
    r.SubType = subType;
}

uint16_t SubTypeOf(const V2CompoEntry& e) {
    return static_cast<uint16_t>(static_cast<uint32_t>(e.Variant) & 0xFFFFu);
}

void TranslateKind1(V2Open& v, size_t i) {
    using P = Kind1Part;
    const uint16_t sub = SubTypeOf(v.entry(i));
    SetType(v, i, kTypeKind1, sub);
    const P p = ReadPartRecord<P>(v, i);
    platform::QuietFloatingPoint quiet;
    Texts t(v.separator);
    switch (sub) {
        case 0:
            t.G(0, p.Real0);
            t.I(1, p.Int8);
            t.I(3, p.Int12);
            t.G(4, p.Real36);
            t.G(5, p.Real28);
            t.G(6, p.Real32);
            break;
        case 1:
        case 2:
            t.G(0, p.Real0);
            t.I(1, p.Int8);
            t.I(3, p.Int20);
            break;
        case 3:
            t.G(0, p.Real4);
            t.Set(1, u"0");
            t.G(3, p.Real36);
            t.G(4, p.Real32);
            break;
        case 4:
            t.G(0, p.Real0);
            t.Set(1, u"0");
            t.G(2, p.Real24);
            break;
        case 5:
            t.G(0, p.Real0);
            for (size_t k : {1, 3, 4, 5, 6}) t.Set(k, u"0");
            t.G(7, p.Real28);
            t.Set(8, p.Byte40 != 0 ? u"true" : u"false");
            break;
        default:
            break;  // a sub-type without texts
    }
    t.StoreInto(RecordOf(v, i));
}

// Kind 2's sub-types 3 to 6 are numbered anew; the others keep their number.
uint16_t RenumberKind2(uint16_t sub) {
    switch (sub) {
        case 3:
            return 5;
        case 4:
            return 3;
        case 5:
            return 6;
        case 6:
            return 4;
        default:
            return sub;
    }
}

void TranslateKind2(V2Open& v, size_t i) {
    using P = Kind2Part;
    const uint16_t sub = SubTypeOf(v.entry(i));
    SetType(v, i, kTypeKind2, RenumberKind2(sub));
    const P p = ReadPartRecord<P>(v, i);
    platform::QuietFloatingPoint quiet;
    Texts t(v.separator);
    switch (sub) {
        case 0:
        case 1:
            t.E(0, p.Real0);
            t.Set(1, u"0");
            t.Set(2, u"0");
            if (sub == 1) t.I(3, p.Int20);
            break;
        case 2:
            t.I(0, p.Int8);
            t.I(1, p.Int12);
            t.I(2, p.Int16);
            t.I(3, p.Int28);
            break;
        case 3:
        case 5:
            t.E(0, p.Real0);
            t.E(1, p.Real24);
            t.G(2, p.Real44);
            t.E(3, p.Real40);
            t.G(4, p.Real32);
            t.G(5, p.Real36);
            break;
        case 4:
        case 6:
            t.E(0, p.Real0);
            t.E(1, p.Real24);
            t.E(2, p.Real40);
            t.G(3, p.Real32);
            t.G(4, p.Real36);
            break;
        default:
            break;
    }
    t.StoreInto(RecordOf(v, i));
}

void TranslateKind3(V2Open& v, size_t i) {
    using P = Kind3Part;
    V2CompoEntry& e = v.entry(i);
    const uint16_t sub = SubTypeOf(e);
    SetType(v, i, kTypeKind3, sub);
    const P p = ReadPartRecord<P>(v, i);
    // The mark turns the component round when the connections are rebuilt; the
    // record's Angle was taken before and stays.
    if (sub == 1 && p.Byte29 == 0) e.Pins[0].Mark = kReversedMark;
    if (sub > 2) return;
    platform::QuietFloatingPoint quiet;
    Texts t(v.separator);
    t.E(0, p.Real0);
    t.I(1, p.Int12);
    if (sub == 2) t.I(3, p.Int20);
    t.StoreInto(RecordOf(v, i));
}

struct Database {
    const char16_t* name;
    uint32_t typeId;
    bool needsZeroAt24;  // only parts whose 25th number is 0 match
};

// A record of more numbers than this is not one of a part database.
constexpr int32_t kMaxDatabaseFields = 1000;
constexpr size_t kZeroFieldOfMos = 24;

// Finds the part that the entry's Variant numbers (its number in the database
// minus one) and makes its position the record's SubType.
void LookUpPart(V2Open& v, size_t i, const Database& db) {
    SetType(v, i, db.typeId, RecordOf(v, i).SubType);
    ReadPartRecord<UnusedPart>(v, i);
    const TBindState& bank = v.session.binding;
    if (bank.LoadDB == nullptr || bank.ReadNumDB == nullptr || bank.CloseDB == nullptr)
        Fail("the part database is not bound, so its part cannot be found");
    const double variant = v.entry(i).Variant;

    int32_t fields = 0;
    const int32_t records = bank.LoadDB(db.name, &fields);
    // A field count that no part database gives makes no match: the array of
    // numbers is never read or written beyond what it holds.
    const bool usable = fields >= 1 && fields <= kMaxDatabaseFields &&
                        (!db.needsZeroAt24 || static_cast<size_t>(fields) > kZeroFieldOfMos);
    if (usable) {
        std::vector<double> numbers(static_cast<size_t>(fields));
        for (int32_t j = 1; j <= records; ++j) {
            // A database that writes fewer numbers than it announced leaves zeros, not the
            // numbers of the record before, which could match by accident.
            std::fill(numbers.begin(), numbers.end(), 0.0);
            bank.ReadNumDB(j, numbers.data(), fields - 1);
            bool match;
            {
                platform::QuietFloatingPoint quiet;
                match = numbers[0] - 1 == variant && (!db.needsZeroAt24 || numbers[kZeroFieldOfMos] == 0);
            }
            if (match) {
                RecordOf(v, i).SubType = static_cast<uint16_t>(j - 1);
                break;
            }
        }
    }
    bank.CloseDB();
    ImportValueList(v, i);
}

void TranslateKind8(V2Open& v, size_t i) {
    using P = Kind8Part;
    SetType(v, i, kTypeSource, 11);
    const P p = ReadPartRecord<P>(v, i);
    platform::QuietFloatingPoint quiet;
    Texts t(v.separator);
    t.Set(0, p.Real0 > 1 ? u"true" : u"false");
    t.G(1, p.Real8);
    t.StoreInto(RecordOf(v, i));
}

// Kind 9 becomes a two-pin source whose second pin goes to the kind-10
// component with Serial 1 when the circuit has a kind-10 component.
void TranslateKind9(V2Open& v, size_t i) {
    using P = Kind9Part;
    SetType(v, i, kTypeSource, 8);
    V2CompoEntry& e = v.entry(i);
    e.PinCount = 2;
    bool hasKind10 = false;
    for (size_t j = 1; j <= v.compoCount; ++j) hasKind10 = hasKind10 || v.entry(j).Kind == 10;
    e.Pins[1].PeerKind = hasKind10 ? 10 : 0;
    e.Pins[1].PeerSerial = hasKind10 ? 1 : 0;
    e.Pins[1].PeerPin = 0;
    const P p = ReadPartRecord<P>(v, i);
    platform::QuietFloatingPoint quiet;
    const double value = p.Real0;
    Texts t(v.separator);
    t.G(0, e.Variant == 0 ? value : 0 - value);
    t.Set(1, u"0");
    t.StoreInto(RecordOf(v, i));
}

void TranslateKind13(V2Open& v, size_t i) {
    SetType(v, i, kTypeKind13, RecordOf(v, i).SubType);
    ReadPartRecord<UnusedPart>(v, i);
    RecordOf(v, i).SubType = 0;
    ImportValueList(v, i);
}

}  // namespace

void TranslateEntry(V2Open& v, size_t i) {
    static const Database kDiodes{u"DBDiode.xml", kTypeKind4, false};
    static const Database kTransistors{u"DBTrans.xml", kTypeKind5, false};
    static const Database kTec{u"DBTec.xml", kTypeKind11, false};
    static const Database kMos{u"DBMos.xml", kTypeKind12, true};
    switch (v.entry(i).Kind) {
        case 1:
            return TranslateKind1(v, i);
        case 2:
            return TranslateKind2(v, i);
        case 3:
            return TranslateKind3(v, i);
        case 4:
            return LookUpPart(v, i, kDiodes);
        case 5:
            return LookUpPart(v, i, kTransistors);
        case 6:
            return BuildCurveBlock(v, i, 6);
        case 7:
            return BuildCurveBlock(v, i, 7);
        case 8:
            return TranslateKind8(v, i);
        case 9:
            return TranslateKind9(v, i);
        case 10:
            return SetType(v, i, kTypeSource, 0);
        case 11:
            return LookUpPart(v, i, kTec);
        case 12:
            return LookUpPart(v, i, kMos);
        case 13:
            return TranslateKind13(v, i);
        default:
            return;  // no kind-specific translation
    }
}

}  // namespace tarvers::v2
