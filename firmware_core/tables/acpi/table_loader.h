// QEMU's table loader: a script that says which fw_cfg files to put in memory and how to link them together.
#pragma once

#include "base/containers/vector.h"
#include "base/memory/pages.h"
#include "base/text/text.h"

namespace lumvo::firmware_core::tables::acpi {

// The host's files.
class HostFiles {
 public:
  virtual Result<uint32_t> SizeOf(AsciiText name) = 0;
  virtual Result<void> Read(AsciiText name, MutableBytes contents) = 0;
  virtual Result<void> Write(AsciiText name, uint32_t offset, Bytes bytes) = 0;

 protected:
  ~HostFiles() = default;
};

// The files in ACPI NVS below 4 GiB: besides tables they hold memory that the tables' code and the host go on using.
class LoadedFiles {
 public:
  // EFI_PROTOCOL_ERROR for a script that names what is not there or reaches outside a file.
  static Result<LoadedFiles> Load(HostFiles& host);

  Result<MutableBytes> Find(AsciiText name) const;

  // From an address to the end of the file that holds it.
  Result<MutableBytes> From(EFI_PHYSICAL_ADDRESS address) const;

 private:
  struct File {
    AsciiText name;
    Pages pages;
  };

  Result<void> Run(Bytes command, HostFiles& host);
  Result<void> Allocate(Bytes arguments, HostFiles& host);
  Result<void> AddPointer(Bytes arguments) const;
  Result<void> AddChecksum(Bytes arguments) const;
  Result<void> WritePointer(Bytes arguments, HostFiles& host) const;

  Buffer script_;  // The files' names lie in it.
  Vector<File> files_;
};

}  // namespace lumvo::firmware_core::tables::acpi
