// The machine's SMBIOS records, and the table and entry points that are made of them.
#pragma once

#include "base/containers/vector.h"
#include "base/memory/pages.h"
#include "base/text/text.h"
#include "uefi/protocol/smbios.h"

namespace lumvo::firmware_core::tables::smbios {

struct Record {
  Buffer bytes;  // With its strings and the two zeros that end them.
  EFI_HANDLE producer;

  SMBIOS_STRUCTURE Header() const { return Load<SMBIOS_STRUCTURE>(bytes); }
};

struct Version {
  uint8_t major;
  uint8_t minor;

  friend constexpr auto operator<=>(const Version&, const Version&) = default;
};

inline constexpr Version kLastOfVersion2 = {2, 8}, kFirstOfVersion3 = {3, 0};

// Holds every record but the one that ends the table. Changes show in the table once it is published.
class RecordSet {
 public:
  explicit RecordSet(Version version) : version_(version) {}

  // Takes the records of the host's table, up to its end, a damaged one or one that the table has no room for.
  Result<void> AddTable(Bytes table);

  // With SMBIOS_HANDLE_PI_RESERVED the record gets the lowest free handle. Gives the handle. A record or a string that
  // would grow the table beyond what its entry point can describe gives EFI_OUT_OF_RESOURCES.
  Result<EFI_SMBIOS_HANDLE> Add(Bytes record, EFI_SMBIOS_HANDLE handle, EFI_HANDLE producer);
  Result<void> UpdateString(EFI_SMBIOS_HANDLE handle, size_t number, AsciiText text);
  Result<void> Remove(EFI_SMBIOS_HANDLE handle);

  // The record after a handle's, or the first after SMBIOS_HANDLE_PI_RESERVED; of one type, if that is given.
  Record* Next(EFI_SMBIOS_HANDLE handle, const EFI_SMBIOS_TYPE* type);

  // Writes the table afresh and enters it in the system table under the one entry point that its version has: the
  // records are written for one version, so a reader of the other kind would misread them.
  Result<void> Publish();

 private:
  bool IsVersion3() const { return version_ >= kFirstOfVersion3; }
  // Whether the table, with the end record, still fits its entry point once `removed` bytes give way to `added`.
  bool Fits(size_t removed, size_t added) const;
  Record* Find(EFI_SMBIOS_HANDLE handle);
  Result<EFI_SMBIOS_HANDLE> FreeHandle();

  Version version_;
  Vector<Record> records_;
  Pages published_;
};

}  // namespace lumvo::firmware_core::tables::smbios
