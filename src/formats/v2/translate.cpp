#include "formats/v2/translate.h"

#include <algorithm>
#include <iterator>
#include <span>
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
    void General(size_t k, double v) { Set(k, TextGeneral(v, separator_)); }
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

// ---- kinds 1, 2 and 3: the texts of each sub-type, as tables -----------------------

// How text `text` of the record is made from the part record: a value in one of
// the number forms, "0", or "true" when a byte is nonzero and "false" when not.
enum class Form { General, Exponent, Integer, Zero, TrueWhenSet };

template <typename Part>
struct PartText {
    size_t text;
    Form form;
    float Part::*real = nullptr;       // General, Exponent: f32 values are widened exactly
    int32_t Part::*integer = nullptr;  // Integer
    uint8_t Part::*flag = nullptr;     // TrueWhenSet
};

template <typename Part>
constexpr PartText<Part> General(size_t text, float Part::*real) {
    return {.text = text, .form = Form::General, .real = real};
}
template <typename Part>
constexpr PartText<Part> Exponent(size_t text, float Part::*real) {
    return {.text = text, .form = Form::Exponent, .real = real};
}
template <typename Part>
constexpr PartText<Part> Integer(size_t text, int32_t Part::*integer) {
    return {.text = text, .form = Form::Integer, .integer = integer};
}
template <typename Part>
constexpr PartText<Part> Zero(size_t text) {
    return {.text = text, .form = Form::Zero};
}
template <typename Part>
constexpr PartText<Part> TrueWhenSet(size_t text, uint8_t Part::*flag) {
    return {.text = text, .form = Form::TrueWhenSet, .flag = flag};
}

// The texts of one sub-type as the file numbers it, and the sub-type that the
// record keeps.  The texts that a row does not name stay empty.
template <typename Part>
struct SubTypeTexts {
    uint16_t inFile;
    uint16_t kept;
    std::span<const PartText<Part>> texts;
};

using K1 = Kind1Part;
constexpr PartText<K1> kKind1Sub0[] = {General(0, &K1::Real0),  Integer(1, &K1::Int8),   Integer(3, &K1::Int12),
                                       General(4, &K1::Real36), General(5, &K1::Real28), General(6, &K1::Real32)};
constexpr PartText<K1> kKind1Sub1[] = {General(0, &K1::Real0), Integer(1, &K1::Int8), Integer(3, &K1::Int20)};
constexpr PartText<K1> kKind1Sub3[] = {General(0, &K1::Real4), Zero<K1>(1), General(3, &K1::Real36),
                                       General(4, &K1::Real32)};
constexpr PartText<K1> kKind1Sub4[] = {General(0, &K1::Real0), Zero<K1>(1), General(2, &K1::Real24)};
constexpr PartText<K1> kKind1Sub5[] = {General(0, &K1::Real0),
                                       Zero<K1>(1),
                                       Zero<K1>(3),
                                       Zero<K1>(4),
                                       Zero<K1>(5),
                                       Zero<K1>(6),
                                       General(7, &K1::Real28),
                                       TrueWhenSet(8, &K1::Byte40)};
constexpr SubTypeTexts<K1> kKind1[] = {{0, 0, kKind1Sub0}, {1, 1, kKind1Sub1}, {2, 2, kKind1Sub1},
                                       {3, 3, kKind1Sub3}, {4, 4, kKind1Sub4}, {5, 5, kKind1Sub5}};

// Kind 2's sub-types 3 to 6 are numbered anew; the others keep their number.
using K2 = Kind2Part;
constexpr PartText<K2> kKind2Sub0[] = {Exponent(0, &K2::Real0), Zero<K2>(1), Zero<K2>(2)};
constexpr PartText<K2> kKind2Sub1[] = {Exponent(0, &K2::Real0), Zero<K2>(1), Zero<K2>(2), Integer(3, &K2::Int20)};
constexpr PartText<K2> kKind2Sub2[] = {Integer(0, &K2::Int8), Integer(1, &K2::Int12), Integer(2, &K2::Int16),
                                       Integer(3, &K2::Int28)};
constexpr PartText<K2> kKind2Sub3[] = {Exponent(0, &K2::Real0),  Exponent(1, &K2::Real24), General(2, &K2::Real44),
                                       Exponent(3, &K2::Real40), General(4, &K2::Real32),  General(5, &K2::Real36)};
constexpr PartText<K2> kKind2Sub4[] = {Exponent(0, &K2::Real0), Exponent(1, &K2::Real24), Exponent(2, &K2::Real40),
                                       General(3, &K2::Real32), General(4, &K2::Real36)};
constexpr SubTypeTexts<K2> kKind2[] = {{0, 0, kKind2Sub0}, {1, 1, kKind2Sub1}, {2, 2, kKind2Sub2}, {3, 5, kKind2Sub3},
                                       {4, 3, kKind2Sub4}, {5, 6, kKind2Sub3}, {6, 4, kKind2Sub4}};

using K3 = Kind3Part;
constexpr PartText<K3> kKind3Sub0[] = {Exponent(0, &K3::Real0), Integer(1, &K3::Int12)};
constexpr PartText<K3> kKind3Sub2[] = {Exponent(0, &K3::Real0), Integer(1, &K3::Int12), Integer(3, &K3::Int20)};
constexpr SubTypeTexts<K3> kKind3[] = {{0, 0, kKind3Sub0}, {1, 1, kKind3Sub0}, {2, 2, kKind3Sub2}};

template <typename Part>
std::u16string TextOf(const PartText<Part>& rule, const Part& part, char16_t separator) {
    switch (rule.form) {
        case Form::General:
            return TextGeneral(part.*rule.real, separator);
        case Form::Exponent:
            return TextExponent(static_cast<double>(part.*rule.real), separator);
        case Form::Integer:
            return TextInteger(part.*rule.integer);
        case Form::Zero:
            return u"0";
        case Form::TrueWhenSet:
            return part.*rule.flag != 0 ? u"true" : u"false";
    }
    return {};
}

// Sets the type and sub-type of the record of entry i and makes its texts from
// the part record by the row of its sub-type.  A sub-type that the table does not
// hold is kept and gets no texts.  Returns the part record.
template <typename Part, size_t N>
Part TranslateByTable(V2Open& v, size_t i, uint32_t typeId, const SubTypeTexts<Part> (&table)[N]) {
    const uint16_t sub = SubTypeOf(v.entry(i));
    const auto row = std::find_if(std::begin(table), std::end(table), [sub](const auto& r) { return r.inFile == sub; });
    const bool known = row != std::end(table);
    SetType(v, i, typeId, known ? row->kept : sub);
    const Part part = ReadPartRecord<Part>(v, i);
    if (!known) return part;
    platform::QuietFloatingPoint quiet;
    Texts t(v.separator);
    for (const PartText<Part>& rule : row->texts) t.Set(rule.text, TextOf(rule, part, v.separator));
    t.StoreInto(RecordOf(v, i));
    return part;
}

void TranslateKind3(V2Open& v, size_t i) {
    const Kind3Part part = TranslateByTable(v, i, kTypeKind3, kKind3);
    // The mark turns the component round when the connections are rebuilt; the
    // record's Angle was taken before and stays.
    if (SubTypeOf(v.entry(i)) == 1 && part.Byte29 == 0) v.entry(i).Pins[0].Mark = kReversedMark;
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
    t.General(1, p.Real8);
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
    t.General(0, e.Variant == 0 ? value : 0 - value);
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
            TranslateByTable(v, i, kTypeKind1, kKind1);
            return;
        case 2:
            TranslateByTable(v, i, kTypeKind2, kKind2);
            return;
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
