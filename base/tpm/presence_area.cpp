// The fw_cfg file and the area's bytes.
#include "base/tpm/presence_area.h"

#include "base/machine/hardware.h"
#include "base/memory/sizes.h"

namespace lumvo::inline base::tpm {
namespace {

constexpr uint64_t kAreaPage = 4 * kKiB;

// Those that QEMU's ACPI lets the operating system ask for.
constexpr PresenceOperation kOfferedOperations[] = {
    kNoOperation, kClear,     kEnableClear,   kEnableClearSecond, kEnableClearThird,
    kSetPcrBanks, kChangeEps, kLogAllDigests, kEnableBlockSid,    kDisableBlockSid,
};

}  // namespace

Result<QemuTpmConfig> ReadTpmConfig(const FwCfg& fw_cfg) {
  const Result<QemuTpmConfig> config = fw_cfg.ReadFileAs<QemuTpmConfig>(kTpmConfigFile);
  if (!config) return config.error() == EFI_PROTOCOL_ERROR ? EFI_NOT_FOUND : config.error();
  const uint64_t start = config->area_address;
  if (start == 0 || start / kAreaPage != (start + kNextStep) / kAreaPage) return EFI_NOT_FOUND;
  return config;
}

uint8_t PresenceArea::ReadByte(PresenceAreaOffset offset) const {
  return static_cast<uint8_t>(hardware::ReadMapped(address_ + offset, sizeof(uint8_t)));
}

uint32_t PresenceArea::ReadWord(PresenceAreaOffset offset) const {
  uint32_t value = 0;
  for (size_t index = 0; index < sizeof(value); ++index) {
    value |= uint32_t{static_cast<uint8_t>(hardware::ReadMapped(address_ + offset + index, 1))} << (8 * index);
  }
  return value;
}

void PresenceArea::WriteByte(PresenceAreaOffset offset, uint8_t value) const {
  hardware::WriteMapped(address_ + offset, sizeof(value), value);
}

// Byte by byte: the words of the area are not aligned.
void PresenceArea::WriteWord(PresenceAreaOffset offset, uint32_t value) const {
  for (size_t index = 0; index < sizeof(value); ++index) {
    hardware::WriteMapped(address_ + offset + index, 1, static_cast<uint8_t>(value >> (8 * index)));
  }
}

void PresenceArea::Initialise(uint8_t tpm_version) const {
  for (size_t function = 0; function < kFunctionCount; ++function) {
    WriteByte(static_cast<PresenceAreaOffset>(kFunctionTable + function), 0);
  }
  if (tpm_version == QemuTpmConfig::kTpm20) {
    for (const PresenceOperation operation : kOfferedOperations) {
      WriteByte(static_cast<PresenceAreaOffset>(uint32_t{kFunctionTable} + operation), kOperationAllowed);
    }
  }
  if (ReadByte(kAreaInitialised) == 0) {
    WriteByte(kAreaInitialised, 1);
    WriteWord(kRequest, kNoOperation);
    WriteWord(kLastRequest, kNoOperation);
    WriteByte(kNextStep, 0);
  }
}

void PresenceArea::StoreRequest(uint32_t operation, uint32_t parameter) const {
  WriteWord(kRequest, operation);
  WriteWord(kRequestParameter, parameter);
}

void PresenceArea::Answer(uint32_t operation, uint32_t response) const {
  WriteWord(kLastRequest, operation);
  WriteWord(kResponse, response);
  WriteWord(kRequest, kNoOperation);
  WriteWord(kRequestParameter, 0);
}

}  // namespace lumvo::inline base::tpm
