// The volumes that the core knows, and their files as the PPI of each volume's format shows them.
#pragma once

#include "pei/core/record.h"

namespace lumvo::pei::core {

// Null when there is none; good until the next call into a module. Of nested volumes, the file's is the innermost.
VolumeRecord* FindVolumeOfFile(PeiFoundationRecord& record, EFI_PEI_FILE_HANDLE file);
VolumeRecord* FindVolumeByHandle(PeiFoundationRecord& record, EFI_PEI_FV_HANDLE handle);

// Whether GetFileInfo2 and FindSectionByType2 exist.
bool HasLaterMembers(const EFI_PEI_FIRMWARE_VOLUME_PPI& ppi);

// The file of a type after the previous one, or from the start; null at the end.
EFI_PEI_FILE_HANDLE NextFile(const VolumeRecord& volume, EFI_FV_FILETYPE type, EFI_PEI_FILE_HANDLE previous = nullptr);

Result<EFI_FV_FILE_INFO> InfoOfFile(PeiFoundationRecord& record, EFI_PEI_FILE_HANDLE file);

// A section's data with its size, which the PPI does not give.
Result<SectionContents> FindSection(PeiFoundationRecord& record, EFI_PEI_FILE_HANDLE file, EFI_SECTION_TYPE type,
                                    size_t instance = 0);

// Whether the PPIs that the file depends on, if it says of any, are installed.
bool EvaluatePeiDepex(PeiFoundationRecord& record, EFI_PEI_FILE_HANDLE file);

}  // namespace lumvo::pei::core
