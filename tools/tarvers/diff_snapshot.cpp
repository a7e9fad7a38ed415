/*
 * Flattens a circuit document into lists of named fields, each with a value to compare, a text to
 * show and, for some, raw bytes. Taking a snapshot goes over the components twice: the first pass
 * collects their labels by type and number, the second turns each record into fields, because a
 * link may lead to a component further down the array. The helpers append to the vector of the
 * snapshot being built, so the order of their calls is the order of the fields. What they store
 * are copies, so the host's memory may change afterwards.
 */
#include "diff_snapshot.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "circuit_report.h"
#include "standard_input.h"
#include "text_layout.h"
#include "wide_text.h"

namespace tarvers::host {

namespace {

std::string HexOf(const uint8_t* p, size_t n) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += kDigits[p[i] >> 4];
        out += kDigits[p[i] & 15];
    }
    return out;
}

// The bytes of the object as they lie in memory, in the platform's byte order. T must be trivially
// copyable for memcpy to be defined.
template <typename T>
std::vector<uint8_t> BitsOf(const T& v) {
    std::vector<uint8_t> bytes(sizeof v);
    std::memcpy(bytes.data(), &v, sizeof v);
    return bytes;
}

// Appends to a vector it does not own, which must outlive it. Each method sets the value that is
// compared and the text that is shown side by side.
class FieldList {
public:
    explicit FieldList(std::vector<SnapshotField>& into) : into_(into) {}

    void Number(const std::string& name, int64_t v) { into_.push_back({name, v, std::to_string(v), {}, false}); }
    void Text(const std::string& name, const std::string& utf8) {
        into_.push_back({name, utf8, Printable(utf8, true), {}, false});
    }
    void Hex(const std::string& name, const uint8_t* p, size_t n) {
        into_.push_back({name, HexOf(p, n), HexOf(p, n), {}, false});
    }
    void Other(const std::string& name, SnapshotValue value, std::string shown, std::vector<uint8_t> bytes = {}) {
        into_.push_back({name, std::move(value), std::move(shown), std::move(bytes), false});
    }
    // The value must be a JSON object, since keys are added to it; a "typeId" in it must already
    // be a text.
    void Block(const std::string& name, SnapshotValue value, const void* data, size_t n) {
        const auto* p = static_cast<const uint8_t*>(data);
        const std::string digest = BytesDigest(p, n);
        // A size that the caller has set wins over n: a side block of Size 16 whose Data is null
        // comes with n 0, and is shown as 16 bytes with the digest of no bytes.
        if (!value.contains("size")) value["size"] = n;
        value["digest"] = digest;
        std::string shown = value["size"].dump() + " bytes #" + digest;
        if (value.contains("typeId")) shown = value["typeId"].get<std::string>() + " " + shown;
        into_.push_back({name, std::move(value), std::move(shown), std::vector<uint8_t>(p, p + n), true});
    }

private:
    std::vector<SnapshotField>& into_;
};

std::string Indexed(const char* list, size_t i) {
    return std::string(list) + "[" + std::to_string(i) + "]";
}

// The stored date as `show` prints it; its bits decide equality, so that a
// date that is not a number equals itself.
void AddSaveDate(FieldList& f, double date) {
    // JSON has no number for NaN or an infinity and the library would write null for each, so they
    // become texts that stay distinct.
    SnapshotValue value =
        std::isfinite(date) ? SnapshotValue(date) : SnapshotValue(std::isnan(date) ? "NaN" : "Infinity");
    if (std::isinf(date) && date < 0) value = "-Infinity";
    // Calling dump() on a text would add quotation marks, so a text is taken as it is.
    const std::string number = value.is_string() ? value.get<std::string>() : value.dump();
    f.Other("saveDate", value, OleDateText(date) + " (" + number + ")", BitsOf(date));
}

