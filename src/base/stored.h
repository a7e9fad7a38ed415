// Stored structures: the one way the structures of a circuit file are described,
// read and written.
//
// A stored structure is a plain struct whose members are named by meaning, and a
// description of how it lies in the file: its size and the offset of every member
// that the file holds.  The description is a function found by argument-dependent
// lookup, beside the struct:
//
//     struct TOldSideBlock {
//         uint32_t TypeId;
//         uint16_t Size;
//     };
//     constexpr auto StoredLayoutOf(TOldSideBlock*) {
//         return TARVERS_STORED(TOldSideBlock, 12, TARVERS_STORED_AT(TOldSideBlock, TypeId, 0),
//                               TARVERS_STORED_AT(TOldSideBlock, Size, 4));
//     }
//
// Decode and Encode move a structure between its bytes and the struct.  A member
// is stored as its type says: a scalar as its bytes, little-endian; an array as
// its elements one behind the other, each at its own stored size; a described
// structure by its own description.  Bytes that no member covers are not read,
// and Encode leaves them zero.
//
// What the compiler checks, for every description: each member lies inside the
// structure's size, and the members follow one another in the order of their
// offsets without overlapping.  A structure whose description matches its layout
// in memory (every member at its offsetof, every byte covered, the stored size
// its sizeof) is an image and is copied whole, as an array of scalars is; the
// current component record, which format 7 stores as it is, is one.  Scalars are
// copied as they are: the target is checked to be little-endian.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

