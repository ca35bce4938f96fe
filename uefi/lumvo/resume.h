// What a boot leaves behind for S3 resume, and what S3WakePeim hands to the code that it runs on the way.
#pragma once

#include "uefi/types.h"

struct [[gnu::packed]] ResumeSaveEntry {
  static constexpr uint64_t kRestoreInPlace = 1;

  EFI_GUID Name;
  EFI_PHYSICAL_ADDRESS Home;
  EFI_PHYSICAL_ADDRESS Copy;
  uint32_t Length;  // 0 ends the table.
  uint64_t Attributes;
};
static_assert(sizeof(ResumeSaveEntry) == 44);

// It lies in kResumeSaveStoreArea.
struct ResumeSaveStore {
  static constexpr uint32_t kSignature = "LBGS"_signature;

  uint32_t Signature;
  uint8_t Reserved[8];
  ResumeSaveEntry Entries[92];
};
static_assert(sizeof(ResumeSaveStore) == 0xFDC);

// Names the region that holds the address of the S3WakeContext. On a machine with management mode it also names the HOB
// that leads to the MmResumeRecord.
inline constexpr EFI_GUID S3ResumeAnchorGuid = "AF9FFD67-EC10-488A-9DFC-6CBF5EE22C2E"_guid;
// The region of whatever the boot-script executor works from.
inline constexpr EFI_GUID BootScriptContextGuid = "79CB58C4-AC51-442F-AFD7-98E47D2E9908"_guid;
// The management-mode handler that is told when the resume ends.
inline constexpr EFI_GUID EndOfS3ResumeGuid = "96F5296D-05F7-4F3C-8467-E456890E0CB5"_guid;

struct [[gnu::packed]] S3WakeContext {
  static constexpr EFI_GUID kGuid = "0EF98D3A-3E33-497A-A401-77BE3EB74F38"_guid;

  EFI_PHYSICAL_ADDRESS Facs;
  uint64_t Reserved;
  // Six pages, or enough for the whole address space if the FACS offers a 64-bit wake.
  EFI_PHYSICAL_ADDRESS PageTables;
  EFI_PHYSICAL_ADDRESS StackBase;  // The executor's.
  uint64_t StackSize;
};
static_assert(sizeof(S3WakeContext) == 0x28);

struct BootScriptExecutorRecord {
  static constexpr EFI_GUID kGuid = "3079818C-46D4-4A73-AEF3-E3E46CF1EEDB"_guid;

  EFI_PHYSICAL_ADDRESS EntryPoint;  // Called with the S3WakeContext and the BootScriptHandoff.
};

// The executor fills in the status and the waking routine, and then calls the return entry on the return stack, with
// the arguments that it got itself.
struct [[gnu::packed]] BootScriptHandoff {
  uint16_t ReturnCodeSelector;
  uint64_t ReturnStatus;
  EFI_PHYSICAL_ADDRESS ReturnEntry;
  EFI_PHYSICAL_ADDRESS ReturnStackPointer;
  EFI_PHYSICAL_ADDRESS RealModeWakingRoutine;  // Called with the waking vector and 0.
  uint16_t IdtLimit;
  EFI_PHYSICAL_ADDRESS IdtBase;
};
static_assert(sizeof(BootScriptHandoff) == 44);

// The management-mode code resumes at the entry point, and comes back through the return fields.
struct [[gnu::packed]] MmResumeRecord {
  static constexpr uint64_t kSignature = "SMMS3_64"_signature;

  uint64_t Signature;
  EFI_PHYSICAL_ADDRESS EntryPoint;
  EFI_PHYSICAL_ADDRESS StackBase;
  uint64_t StackSize;
  uint64_t Reserved1;
  uint64_t Cr3;
  uint64_t Reserved2;
  uint16_t ReturnCodeSelector;
  EFI_PHYSICAL_ADDRESS ReturnEntry;
  EFI_PHYSICAL_ADDRESS ReturnContext1;
  EFI_PHYSICAL_ADDRESS ReturnContext2;
  EFI_PHYSICAL_ADDRESS ReturnStackPointer;
};
static_assert(offsetof(MmResumeRecord, ReturnCodeSelector) == 0x38 && sizeof(MmResumeRecord) == 0x5A);

struct BootScriptDonePpi {
  static constexpr EFI_GUID kGuid = "88C9D306-0900-4EB5-8260-3E2DBEDA1F89"_guid;
};

// Management mode has resumed, and its memory is locked again.
struct S3MmResumeMarkerPpi {
  static constexpr EFI_GUID kGuid = "8F9D4825-797D-48FC-8471-845025792EF6"_guid;
};
