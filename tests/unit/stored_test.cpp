// Stored structures: each member is read from and written to the offset its
// description gives, whatever its offset in memory; structures of groups and
// arrays of structures sit at their stored sizes; bytes that no member covers are
// left alone; a structure stored as its image is copied byte for byte.
#include "base/stored.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "layout/circuit.h"
#include "layout/v2.h"

namespace tarvers {
namespace {

template <typename T>
StoredBytes<T> BytesWith(std::initializer_list<std::pair<size_t, std::vector<uint8_t>>> at) {
    StoredBytes<T> b{};
    for (const auto& [offset, bytes] : at) std::memcpy(b.data() + offset, bytes.data(), bytes.size());
    return b;
}

std::vector<uint8_t> Le(uint64_t v, size_t n) {
    std::vector<uint8_t> b(n);
    for (size_t k = 0; k < n; ++k) b[k] = static_cast<uint8_t>(v >> (8 * k));
    return b;
}

TEST(Stored, MembersComeFromTheirStoredOffsetsNotFromWhereMemoryHasThem) {
    // The old trailer stores a double at +10 and u16s at +39 and +41.
    const auto bytes = BytesWith<layout::OldTrailer>({{0, {7}},
                                                      {1, {9}},
                                                      {2, {1, 2, 3, 4, 5, 6, 7, 8}},
                                                      {10, Le(0x4014000000000000, 8)},  // 5.0
                                                      {18, {3, 'a', 'b', 'c'}},
                                                      {39, Le(0x1234, 2)},
                                                      {41, Le(0xBEEF, 2)}});
    const auto t = Decode<layout::OldTrailer>(bytes);
    EXPECT_EQ(t.TrackMode, 7);
    EXPECT_EQ(t.DistanceMode, 9);
    EXPECT_EQ(t.CreateDate[7], 8);
    EXPECT_EQ(t.SaveDate, 5.0);
    EXPECT_EQ(t.Title.Length, 3);
    EXPECT_EQ(t.Title.Text[2], 'c');
    EXPECT_EQ(t.SheetWidth, 0x1234);
    EXPECT_EQ(t.SheetHeight, 0xBEEF);
    EXPECT_EQ(Encode(t), bytes);
}

TEST(Stored, GroupsAndArraysOfStructuresLieAtTheirStoredSizes) {
    // A group inside the trailer, an entry behind the 2-byte count of the
    // version-2 tables, and a side-block entry in the tail of an old record.
    const auto trailer = Decode<layout::Trailer>(BytesWith<layout::Trailer>({{62, Le(321, 2)}, {72, Le(99, 4)}}));
    EXPECT_EQ(trailer.Sheet.SheetWidth, 321);
    EXPECT_EQ(trailer.Ints.TrailerInt2, 99);

    auto tables = std::make_unique<v2::V2Tables>();
    std::vector<uint8_t> raw(kStoredSize<v2::V2Tables>);
    raw[2 + 80] = 6;                  // Compos[1].Kind
    raw[2 + 80 + 18 + 6 + 4] = 0x0E;  // Compos[1].Pins[1].Mark, low byte
    raw[20004 + 64 + 16] = 42;        // Equations[1].Serial
    Decode(std::span<const uint8_t, kStoredSize<v2::V2Tables>>(raw.data(), raw.size()), *tables);
    EXPECT_EQ(tables->Compos[1].Kind, 6);
    EXPECT_EQ(tables->Compos[1].Pins[1].Mark, 0x0E);
    EXPECT_EQ(tables->Equations[1].Serial, 42);

    auto record = std::make_unique<layout::V3CompoRec>();
    std::vector<uint8_t> stored(kStoredSize<layout::V3CompoRec>);
    stored[5654 + 322 + 12 + 4] = 0x55;  // Tail.SideTable[1].Size
    Decode(std::span<const uint8_t, kStoredSize<layout::V3CompoRec>>(stored.data(), stored.size()), *record);
    EXPECT_EQ(record->Tail.SideTable[1].Size, 0x55);
    EXPECT_EQ(StoredOffsetOf<&layout::V3CompoRec::Tail>() + StoredOffsetOf<&layout::OldCompoTail::SideTable>(), 5976u);
}

// The readers of formats 5 and 6 decode a record member by member from the bytes
// of the whole record, the large arrays straight into the host's record: each
// member must come out as the decode of the whole structure has it.
TEST(Stored, AMemberDecodedFromTheBytesOfItsStructureIsThatMemberOfTheWhole) {
    using R6 = layout::V6CompoRec;
    std::vector<uint8_t> raw(kStoredSize<R6>);
    for (size_t k = 0; k < raw.size(); ++k) raw[k] = static_cast<uint8_t>(k * 31 + 7);
    const std::span<const uint8_t, kStoredSize<R6>> b6(raw.data(), kStoredSize<R6>);
    auto whole = std::make_unique<R6>();
    Decode(b6, *whole);
    EXPECT_EQ(DecodeMember<&R6::TypeId>(b6), whole->TypeId);
    EXPECT_EQ(DecodeMember<&R6::HostWord40>(b6), whole->HostWord40);
    EXPECT_EQ(DecodeMember<&R6::LinkCount>(b6), whole->LinkCount);
    EXPECT_EQ(DecodeMember<&R6::Selected>(b6), whole->Selected);
    EXPECT_EQ(DecodeMember<&R6::StoredAreaData>(b6), whole->StoredAreaData);
    auto into = std::make_unique<TCompoRec>();
    DecodeMemberInto<&R6::Points>(b6, into->Points);
    EXPECT_EQ(std::memcmp(into->Points, whole->Points, sizeof whole->Points), 0);
    layout::TOldSideBlock sides[TARVERS_SIDE_BLOCKS];
    DecodeMemberInto<&R6::SideTable>(b6, sides);
    EXPECT_EQ(sides[7].Size, whole->SideTable[7].Size);

    using R5 = layout::V4CompoRec;
    const std::span<const uint8_t, kStoredSize<R5>> b5(raw.data(), kStoredSize<R5>);
    const auto record = Decode<R5>(b5);
    EXPECT_EQ(MemberBytes<&R5::Points>(b5).data(), raw.data() + 772);
    EXPECT_EQ(DecodeMember<&R5::Head>(b5).Links[60].Number, record.Head.Links[60].Number);
    EXPECT_EQ(DecodeMember<&R5::Tail>(b5).Texts[19].Length, record.Tail.Texts[19].Length);
    EXPECT_EQ(DecodeMember<&R5::StoredAreaSize>(b5), record.StoredAreaSize);
}

TEST(Stored, BytesThatNoMemberCoversAreLeftAlone) {
    v2::Kind1Part part{};
    part.Int20 = 2;
    part.Byte40 = 0xAB;
    const auto zeroed = Encode(part);
    StoredBytes<v2::Kind1Part> filled;
    filled.fill(0x5C);
    EncodeOver(part, std::span<uint8_t, 48>(filled));
    for (size_t k : {16u, 19u, 41u, 47u}) {
        EXPECT_EQ(zeroed[k], 0) << k;
        EXPECT_EQ(filled[k], 0x5C) << k;
    }
    EXPECT_EQ(zeroed[20], 2);
    EXPECT_EQ(filled[40], 0xAB);
}

TEST(Stored, TheCurrentRecordIsStoredAsItsImageHostBytesIncluded) {
    static_assert(kStoredAsImage<TCompoRec> && !kStoredAsImage<layout::OldTrailer>);
    auto rec = std::make_unique<TCompoRec>();
    auto* raw = reinterpret_cast<uint8_t*>(rec.get());
    for (size_t k = 0; k < sizeof(TCompoRec); ++k) raw[k] = static_cast<uint8_t>(k * 31 + 7);
    const auto bytes = std::make_unique<StoredBytes<TCompoRec>>(Encode(*rec));
    EXPECT_EQ(std::memcmp(bytes->data(), raw, sizeof(TCompoRec)), 0);
}

}  // namespace
}  // namespace tarvers
