// The one error type of the plug-in.  Steps that cannot go on throw it; every
// export catches it and answers with its failure result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace tarvers {

class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] inline void Fail(const std::string& reason) {
    throw Failure(reason);
}

// How reasons write a component type ("0x0AC1C8B3") and a record of the document.
inline std::string Hex(uint32_t v) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string s = "0x";
    for (int shift = 28; shift >= 0; shift -= 4) s += kDigits[(v >> shift) & 0xF];
    return s;
}
inline std::string RecordName(size_t i) {
    return "record " + std::to_string(i);
}

// How reasons write a number: its thousands apart by commas ("20,005").
inline std::string Grouped(uint64_t n) {
    std::string digits = std::to_string(n);
    for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}
// A number and what it counts, singular for one: "1 component", "2 components".
inline std::string CountOf(uint64_t n, const std::string& one, const std::string& many) {
    return Grouped(n) + " " + (n == 1 ? one : many);
}
// The bytes of the file from `from`, `n` of them, counted from 0: "bytes 6 to 20,005".
inline std::string ByteRange(uint64_t from, uint64_t n) {
    if (n <= 1) return "byte " + Grouped(from);
    return "bytes " + Grouped(from) + " to " + Grouped(from + n - 1);
}
// Where a read ran past the end: "the file is 300 bytes long; the component
// table needs bytes 6 to 20,005" (`need`: the verb for a `what` in the plural).
inline std::string BeyondTheEnd(uint64_t size, const std::string& what, uint64_t from, uint64_t n,
                                const char* need = "needs") {
    return "the file is " + CountOf(size, "byte", "bytes") + " long; " + what + " " + need + " " + ByteRange(from, n);
}

}  // namespace tarvers