void AddDocumentFields(FieldList& f, const TCircuitDoc& doc, int32_t format) {
    f.Number("format", format);
    f.Number("docMode", doc.DocMode);
    f.Text("title", Utf8FromWide(doc.Title, TARVERS_TITLE_UNITS));
    f.Number("sheetWidth", doc.SheetWidth);
    f.Number("sheetHeight", doc.SheetHeight);
    f.Number("sheetKind", doc.SheetKind);
    f.Number("trackMode", doc.TrackMode);
    f.Number("distanceMode", doc.DistanceMode);
    AddSaveDate(f, doc.SaveDate);
    f.Hex("createDate", doc.CreateDate, sizeof doc.CreateDate);
    f.Number("trailerInt1", doc.TrailerInt1);
    f.Number("trailerInt2", doc.TrailerInt2);
}

// These fields are added even when they are zero, unlike those of lists. Prefix, Number and TypeId
// are not among them, because SnapshotOf keeps them as the component's identity.
void AddScalars(FieldList& f, const TCompoRec& rec) {
    f.Number("subType", rec.SubType);
    f.Number("x", rec.PosX);
    f.Number("y", rec.PosY);
    f.Number("width", rec.Width);
    f.Number("height", rec.Height);
    f.Number("angle", rec.Angle);
    f.Number("style", rec.Style);
    f.Number("selected", rec.Selected);
    f.Number("aspect", rec.Aspect);
    f.Number("textsMode", rec.TextsMode);
    f.Number("linkCount", rec.LinkCount);
    f.Number("modDataSize", rec.ModDataSize);
    f.Number("areaSize", rec.AreaSize);
    f.Number("hostWord40", rec.HostWord40);
    f.Number("hostWord42", rec.HostWord42);
    f.Number("hostWord5664", rec.HostWord5664);
    f.Hex("hostBytes6648", rec.HostBytes6648, sizeof rec.HostBytes6648);
}

void AddTexts(FieldList& f, const TCompoRec& rec) {
    for (size_t j = 0; j < TARVERS_TEXT_COUNT; ++j) {
        const std::string text = Utf8FromWide(rec.Texts[j], TARVERS_TEXT_UNITS);
        if (!text.empty()) f.Text(Indexed("texts", j), text);
    }
}

// The components by (TypeId, Number), which is how a link names its peer; where
// two share them, the first one.
using PeerLabels = std::unordered_map<uint64_t, std::string>;

// The number fills the low 16 bits and the type lies above it, so different pairs never share a
// key: type 0x0A100001 with number 5 gives 0x0A1000010005. The cast comes before the shift because
// a 32-bit shift would lose the type's upper half.
uint64_t PeerKey(uint32_t typeId, uint16_t number) {
    return static_cast<uint64_t>(typeId) << 16 | number;
}

// A link by the label of the component it reaches, so that two documents
// whose components lie in another order still compare equal.
void AddLink(FieldList& f, const PeerLabels& peers, const TCompoLink& l, size_t k) {
    SnapshotValue value{{"typeId", TypeIdText(l.TypeId)}};
    auto peer = peers.find(PeerKey(l.TypeId, l.Number));
    std::string shown;
    if (peer != peers.end()) {
        value["to"] = peer->second;
        shown = Printable(peer->second, false) + "." + std::to_string(l.PeerSlot);
    } else {
        // Without a label the raw number is kept, under a key of its own, so an unresolved link
        // never equals a resolved one.
        value["number"] = l.Number;
        shown = "type " + TypeIdText(l.TypeId) + " no. " + std::to_string(l.Number) + " (not in this circuit)";
    }
    value["peerSlot"] = l.PeerSlot;
    f.Other(Indexed("links", k), value, shown);
}

// The pairs of a route up to the last one that is not (0, 0).
void AddRoute(FieldList& f, const TPointPair (&points)[TARVERS_POINTS_PER_LINK], size_t k) {
    // Counts down from the full length, so a (0, 0) between other pairs stays: (3, 4), (0, 0), (5,
    // 0) and then zeros leave 3 pairs.
    size_t used = TARVERS_POINTS_PER_LINK;
    while (used > 0 && points[used - 1].X == 0 && points[used - 1].Y == 0) --used;
    if (used == 0) return;
    SnapshotValue value = SnapshotValue::array();
    std::string shown;
    for (size_t j = 0; j < used; ++j) {
        value.push_back({points[j].X, points[j].Y});
        shown += (j == 0 ? "(" : " (") + std::to_string(points[j].X) + ", " + std::to_string(points[j].Y) + ")";
    }
    f.Other(Indexed("routes", k), value, shown);
}

