#include "formats/v2/links.h"

#include <utility>

namespace tarvers::v2 {

namespace {

constexpr size_t kPinOrder[kMaxPins] = {0, 4, 2, 6, 1, 7, 3, 5};
// The pin that the order ends on: the pin whose back link is looked at when the
// peer pin is not an active pin.
constexpr size_t kLastInOrder = kPinOrder[kMaxPins - 1];

// The first entry 1..N with this Kind and Serial; 0 when there is none.
size_t FindEntry(const V2Open& v, uint8_t kind, uint8_t serial) {
    for (size_t j = 1; j <= v.compoCount; ++j)
        if (v.entry(j).Kind == kind && v.entry(j).Serial == serial) return j;
    return 0;
}

// A reversed two-pin component: its first two pins change places, and every pin
// that reaches it now reaches the other one (a reference to pin 2 or higher
// becomes pin 0).
void Reverse(V2Open& v, size_t i) {
    V2CompoEntry& e = v.entry(i);
    std::swap(e.Pins[0].PeerKind, e.Pins[1].PeerKind);
    std::swap(e.Pins[0].PeerSerial, e.Pins[1].PeerSerial);
    std::swap(e.Pins[0].PeerPin, e.Pins[1].PeerPin);
    for (size_t j = 1; j <= v.compoCount; ++j) {
        V2CompoEntry& other = v.entry(j);
        for (size_t k = 0; k < PinsOf(other); ++k) {
            V2Pin& pin = other.Pins[k];
            if (pin.PeerKind == e.Kind && pin.PeerSerial == e.Serial) pin.PeerPin = pin.PeerPin == 0 ? 1 : 0;
        }
    }
}

void SetLink(TCompoLink& link, const TCompoRec& peer, size_t peerSlot) {
    link.TypeId = peer.TypeId;
    link.Number = peer.Number;
    link.PeerSlot = static_cast<uint8_t>(peerSlot);
}

}  // namespace

bool IsActivePin(const V2CompoEntry& e, size_t p) {
    return p < PinsOf(e) && e.PinOff[p] == 0;
}

size_t SlotOfPin(const V2CompoEntry& e, size_t p) {
    size_t slot = 0;
    for (size_t q : kPinOrder) {
        if (q == p && IsActivePin(e, p)) return slot;
        if (IsActivePin(e, q)) ++slot;
    }
    return slot;
}

void RebuildLinks(V2Open& v) {
    for (size_t i = 1; i <= v.compoCount; ++i)
        if (v.entry(i).Pins[0].Mark == kReversedMark) Reverse(v, i);

    // No host message and no module call happens here: records stay in place.
    const HostRefs& h = v.session.host;
    for (size_t i = 1; i <= v.compoCount; ++i) {
        const V2CompoEntry& e = v.entry(i);
        for (size_t pv = 0; pv < PinsOf(e); ++pv) {
            const V2Pin& pin = e.Pins[pv];
            if (e.PinOff[pv] != 0 || pin.PeerKind == 0) continue;
            size_t j = FindEntry(v, pin.PeerKind, pin.PeerSerial);
            if (j == 0) continue;
            TCompoRec& x = h.record(v.recordOf(i));
            size_t c = SlotOfPin(e, pv);
            if (x.Links[c].TypeId != 0) continue;

            const V2CompoEntry& peer = v.entry(j);
            size_t d = SlotOfPin(peer, pin.PeerPin);
            TCompoRec& y = h.record(v.recordOf(j));
            SetLink(x.Links[c], y, d);
            const V2Pin& back = peer.Pins[IsActivePin(peer, pin.PeerPin) ? pin.PeerPin : kLastInOrder];
            if (back.PeerKind == e.Kind && back.PeerSerial == e.Serial && back.PeerPin == pv) SetLink(y.Links[d], x, c);
        }
    }
}

}  // namespace tarvers::v2
