// Little-endian loads and stores, and named layouts of stored structures.
//
// A layout is a struct of named fields (Field, FieldArray, ByteField, Counted) with
// their offsets and the structure's size kSize; every field is checked at compile
// time to lie within kSize.  Stored<Layout> is a scratch copy of one such
// structure: readers decode from it, writers and the test builders encode into
// it, so that each offset is written in one place.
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

// A value of type T at a fixed offset.
template <typename T, size_t Offset>
struct Field {
    using Type = T;
    static constexpr size_t kOffset = Offset;
    static constexpr size_t kEnd = Offset + sizeof(T);
};

// Count values of type T from Offset, one every Stride bytes.
template <typename T, size_t Offset, size_t Count, size_t Stride = sizeof(T)>
struct FieldArray {
    using Type = T;
    static constexpr size_t kOffset = Offset;
    static constexpr size_t kCount = Count;
    static constexpr size_t kStride = Stride;
    static constexpr size_t kEnd = Offset + (Count - 1) * Stride + sizeof(T);
    static constexpr size_t At(size_t k) { return Offset + k * Stride; }
};

// Length bytes from Offset, taken as they are (a sub-structure, a wide text, a
// date); Count of them, one every Stride bytes.
template <size_t Offset, size_t Length, size_t Count = 1, size_t Stride = Length>
struct ByteField {
    static constexpr size_t kOffset = Offset;
    static constexpr size_t kLength = Length;
    static constexpr size_t kCount = Count;
    static constexpr size_t kEnd = Offset + (Count - 1) * Stride + Length;
    static constexpr size_t At(size_t k) { return Offset + k * Stride; }
};

// A counted string of Capacity characters: a length byte, then Capacity bytes;
// Count of them, one every Stride bytes.
template <size_t Offset, size_t Capacity, size_t Count = 1, size_t Stride = Capacity + 1>
struct Counted {
    static constexpr size_t kOffset = Offset;
    static constexpr size_t kCapacity = Capacity;
    static constexpr size_t kLength = Capacity + 1;
    static constexpr size_t kCount = Count;
    static constexpr size_t kEnd = Offset + (Count - 1) * Stride + Capacity + 1;
    static constexpr size_t At(size_t k) { return Offset + k * Stride; }
};

// A scratch copy of one stored structure of the given layout.
template <typename Layout>
struct Stored {
    static constexpr size_t kSize = Layout::kSize;
    uint8_t bytes[kSize];

    template <typename F>
    typename F::Type Get() const {
        static_assert(F::kEnd <= kSize, "field outside the structure");
        return LoadLE<typename F::Type>(bytes, F::kOffset);
    }
    // Element k of a FieldArray.
    template <typename F>
    typename F::Type Get(size_t k) const {
        static_assert(F::kEnd <= kSize, "field outside the structure");
        assert(k < F::kCount);
        return LoadLE<typename F::Type>(bytes, F::At(k));
    }
    // The bytes of a ByteField, or of counted string k.
    template <typename F>
    const uint8_t* At(size_t k = 0) const {
        static_assert(F::kEnd <= kSize, "field outside the structure");
        return bytes + FieldStart<F>(k);
    }
    template <typename F>
    uint8_t* At(size_t k = 0) {
        static_assert(F::kEnd <= kSize, "field outside the structure");
        return bytes + FieldStart<F>(k);
    }

    template <typename F>
    void Put(typename F::Type v) {
        static_assert(F::kEnd <= kSize, "field outside the structure");
        StoreLE<typename F::Type>(bytes, F::kOffset, v);
    }
    template <typename F>
    void Put(size_t k, typename F::Type v) {
        static_assert(F::kEnd <= kSize, "field outside the structure");
        assert(k < F::kCount);
        StoreLE<typename F::Type>(bytes, F::At(k), v);
    }

private:
    template <typename F>
    static size_t FieldStart(size_t k) {
        assert(k < F::kCount);
        return F::At(k);
    }
};

}  // namespace tarvers