// The offset, link, aux value and route of a slot are tested independently, so a slot without a
// link can still give a pin. An offset of (0, 0) gives no pin field.
void AddConnectionPoints(FieldList& f, const PeerLabels& peers, const TCompoRec& rec) {
    for (size_t k = 0; k < TARVERS_LINK_COUNT; ++k) {
        const TCompoLink& l = rec.Links[k];
        if (l.OffsetX != 0 || l.OffsetY != 0)
            f.Other(Indexed("pins", k), {l.OffsetX, l.OffsetY},
                    "(" + std::to_string(l.OffsetX) + ", " + std::to_string(l.OffsetY) + ")");
        if (l.TypeId != 0) AddLink(f, peers, l, k);
        if (l.LinkAux != 0) f.Number(Indexed("linkAux", k), l.LinkAux);
        AddRoute(f, rec.Points[k], k);
    }
}

void AddBlocks(FieldList& f, const TCompoRec& rec) {
    if (rec.AreaData != nullptr && rec.AreaSize > 0)
        f.Block("area", SnapshotValue::object(), rec.AreaData, rec.AreaSize);
    for (size_t k = 0; k < TARVERS_SIDE_BLOCKS; ++k) {
        const TSideBlock& b = rec.SideBlocks[k];
        // The first entry of Size 0 ends the list; entries after it are not read.
        if (b.Size == 0) break;
        SnapshotValue value{{"typeId", TypeIdText(b.TypeId)}, {"size", b.Size}};
        f.Block(Indexed("sideBlocks", k), value, b.Data, b.Data != nullptr ? b.Size : 0);
    }
}

ComponentSnapshot SnapshotOf(const TCompoRec& rec, size_t index, const PeerLabels& peers) {
    ComponentSnapshot c;
    c.index = index;
    c.prefix = Utf8FromWide(rec.Prefix, TARVERS_PREFIX_UNITS);
    c.number = rec.Number;
    c.typeId = rec.TypeId;
    // Built in the same way as the labels in TakeSnapshot's peer table; the two must stay alike
    // for a link's "to" to match a component's label.
    c.label = c.prefix + std::to_string(rec.Number);
    FieldList f(c.fields);
    AddScalars(f, rec);
    AddTexts(f, rec);
    AddConnectionPoints(f, peers, rec);
    AddBlocks(f, rec);
    return c;
}

}  // namespace

DocumentSnapshot TakeSnapshot(const TCircuitDoc& doc, size_t count, const std::string& file, int32_t format) {
    DocumentSnapshot s;
    s.file = file;
    s.format = format;
    FieldList f(s.fields);
    AddDocumentFields(f, doc, format);
    PeerLabels peers;
    for (size_t i = 0; i < count; ++i) {
        const TCompoRec& rec = doc.Compos[i];
        // emplace leaves an existing entry alone, which is what makes the first of two components
        // with the same key win.
        peers.emplace(PeerKey(rec.TypeId, rec.Number),
                      Utf8FromWide(rec.Prefix, TARVERS_PREFIX_UNITS) + std::to_string(rec.Number));
    }
    s.components.reserve(count);
    for (size_t i = 0; i < count; ++i) s.components.push_back(SnapshotOf(doc.Compos[i], i, peers));
    return s;
}

// The document's Count is capped by the host's capacity: with Count 300 and room for 200, records
// 0 to 199 are read and no memory beyond the array.
DocumentSnapshot TakeSnapshot(const ReferenceHost& host, const std::string& file, int32_t format) {
    return TakeSnapshot(host.doc(), std::min<size_t>(host.doc().Count, host.capacity()), file, format);
}

// The host is renewed before the open and read after it. The result does not refer to the host, so
// a second call may renew it while the first snapshot is still in use.
DocumentSnapshot OpenSnapshot(CircuitSession& session, const std::string& path) {
    session.RenewHost();
    const int32_t format = session.Open(path);
    return TakeSnapshot(session.host(), ShownName(path), format);
}

}  // namespace tarvers::host
