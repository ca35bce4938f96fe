// The TPM: its registers on a PC, and the few commands that the firmware sends. Their integers are big-endian.
#pragma once

#include "uefi/types.h"

// A page for each of five localities. The registers below are those of locality 0.
inline constexpr EFI_PHYSICAL_ADDRESS kTpmBase = 0xFED40000;
inline constexpr uint64_t kTpmRangeSize = 0x5000;

struct TpmAccess {
  using Value = uint8_t;
  static constexpr uint64_t kAddress = kTpmBase;
  static constexpr Value kRequestUse = 0x02, kActiveLocality = 0x20, kValid = 0x80, kNoDevice = 0xFF;
};

struct TpmInterfaceCapability {
  using Value = uint32_t;
  static constexpr uint64_t kAddress = kTpmBase + 0x14;
  static constexpr Value kVersionMask = 0x70000000, kVersionForTpm20 = 0x30000000;
};

struct TpmInterfaceId {
  using Value = uint32_t;
  static constexpr uint64_t kAddress = kTpmBase + 0x30;
  static constexpr Value kTypeMask = 0x0F, kTis = 0x0F;
  static constexpr Value kTypeAndVersionMask = 0xFF, kFifo = 0x00, kCrb = 0x11;
  static constexpr Value kCrbIdleBypass = 1 << 9, kFifoCapable = 1 << 13, kCrbCapable = 1 << 14;
};

// The FIFO interface, which TIS shares.
struct TpmStatus {
  using Value = uint8_t;
  static constexpr uint64_t kAddress = kTpmBase + 0x18;
  static constexpr Value kExpect = 0x08, kDataAvailable = 0x10, kGo = 0x20, kCommandReady = 0x40, kValid = 0x80;
  static constexpr uint32_t kCommandCancel = 1 << 24;  // In the register as a whole.
};
inline constexpr uint64_t kTpmBurstCount = kTpmBase + 0x19;  // Two bytes, the low one first.
inline constexpr uint64_t kTpmDataFifo = kTpmBase + 0x24;

// The command-response buffer (CRB) interface.
struct TpmLocalityControl {
  using Value = uint32_t;
  static constexpr uint64_t kAddress = kTpmBase + 0x08;
  static constexpr Value kRequestAccess = 1;
};

struct TpmLocalityStatus {
  using Value = uint32_t;
  static constexpr uint64_t kAddress = kTpmBase + 0x0C;
  static constexpr Value kGranted = 1;
};

struct TpmControlRequest {
  using Value = uint32_t;
  static constexpr uint64_t kAddress = kTpmBase + 0x40;
  static constexpr Value kCommandReady = 1, kGoIdle = 2;
};

struct TpmControlStatus {
  using Value = uint32_t;
  static constexpr uint64_t kAddress = kTpmBase + 0x44;
  static constexpr Value kIdle = 2;
};

struct TpmControlCancel {
  using Value = uint32_t;
  static constexpr uint64_t kAddress = kTpmBase + 0x48;
  static constexpr Value kCancel = 1;
};

struct TpmControlStart {
  using Value = uint32_t;
  static constexpr uint64_t kAddress = kTpmBase + 0x4C;
  static constexpr Value kStart = 1;
};

inline constexpr uint64_t kTpmCommandSize = kTpmBase + 0x58;
inline constexpr uint64_t kTpmCommandAddressLow = kTpmBase + 0x5C;
inline constexpr uint64_t kTpmCommandAddressHigh = kTpmBase + 0x60;
inline constexpr uint64_t kTpmResponseSize = kTpmBase + 0x64;
inline constexpr uint64_t kTpmResponseAddress = kTpmBase + 0x68;  // 64 bits.
inline constexpr uint32_t kTpmDataBuffer = kTpmBase + 0x80;
inline constexpr uint32_t kTpmDataBufferSize = 0xF80;

// Begins every command and every response, of either generation.
struct [[gnu::packed]] TpmMessageHeader {
  uint16_t Tag;
  uint32_t Size;  // With this header.
  uint32_t Code;
};
static_assert(sizeof(TpmMessageHeader) == 10);

