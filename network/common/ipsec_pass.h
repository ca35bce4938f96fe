// What both IP layers do alike around IPsec: watching for its protocol, which once there stays, handing it a
// payload's fragments, and building a packet over the fragments that it rebuilt. Those stay IPsec's own until their
// recycle event is signalled: a packet built over them signals that event when it goes, and keeps the packet it
// replaced alive until then, since IPsec may still read it.
#pragma once

#include <span>

#include "base/containers/vector.h"
#include "base/memory/pool.h"
#include "base/net/packet_buffer.h"
#include "base/services/event.h"
#include "base/services/protocol.h"
#include "uefi/protocol/ipsec.h"

namespace lumvo::network::common {

class IpsecWatch {
 public:
  constexpr IpsecWatch() = default;
  IpsecWatch(const IpsecWatch&) = delete;
  IpsecWatch& operator=(const IpsecWatch&) = delete;

  // Watches anew, note being the layer's own call of NoteArrival. What an earlier start watched with is forgotten,
  // not closed: it is not this one's to close.
  Result<void> Watch(Notify note) {
    ipsec_ = nullptr;
    Ignore(arrival_.Release());
    arrival_ = TRY(CreateProtocolArrivalEvent(EFI_IPSEC2_PROTOCOL::kGuid, note, registration_));
    return {};
  }

  // Once IPsec is there it stays: the layer never looks again.
  void NoteArrival() {
    const Result<EFI_IPSEC2_PROTOCOL*> found = LocateProtocol<EFI_IPSEC2_PROTOCOL>();
    if (!found || *found == nullptr) return;
    ipsec_ = *found;
    arrival_.Close();
  }

  // Null until IPsec arrives.
  EFI_IPSEC2_PROTOCOL* Protocol() const { return ipsec_; }

  // Whether IPsec is there and on. The service's maximum packet size leaves room for what IPsec adds while it is on,
  // and is whole again while it is off.
  template <typename Service>
  bool SizeForIpsec(Service& service, uint32_t overhead) const {
    if (ipsec_ == nullptr) return false;
    if (ipsec_->DisabledFlag) {
      service.max_packet_size = service.max_packet_size_before_ipsec;
      return false;
    }
    service.max_packet_size = service.max_packet_size_before_ipsec - overhead;
    return true;
  }

 private:
  EFI_IPSEC2_PROTOCOL* ipsec_ = nullptr;
  Event arrival_;
  void* registration_ = nullptr;
};

// A payload's fragments as IPsec takes them, and as it leaves them.
class IpsecFragments {
 public:
  static Result<IpsecFragments> Of(const PacketBuffer& payload) {
    IpsecFragments made;
    made.table_ = TRY(Vector<PacketFragment>::OfSize(CountPacketFragments(payload)));
    TRY(ListPacketFragments(payload, made.table_.View()));
    made.fragments_ = reinterpret_cast<EFI_IPSEC_FRAGMENT_DATA*>(made.table_.data());
    made.given_ = made.fragments_;
    made.count_ = static_cast<uint32_t>(made.table_.size());
    return made;
  }

  EFI_IPSEC_FRAGMENT_DATA** Table() { return &fragments_; }
  uint32_t* Count() { return &count_; }

  // Whether IPsec left other fragments than it was given.
  bool Rebuilt() const { return fragments_ != given_ || count_ != table_.size(); }
  std::span<const PacketFragment> View() const { return {reinterpret_cast<const PacketFragment*>(fragments_), count_}; }

 private:
  Vector<PacketFragment> table_;
  EFI_IPSEC_FRAGMENT_DATA* fragments_ = nullptr;
  const EFI_IPSEC_FRAGMENT_DATA* given_ = nullptr;
  uint32_t count_ = 0;
};

// Rebuilt fragments that no packet was built over go back to IPsec at once.
inline EFI_STATUS GiveBackIpsecFragments(EFI_EVENT recycle) {
  if (recycle != nullptr) Ignore(BootServices().SignalEvent(recycle));
  return EFI_OUT_OF_RESOURCES;
}

// The release of a packet built by WrapIpsecRebuilt.
void ReleaseIpsecRebuilt(void* context);

// Replaces payload with a packet over rebuilt, with head_room in front and payload's protocol data, whose release
// signals recycle and then lets the old payload go; release is the layer's call of ReleaseIpsecRebuilt. Without
// memory, recycle is signalled and payload stays.
Result<void> WrapIpsecRebuilt(Packet& payload, std::span<const PacketFragment> rebuilt, uint32_t head_room,
                              EFI_EVENT recycle, PacketRelease release);

}  // namespace lumvo::network::common
