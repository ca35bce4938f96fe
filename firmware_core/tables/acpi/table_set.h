// The machine's ACPI tables, and the root pointer and root tables that lead the operating system to them.
#pragma once

#include "firmware_core/tables/acpi/table_loader.h"
#include "uefi/industry/acpi.h"

namespace lumvo::firmware_core::tables::acpi {

struct Table {
  size_t key;
  MutableBytes bytes;  // At least a header.
  Pages copy;          // Empty for one of the host's, which stays where the loader put it.

  uint32_t Signature() const { return Load<uint32_t>(bytes); }
};

// The roots are ours rather than the host's, so that they have room to grow. They never move.
class TableSet {
 public:
  static Result<TableSet> Create();

  // Lists the tables that the host's own root pointer leads to: all of them, or none.
  Result<void> Adopt(LoadedFiles files);

  // Adds a copy with a correct checksum. EFI_ACCESS_DENIED for a second FADT, FACS or DSDT.
  Result<const Table*> Install(Bytes table);
  Result<void> Uninstall(size_t key);

  std::span<const Table> Tables() const { return tables_; }
  const Table* Find(uint32_t signature) const;
  const EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER& RootPointer() const;

 private:
  struct Roots;

  Roots& GetRoots() const { return *PointerAt<Roots>(roots_.Address()); }
  Result<void> Add(MutableBytes bytes, Pages copy);
  Result<void> AdoptAt(uint64_t address);
  Result<void> AdoptListed();
  void LinkFadt() const;
  void WriteRoots() const;

  Pages roots_;
  LoadedFiles files_;
  Vector<Table> tables_;
  size_t last_key_ = 0;
};

}  // namespace lumvo::firmware_core::tables::acpi
