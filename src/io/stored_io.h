// Stored structures read from a circuit file and written to one, each through its
// description (base/stored.h).
#pragma once

#include <array>
#include <vector>

#include "base/stored.h"
#include "io/file_reader.h"
#include "io/file_writer.h"

namespace tarvers {

namespace stored_detail {

// Room for the bytes of one T: on the stack, or on the heap for a structure as
// large as the version-2 tables.
template <typename T>
class ReadBuffer {
public:
    uint8_t* data() { return bytes_.data(); }
    std::span<const uint8_t, kStoredSize<T>> bytes() const {
        return std::span<const uint8_t, kStoredSize<T>>(bytes_.data(), kStoredSize<T>);
    }

private:
    static constexpr bool kOnHeap = kStoredSize<T> > 16 * 1024;
    std::conditional_t<kOnHeap, std::vector<uint8_t>, StoredBytes<T>> bytes_ = Make();
    static auto Make() {
        if constexpr (kOnHeap)
            return std::vector<uint8_t>(kStoredSize<T>);
        else
            return StoredBytes<T>{};
    }
};

}  // namespace stored_detail

// The stored bytes of the next T of the file, where the reader holds them (see
// FileReader::Take), or fails the call naming `what` when the file ends first.
template <typename T>
std::span<const uint8_t, kStoredSize<T>> TakeStored(FileReader& file, const char* what) {
    return std::span<const uint8_t, kStoredSize<T>>(file.Take(kStoredSize<T>, what).data(), kStoredSize<T>);
}

// Reads a T whole into `into`, or fails the call naming `what` when the file ends
// first, before anything is written there.  A T stored as its image is read
// straight into place.
template <typename T>
void ReadStoredInto(FileReader& file, T& into, const char* what) {
    if constexpr (kStoredAsImage<T>) {
        file.ReadExact(&into, sizeof(T), what);
    } else {
        // Decoded from the bytes where the reader holds them: a record of an old
        // format is copied once, member by member, not first as a whole.
        Decode(TakeStored<T>(file, what), into);
    }
}

template <typename T>
T ReadStored(FileReader& file, const char* what) {
    T value{};
    ReadStoredInto(file, value, what);
    return value;
}

// Reads a T whole; when the file holds less, moves to its end and says false,
// leaving `into` as it was.
template <typename T>
bool TryReadStored(FileReader& file, T& into) {
    stored_detail::ReadBuffer<T> buffer;
    if (!file.TryReadWhole(buffer.data(), kStoredSize<T>)) return false;
    Decode(buffer.bytes(), into);
    return true;
}

template <typename T>
void WriteStored(FileWriter& out, const T& value) {
    if constexpr (kStoredAsImage<T>) {
        out.Write(&value, sizeof(T));
    } else {
        const StoredBytes<T> bytes = Encode(value);
        out.Write(bytes.data(), bytes.size());
    }
}

// A copy of `from` at the file's next place, written as it is at the writer's next
// call (FileWriter::Place): only a structure stored as its image can be.
template <typename T>
T& PlaceStored(FileWriter& out, const T& from) {
    static_assert(kStoredAsImage<T>, "only a structure stored as its image is written from its place in memory");
    return out.Place(from);
}

}  // namespace tarvers
