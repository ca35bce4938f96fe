// The memory area through which the operating system (by QEMU's ACPI methods) and the setup page leave a
// physical-presence request for the firmware's next boot, and in which the firmware answers. The host tells its
// address in the fw_cfg file "etc/tpm/config".
#pragma once

#include "base/machine/fw_cfg.h"

namespace lumvo::inline base::tpm {

inline constexpr AsciiText kTpmConfigFile = "etc/tpm/config";

struct [[gnu::packed]] QemuTpmConfig {
  static constexpr uint8_t kTpm20 = 2;

  uint32_t area_address;
  uint8_t tpm_version;
  uint8_t ppi_version;  // QEMU's ACPI answers this itself.
};
static_assert(sizeof(QemuTpmConfig) == 6);

// The operations that the page offers, and those of the operating system that the firmware carries out.
enum PresenceOperation : uint32_t {
  kNoOperation = 0,
  kEnableHierarchies = 1,
  kDisableHierarchies = 2,
  kClear = 5,
  kEnableClear = 14,
  kEnableClearSecond = 21,
  kEnableClearThird = 22,
  kSetPcrBanks = 23,
  kChangeEps = 24,
  kLogAllDigests = 33,
  kDisableOwnerHierarchy = 34,
  kEnableBlockSid = 96,
  kDisableBlockSid = 97,
};

// What the firmware answers in the area.
inline constexpr uint32_t kPresenceSuccess = 0;
inline constexpr uint32_t kPresenceUserAbort = 0xFFFFFFF0;
inline constexpr uint32_t kPresenceFailure = 0xFFFFFFF1;

// Where it lies; nothing past the next step's byte is used.
enum PresenceAreaOffset : uint32_t {
  kFunctionTable = 0x000,
  kAreaInitialised = 0x100,
  kResponse = 0x105,
  kRequest = 0x109,
  kRequestParameter = 0x10D,
  kLastRequest = 0x111,
  kNextStep = 0x159,
};
inline constexpr size_t kFunctionCount = 256;
// A function table entry of an operation that the operating system may ask for.
inline constexpr uint8_t kOperationAllowed = 3;

// EFI_NOT_FOUND without the file, or with one of another size or an address of 0; EFI_UNSUPPORTED without the
// device. An area that does not lie within one page is EFI_NOT_FOUND too.
Result<QemuTpmConfig> ReadTpmConfig(const FwCfg& fw_cfg);

// The area, which the host backs as a device: every access goes to it.
class PresenceArea {
 public:
  explicit constexpr PresenceArea(uint64_t address) : address_(address) {}

  uint64_t Address() const { return address_; }
  uint8_t ReadByte(PresenceAreaOffset offset) const;
  uint32_t ReadWord(PresenceAreaOffset offset) const;
  void WriteByte(PresenceAreaOffset offset, uint8_t value) const;
  void WriteWord(PresenceAreaOffset offset, uint32_t value) const;

  // Marks the operations that the firmware carries out for the operating system, and clears the request once, the
  // first time that the area is seen.
  void Initialise(uint8_t tpm_version) const;
  void StoreRequest(uint32_t operation, uint32_t parameter) const;
  // Takes the request out and leaves the answer where the operating system reads it.
  void Answer(uint32_t operation, uint32_t response) const;

 private:
  uint64_t address_;
};

}  // namespace lumvo::inline base::tpm
