// tarvers-make-v2-fixture CIRCUIT VALUES: writes a version-2 circuit with the
// project's file builders, and beside it, as JSON, the values it was built from,
// so that the format description of version 2 can be checked against them.  The
// entries cover every kind with a part file, entries without one (Letter 77), a
// part file shorter than its kind's record, a reversed component and equation
// entries with and without their file.
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <nlohmann/json.hpp>
#include <span>
#include <string>

#include "builders.h"

namespace {

using tarvers::build::Bytes;
using tarvers::build::V2Circuit;
using tarvers::build::V2Component;
using tarvers::build::V2Equation;
using Json = nlohmann::ordered_json;
namespace v2 = tarvers::v2;

std::string Hex(const Bytes& b) {
    std::string out;
    char buf[4];
    for (uint8_t v : b) {
        std::snprintf(buf, sizeof buf, "%02x", v);
        out += buf;
    }
    return out;
}

// The stored bytes of a part record over `fill`: the bytes that the record does
// not cover keep it.
template <typename Part>
Bytes PartOver(const Part& part, uint8_t fill) {
    Bytes b(tarvers::kStoredSize<Part>, fill);
    tarvers::EncodeOver(part, std::span<uint8_t, tarvers::kStoredSize<Part>>(b.data(), b.size()));
    return b;
}

V2Component Entry(uint8_t kind, char letter, uint8_t serial, int32_t variant, int32_t x, int32_t y) {
    V2Component c;
    c.entry.Kind = kind;
    c.entry.Letter = static_cast<uint8_t>(letter);
    c.entry.Variant = variant;
    c.entry.EntryX = x;
    c.entry.EntryY = y;
    c.entry.Serial = serial;
    c.entry.Unused2[0] = 0x2A;  // bytes that no reader takes carry something
    c.entry.Unused66[1] = 0x2B;
    return c;
}

void Pin(V2Component& c, uint8_t k, uint8_t kind, uint8_t serial, uint8_t pin) {
    v2::V2Pin& p = c.entry.Pins[k];
    p.PeerKind = kind;
    p.PeerSerial = serial;
    p.PeerPin = pin;
    p.Unused3 = 0x33;
    if (c.entry.PinCount < k + 1) c.entry.PinCount = static_cast<uint8_t>(k + 1);
}

// Kind 1, sub-type 0: f32 values, i32 values and the byte at +40.
Json Kind1(V2Component& c) {
    c.part = PartOver(v2::Kind1Part{.Real0 = 0.1f,
                                    .Real4 = -2.5f,
                                    .Int8 = 3,
                                    .Int12 = -2,
                                    .Int20 = 70000,
                                    .Real24 = 1e-6f,
                                    .Real28 = 4.7e3f,
                                    .Real32 = 0.25f,
                                    .Real36 = 330.0f,
                                    .Byte40 = 1},
                      0x5C);
    return {{"real0", 0.1f},   {"real4", -2.5f},   {"int8", 3},       {"int12", -2},      {"int20", 70000},
            {"real24", 1e-6f}, {"real28", 4.7e3f}, {"real32", 0.25f}, {"real36", 330.0f}, {"byte40", 1}};
}

Json Kind2(V2Component& c) {
    c.part = PartOver(v2::Kind2Part{.Real0 = 1000.0f,
                                    .Int8 = 8,
                                    .Int12 = 12,
                                    .Int16 = 16,
                                    .Int20 = -20,
                                    .Real24 = 2.2e-9f,
                                    .Int28 = 28,
                                    .Real32 = 3.5f,
                                    .Real36 = -36.0f,
                                    .Real40 = 4.0e4f,
                                    .Real44 = 0.44f},
                      0);
    return {{"real0", 1000.0f}, {"int8", 8},         {"int12", 12},    {"int16", 16},
            {"int20", -20},     {"real24", 2.2e-9f}, {"int28", 28},    {"real32", 3.5f},
            {"real36", -36.0f}, {"real40", 4.0e4f},  {"real44", 0.44f}};
}

Json Kind3(V2Component& c) {
    c.part = PartOver(v2::Kind3Part{.Real0 = 4.7e-6f, .Int12 = 2, .Int20 = 5, .Byte29 = 0}, 0);
    c.part.push_back(0x99);  // a file longer than the record: the rest is not read
    return {{"real0", 4.7e-6f}, {"int12", 2}, {"int20", 5}, {"byte29", 0}};
}

Json Real(V2Component& c, size_t size, double a, double b) {
    Bytes part(size);
    std::memcpy(part.data(), &a, sizeof a);
    if (size >= 16) std::memcpy(part.data() + 8, &b, sizeof b);
    c.part = part;
    Json j{{"real0", a}};
    if (size >= 16) j["real8"] = b;
    return j;
}

// A curve source: formula (mode 0) or table (mode 1).
Json Curve(V2Component& c, int32_t mode, int32_t stepIndex) {
    v2::CurvePart p{};
    p.ValueCount = mode == v2::kModeFormula ? 20 : 270;
    p.Aux = 77;
    for (size_t i = 0; i < v2::kCurveValues; ++i) p.Values[i] = 0.5 * static_cast<double>(i) - 3;
    for (size_t i = 0; i < TARVERS_CURVE_CODES; ++i) p.Codes[i] = static_cast<int32_t>(i % 10);
    p.Codes[TARVERS_CURVE_CODE_SIGN] = -1;
    p.Codes[TARVERS_CURVE_CODE_STEP] = stepIndex;
    p.Codes[TARVERS_CURVE_CODE_MODE] = mode;
    c.part = tarvers::build::BytesOf(p);
    Json values = Json::array();
    for (double v : p.Values) values.push_back(v);
    Json codes = Json::array();
    for (int32_t v : p.Codes) codes.push_back(v);
    return {{"valueCount", p.ValueCount},
            {"aux", p.Aux},
            {"values", values},
            {"codes", codes},
            {"sign", p.Codes[TARVERS_CURVE_CODE_SIGN]},
            {"stepIndex", stepIndex},
            {"mode", mode}};
}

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
    if (e.Letter != v2::kNoPartFile) j["partFile"] = Hex(c.part);
    j["partRecord"] = record;  // null: the description shows no record for this entry
    return j;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s CIRCUIT VALUES\n", argv[0]);
        return 2;
    }
    try {
        V2Circuit circuit;
        Json entries = Json::array();
        auto add = [&](V2Component c, const Json& record) {
            entries.push_back(EntryValues(c, record));
            circuit.components.push_back(std::move(c));
        };

        V2Component r = Entry(1, 'R', 7, 0, 40, -5);
        Pin(r, 0, 2, 1, 0);
        Pin(r, 1, 3, 2, 1);
        r.entry.PinOff[1] = 1;
        Json kind1 = Kind1(r);
        add(r, kind1);

        V2Component q = Entry(2, 'Q', 1, 4, 200, 96);
        Pin(q, 0, 1, 7, 0);
        Json kind2 = Kind2(q);
        add(q, kind2);

        V2Component d = Entry(3, 'D', 2, 1, 320, 160);
        Pin(d, 0, 1, 7, 1);
        d.entry.Pins[0].Mark = v2::kReversedMark;
        Json kind3 = Kind3(d);
        add(d, kind3);

        V2Component v = Entry(6, 'V', 3, 0, 16, 400);
        v.entry.EquationIndex = 1;
        Json curve6 = Curve(v, v2::kModeFormula, 7);
        add(v, curve6);

        V2Component i = Entry(7, 'I', 4, 0, 640, 400);
        Json curve7 = Curve(i, v2::kModeTable, 18);
        add(i, curve7);

        V2Component s = Entry(8, 'S', 5, 0, 800, 32);
        Json kind8 = Real(s, 16, 1.0, -12.5);
        add(s, kind8);

        V2Component g = Entry(9, 'G', 6, 1, 960, 32);
        Pin(g, 0, 1, 7, 0);
        Json kind9 = Real(g, 8, 5.0, 0);
        add(g, kind9);

        V2Component ground = Entry(10, 'M', 1, 0, 480, 640);  // Letter 77: no part file
        add(ground, nullptr);

        V2Component diode = Entry(4, 'T', 8, 2, 560, 96);
        diode.part = {0xDE, 0xAD, 0xBE, 0xEF};
        add(diode, Json{{"unused0", "deadbeef"}});

        V2Component shortPart = Entry(1, 'R', 9, 1, 100, 100);
        shortPart.part = Bytes(20, 0x11);  // shorter than the 48 bytes that kind 1 reads
        add(shortPart, nullptr);

        V2Component noFile = Entry(5, 'M', 3, 0, 120, 720);
        add(noFile, nullptr);

        V2Equation eq1;
        eq1.entry.Letter = static_cast<uint8_t>('E');
        eq1.entry.Negate = 1;
        eq1.entry.Serial = 1;
        eq1.file = {'y', '=', 'x', '*', '2'};
        V2Equation eq2;
        eq2.entry.Letter = v2::kNoPartFile;
        eq2.entry.Serial = 2;
        circuit.equations = {eq1, eq2};
        Json equations = Json::array();
        for (const V2Equation& e : circuit.equations) {
            Json j{{"letter", e.entry.Letter}, {"negate", e.entry.Negate}, {"serial", e.entry.Serial}};
            if (e.entry.Letter != v2::kNoPartFile) j["file"] = Hex(e.file);
            equations.push_back(j);
        }

        circuit.createDate = {9, 8, 7, 6, 5, 4, 3, 2};
        circuit.saveDate = 45100.25;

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
