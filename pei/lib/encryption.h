// In an SEV guest, a bit of each page-table entry says whether the page is encrypted or shared with the host.
#pragma once

#include "base/machine/page_tables.h"
#include "pei/lib/page_state.h"

namespace lumvo::pei::inline lib {

// Both edit the active tables, and give EFI_ACCESS_DENIED in a guest without encryption; otherwise they fail as
// PageTables::Change does.

// For one page of RAM, whose contents are lost.
Result<void> SetPageEncryption(uint64_t address, PageState state);
// For whole pages of a device that the host emulates.
Result<void> ShareMmioRange(uint64_t base, uint64_t size);

// New tables encrypt everything. Before they are loaded, this shares again what the active ones share: the GHCB
// pages and the TPM's registers.
Result<void> KeepPagesShared(const PageTables& tables);

}  // namespace lumvo::pei::inline lib