// TPM 1.2.
inline constexpr uint16_t TPM_TAG_RQU_COMMAND = 0x00C1;
inline constexpr uint16_t TPM_TAG_RSP_COMMAND = 0x00C4;
inline constexpr uint16_t TPM_TAG_RSP_AUTH2_COMMAND = 0x00C6;
inline constexpr uint32_t TPM_ORD_GetTicks = 0x000000F1;

// TPM 2.0.
inline constexpr uint16_t TPM_ST_NO_SESSIONS = 0x8001;
inline constexpr uint16_t TPM_ST_SESSIONS = 0x8002;
inline constexpr uint32_t TPM_CC_HierarchyControl = 0x00000121;
inline constexpr uint32_t TPM_CC_ChangeEPS = 0x00000124;
inline constexpr uint32_t TPM_CC_Clear = 0x00000126;
inline constexpr uint32_t TPM_CC_ClearControl = 0x00000127;
inline constexpr uint32_t TPM_CC_HierarchyChangeAuth = 0x00000129;
inline constexpr uint32_t TPM_CC_PCR_Allocate = 0x0000012B;
inline constexpr uint32_t TPM_CC_Startup = 0x00000144;
inline constexpr uint32_t TPM_CC_GetCapability = 0x0000017A;
inline constexpr uint32_t TPM_RC_SUCCESS = 0x000;
inline constexpr uint32_t TPM_RC_INITIALIZE = 0x100;
inline constexpr uint16_t TPM_SU_CLEAR = 0;
inline constexpr uint16_t TPM_SU_STATE = 1;
inline constexpr uint32_t TPM_CAP_PCRS = 5;
inline constexpr uint32_t TPM_RS_PW = 0x40000009;
inline constexpr uint32_t TPM_RH_OWNER = 0x40000001;
inline constexpr uint32_t TPM_RH_ENDORSEMENT = 0x4000000B;
inline constexpr uint32_t TPM_RH_PLATFORM = 0x4000000C;

inline constexpr uint16_t TPM_ALG_SHA256 = 0x000B;
inline constexpr uint16_t TPM_ALG_SHA384 = 0x000C;
inline constexpr uint16_t TPM_ALG_SHA512 = 0x000D;
inline constexpr uint16_t TPM_ALG_SM3_256 = 0x0012;
inline constexpr size_t SHA1_DIGEST_SIZE = 20;
inline constexpr size_t SHA256_DIGEST_SIZE = 32;
inline constexpr size_t SHA384_DIGEST_SIZE = 48;
inline constexpr size_t SHA512_DIGEST_SIZE = 64;
inline constexpr size_t SM3_256_DIGEST_SIZE = 32;

struct TPMS_PCR_SELECTION {
  uint16_t hash;
  uint8_t sizeofSelect;
  uint8_t pcrSelect[3];
};
static_assert(sizeof(TPMS_PCR_SELECTION) == 6);

struct TPML_PCR_SELECTION {
  uint32_t count;
  TPMS_PCR_SELECTION pcrSelections[5];
};

// A session with an empty nonce and an empty password.
struct [[gnu::packed]] TPMS_AUTH_COMMAND {
  uint32_t sessionHandle;
  uint16_t nonceSize;
  uint8_t sessionAttributes;
  uint16_t hmacSize;
};
static_assert(sizeof(TPMS_AUTH_COMMAND) == 9);

inline constexpr uint16_t TPM_ALG_SHA1 = 0x0004;
inline constexpr uint32_t TPM_CC_PCR_Extend = 0x00000182;
inline constexpr uint32_t TPM_CAP_COMMANDS = 2;
inline constexpr uint32_t TPM_CAP_TPM_PROPERTIES = 6;
inline constexpr uint32_t TPM_PT_FIXED = 0x100;
inline constexpr uint32_t TPM_PT_MANUFACTURER = TPM_PT_FIXED + 5;
inline constexpr uint32_t TPM_PT_FIRMWARE_VERSION_1 = TPM_PT_FIXED + 11;
inline constexpr uint32_t TPM_PT_FIRMWARE_VERSION_2 = TPM_PT_FIXED + 12;
inline constexpr uint32_t TPM_PT_PCR_COUNT = TPM_PT_FIXED + 18;
inline constexpr uint32_t TPM_PT_MAX_COMMAND_SIZE = TPM_PT_FIXED + 30;
inline constexpr uint32_t TPM_PT_MAX_RESPONSE_SIZE = TPM_PT_FIXED + 31;
