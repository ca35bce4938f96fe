// How the PEI modules tell each other, and the DXE phase, about the TPM.
#pragma once

#include "uefi/types.h"

// The values of kPcdTpmInterface, once it is detected.
enum class TpmInterface : uint8_t { kTis = 0, kFifo = 1, kCrb = 2, kNone = 3 };

// The values of kPcdTpmInstance, which stays zero without a TPM.
inline constexpr EFI_GUID Tpm12InstanceGuid = "8B01E5B6-4F19-46E8-AB93-1C53671B90CC"_guid;
inline constexpr EFI_GUID Tpm20InstanceGuid = "286BF25A-C2C3-408C-B3B4-25E6758B7317"_guid;

// The registers can be reached.
struct TpmRangeMappedPpi {
  static constexpr EFI_GUID kGuid = "35C84FF2-7BFE-453D-845F-683A492CF7B7"_guid;
};

struct TpmAbsentPpi {
  static constexpr EFI_GUID kGuid = "A030D115-54DD-447B-9064-F206883D7CCC"_guid;
};

// The probe is over, whatever it found.
struct TpmDecisionPpi {
  static constexpr EFI_GUID kGuid = "7F4158D3-074D-456D-8CB2-01F9C8F79DAA"_guid;
};

// A HOB of either name, whatever it holds, says that a TPM 2.0 has been sent its start-up command.
struct TpmPresenceHob {
  static constexpr EFI_GUID kGuid = "2B9FFB52-1B13-416F-A87B-BC930DEF92A8"_guid;
  static constexpr EFI_GUID kOtherGuid = "D26C221E-2430-4C8A-9170-3FCB4500413F"_guid;
};

// The measurements of the PEI phase, extended already: records of the crypto-agile log in the active banks, one after
// another, for the DXE phase to log in that order. The records' size follows the header; the HOB's end is padded.
struct TpmEventsHob {
  static constexpr EFI_GUID kGuid = "D1B8069F-3E92-40FF-BDF8-471F61B36789"_guid;

  uint32_t records_size;
};
