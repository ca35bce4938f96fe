// The extended SCSI pass-through of a logged-in session: one target (id 0) with one LUN, the attempt's boot LUN.
// A request that fails on the session reinstates it once, with a new login, and runs again.
#pragma once

#include "base/services/adapter.h"
#include "network/iscsi/session.h"
#include "uefi/protocol/ext_scsi_pass_thru.h"

namespace lumvo::network::iscsi {

inline constexpr uint32_t kIscsiAdapterId = 2;
inline constexpr uint32_t kIscsiIoAlign = 4;

// The login options of the device path's node.
inline constexpr uint16_t kLoginOptionMutualChap = 0x0000;
inline constexpr uint16_t kLoginOptionOneWayChap = 0x1000;
inline constexpr uint16_t kLoginOptionNoAuthentication = 0x0800;

class IscsiPassThru : public Implements<IscsiPassThru, EFI_EXT_SCSI_PASS_THRU_PROTOCOL> {
 public:
  static constexpr uint64_t kSignature = "ISPT"_signature;

  explicit IscsiPassThru(IscsiSession& session);

  Result<void> PassThru(const uint8_t* target, uint64_t lun, EFI_EXT_SCSI_PASS_THRU_SCSI_REQUEST_PACKET& packet,
                        EFI_EVENT event);
  Result<void> GetNextTargetLun(uint8_t*& target, uint64_t& lun);
  Result<void> BuildDevicePath(const uint8_t* target, uint64_t lun, EFI_DEVICE_PATH_PROTOCOL*& device_path);
  Result<void> GetTargetLun(const EFI_DEVICE_PATH_PROTOCOL& device_path, uint8_t*& target, uint64_t& lun);
  Result<void> GetNextTarget(uint8_t*& target);

  // The boot LUN as the protocol's 64-bit number: its 8 bytes as they stand.
  uint64_t BootLun() const;

 private:
  IscsiSession& session_;
  EFI_EXT_SCSI_PASS_THRU_MODE mode_;
};

}  // namespace lumvo::network::iscsi
