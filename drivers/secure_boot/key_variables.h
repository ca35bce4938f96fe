// The writes of the key variables: each payload behind a time-based authentication header with an empty
// certificate, which the variable service takes while the platform is in custom mode; the mode and enable switches;
// deletion; and the reset of every key from its default.
#pragma once

#include "base/containers/buffer.h"
#include "base/text/text.h"
#include "uefi/runtime_services.h"

namespace lumvo::drivers::secure_boot {

inline constexpr uint32_t kKeyAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                                           EFI_VARIABLE_RUNTIME_ACCESS |
                                           EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS;
inline constexpr uint32_t kKeyAppendAttributes = kKeyAttributes | EFI_VARIABLE_APPEND_WRITE;
inline constexpr uint32_t kSwitchAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;

Result<void> WriteSecureBootEnable(uint8_t value);
Result<void> SetCustomMode(uint8_t value);

// The byte of a mode variable; EFI_BAD_BUFFER_SIZE for one of another size.
Result<uint8_t> ReadModeByte(TerminatedText name, const EFI_GUID& vendor);

// Now, as a stamp: the clock's time without its fractions, zone and daylight. EFI_NOT_READY without a clock.
Result<EFI_TIME> CurrentAuthTimestamp();

// The stamp that a deletion carries, later than any other.
inline constexpr EFI_TIME kDeletionTimestamp{
    .Year = 0xFFFF, .Month = 0xFF, .Day = 0xFF, .Hour = 0xFF, .Minute = 0xFF, .Second = 0xFF};
// The stamp of a key copied from its default, earlier than any other.
inline constexpr EFI_TIME kDefaultKeyTimestamp{.Year = 1970, .Month = 1, .Day = 1};

// The payload behind an EFI_VARIABLE_AUTHENTICATION_2 header with the stamp and no certificate data.
Result<Buffer> BuildTimeBasedAuthHeader(Bytes payload, const EFI_TIME& stamp);

// Appends to the variable when it exists, creates it otherwise; the data carries its header already.
Result<void> AppendOrCreateKeyVariable(TerminatedText name, const EFI_GUID& vendor, Bytes data);

// Nothing to do for a variable that does not exist.
Result<void> DeleteAuthVariable(TerminatedText name, const EFI_GUID& vendor);
Result<void> DeletePkVariable();

// EFI_INVALID_PARAMETER for a default that is empty.
Result<void> CopyDefaultKeyVariable(TerminatedText target, TerminatedText default_name, const EFI_GUID& vendor);

// Deletes every key and enrols each from its default: db, dbx and dbt (those two only if they have one), KEK, then PK.
// A failure takes away what was already enrolled and leaves the platform in standard mode; EFI_ABORTED when the PK
// could not be deleted.
Result<void> ResetKeysToDefaults();

}  // namespace lumvo::drivers::secure_boot
