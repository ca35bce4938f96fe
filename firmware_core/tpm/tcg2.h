// EFI_TCG2_PROTOCOL over the TPM 2.0 that the PEI phase started, with the event log that the operating system reads.
#pragma once

#include "base/memory/bytes.h"
#include "uefi/types.h"

namespace lumvo::firmware_core::tpm {

// Nothing without a TPM 2.0 that has been started: no protocol, no measurements.
Result<void> InstallTcg2(EFI_HANDLE image);

// Whether TCG2 is there, so that the measurements of boot selection have somewhere to go.
bool MeasuresBoot();

// Extends the PCR with the digests of hashed in every active bank and logs the event's data. A TPM that refuses
// fails it; a full log only marks the log truncated.
Result<void> MeasureEvent(uint32_t pcr, uint32_t type, Bytes hashed, Bytes data);

// The same with the Authenticode digest of a PE image's file in place of a plain one. EFI_UNSUPPORTED for a file that
// is no PE image whose digest can be made.
Result<void> MeasureImageEvent(uint32_t pcr, uint32_t type, Bytes file, Bytes data);

}  // namespace lumvo::firmware_core::tpm
