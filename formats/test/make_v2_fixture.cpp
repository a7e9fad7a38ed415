// tarvers-make-v2-fixture CIRCUIT VALUES: writes a version-2 circuit with the
// project's file builders, and beside it, as JSON, the values it was built from,
// so that the format description of version 2 can be checked against them.  The
// circuit is the one of every kind (v2_every_kind.h) with what a description must
// also read: a part file shorter than its kind's record, an entry of a kind with a
// part record but no embedded file, and bytes that no reader takes holding
// something.
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>

#include "builders.h"
#include "v2_every_kind.h"

namespace {

using tarvers::build::Bytes;
using tarvers::build::V2Circuit;
using tarvers::build::V2Component;
using tarvers::build::V2Equation;
using Json = nlohmann::ordered_json;
namespace v2 = tarvers::v2;

// Two lower-case digits per byte, in order, so {0x0A, 0xFF} gives "0aff" and no bytes give an
// empty string.
std::string Hex(const Bytes& b) {
    std::string out;
    char buf[4];
    for (uint8_t v : b) {
        std::snprintf(buf, sizeof buf, "%02x", v);
        out += buf;
    }
    return out;
}

// The part record at the start of an embedded part file, when the file holds all of it.
template <typename Part>
std::optional<Part> RecordOf(const V2Component& c) {
    if (c.part.size() < tarvers::kStoredSize<Part>) return std::nullopt;
    return tarvers::Decode<Part>(
        std::span<const uint8_t, tarvers::kStoredSize<Part>>(c.part.data(), tarvers::kStoredSize<Part>));
}

Json Kind1(const v2::Kind1Part& p) {
    return {{"real0", p.Real0},   {"real4", p.Real4},   {"int8", p.Int8},     {"int12", p.Int12},
            {"int20", p.Int20},   {"real24", p.Real24}, {"real28", p.Real28}, {"real32", p.Real32},
            {"real36", p.Real36}, {"byte40", p.Byte40}};
}

Json Kind2(const v2::Kind2Part& p) {
    return {{"real0", p.Real0},   {"int8", p.Int8},     {"int12", p.Int12},  {"int16", p.Int16},
            {"int20", p.Int20},   {"real24", p.Real24}, {"int28", p.Int28},  {"real32", p.Real32},
            {"real36", p.Real36}, {"real40", p.Real40}, {"real44", p.Real44}};
}

Json Kind3(const v2::Kind3Part& p) {
    return {{"real0", p.Real0}, {"int12", p.Int12}, {"int20", p.Int20}, {"byte29", p.Byte29}};
}

Json Curve(const v2::CurvePart& p) {
    Json values = Json::array();
    for (double v : p.Values) values.push_back(v);
    Json codes = Json::array();
    for (int32_t v : p.Codes) codes.push_back(v);
    return {{"valueCount", p.ValueCount},
            {"aux", p.Aux},
            {"values", values},
            {"codes", codes},
            {"sign", p.Codes[TARVERS_CURVE_CODE_SIGN]},
            {"stepIndex", p.Codes[TARVERS_CURVE_CODE_STEP]},
            {"mode", p.Codes[TARVERS_CURVE_CODE_MODE]}};
}

// What the description must show of an entry's part record; null for none.
Json PartRecord(const V2Component& c) {
    if (c.entry.Letter == v2::kNoPartFile) return nullptr;
    auto json = [](const auto& record, auto make) { return record ? make(*record) : Json(nullptr); };
    switch (c.entry.Kind) {
        case 1:
            return json(RecordOf<v2::Kind1Part>(c), Kind1);
        case 2:
            return json(RecordOf<v2::Kind2Part>(c), Kind2);
        case 3:
            return json(RecordOf<v2::Kind3Part>(c), Kind3);
        case 6:
        case 7:
            return json(RecordOf<v2::CurvePart>(c), Curve);
        case 8:
            return json(RecordOf<v2::Kind8Part>(c), [](const v2::Kind8Part& p) {
                return Json{{"real0", p.Real0}, {"real8", p.Real8}};
            });
        case 9:
            return json(RecordOf<v2::Kind9Part>(c), [](const v2::Kind9Part& p) { return Json{{"real0", p.Real0}}; });
        case 4:
        case 5:
        case 11:
        case 12:
        case 13:
            return c.part.size() < 4 ? Json(nullptr)
                                     : Json{{"unused0", Hex(Bytes(c.part.begin(), c.part.begin() + 4))}};
        default:
            return nullptr;
    }
}

// Reads the finished entry, PinCount included, so it must run after the last change to c. All
// elements of Pins are listed, also those at or beyond pinCount.
Json EntryValues(const V2Component& c, const Json& record) {
    const v2::V2CompoEntry& e = c.entry;
    Json pins = Json::array();
    for (const v2::V2Pin& p : e.Pins)
        pins.push_back(
            {{"peerKind", p.PeerKind}, {"peerSerial", p.PeerSerial}, {"peerPin", p.PeerPin}, {"mark", p.Mark}});
    Json pinOff = Json::array();
    for (uint8_t v : e.PinOff) pinOff.push_back(v);
    Json j{{"kind", e.Kind},         {"letter", e.Letter}, {"variant", e.Variant},
           {"entryX", e.EntryX},     {"entryY", e.EntryY}, {"serial", e.Serial},
           {"pinCount", e.PinCount}, {"pins", pins},       {"equationIndex", e.EquationIndex},
           {"pinOff", pinOff}};
    // The letter decides, not whether c.part is empty; for an entry without a part file the key is
    // absent rather than null.
    if (e.Letter != v2::kNoPartFile) j["partFile"] = Hex(c.part);
    j["partRecord"] = record;  // null: the description shows no record for this entry
    return j;
}

// The every-kind circuit and what it lacks for a description's check.
V2Circuit Fixture() {
    V2Circuit circuit = tarvers::build::EveryKindV2();
    V2Component shortPart = tarvers::build::V2Part(1, 'R', 9, 100, 104, Bytes(20, 0x11));  // kind 1 reads 48
    shortPart.entry.Variant = 1;
    circuit.components.push_back(shortPart);
    circuit.components.push_back(tarvers::build::V2Part(5, v2::kNoPartFile, 3, 120, 720));
    for (V2Component& c : circuit.components) {
        c.entry.Unused2[0] = 0x2A;
        c.entry.Unused66[1] = 0x2B;
        for (size_t k = 0; k < c.entry.PinCount && k < v2::kMaxPins; ++k) c.entry.Pins[k].Unused3 = 0x33;
    }
    return circuit;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s CIRCUIT VALUES\n", argv[0]);
        return 2;
    }
    try {
        const V2Circuit circuit = Fixture();
        Json entries = Json::array();
        for (const V2Component& c : circuit.components) entries.push_back(EntryValues(c, PartRecord(c)));
        Json equations = Json::array();
        for (const V2Equation& e : circuit.equations) {
            Json j{{"letter", e.entry.Letter}, {"negate", e.entry.Negate}, {"serial", e.entry.Serial}};
            if (e.entry.Letter != v2::kNoPartFile) j["file"] = Hex(e.file);
            equations.push_back(j);
        }

        const Bytes file = tarvers::build::BuildV2(circuit);
        tarvers::build::WriteFile(argv[1], file);
        Json values{{"compoCount", circuit.components.size()},
                    {"equationCount", circuit.equations.size()},
                    {"entries", entries},
                    {"equations", equations},
                    {"createDate", Hex(Bytes(circuit.createDate.begin(), circuit.createDate.end()))},
                    {"saveDate", circuit.saveDate},
                    {"trailer", Hex(circuit.trailer)},
                    {"size", file.size()}};
        std::ofstream out(argv[2], std::ios::trunc);
        out << values.dump(2) << '\n';
        if (!out) throw std::runtime_error(std::string("cannot write ") + argv[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    return 0;
}
