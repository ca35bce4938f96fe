// The packet built over what IPsec rebuilt, and its release.
#include "network/common/ipsec_pass.h"

namespace lumvo::network::common {
namespace {

// The context of the new packet's release, which frees it through ReleaseIpsecRebuilt.
struct IpsecRebuilt {
  EFI_EVENT recycle = nullptr;
  PacketBuffer* old_packet = nullptr;  // Its reference.
};

}  // namespace

void ReleaseIpsecRebuilt(void* context) {
  Box<IpsecRebuilt> rebuilt = Box<IpsecRebuilt>::Adopt(static_cast<IpsecRebuilt*>(context));
  if (rebuilt->recycle != nullptr) Ignore(BootServices().SignalEvent(rebuilt->recycle));
  if (rebuilt->old_packet != nullptr) ReleasePacketBuffer(*rebuilt->old_packet);
}

Result<void> WrapIpsecRebuilt(Packet& payload, std::span<const PacketFragment> rebuilt, uint32_t head_room,
                              EFI_EVENT recycle, PacketRelease release) {
  // Made first, since its address goes into the new packet as the release's context. Its fields
  // are filled only once the wrap succeeds, so a failure leaves payload with the caller.
  auto record = MakeBox<IpsecRebuilt>();
  if (!record) return GiveBackIpsecFragments(recycle);
  auto replaced = WrapFragmentsWithHeader(rebuilt, head_room, 0, release, record->Get());
  if (!replaced) return GiveBackIpsecFragments(recycle);
  // Copied while payload still holds its packet, which the Release below takes from it.
  MemoryMove(replaced.value()->protocol_data, payload->protocol_data);
  (*record)->recycle = recycle;
  (*record)->old_packet = payload.Release();
  // The new packet's release adopts the record later, so the box must not free it here.
  Ignore(record->Release());
  payload = std::move(*replaced);
  return {};
}

}  // namespace lumvo::network::common