namespace tarvers {

static_assert(std::endian::native == std::endian::little,
              "stored scalars are copied as they are: the plug-in is built for little-endian targets only");

// One member of a stored structure: the member, the offset it is stored at in the
// structure, and its offset in memory (for the check of an image).
template <auto Member, size_t Offset, size_t MemoryOffset>
struct StoredField;

template <typename C, typename M, M C::*Member, size_t Offset, size_t MemoryOffset>
struct StoredField<Member, Offset, MemoryOffset> {
    using Type = M;
    static constexpr auto kMember = Member;
    static constexpr size_t kOffset = Offset;
    static constexpr size_t kMemoryOffset = MemoryOffset;
};

template <typename T, size_t Size, typename... Fields>
struct StoredLayout;

// The description of a described structure T.
template <typename T>
using LayoutOf = decltype(StoredLayoutOf(static_cast<T*>(nullptr)));

template <typename T>
concept Described = requires {
    StoredLayoutOf(static_cast<T*>(nullptr));
};

// The bytes that a value of type T takes in a file.
template <typename T>
consteval size_t StoredSizeOf() {
    if constexpr (std::is_scalar_v<T>)
        return sizeof(T);
    else if constexpr (std::is_array_v<T>)
        return std::extent_v<T> * StoredSizeOf<std::remove_extent_t<T>>();
    else
        return LayoutOf<T>::kSize;
}
template <typename T>
inline constexpr size_t kStoredSize = StoredSizeOf<T>();

namespace stored_detail {

template <size_t Size, typename... F>
consteval bool InOrderWithin() {
    [[maybe_unused]] size_t end = 0;
    bool ok = true;
    ((ok = ok && F::kOffset >= end && F::kOffset + kStoredSize<typename F::Type> <= Size,
      end = F::kOffset + kStoredSize<typename F::Type>),
     ...);
    return ok;
}

template <typename T>
consteval bool IsImage();

template <typename T, size_t Size, typename... F>
consteval bool IsImageLayout(StoredLayout<T, Size, F...>*) {
    [[maybe_unused]] size_t end = 0;
    bool ok = Size == sizeof(T);
    ((ok = ok && F::kOffset == end && F::kMemoryOffset == F::kOffset && IsImage<typename F::Type>(),
      end = F::kOffset + kStoredSize<typename F::Type>),
     ...);
    return ok && end == Size;
}

template <typename T>
consteval bool IsImage() {
    if constexpr (std::is_scalar_v<T>)
        return true;
    else if constexpr (std::is_array_v<T>)
        return IsImage<std::remove_extent_t<T>>();
    else
        return IsImageLayout(static_cast<LayoutOf<T>*>(nullptr));
}

}  // namespace stored_detail

template <typename T, size_t Size, typename... Fields>
struct StoredLayout {
    static constexpr size_t kSize = Size;
    static_assert(
        stored_detail::InOrderWithin<Size, Fields...>(),
        "a member of the stored structure lies outside its size, overlaps the one before, or is out of order");
};

// Whether T is stored as its image in memory, so that it is copied whole.
template <typename T>
inline constexpr bool kStoredAsImage = stored_detail::IsImage<T>();

namespace stored_detail {

template <typename M>
struct MemberOwner;
template <typename C, typename M>
struct MemberOwner<M C::*> {
    using Type = C;
    using Member = M;
};

template <auto Member, typename T, size_t Size, typename... F>
consteval size_t OffsetIn(StoredLayout<T, Size, F...>*) {
    size_t at = Size;
    (
        [&] {
            if constexpr (std::is_same_v<std::remove_cv_t<decltype(F::kMember)>, std::remove_cv_t<decltype(Member)>>)
                if (F::kMember == Member) at = F::kOffset;
        }(),
        ...);
    return at;
}

}  // namespace stored_detail

// The offset at which a structure stores one of its members.
template <auto Member>
consteval size_t StoredOffsetOf() {
    using Owner = typename stored_detail::MemberOwner<decltype(Member)>::Type;
    constexpr size_t at = stored_detail::OffsetIn<Member>(static_cast<LayoutOf<Owner>*>(nullptr));
    static_assert(at < kStoredSize<Owner>, "the member is not stored");
    return at;
}

#define TARVERS_STORED(Type, Size, ...) \
    ::tarvers::StoredLayout<Type, Size __VA_OPT__(, ) __VA_ARGS__> {}
#define TARVERS_STORED_AT(Type, Member, Offset) ::tarvers::StoredField<&Type::Member, Offset, offsetof(Type, Member)>

namespace stored_detail {

template <typename T>
void DecodeInto(const uint8_t* from, T& to);
template <typename T>
void EncodeInto(const T& from, uint8_t* to);

template <typename T, size_t Size, typename... F>
void DecodeFields([[maybe_unused]] const uint8_t* from, [[maybe_unused]] T& to, StoredLayout<T, Size, F...>*) {
    (DecodeInto(from + F::kOffset, to.*F::kMember), ...);
}
template <typename T, size_t Size, typename... F>
void EncodeFields([[maybe_unused]] const T& from, [[maybe_unused]] uint8_t* to, StoredLayout<T, Size, F...>*) {
    (EncodeInto(from.*F::kMember, to + F::kOffset), ...);
}

template <typename T>
void DecodeInto(const uint8_t* from, T& to) {
    if constexpr (kStoredAsImage<T>) {
        std::memcpy(&to, from, sizeof(T));
    } else if constexpr (std::is_array_v<T>) {
        using E = std::remove_extent_t<T>;
        for (size_t k = 0; k < std::extent_v<T>; ++k) DecodeInto(from + k * kStoredSize<E>, to[k]);
    } else {
        DecodeFields(from, to, static_cast<LayoutOf<T>*>(nullptr));
    }
}

template <typename T>
void EncodeInto(const T& from, uint8_t* to) {
    if constexpr (kStoredAsImage<T>) {
        std::memcpy(to, &from, sizeof(T));
    } else if constexpr (std::is_array_v<T>) {
        using E = std::remove_extent_t<T>;
        for (size_t k = 0; k < std::extent_v<T>; ++k) EncodeInto(from[k], to + k * kStoredSize<E>);
    } else {
        EncodeFields(from, to, static_cast<LayoutOf<T>*>(nullptr));
    }
}

}  // namespace stored_detail

// The bytes of one stored structure of type T.
template <typename T>
using StoredBytes = std::array<uint8_t, kStoredSize<T>>;

// Decodes a T from its stored bytes; members that the file does not hold stay
// value-initialised.
template <typename T>
void Decode(std::span<const uint8_t, kStoredSize<T>> bytes, T& into) {
    stored_detail::DecodeInto(bytes.data(), into);
}
template <typename T>
T Decode(std::span<const uint8_t, kStoredSize<T>> bytes) {
    T value{};
    Decode(bytes, value);
    return value;
}

// The bytes of one member within the stored bytes of its structure: a large
// member (the connection points of an old record) is decoded from there straight
// into its place, and the rest of the structure without it.
template <auto Member>
using MemberOf = typename stored_detail::MemberOwner<decltype(Member)>::Member;
template <auto Member>
using OwnerOf = typename stored_detail::MemberOwner<decltype(Member)>::Type;

template <auto Member>
std::span<const uint8_t, kStoredSize<MemberOf<Member>>> MemberBytes(
    std::span<const uint8_t, kStoredSize<OwnerOf<Member>>> bytes) {
    return bytes.template subspan<StoredOffsetOf<Member>(), kStoredSize<MemberOf<Member>>>();
}

// Decodes one member of a structure from the structure's stored bytes.
template <auto Member>
void DecodeMemberInto(std::span<const uint8_t, kStoredSize<OwnerOf<Member>>> bytes, MemberOf<Member>& into) {
    Decode(MemberBytes<Member>(bytes), into);
}
template <auto Member>
MemberOf<Member> DecodeMember(std::span<const uint8_t, kStoredSize<OwnerOf<Member>>> bytes) {
    MemberOf<Member> value{};
    DecodeMemberInto<Member>(bytes, value);
    return value;
}

// The stored bytes of `value`; bytes that no member covers are zero.
template <typename T>
StoredBytes<T> Encode(const T& value) {
    StoredBytes<T> bytes{};
    stored_detail::EncodeInto(value, bytes.data());
    return bytes;
}

// Writes the members of `value` into its stored bytes and leaves the bytes that no
// member covers as they are (a builder that fills them with something first).
template <typename T>
void EncodeOver(const T& value, std::span<uint8_t, kStoredSize<T>> bytes) {
    stored_detail::EncodeInto(value, bytes.data());
}

// A scalar at `offset` of a buffer of bytes, little-endian.
template <typename T>
T LoadLE(const uint8_t* buffer, size_t offset) {
    static_assert(std::is_scalar_v<T>);
    T v;
    std::memcpy(&v, buffer + offset, sizeof(T));
    return v;
}

template <typename T>
void StoreLE(uint8_t* buffer, size_t offset, T v) {
    static_assert(std::is_scalar_v<T>);
    std::memcpy(buffer + offset, &v, sizeof(T));
}

}  // namespace tarvers
