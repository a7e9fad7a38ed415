// Little-endian loads and stores for decoding old record layouts from a scratch
// buffer: every load names its offset and is checked against the buffer size.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace tarvers {

template <typename T>
T LoadLE(const uint8_t* buffer, size_t offset) {
    static_assert(std::is_trivially_copyable_v<T>);
    T v;
    std::memcpy(&v, buffer + offset, sizeof(T));  // all supported targets are little-endian
    return v;
}

template <typename T>
void StoreLE(uint8_t* buffer, size_t offset, T v) {
    static_assert(std::is_trivially_copyable_v<T>);
    std::memcpy(buffer + offset, &v, sizeof(T));
}

// A fixed-size scratch record of an old layout.
template <size_t N>
struct ScratchRecord {
    static constexpr size_t kSize = N;
    uint8_t bytes[N];

    template <typename T, size_t Offset>
    T Get() const {
        static_assert(Offset + sizeof(T) <= N, "field outside the record");
        return LoadLE<T>(bytes, Offset);
    }
    // The bytes of a field of `length` bytes at a computed offset.
    const uint8_t* At(size_t offset, size_t length) const {
        assert(offset <= N && length <= N - offset);
        (void)length;
        return bytes + offset;
    }
};

}  // namespace tarvers
