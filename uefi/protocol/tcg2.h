// The TCG2 protocol: measures into a TPM 2.0's PCRs, keeps the event log of those measurements, and passes commands.
#pragma once

#include "uefi/types.h"

struct [[gnu::packed]] EFI_TCG2_VERSION {
  uint8_t Major;
  uint8_t Minor;
};

inline constexpr uint32_t EFI_TCG2_BOOT_HASH_ALG_SHA1 = 0x00000001;
inline constexpr uint32_t EFI_TCG2_BOOT_HASH_ALG_SHA256 = 0x00000002;
inline constexpr uint32_t EFI_TCG2_BOOT_HASH_ALG_SHA384 = 0x00000004;
inline constexpr uint32_t EFI_TCG2_BOOT_HASH_ALG_SHA512 = 0x00000008;
inline constexpr uint32_t EFI_TCG2_BOOT_HASH_ALG_SM3_256 = 0x00000010;

inline constexpr uint32_t EFI_TCG2_EVENT_LOG_FORMAT_TCG_1_2 = 0x00000001;
inline constexpr uint32_t EFI_TCG2_EVENT_LOG_FORMAT_TCG_2 = 0x00000002;

// Laid out with natural alignment, as the standard declares it.
struct EFI_TCG2_BOOT_SERVICE_CAPABILITY {
  uint8_t Size;
  EFI_TCG2_VERSION StructureVersion;
  EFI_TCG2_VERSION ProtocolVersion;
  uint32_t HashAlgorithmBitmap;
  uint32_t SupportedEventLogs;
  BOOLEAN TPMPresentFlag;
  uint16_t MaxCommandSize;
  uint16_t MaxResponseSize;
  uint32_t ManufacturerID;
  uint32_t NumberOfPCRBanks;
  uint32_t ActivePcrBanks;
};
static_assert(sizeof(EFI_TCG2_BOOT_SERVICE_CAPABILITY) == 36);
static_assert(offsetof(EFI_TCG2_BOOT_SERVICE_CAPABILITY, TPMPresentFlag) == 16);

inline constexpr uint16_t EFI_TCG2_EVENT_HEADER_VERSION = 1;

struct [[gnu::packed]] EFI_TCG2_EVENT_HEADER {
  uint32_t HeaderSize;
  uint16_t HeaderVersion;
  uint32_t PCRIndex;
  uint32_t EventType;
};
static_assert(sizeof(EFI_TCG2_EVENT_HEADER) == 14);

// Size covers the whole record, the event's data after the header included.
struct [[gnu::packed]] EFI_TCG2_EVENT {
  uint32_t Size;
  EFI_TCG2_EVENT_HEADER Header;
  uint8_t Event[1];
};

// Flags of HashLogExtendEvent.
inline constexpr uint64_t EFI_TCG2_EXTEND_ONLY = 0x0000000000000001;
inline constexpr uint64_t PE_COFF_IMAGE = 0x0000000000000010;

struct EFI_TCG2_PROTOCOL {
  static constexpr EFI_GUID kGuid = "607F766C-7455-42BE-930B-E4D76DB2720F"_guid;
  // The configuration table of the events logged after the first GetEventLog.
  static constexpr EFI_GUID kFinalEventsTableGuid = "1E2ED096-30E2-4254-BD89-863BBEF82325"_guid;

  EFI_STATUS (*GetCapability)(EFI_TCG2_PROTOCOL* self, EFI_TCG2_BOOT_SERVICE_CAPABILITY* capability);
  EFI_STATUS (*GetEventLog)(EFI_TCG2_PROTOCOL* self, uint32_t format, EFI_PHYSICAL_ADDRESS* location,
                            EFI_PHYSICAL_ADDRESS* last_entry, BOOLEAN* truncated);
  EFI_STATUS (*HashLogExtendEvent)(EFI_TCG2_PROTOCOL* self, uint64_t flags, EFI_PHYSICAL_ADDRESS data,
                                   uint64_t data_size, EFI_TCG2_EVENT* event);
  EFI_STATUS (*SubmitCommand)(EFI_TCG2_PROTOCOL* self, uint32_t input_size, uint8_t* input, uint32_t output_size,
                              uint8_t* output);
  EFI_STATUS (*GetActivePcrBanks)(EFI_TCG2_PROTOCOL* self, uint32_t* active_banks);
  EFI_STATUS (*SetActivePcrBanks)(EFI_TCG2_PROTOCOL* self, uint32_t active_banks);
  EFI_STATUS (*GetResultOfSetActivePcrBanks)(EFI_TCG2_PROTOCOL* self, uint32_t* operation_present, uint32_t* response);
};
static_assert(sizeof(EFI_TCG2_PROTOCOL) == 56);

inline constexpr uint64_t EFI_TCG2_FINAL_EVENTS_TABLE_VERSION = 1;

// The events follow it, in the log's own format.
struct EFI_TCG2_FINAL_EVENTS_TABLE {
  uint64_t Version;
  uint64_t NumberOfEvents;
};
static_assert(sizeof(EFI_TCG2_FINAL_EVENTS_TABLE) == 16);
