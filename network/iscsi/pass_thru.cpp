// The pass-through's members over the session.
#include "network/iscsi/pass_thru.h"

#include <algorithm>

namespace lumvo::network::iscsi {
namespace {

constexpr uint8_t kOnlyTarget = 0;
constexpr uint8_t kWalkStart = 0xFF;
constexpr uint16_t kNetworkProtocolTcp = 0;

bool IsWalkStart(const uint8_t* target) {
  return std::all_of(target, target + TARGET_MAX_BYTES, [](uint8_t byte) { return byte == kWalkStart; });
}

// The only target is 0 in its first byte with the rest as a walk's start leaves them.
void SetOnlyTarget(uint8_t* target) {
  std::fill(target, target + TARGET_MAX_BYTES, kWalkStart);
  target[0] = kOnlyTarget;
}

}  // namespace

constexpr EFI_EXT_SCSI_PASS_THRU_PROTOCOL kPassThru{
    .Mode = nullptr,
    .PassThru = Method<&IscsiPassThru::PassThru>,
    .GetNextTargetLun = Method<&IscsiPassThru::GetNextTargetLun>,
    .BuildDevicePath = Method<&IscsiPassThru::BuildDevicePath>,
    .GetTargetLun = Method<&IscsiPassThru::GetTargetLun>,
    .ResetChannel = kUnsupported,
    .ResetTargetLun = kUnsupported,
    .GetNextTarget = Method<&IscsiPassThru::GetNextTarget>,
};

IscsiPassThru::IscsiPassThru(IscsiSession& session)
    : Implements(kPassThru),
      session_(session),
      mode_{.AdapterId = kIscsiAdapterId,
            .Attributes = EFI_EXT_SCSI_PASS_THRU_ATTRIBUTES_PHYSICAL | EFI_EXT_SCSI_PASS_THRU_ATTRIBUTES_LOGICAL,
            .IoAlign = kIscsiIoAlign} {
  Interface()->Mode = &mode_;
}

uint64_t IscsiPassThru::BootLun() const { return Load<uint64_t>(BytesOf(session_.Attempt().boot_lun)); }

// Every request completes before the call returns, so the event is not used.
Result<void> IscsiPassThru::PassThru(const uint8_t* target, uint64_t lun,
                                     EFI_EXT_SCSI_PASS_THRU_SCSI_REQUEST_PACKET& packet, EFI_EVENT /*event*/) {
  if (target == nullptr || target[0] != kOnlyTarget || packet.Cdb == nullptr) return EFI_INVALID_PARAMETER;
  std::array<uint8_t, 8> lun_bytes;
  Store(MutableBytes(lun_bytes), 0, lun);
  // A rerun asks for what the caller asked for, not for what the first try reported.
  const uint32_t in_length = packet.InTransferLength;
  const uint32_t out_length = packet.OutTransferLength;
  const uint8_t sense_length = packet.SenseDataLength;
  const Result<void> outcome = session_.RunScsiCommandOnSession(lun_bytes, packet);
  if (outcome) return {};
  switch (outcome.error()) {
    case EFI_NOT_READY:
    case EFI_BAD_BUFFER_SIZE:
    case EFI_INVALID_PARAMETER: return outcome;
    default: break;
  }
  session_.DropIscsiSession();
  session_.Reinitialise();
  if (!session_.RunIscsiLogin()) return EFI_DEVICE_ERROR;
  packet.InTransferLength = in_length;
  packet.OutTransferLength = out_length;
  packet.SenseDataLength = sense_length;
  return session_.RunScsiCommandOnSession(lun_bytes, packet);
}

Result<void> IscsiPassThru::GetNextTargetLun(uint8_t*& target, uint64_t& lun) {
  if (target == nullptr) return EFI_INVALID_PARAMETER;
  if (target[0] == kOnlyTarget && lun == BootLun()) return EFI_NOT_FOUND;
  if (!IsWalkStart(target)) return EFI_INVALID_PARAMETER;
  target[0] = kOnlyTarget;
  lun = BootLun();
  return {};
}

Result<void> IscsiPassThru::GetNextTarget(uint8_t*& target) {
  if (target == nullptr) return EFI_INVALID_PARAMETER;
  if (IsWalkStart(target)) {
    target[0] = kOnlyTarget;
    return {};
  }
  return target[0] == kOnlyTarget ? EFI_NOT_FOUND : EFI_INVALID_PARAMETER;
}

Result<void> IscsiPassThru::BuildDevicePath(const uint8_t* target, uint64_t lun,
                                            EFI_DEVICE_PATH_PROTOCOL*& device_path) {
  if (target == nullptr || target[0] != kOnlyTarget || lun != BootLun()) return EFI_NOT_FOUND;
  const IscsiAttemptRecord& attempt = session_.Attempt();
  const std::string_view name = FieldText(attempt.target_name);
  const size_t size = sizeof(ISCSI_DEVICE_PATH) + name.size() + 1;
  auto* node = static_cast<uint8_t*>(PoolAllocZeroed(size));
  if (node == nullptr) return EFI_OUT_OF_RESOURCES;
  uint16_t login_option = kLoginOptionNoAuthentication;
  if (attempt.authentication_type == kAuthenticationChap) {
    login_option = attempt.chap_type == kChapOneWay ? kLoginOptionOneWayChap : kLoginOptionMutualChap;
  }
  const ISCSI_DEVICE_PATH fixed{
      .Header = {.Type = MESSAGING_DEVICE_PATH, .SubType = MSG_ISCSI_DP, .Length = uint16_t(size)},
      .NetworkProtocol = kNetworkProtocolTcp,
      .LoginOption = login_option,
      .Lun = lun,
      .TargetPortalGroupTag = session_.TargetPortalGroupTag(),
  };
  MemoryMove(MutableBytesAt(node, size), BytesOf(fixed));
  MemoryMove(MutableBytesAt(node + sizeof(fixed), name.size()), BytesOf(name));
  device_path = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(node);
  return {};
}

Result<void> IscsiPassThru::GetTargetLun(const EFI_DEVICE_PATH_PROTOCOL& device_path, uint8_t*& target, uint64_t& lun) {
  if (target == nullptr) return EFI_INVALID_PARAMETER;
  if (device_path.Type != MESSAGING_DEVICE_PATH || device_path.SubType != MSG_ISCSI_DP ||
      device_path.Length <= sizeof(ISCSI_DEVICE_PATH)) {
    return EFI_UNSUPPORTED;
  }
  SetOnlyTarget(target);
  // The name is read within its node, which need not end it.
  const Bytes node = BytesAt(&device_path, device_path.Length);
  std::string_view name = AsAscii(node.subspan(sizeof(ISCSI_DEVICE_PATH)));
  name = name.substr(0, name.find('\0'));
  if (name != FieldText(session_.Attempt().target_name)) return EFI_UNSUPPORTED;
  lun = BootLun();
  return {};
}

}  // namespace lumvo::network::iscsi
