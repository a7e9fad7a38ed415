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

}  // namespace tarvers
