// Kinds 6 and 7, the curve sources: a signal over time, as a piecewise formula or
// a table of 270 values, becomes a 300-sample curve block that the record carries
// as its area data.  A kind-6 part file in mode 2 is no curve but a reference
// component that names another record of the circuit.
#include <cstring>
#include <string>

#include "formats/v2/curves.h"
#include "formats/v2/number_text.h"
#include "formats/v2/part_files.h"
#include "formats/v2/translate.h"
#include "host/blocks.h"
#include "host/text.h"
#include "platform/quiet_float.h"

namespace tarvers::v2 {

namespace {

constexpr uint16_t kCurveStyle = 128;
constexpr uint16_t kCurveSide = 16;

// The part file's fields that the block carries as they are.
void CopyCodes(const CurvePart& part, TCurveBlock& block) {
    block.ValueCount = part.ValueCount;
    block.Aux = part.Aux;
    std::memcpy(block.Codes, part.Codes, sizeof block.Codes);
}

bool Negated(const V2Open& v, const V2CompoEntry& e) {
    const V2EquationEntry* eq = v.equation(e.EquationIndex);
    return eq != nullptr && eq->Negate != 0;
}

// Writes the block into the host's: every byte but the four that no one writes.
void PutBlock(void* hostBlock, const TCurveBlock& block) {
    auto* to = static_cast<uint8_t*>(hostBlock);
    const auto* from = reinterpret_cast<const uint8_t*>(&block);
    std::memcpy(to, from, offsetof(TCurveBlock, Pad2964));
    std::memcpy(to + offsetof(TCurveBlock, Limit), from + offsetof(TCurveBlock, Limit), sizeof block.Limit);
}

// Mode 2: a source of the value Values[0] that names the record of entry Sign.
void MakeReference(V2Open& v, size_t i, const CurvePart& part, TCurveBlock& block) {
    const HostRefs& h = v.session.host;
    const V2CompoEntry& e = v.entry(i);
    std::u16string value;
    {
        platform::QuietFloatingPoint quiet;
        value = TextExponent(Negated(v, e) ? 0 - part.Values[0] : part.Values[0], v.separator);
    }
    const int32_t sign = block.Codes[TARVERS_CURVE_CODE_SIGN];
    block.Codes[TARVERS_CURVE_CODE_SIGN] = static_cast<int32_t>(static_cast<uint32_t>(sign) - 1u);
    // A Sign that numbers no entry of this circuit names nothing: the text stays empty.
    std::u16string label;
    if (sign >= 1 && sign <= v.compoCount) {
        const TCompoRec& named = h.record(v.recordOf(static_cast<size_t>(sign)));
        label.assign(named.Prefix, WideLength(named.Prefix, TARVERS_PREFIX_UNITS));
        label += TextInteger(named.Number);
    }
    TCompoRec& r = h.record(v.recordOf(i));
    r.TypeId = kTypeSource;
    r.SubType = 1;
    StoreWide(r.Texts[0], TARVERS_TEXT_UNITS, value);
    StoreWide(r.Texts[1], TARVERS_TEXT_UNITS, label);
}

// The record of a curve source: a small two-pin component with the block as its
// area data.
void ShapeCurveRecord(TCompoRec& r, void* hostBlock) {
    r.Style = kCurveStyle;
    std::memset(r.Prefix, 0, sizeof r.Prefix);
    r.Prefix[0] = u'I';
    r.Prefix[1] = u'n';
    r.Prefix[2] = u's';
    r.Width = kCurveSide;
    r.Height = kCurveSide;
    r.LinkCount = 2;
    r.Links[0].OffsetX = 8;
    r.Links[0].OffsetY = 0;
    r.Links[1].OffsetX = 8;
    r.Links[1].OffsetY = 15;
    r.AreaSize = sizeof(TCurveBlock);
    r.AreaData = hostBlock;
}

}  // namespace

void BuildCurveBlock(V2Open& v, size_t i, int kind) {
    const HostRefs& h = v.session.host;
    if (kind == 7) {
        TCompoRec& r = h.record(v.recordOf(i));
        r.TypeId = layout::kCurveTypeOfKind7;
        r.SubType = 0;
    }
    const auto part = ReadPartRecord<CurvePart>(v, i);
    void* hostBlock = AllocFromHost(h, sizeof(TCurveBlock), "a curve block");

    TCurveBlock block{};
    CopyCodes(part, block);
    const int32_t mode = part.Codes[TARVERS_CURVE_CODE_MODE];
    if (kind == 6) {
        if (mode == kModeReference) {
            MakeReference(v, i, part, block);
            FreeToHost(h, hostBlock);
            return;
        }
        if (mode != kModeFormula && mode != kModeTable) {
            // No curve and no record takes the block: it goes back to the host.
            FreeToHost(h, hostBlock);
            return;
        }
        block.Codes[TARVERS_CURVE_CODE_SIGN] = Negated(v, v.entry(i)) ? -1 : 1;
    }
    try {
        SampleCurve(part, block, kind, ProcessCurveStep());  // in the default floating-point environment of its own
    } catch (...) {
        FreeToHost(h, hostBlock);  // the open ends here; the block belongs to no record
        throw;
    }
    PutBlock(hostBlock, block);
    TCompoRec& r = h.record(v.recordOf(i));
    if (kind == 6) {
        r.TypeId = layout::kCurveTypeOfKind6;
        r.SubType = 0;
    }
    ShapeCurveRecord(r, hostBlock);
}

}  // namespace tarvers::v2
