/*
 * Checks an identity export by calling it with oversized buffers and comparing each counted text
 * with an expected one. A first call at full capacity supplies the one text that has no fixed
 * value here, and a second call uses the capacities of the case. Findings are collected as
 * strings, which leaves the reporting to the calling suite.
 */
#include "shared_cases.h"

namespace tarvers::test {

namespace {

// The longest text takes 256 bytes, a length byte and 255 characters; the remaining 64 show a
// write behind it.
constexpr size_t kBuffer = 320;
constexpr uint8_t kUntouched = 0xEE;
using Buffers = std::array<std::array<uint8_t, kBuffer>, 5>;

Buffers Call(TIdentityFn identity, const std::array<int32_t, 5>& caps) {
    Buffers out{};
    for (auto& b : out) b.fill(kUntouched);
    identity(out[0].data(), caps[0], out[1].data(), caps[1], out[2].data(), caps[2], out[3].data(), caps[3],
             out[4].data(), caps[4]);
    return out;
}

std::string TextOf(const std::array<uint8_t, kBuffer>& b) {
    return std::string(b.begin() + 1, b.begin() + 1 + b[0]);
}

}  // namespace

std::vector<std::string> IdentityFaults(TIdentityFn identity, const IdentityCase& c) {
    std::vector<std::string> faults;
    const std::string web = TextOf(Call(identity, {255, 255, 255, 255, 255})[3]);
    if (web.empty()) faults.push_back("the web address is empty");
    for (char ch : web)
        if (ch <= ' ' || ch >= 0x7F) faults.push_back("the web address holds an unprintable byte");
    const std::array<std::string, 5> texts = {"E/S .Trvc", "Qdr", "V16.0", web, "Tarvers"};

    const Buffers out = Call(identity, c.capacities);
    for (size_t p = 0; p < 5; ++p) {
        const std::string where = "text " + std::to_string(p + 1) + ", capacity " + std::to_string(c.capacities[p]);
        // The unsigned cast gives a negative capacity a defined low byte: -251 leaves 5, so the
        // first text is cut to "E/S .".
        const std::string expected = texts[p].substr(0, static_cast<uint32_t>(c.capacities[p]) & 0xFFu);
        if (TextOf(out[p]) != expected)
            faults.push_back(where + ": \"" + TextOf(out[p]) + "\", not \"" + expected + "\"");
        for (size_t k = 1 + out[p][0]; k < kBuffer; ++k)
            if (out[p][k] != kUntouched) {
                faults.push_back(where + ": byte " + std::to_string(k) + " behind the text was written");
                break;
            }
    }
    return faults;
}

}  // namespace tarvers::test
